import { toast } from "sonner";
import { answerPlugins, createFakeHost, flush, installHost, removeHost } from "../test/fakeHost";

vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { success: vi.fn() }) }));

const notice = {
  message: "已恢复 2026-12-18 09:30 的备份",
  detail: "恢复前的数据库已另存为 /home/u/.local/share/app.orvanta.Orvanta/_pre_restore_safety.db",
  backupTime: "2026-12-18 09:30",
  safetyCopy: "/home/u/.local/share/app.orvanta.Orvanta/_pre_restore_safety.db",
};

afterEach(removeHost);

describe("the notice of the start after a restore", () => {
  it.each([
    ["runs at once", true],
    ["starts after the notice", false],
  ])("stays on screen, and a screen reader that %s hears it whole", async (_, runningAtStart) => {
    vi.resetModules();
    vi.mocked(toast.success).mockClear();
    const host = installHost(answerPlugins(createFakeHost(), { "screenReader.isRunning": runningAtStart }));
    const { watchScreenReader } = await import("./announce");
    const { RESTORE_EVENT, useRestoreNotice } = await import("./restoreNotice");
    watchScreenReader();
    await flush();
    const { renderHook } = await import("@testing-library/react");
    renderHook(() => useRestoreNotice());
    await flush();
    host.emit(RESTORE_EVENT, notice);
    await flush();
    expect(vi.mocked(toast.success).mock.calls).toEqual([
      [notice.message, { description: notice.detail, duration: Infinity, closeButton: true }],
    ]);
    const said = () =>
      host.pluginCalls.filter((c) => c.name === "screenReader" && c.method === "announce").map((c) => c.args);
    if (!runningAtStart) {
      expect(said()).toEqual([]);
      host.emit("screen-reader://changed", { running: true });
      await flush();
    }
    expect(said()).toEqual([{ message: `${notice.message}。${notice.detail}` }]);
  });
});
