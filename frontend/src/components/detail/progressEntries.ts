import type { ActionProgress, SubtaskProgressItem } from "../../types/records";

export interface LogEntry {
  progress: ActionProgress;
  source: "self" | "subtask";
  sourceId?: number;
  sourceTitle?: string;
}

const newerFirst = (a: LogEntry, b: LogEntry) => {
  const x = a.progress;
  const y = b.progress;
  if (x.occurred_at !== y.occurred_at) return x.occurred_at < y.occurred_at ? 1 : -1;
  if (x.created_at !== y.created_at) return x.created_at < y.created_at ? 1 : -1;
  return 0;
};

// The log as shown: own entries in the store's order, or, when subtasks have
// entries, both merged by date (newest first), ties by creation time.
export function mergeProgress(
  own: ActionProgress[],
  fromSubtasks: SubtaskProgressItem[],
): LogEntry[] {
  const mine: LogEntry[] = own.map((progress) => ({ progress, source: "self" }));
  if (fromSubtasks.length === 0) return mine;
  const theirs: LogEntry[] = fromSubtasks.map((s) => ({
    progress: s.progress,
    source: "subtask",
    sourceId: s.source_action_id,
    sourceTitle: s.source_action_title,
  }));
  return [...mine, ...theirs].sort(newerFirst);
}
