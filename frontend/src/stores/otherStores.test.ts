import { fakeHostPerTest, makeAction } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { ActionProgress } from "../types/records";
import { useActionStore } from "./actionStore";
import { useAiConfigStore } from "./aiConfigStore";
import { useBackupStore } from "./backupStore";
import { useProgressStore } from "./progressStore";

beforeEach(resetStores);
const host = fakeHostPerTest();

const config = { apiUrl: "https://x", apiKey: "k", modelName: "m" };

describe("AI settings store", () => {
  it("saving clears the previous test result", async () => {
    host.handlers.set_ai_config = () => null;
    useAiConfigStore.setState({ testResult: { success: true, message: "连接成功" } });
    await useAiConfigStore.getState().updateConfig(config);
    expect(useAiConfigStore.getState()).toMatchObject({ config, testResult: null });
    expect(host.callsOf("set_ai_config")[0].args).toEqual({ config });
  });

  it("turns a failed test into a failed result with the native error text", async () => {
    host.handlers.test_ai_connection = () => Promise.reject("连接失败: timeout");
    const result = await useAiConfigStore.getState().testConnection();
    expect(result).toEqual({ success: false, message: "连接失败: timeout" });
    expect(useAiConfigStore.getState()).toMatchObject({ testResult: result, isTesting: false });
  });
});

describe("backup store", () => {
  const loaded = {
    enabled: false,
    backupDir: null,
    intervalHours: 24,
    maxBackups: 7,
    lastBackupAt: null,
  };

  it("merges a change into the loaded settings and refuses one before they are loaded", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers.set_backup_config = () => null;
    await expect(useBackupStore.getState().updateConfig({ enabled: true })).rejects.toThrow(
      /not been loaded/,
    );
    expect(host.callsOf("set_backup_config")).toHaveLength(0);
    useBackupStore.setState({ config: loaded });
    await useBackupStore.getState().updateConfig({ enabled: true, maxBackups: 3 });
    const merged = { ...loaded, enabled: true, maxBackups: 3 };
    expect(host.callsOf("set_backup_config")[0].args).toEqual({ config: merged });
    expect(useBackupStore.getState().config).toEqual(merged);
  });

  it("keeps the settings when saving fails", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers.set_backup_config = () => Promise.reject("Failed to write backup config: denied");
    useBackupStore.setState({ config: loaded });
    await expect(useBackupStore.getState().updateConfig({ enabled: true })).rejects.toMatch(
      /denied/,
    );
    expect(useBackupStore.getState().config).toBe(loaded);
  });
});

describe("progress store", () => {
  const entry = (id: number, occurred_at: string): ActionProgress => ({
    id,
    action_id: 1,
    content: `c${id}`,
    images: [],
    occurred_at,
    created_at: "",
  });

  it("keeps the newest entry first through create, update and delete", async () => {
    host.handlers.create_progress = () => entry(3, "2026-02-01");
    host.handlers.update_progress = () => entry(3, "2025-12-31");
    host.handlers.delete_progress = () => null;
    useProgressStore.setState({
      progress: { 1: [entry(2, "2026-01-10"), entry(1, "2026-01-01")] },
    });
    const s = () => useProgressStore.getState();
    await s().createProgress(1, { content: "c3" });
    expect(s().progress[1].map((e) => e.id)).toEqual([3, 2, 1]);
    expect(s().latestProgress[1]?.id).toBe(3);
    await s().updateProgress(1, 3, { occurred_at: "2025-12-31" });
    expect(s().progress[1].map((e) => e.id)).toEqual([2, 1, 3]);
    expect(s().latestProgress[1]?.id).toBe(2);
    await s().deleteProgress(1, 2);
    expect(s().latestProgress[1]?.id).toBe(1);
  });

  it("clears the loading flag of a failed list load and passes the failure on", async () => {
    host.handlers.list_progress = () => Promise.reject("Database error: gone");
    await expect(useProgressStore.getState().fetchProgress(4)).rejects.toBe("Database error: gone");
    expect(useProgressStore.getState().loading[4]).toBe(false);
  });
});

describe("focus slots", () => {
  it("swaps two slots with two calls, the first action's date, then updates the store", async () => {
    const a = makeAction({ id: 1, focus_slot: "mit1", focus_date: "2026-05-01" });
    const b = makeAction({ id: 2, focus_slot: "mit3", focus_date: "2026-05-01" });
    host.handlers.set_focus_slot = ({ id }) => (id === 1 ? a : b);
    useActionStore.setState({ actions: [a, b] });
    await useActionStore.getState().swapFocusSlots(1, 2);
    expect(host.callsOf("set_focus_slot").map((c) => c.args)).toEqual([
      { id: 1, input: { slot: "mit3", date: "2026-05-01" } },
      { id: 2, input: { slot: "mit1", date: "2026-05-01" } },
    ]);
    expect(useActionStore.getState().actions.map((x) => x.focus_slot)).toEqual(["mit3", "mit1"]);
  });

  it("shows the day's slots as stored when the second call fails", async () => {
    const a = makeAction({ id: 1, focus_slot: "mit1", focus_date: "2026-05-01" });
    const b = makeAction({ id: 2, focus_slot: "mit2", focus_date: "2026-05-01" });
    const c = makeAction({ id: 3, focus_slot: "mit3", focus_date: "2026-05-01" });
    const other = makeAction({ id: 4, focus_slot: "mit1", focus_date: "2026-04-30" });
    // The first call moved a into mit2 and freed b; the second is refused.
    const movedA = { ...a, focus_slot: "mit2" as const };
    host.handlers.set_focus_slot = ({ id }) => (id === 1 ? movedA : Promise.reject("busy"));
    host.handlers.list_actions = () => [movedA, c];
    useActionStore.setState({ actions: [a, b, c, other] });
    await expect(useActionStore.getState().swapFocusSlots(1, 2)).rejects.toBe("busy");
    expect(host.callsOf("list_actions").map((x) => x.args)).toEqual([
      { filter: { focus_date: "2026-05-01" } },
    ]);
    expect(useActionStore.getState().actions).toEqual([
      movedA,
      { ...b, focus_slot: null, focus_date: null },
      c,
      other,
    ]);
  });

  it("reloads the day's slots when the first call fails, and passes the failure on", async () => {
    const a = makeAction({ id: 1, focus_slot: "mit1", focus_date: "2026-05-01" });
    const b = makeAction({ id: 2, focus_slot: "mit2", focus_date: "2026-05-01" });
    host.handlers.set_focus_slot = () => Promise.reject("Database error: locked");
    host.handlers.list_actions = () => [a, b];
    useActionStore.setState({ actions: [a, b] });
    await expect(useActionStore.getState().swapFocusSlots(1, 2)).rejects.toBe(
      "Database error: locked",
    );
    expect(host.callsOf("set_focus_slot")).toHaveLength(1);
    expect(host.callsOf("list_actions")).toHaveLength(1);
    expect(useActionStore.getState().actions).toEqual([a, b]);
  });
});
