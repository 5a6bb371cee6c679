import { Loader2 } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../../lib/uiHelpers";

export function SettingsCard({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <div
      className={cn(
        "rounded-lg border border-stone-200 bg-white p-4 dark:border-stone-700 dark:bg-stone-900",
        className,
      )}
    >
      {children}
    </div>
  );
}

export function Switch({
  checked,
  disabled,
  label,
  onChange,
}: {
  checked: boolean;
  disabled?: boolean;
  label: string;
  onChange(): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      disabled={disabled}
      onClick={onChange}
      className={cn(
        "relative inline-flex h-6 w-11 shrink-0 items-center rounded-full transition-colors disabled:opacity-40",
        checked ? "bg-amber-500" : "bg-stone-300 dark:bg-stone-600",
      )}
    >
      <span
        className={cn(
          "inline-block h-5 w-5 rounded-full bg-white shadow transition-transform dark:bg-stone-800",
          checked ? "translate-x-5" : "translate-x-0.5",
        )}
      />
    </button>
  );
}

export const CHOICE =
  "rounded-md border px-3 py-1 text-sm border-stone-200 hover:bg-stone-50 dark:border-stone-700 dark:hover:bg-stone-800";
export const CHOICE_ON =
  "border-amber-400 bg-amber-50 text-amber-800 dark:bg-amber-900/40 dark:text-amber-200";
export const PRIMARY =
  "inline-flex items-center gap-1.5 rounded-md bg-amber-500 px-3 py-1.5 text-sm text-amber-950 hover:bg-amber-400 disabled:cursor-not-allowed disabled:opacity-50";
export const SECONDARY =
  "inline-flex items-center gap-1.5 rounded-md border border-stone-200 px-3 py-1.5 text-sm hover:bg-stone-50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-stone-700 dark:hover:bg-stone-800";

export function SectionSpinner() {
  return (
    <div className="flex justify-center p-8">
      <Loader2
        className="h-6 w-6 animate-spin text-stone-500 dark:text-stone-400"
        aria-label="加载中"
      />
    </div>
  );
}
