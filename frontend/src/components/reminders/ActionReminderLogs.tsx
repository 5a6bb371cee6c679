import { ChevronDown, ChevronRight, History } from "lucide-react";
import { useEffect, useState } from "react";
import { triggerDateTime } from "./reminderFormat";
import { selectActionLogsOf, useReminderLogStore } from "../../stores/reminderLogStore";

// The folded list of an action's past reminder triggers, 5 at a time.
export function ActionReminderLogs({ actionId }: { actionId: number }) {
  const logs = useReminderLogStore(selectActionLogsOf(actionId));
  const total = useReminderLogStore((s) => s.actionLogsTotal[actionId] ?? 0);
  const hasMore = useReminderLogStore((s) => s.actionLogsHasMore[actionId] ?? false);
  const loading = useReminderLogStore((s) => s.actionLogsLoading[actionId] ?? false);
  const fetchActionLogs = useReminderLogStore((s) => s.fetchActionLogs);
  const loadMore = useReminderLogStore((s) => s.loadMoreActionLogs);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    void fetchActionLogs(actionId, true);
  }, [actionId, fetchActionLogs]);

  if (total === 0 && !loading) return null;
  const Chevron = open ? ChevronDown : ChevronRight;
  return (
    <div className="text-sm" data-testid="action-reminder-logs">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="flex items-center gap-1 text-stone-500 hover:text-stone-700 dark:text-stone-400 dark:hover:text-stone-200"
      >
        <Chevron className="h-3.5 w-3.5" />
        <History className="h-3.5 w-3.5" />
        <span>提醒记录 ({total})</span>
      </button>
      {open && (
        <div className="mt-1 space-y-0.5 pl-5">
          {logs.map((log) => (
            <div
              key={log.id}
              className="flex items-center gap-2 text-xs text-stone-600 dark:text-stone-400"
            >
              <span className="tabular-nums">{triggerDateTime(log.triggered_at)}</span>
              <span className="text-green-700 dark:text-green-400">✓</span>
            </div>
          ))}
          {hasMore && (
            <button
              type="button"
              disabled={loading}
              onClick={() => void loadMore(actionId)}
              className="text-xs text-amber-700 disabled:opacity-50 dark:text-amber-400"
            >
              {loading ? "加载中..." : "查看更多"}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
