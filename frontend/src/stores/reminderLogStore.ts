import { create } from "zustand";
import { reminderLogsApi } from "../api/remindersApi";
import type { ReminderLog } from "../types/records";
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
  fetchLogs(): Promise<void>;
  loadMore(): Promise<void>;
  setProjectFilter(projectId: number | undefined): Promise<void>;
  fetchActionLogs(actionId: number): Promise<void>;
  loadMoreActionLogs(actionId: number): Promise<void>;
}

// Failures are swallowed: the list simply stays as it was.
export const useReminderLogStore = create<ReminderLogState>()((set, get) => {
  const setActionLoading = (actionId: number, on: boolean) =>
    set((s) => ({ actionLogsLoading: withEntry(s.actionLogsLoading, actionId, on) }));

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

    async fetchLogs() {
      if (get().loading) return;
      set({ loading: true });
      try {
        const r = await reminderLogsApi.listReminderLogs(0, LOG_PAGE_SIZE, get().projectFilter);
        set({ logs: r.logs, total: r.total, page: 0, hasMore: r.has_more });
      } catch (e) {
        console.error("Failed to load reminder logs:", e);
      } finally {
        set({ loading: false });
      }
    },

    async loadMore() {
      const { loading, hasMore, page, projectFilter } = get();
      if (loading || !hasMore) return;
      set({ loading: true });
      try {
        const next = page + 1;
        const r = await reminderLogsApi.listReminderLogs(next, LOG_PAGE_SIZE, projectFilter);
        set((s) => ({
          logs: [...s.logs, ...r.logs],
          total: r.total,
          page: next,
          hasMore: r.has_more,
        }));
      } catch (e) {
        console.error("Failed to load more reminder logs:", e);
      } finally {
        set({ loading: false });
      }
    },

    async setProjectFilter(projectId) {
      set({ projectFilter: projectId, logs: [], page: 0, hasMore: false });
      await get().fetchLogs();
    },

    async fetchActionLogs(actionId) {
      if (flagOf(get().actionLogsLoading, actionId)) return;
      setActionLoading(actionId, true);
      try {
        const r = await reminderLogsApi.listReminderLogsByAction(actionId, 0, ACTION_LOG_PAGE_SIZE);
        set((s) => ({
          actionLogs: withEntry(s.actionLogs, actionId, r.logs),
          actionLogsTotal: withEntry(s.actionLogsTotal, actionId, r.total),
          actionLogsHasMore: withEntry(s.actionLogsHasMore, actionId, r.has_more),
        }));
      } catch (e) {
        console.error("Failed to load reminder logs:", e);
      } finally {
        setActionLoading(actionId, false);
      }
    },

    async loadMoreActionLogs(actionId) {
      const s0 = get();
      if (flagOf(s0.actionLogsLoading, actionId) || !flagOf(s0.actionLogsHasMore, actionId)) return;
      setActionLoading(actionId, true);
      try {
        const loaded = listOf(s0.actionLogs, actionId).length;
        const page = Math.floor(loaded / ACTION_LOG_PAGE_SIZE);
        const r = await reminderLogsApi.listReminderLogsByAction(
          actionId,
          page,
          ACTION_LOG_PAGE_SIZE,
        );
        set((s) => ({
          actionLogs: withEntry(s.actionLogs, actionId, [
            ...listOf(s.actionLogs, actionId),
            ...r.logs,
          ]),
          actionLogsTotal: withEntry(s.actionLogsTotal, actionId, r.total),
          actionLogsHasMore: withEntry(s.actionLogsHasMore, actionId, r.has_more),
        }));
      } catch (e) {
        console.error("Failed to load more reminder logs:", e);
      } finally {
        setActionLoading(actionId, false);
      }
    },
  };
});

export const selectActionLogsOf = (actionId: number) => (s: ReminderLogState) =>
  listOf(s.actionLogs, actionId);
