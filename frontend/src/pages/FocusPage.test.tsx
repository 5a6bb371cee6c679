import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { App } from "../App";
import { routes } from "../routes";
import { useUiStore } from "../stores/uiStore";
import {
  answerPlugins,
  createFakeHost,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Action } from "../types/action";

let host: FakeHost;
const started: number[] = [];

// A stand-in audio context that records the oscillators started.
class FakeAudioContext {
  state = "suspended";
  currentTime = 0;
  destination = {};
  resume = vi.fn(async () => {});
  createOscillator() {
    return {
      type: "",
      frequency: { setValueAtTime: vi.fn() },
      connect: vi.fn(),
      start: (t: number) => started.push(t),
      stop: vi.fn(),
    };
  }
  createGain() {
    return {
      gain: { setValueAtTime: vi.fn(), exponentialRampToValueAtTime: vi.fn() },
      connect: vi.fn(),
    };
  }
}

function start(actions: Action[], permitted = true) {
  host = installHost(
    createFakeHost({
      list_actions: () => actions,
      change_action_status: ({ id, input }) => ({
        ...actions.find((a) => a.id === id)!,
        status: (input as { status: string }).status,
      }),
      list_subtasks: () => [],
    }),
  );
  answerPlugins(host, { "notification.isPermissionGranted": permitted });
  const router = createMemoryRouter(routes, { initialEntries: ["/focus"] });
  render(<App router={router} />);
  return router;
}

const notifications = () =>
  host.pluginCalls
    .filter((c) => c.name === "notification" && c.method === "send")
    .map((c) => c.args);
const analyticsEvents = () =>
  host.pluginCalls.filter((c) => c.name === "analytics").map((c) => c.args);

beforeEach(() => {
  resetStores();
  localStorage.clear();
  started.length = 0;
  vi.stubGlobal("AudioContext", FakeAudioContext);
});
afterEach(() => {
  removeHost();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("focus page", () => {
  it.each([true, false])(
    "a work period that has ended turns into a break with one beep (notifications permitted: %s)",
    async (permitted) => {
      useUiStore.setState({
        pomodoroState: "working",
        pomodoroPreset: "45/10",
        pomodoroEndTime: Date.now() - 3 * 3_600_000,
      });
      start([], permitted);
      await waitFor(() => expect(useUiStore.getState().pomodoroState).toBe("breaking"), {
        timeout: 3000,
      });
      const end = useUiStore.getState().pomodoroEndTime!;
      expect(Math.abs(end - (Date.now() + 10 * 60_000))).toBeLessThan(5000);
      expect(started).toHaveLength(1);
      await waitFor(() =>
        expect(notifications()).toEqual(
          permitted ? [{ title: "番茄时间到！", body: "休息一下吧" }] : [],
        ),
      );
      expect(screen.getByTestId("focus-page")).toHaveAttribute("data-state", "breaking");
      expect(screen.getByText("跳过休息")).toBeInTheDocument();
    },
  );

  it("a break that runs out offers the next round; 结束专注 reports first, then lands on today", async () => {
    useUiStore.setState({
      pomodoroState: "breaking",
      pomodoroPreset: "50/10",
      pomodoroEndTime: Date.now() - 1000,
    });
    const router = start([]);
    expect(await screen.findByText("休息结束", {}, { timeout: 3000 })).toBeInTheDocument();
    expect(useUiStore.getState().pomodoroEndTime).toBeNull();
    expect(started).toHaveLength(1);
    await waitFor(() =>
      expect(notifications()).toEqual([{ title: "休息结束", body: "准备好开始下一轮了吗？" }]),
    );
    // Only the centre's button ends focus now.
    expect(screen.getAllByRole("button", { name: "结束专注" })).toHaveLength(1);
    // The badge reads only the time; its name says which period it counts.
    const badge = screen.getByTestId("pomodoro-badge");
    expect(badge.textContent).toBe("00:00");
    expect(badge).toHaveAccessibleName("休息中 00:00");
    fireEvent.click(screen.getByRole("button", { name: "结束专注" }));
    await waitFor(() => expect(router.state.location.pathname).toBe("/today"));
    expect(analyticsEvents()).toContainEqual({
      event: "focus_mode_completed",
      properties: { duration_minutes: 50 },
    });
    expect(useUiStore.getState()).toMatchObject({ pomodoroState: "idle", pomodoroEndTime: null });
  });

  it("the picker moves a ready action to doing; removing it moves it back; 清空 changes no status", async () => {
    const ready = makeAction({ title: "写报告", status: "ready" });
    const waiting = makeAction({ title: "等回复", status: "waiting" });
    useUiStore.setState({
      pomodoroState: "working",
      pomodoroEndTime: Date.now() + 600_000,
      sessionActionIds: [],
    });
    start([ready, waiting]);
    expect(await screen.findByText('点击"添加"选择要处理的 Action')).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "添加" }));
    const candidates = await screen.findAllByTestId("session-candidate");
    expect(candidates.map((c) => c.textContent)).toEqual(["写报告可行动", "等回复等待中"]);
    fireEvent.click(candidates[0]);
    await waitFor(() => expect(useUiStore.getState().sessionActionIds).toEqual([ready.id]));
    fireEvent.click(screen.getAllByTestId("session-candidate")[0]);
    await waitFor(() =>
      expect(useUiStore.getState().sessionActionIds).toEqual([ready.id, waiting.id]),
    );
    expect(host.callsOf("change_action_status").map((c) => c.args)).toEqual([
      { id: ready.id, input: { status: "doing" } },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "完成" }));
    expect(screen.getByText("进行中的 Action (2)")).toBeInTheDocument();
    fireEvent.click(screen.getAllByRole("button", { name: "移出专注" })[0]);
    await waitFor(() => expect(useUiStore.getState().sessionActionIds).toEqual([waiting.id]));
    expect(host.callsOf("change_action_status").map((c) => c.args)[1]).toEqual({
      id: ready.id,
      input: { status: "ready" },
    });
    act(() => fireEvent.click(screen.getByRole("button", { name: "清空" })));
    expect(useUiStore.getState().sessionActionIds).toEqual([]);
    expect(host.callsOf("change_action_status")).toHaveLength(2);
  });
});
