import { Clock } from "lucide-react";
import { useContext, useEffect } from "react";
import { progressAgeLabel } from "../lib/cardText";
import { useProgressStore } from "../stores/progressStore";
import { CardCopyContext } from "./cardCopy";

// The age of an action's newest progress entry; nothing when it has none.
export function LatestProgressHint({ actionId }: { actionId: number }) {
  const entry = useProgressStore((s) => s.latestProgress[actionId]);
  const copy = useContext(CardCopyContext);
  useEffect(() => {
    if (copy) return;
    useProgressStore
      .getState()
      .fetchLatestProgress(actionId)
      .catch(() => {});
  }, [actionId, copy]);
  if (!entry) return null;
  return (
    <span
      className="flex items-center gap-1 truncate text-xs text-stone-600 dark:text-stone-400"
      title={entry.content}
      data-testid="latest-progress"
    >
      <Clock className="h-3 w-3 shrink-0" />
      {progressAgeLabel(entry.created_at)}
    </span>
  );
}
