import { ListChecks } from "lucide-react";
import { useContext, useEffect } from "react";
import { useActionStore } from "../stores/actionStore";
import { CardCopyContext } from "./cardCopy";

// "done/total" of a parent's subtasks; nothing while unknown or empty.
export function SubtaskCountBadge({ parentId }: { parentId: number }) {
  const count = useActionStore((s) => s.subtaskCounts[parentId]);
  const copy = useContext(CardCopyContext);
  useEffect(() => {
    if (copy) return;
    useActionStore
      .getState()
      .fetchSubtaskCount(parentId)
      .catch(() => {});
  }, [parentId, copy]);
  if (!count || count.total === 0) return null;
  return (
    <span
      className="inline-flex items-center gap-1 text-xs text-stone-600 dark:text-stone-400"
      data-testid="subtask-count"
    >
      <ListChecks className="h-3.5 w-3.5" />
      {count.done}/{count.total}
    </span>
  );
}
