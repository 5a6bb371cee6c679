import { Check, Loader2, Sparkles, Undo2 } from "lucide-react";
import { cn } from "../../lib/uiHelpers";
import { AI_NOT_CONFIGURED } from "./aiConfig";

export interface SparklesButtonProps {
  tooltip: string;
  // What the rewrite acts on, where the tooltip does not say it (a progress entry):
  // the button is then named "<tooltip>：<subject>", its tooltip kept as it is.
  subject?: string;
  configured: boolean;
  busy: boolean;
  disabled?: boolean;
  onClick(): void;
  className?: string;
}

// The sparkles button of an AI rewrite; a spinner while its request runs.
export function SparklesButton({
  tooltip,
  subject,
  configured,
  busy,
  disabled,
  onClick,
  className,
}: SparklesButtonProps) {
  const title = configured ? tooltip : AI_NOT_CONFIGURED;
  return (
    <button
      type="button"
      title={title}
      aria-label={subject ? `${tooltip}：${subject}` : title}
      disabled={!configured || busy || disabled}
      onClick={(e) => {
        e.stopPropagation();
        onClick();
      }}
      className={cn(
        "rounded p-1 text-amber-600 hover:bg-amber-50 disabled:cursor-not-allowed disabled:opacity-40 dark:hover:bg-amber-950 dark:text-amber-400",
        className,
      )}
    >
      {busy ? <Loader2 size={14} className="animate-spin" /> : <Sparkles size={14} />}
    </button>
  );
}

// "接受" and "还原" under a suggestion that waits for the user.
export function AcceptRevert({ onAccept, onRevert }: { onAccept(): void; onRevert(): void }) {
  return (
    <div className="mt-1 flex gap-2">
      <button
        type="button"
        onClick={onAccept}
        className="flex items-center gap-1 rounded-md bg-amber-500 px-2 py-0.5 text-xs text-amber-950 hover:bg-amber-400"
      >
        <Check size={12} />
        接受
      </button>
      <button
        type="button"
        onClick={onRevert}
        className="flex items-center gap-1 rounded-md px-2 py-0.5 text-xs text-stone-600 hover:bg-stone-100 dark:text-stone-300 dark:hover:bg-stone-800"
      >
        <Undo2 size={12} />
        还原
      </button>
    </div>
  );
}
