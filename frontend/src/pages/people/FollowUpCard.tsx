import { Check, Clock, Copy } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { copyText } from "../../lib/clipboard";
import { toastError, toastFailure, toastSuccess } from "../../lib/toast";
import { cn } from "../../lib/uiHelpers";
import { useActionStore } from "../../stores/actionStore";
import type { Action } from "../../types/action";
import type { Person } from "../../types/project";
import { dueState, followUpText, monthDay, postponedDue, wholeDaysSince } from "./followUp";

export interface FollowUpCardProps {
  action: Action;
  person: Person | null;
  onClick(): void;
  selected?: boolean;
}

const POSTPONES: readonly [string, number][] = [
  ["+1天", 1],
  ["+3天", 3],
  ["+1周", 7],
];

// One waiting action on the people page: how long it has waited, its due state,
// the follow-up message to copy and the postpone buttons.
export function FollowUpCard({ action, person, onClick, selected }: FollowUpCardProps) {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);

  const due = dueState(action);
  const waited = wholeDaysSince(action.waiting_since || action.updated_at);

  const copy = async () => {
    try {
      await copyText(followUpText(action.title, person));
    } catch (e) {
      toastError("复制失败", e);
      return;
    }
    toastSuccess("已复制到剪贴板");
    setCopied(true);
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), 2000);
  };

  const postpone = async (days: number) => {
    const next = postponedDue(action, days);
    try {
      await useActionStore.getState().updateAction(action.id, { due_date: next });
      toastSuccess(`已延后到 ${monthDay(next)}`);
    } catch {
      toastFailure("延后失败");
    }
  };

  return (
    <div
      className={cn(
        "rounded-lg border border-stone-200 bg-white p-3 dark:border-stone-700 dark:bg-stone-900",
        selected && "ring-2 ring-amber-400",
      )}
      data-testid="follow-up-card"
      data-action-id={action.id}
    >
      <div className="flex items-start gap-2">
        <Clock
          className={cn(
            "mt-0.5 h-4 w-4 shrink-0",
            due.kind === "overdue"
              ? "text-red-600 dark:text-red-400"
              : due.kind === "today"
                ? "text-yellow-700 dark:text-yellow-400"
                : "text-stone-500 dark:text-stone-400",
          )}
        />
        <button
          type="button"
          onClick={onClick}
          className="min-w-0 flex-1 truncate text-left text-sm text-stone-800 hover:underline dark:text-stone-100"
        >
          {action.title}
        </button>
        <button
          type="button"
          title="复制跟进话术"
          aria-label={`复制跟进话术：${action.title}`}
          onClick={() => void copy()}
          className="rounded p-1 text-stone-500 hover:bg-stone-100 hover:text-stone-700 dark:text-stone-400 dark:hover:bg-stone-800 dark:hover:text-stone-200"
        >
          {copied ? (
            <Check className="h-4 w-4 text-green-600 dark:text-green-400" />
          ) : (
            <Copy className="h-4 w-4" />
          )}
        </button>
      </div>
      <div
        className="mt-1 flex flex-wrap items-center gap-1 pl-6 text-xs text-stone-500 dark:text-stone-400"
        data-testid="follow-up-info"
      >
        {action.project_id !== null && (
          <>
            <span className="rounded bg-stone-100 px-1 dark:bg-stone-800">项目</span>
            <span>·</span>
          </>
        )}
        <span>等了 {waited} 天</span>
        {due.kind === "overdue" && due.overdueDays > 0 && (
          <>
            <span>·</span>
            <span className="text-red-600 dark:text-red-400">过期 {due.overdueDays} 天</span>
          </>
        )}
        {due.kind === "today" && (
          <>
            <span>·</span>
            <span className="text-yellow-700 dark:text-yellow-400">今日到期</span>
          </>
        )}
        {due.kind === "later" && action.due_date && (
          <>
            <span>·</span>
            <span>{monthDay(action.due_date)} 到期</span>
          </>
        )}
      </div>
      <div className="mt-2 flex items-center gap-1 pl-6 text-xs text-stone-500 dark:text-stone-400">
        <span>延后:</span>
        {POSTPONES.map(([label, days]) => (
          <button
            key={label}
            type="button"
            aria-label={`延后${label}：${action.title}`}
            onClick={() => void postpone(days)}
            className="rounded border border-stone-200 px-1.5 py-0.5 hover:border-amber-400 hover:bg-amber-50 dark:border-stone-700"
          >
            {label}
          </button>
        ))}
      </div>
    </div>
  );
}
