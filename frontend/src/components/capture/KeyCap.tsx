import type { ReactNode } from "react";

export function KeyCap({ children }: { children: ReactNode }) {
  return (
    <kbd className="rounded border border-stone-300 bg-stone-100 px-1 py-px font-sans text-[10px] text-stone-600 dark:border-stone-600 dark:bg-stone-700 dark:text-stone-300">
      {children}
    </kbd>
  );
}
