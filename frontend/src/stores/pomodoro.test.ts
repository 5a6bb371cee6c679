import { localToday } from "../lib/dates";
import { createFakeHost, installHost, makeAction, removeHost } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import { useActionStore } from "./actionStore";
import { useUiStore } from "./uiStore";

beforeEach(() => {
  resetStores();
  localStorage.clear();
});
afterEach(removeHost);

const today = localToday();

describe("focus timer state", () => {
  it("a 45/10 start keeps open earlier members, then adds today's slots and the doing actions", () => {
    const host = installHost(createFakeHost());
    const earlier = makeAction({ status: "ready" });
    const finished = makeAction({ status: "done" });
    const slot = makeAction({ status: "ready", focus_slot: "mit1", focus_date: today });
    const oldSlot = makeAction({ status: "ready", focus_slot: "mit2", focus_date: "2020-01-01" });
    const doing = makeAction({ status: "doing" });
    const droppedDoing = makeAction({ status: "dropped", focus_slot: "mit3", focus_date: today });
    useActionStore.setState({ actions: [doing, slot, oldSlot, earlier, finished, droppedDoing] });
    useUiStore.setState({ sessionActionIds: [finished.id, 999, earlier.id, doing.id] });

    const before = Date.now();
    useUiStore.getState().startPomodoro("45/10");
    const s = useUiStore.getState();
    expect(s.pomodoroState).toBe("working");
    expect(s.pomodoroPreset).toBe("45/10");
    expect(s.pomodoroEndTime! - before).toBeGreaterThanOrEqual(45 * 60_000);
    expect(s.pomodoroEndTime! - Date.now()).toBeLessThanOrEqual(45 * 60_000);
    expect(s.sessionActionIds).toEqual([earlier.id, doing.id, slot.id]);
    expect(host.pluginCalls).toContainEqual({
      name: "analytics",
      method: "track",
      args: { event: "focus_mode_started", properties: { duration_minutes: 45 } },
    });
  });

  it("moves through break, finished break, next round and end", () => {
    useUiStore.setState({
      pomodoroState: "working",
      pomodoroPreset: "50/10",
      sessionActionIds: [4],
    });
    const ui = () => useUiStore.getState();
    ui().startBreak();
    expect(ui().pomodoroState).toBe("breaking");
    expect(ui().pomodoroEndTime! - Date.now()).toBeGreaterThan(10 * 60_000 - 1000);
    ui().finishBreak();
    expect(ui()).toMatchObject({ pomodoroState: "breaking", pomodoroEndTime: null });
    ui().startNextRound();
    expect(ui().pomodoroState).toBe("working");
    expect(ui().pomodoroEndTime! - Date.now()).toBeGreaterThan(50 * 60_000 - 1000);
    ui().endPomodoro();
    expect(ui()).toMatchObject({
      pomodoroState: "idle",
      pomodoroEndTime: null,
      sessionActionIds: [4],
    });
  });

  it("a subtask joins the session as its parent, once", () => {
    const parent = makeAction({ status: "doing" });
    const sub = makeAction({ status: "ready", parent_id: parent.id });
    useActionStore.setState({ actions: [parent], subtasks: { [parent.id]: [sub] } });
    useUiStore.getState().addSessionAction(sub.id);
    useUiStore.getState().addSessionAction(parent.id);
    expect(useUiStore.getState().sessionActionIds).toEqual([parent.id]);
  });
});
