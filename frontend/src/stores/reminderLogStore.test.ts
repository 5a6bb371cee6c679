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
