import { create } from "zustand";
import { reminderLogsApi } from "../api/remindersApi";
import type { PaginatedReminderLogs, ReminderLog } from "../types/records";
import { flagOf, listOf, withEntry } from "./shared";

export const LOG_PAGE_SIZE = 20;
export const ACTION_LOG_PAGE_SIZE = 5;

export interface ReminderLogState {
  logs: ReminderLog[];
  total: number;
  page: number;
  hasMore: boolean;
  loading: boolean;
  projectFilter: number | undefined;
  actionLogs: Record<number, ReminderLog[]>;
  actionLogsTotal: Record<number, number>;
  actionLogsHasMore: Record<number, boolean>;
  actionLogsLoading: Record<number, boolean>;
  // Page 0 again. Without `reset` a fetch is refused while one runs; with it
  // the new fetch supersedes the running one, whose answer is then dropped.
  fetchLogs(reset?: boolean): Promise<void>;
  loadMore(): Promise<void>;
  setProjectFilter(projectId: number | undefined): Promise<void>;
  fetchActionLogs(actionId: number, reset?: boolean): Promise<void>;
  loadMoreActionLogs(actionId: number): Promise<void>;
}

// Each list load takes a ticket; only the answer of the newest ticket of its
// list is applied, so a superseded load can neither fill the list nor end the
// loading state of the load that replaced it.
let globalTicket = 0;
const actionTickets = new Map<number, number>();

function nextActionTicket(actionId: number): number {
  const t = (actionTickets.get(actionId) ?? 0) + 1;
  actionTickets.set(actionId, t);
  return t;
}

// Failures are swallowed: the list simply stays as it was.
export const useReminderLogStore = create<ReminderLogState>()((set, get) => {
  const setActionLoading = (actionId: number, on: boolean) =>
    set((s) => ({ actionLogsLoading: withEntry(s.actionLogsLoading, actionId, on) }));

  // One page of the global list: `apply` gets the answer when it is still current.
  async function loadGlobal(page: number, apply: (r: PaginatedReminderLogs) => void) {
    const ticket = ++globalTicket;
    set({ loading: true });
    try {
      const r = await reminderLogsApi.listReminderLogs(page, LOG_PAGE_SIZE, get().projectFilter);
      if (ticket === globalTicket) apply(r);
    } catch (e) {
      if (ticket === globalTicket) console.error("Failed to load reminder logs:", e);
    } finally {
      if (ticket === globalTicket) set({ loading: false });
    }
  }

  async function loadAction(
    actionId: number,
    page: number,
    apply: (r: PaginatedReminderLogs, s: ReminderLogState) => ReminderLog[],
  ) {
    const ticket = nextActionTicket(actionId);
    const current = () => actionTickets.get(actionId) === ticket;
    setActionLoading(actionId, true);
    try {
      const r = await reminderLogsApi.listReminderLogsByAction(
        actionId,
        page,
        ACTION_LOG_PAGE_SIZE,
      );
      if (current())
        set((s) => ({
          actionLogs: withEntry(s.actionLogs, actionId, apply(r, s)),
          actionLogsTotal: withEntry(s.actionLogsTotal, actionId, r.total),
          actionLogsHasMore: withEntry(s.actionLogsHasMore, actionId, r.has_more),
        }));
    } catch (e) {
      if (current()) console.error("Failed to load reminder logs:", e);
    } finally {
      if (current()) setActionLoading(actionId, false);
    }
  }

  return {
    logs: [],
    total: 0,
    page: 0,
    hasMore: false,
    loading: false,
    projectFilter: undefined,
    actionLogs: {},
    actionLogsTotal: {},
    actionLogsHasMore: {},
    actionLogsLoading: {},

    async fetchLogs(reset = false) {
      if (get().loading && !reset) return;
      await loadGlobal(0, (r) =>
        set({ logs: r.logs, total: r.total, page: 0, hasMore: r.has_more }),
      );
    },

    async loadMore() {
      const { loading, hasMore, page } = get();
      if (loading || !hasMore) return;
      const next = page + 1;
      await loadGlobal(next, (r) =>
        set((s) => ({
          logs: [...s.logs, ...r.logs],
          total: r.total,
          page: next,
          hasMore: r.has_more,
        })),
      );
    },

    async setProjectFilter(projectId) {
      set({ projectFilter: projectId, logs: [], page: 0, hasMore: false });
      await get().fetchLogs(true);
    },

    async fetchActionLogs(actionId, reset = false) {
      if (flagOf(get().actionLogsLoading, actionId) && !reset) return;
      await loadAction(actionId, 0, (r) => r.logs);
    },

    async loadMoreActionLogs(actionId) {
      const s0 = get();
      if (flagOf(s0.actionLogsLoading, actionId) || !flagOf(s0.actionLogsHasMore, actionId)) return;
      const page = Math.floor(listOf(s0.actionLogs, actionId).length / ACTION_LOG_PAGE_SIZE);
      await loadAction(actionId, page, (r, s) => [...listOf(s.actionLogs, actionId), ...r.logs]);
    },
  };
});

export const selectActionLogsOf = (actionId: number) => (s: ReminderLogState) =>
  listOf(s.actionLogs, actionId);
