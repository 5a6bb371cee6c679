import { ShieldAlert } from "lucide-react";
import { useEffect, useState } from "react";
import { blockersApi } from "../api/blockersApi";
import { cn } from "../lib/uiHelpers";
import type { Action } from "../types/action";
import type { Blocker } from "../types/records";
import { blockerLine, blockerTypeLabel, newestOpenBlocker, resolveDateText } from "./blockerTypes";

// What holds an action up: the blocker's kind, its description and, when one
// was given, the expected resolve date. One line on a card, a block in the panel.
export function BlockerNote({ blocker, inPanel = false }: { blocker: Blocker; inPanel?: boolean }) {
  const when = resolveDateText(blocker);
  if (!inPanel) {
    return (
      <span
        className="flex min-w-0 items-center gap-1 text-xs text-red-700 dark:text-red-400"
        data-testid="card-blocker"
      >
        <ShieldAlert className="h-3 w-3 shrink-0" />
        <span className="truncate">{blockerLine(blocker)}</span>
      </span>
    );
  }
  return (
    <div
      className={cn(
        "rounded-lg border border-red-200 bg-red-50 px-3 py-2 text-sm",
        "dark:border-red-900 dark:bg-red-950/40",
      )}
      data-testid="panel-blocker"
    >
      <p className="flex items-center gap-1.5 font-medium text-red-800 dark:text-red-300">
        <ShieldAlert className="h-4 w-4 shrink-0" />
        {blockerTypeLabel(blocker.blocker_type)}
      </p>
      <p className="mt-1 whitespace-pre-wrap break-words text-stone-800 dark:text-stone-200">
        {blocker.description}
      </p>
      {when && <p className="mt-1 text-xs text-red-700 dark:text-red-400">{when}</p>}
    </div>
  );
}

// The newest open blocker of a blocked action, read again whenever the action
// changes (a new blocker comes with a status change); nothing for an action
// that is not blocked or when the read fails.
function useOpenBlocker(action: Action): Blocker | undefined {
  const blocked = action.status === "blocked";
  const [answer, setAnswer] = useState<{ key: string; blocker?: Blocker }>();
  const key = `${action.id}/${action.updated_at}`;
  useEffect(() => {
    if (!blocked) return;
    let current = true;
    blockersApi.listBlockersForAction(action.id).then(
      (list) => current && setAnswer({ key, blocker: newestOpenBlocker(list) }),
      () => current && setAnswer({ key }),
    );
    return () => {
      current = false;
    };
  }, [blocked, action.id, key]);
  // The last answer stays shown while the same action's next one loads.
  if (!blocked || !answer || !answer.key.startsWith(`${action.id}/`)) return undefined;
  return answer.blocker;
}

// The detail panel's note of what blocks the shown action.
export function PanelBlockerNote({ action }: { action: Action }) {
  const blocker = useOpenBlocker(action);
  return blocker ? <BlockerNote blocker={blocker} inPanel /> : null;
}
