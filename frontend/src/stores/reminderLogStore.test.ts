import { createFakeHost, installHost, removeHost } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import { useReminderLogStore } from "./reminderLogStore";

afterEach(removeHost);
beforeEach(resetStores);

const page = (n: number, has_more: boolean) => ({
  logs: [{ id: n }],
  total: 45,
  page: n,
  page_size: 20,
  has_more,
});

describe("reminder log store", () => {
  it("makes one call for two fetches at once", async () => {
    const host = installHost(createFakeHost({ list_reminder_logs: () => page(0, true) }));
    const s = useReminderLogStore.getState();
    await Promise.all([s.fetchLogs(), s.fetchLogs()]);
    expect(host.callsOf("list_reminder_logs")).toEqual([
      { cmd: "list_reminder_logs", args: { page: 0, pageSize: 20 } },
    ]);
    expect(useReminderLogStore.getState()).toMatchObject({
      total: 45,
      hasMore: true,
      loading: false,
    });
  });

  it("loads the next page with the project filter and appends it", async () => {
    const host = installHost(
      createFakeHost({ list_reminder_logs: ({ page: p }) => page(p as number, p === 0) }),
    );
    await useReminderLogStore.getState().setProjectFilter(3);
    await useReminderLogStore.getState().loadMore();
    await useReminderLogStore.getState().loadMore();
    expect(host.callsOf("list_reminder_logs").map((c) => c.args)).toEqual([
      { page: 0, pageSize: 20, projectId: 3 },
      { page: 1, pageSize: 20, projectId: 3 },
    ]);
    expect(useReminderLogStore.getState().logs.map((l) => l.id)).toEqual([0, 1]);
  });
});

// A command whose answers the test releases one by one.
function deferredHandler() {
  const pending: { args: Record<string, unknown>; resolve(v: unknown): void }[] = [];
  const handler = (args: Record<string, unknown>) =>
    new Promise((resolve) => pending.push({ args, resolve }));
  return { pending, handler };
}

describe("reminder log races", () => {
  it("a filter change during a fetch wins over the older answer, in either order", async () => {
    for (const order of [
      [0, 1],
      [1, 0],
    ]) {
      resetStores();
      const d = deferredHandler();
      installHost(createFakeHost({ list_reminder_logs: d.handler }));
      const s = useReminderLogStore.getState();
      const first = s.fetchLogs(true);
      const second = s.setProjectFilter(7);
      expect(d.pending.map((p) => p.args.projectId)).toEqual([undefined, 7]);
      const answers = [
        { logs: [{ id: 100 }], total: 1, page: 0, page_size: 20, has_more: false },
        { logs: [{ id: 7 }], total: 1, page: 0, page_size: 20, has_more: false },
      ];
      for (const k of order) d.pending[k].resolve(answers[k]);
      await Promise.all([first, second]);
      expect(useReminderLogStore.getState()).toMatchObject({
        logs: [{ id: 7 }],
        projectFilter: 7,
        loading: false,
      });
    }
  });

  it("fetchActionLogs with reset starts again at page 0 and drops the running answer", async () => {
    const d = deferredHandler();
    installHost(createFakeHost({ list_reminder_logs_by_action: d.handler }));
    const s = useReminderLogStore.getState();
    const first = s.fetchActionLogs(4);
    const refused = s.fetchActionLogs(4);
    const again = s.fetchActionLogs(4, true);
    expect(d.pending.map((p) => p.args)).toEqual([
      { actionId: 4, page: 0, pageSize: 5 },
      { actionId: 4, page: 0, pageSize: 5 },
    ]);
    d.pending[1].resolve({ logs: [{ id: 2 }], total: 6, page: 0, page_size: 5, has_more: true });
    d.pending[0].resolve({ logs: [{ id: 1 }], total: 1, page: 0, page_size: 5, has_more: false });
    await Promise.all([first, refused, again]);
    const st = useReminderLogStore.getState();
    expect(st.actionLogs[4]).toEqual([{ id: 2 }]);
    expect(st.actionLogsTotal[4]).toBe(6);
    expect(st.actionLogsHasMore[4]).toBe(true);
    expect(st.actionLogsLoading[4]).toBe(false);
  });
});
