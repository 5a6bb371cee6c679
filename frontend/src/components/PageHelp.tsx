import * as Popover from "@radix-ui/react-popover";
import { HelpCircle } from "lucide-react";

export interface PageHelpSection {
  label: string;
  content: string;
}

export interface PageHelpProps {
  sections: PageHelpSection[];
}

// The "页面说明" popover beside a page title: what the page is for, which
// actions it lists and what can be done there.
export function PageHelp({ sections }: PageHelpProps) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label="页面说明"
          className="inline-flex h-6 w-6 items-center justify-center rounded-full text-stone-500 hover:bg-stone-200 hover:text-stone-600 dark:hover:bg-stone-700 dark:hover:text-stone-200 dark:text-stone-400"
        >
          <HelpCircle className="h-4 w-4" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          aria-label="页面说明"
          side="bottom"
          align="start"
          sideOffset={6}
          data-testid="page-help"
          className="z-50 w-72 rounded-lg border border-stone-200 bg-white p-3 text-sm shadow-lg dark:border-stone-700 dark:bg-stone-800"
        >
          <div className="flex flex-col gap-3">
            {sections.map((s) => (
              <div key={s.label}>
                <div className="text-xs font-medium tracking-wide text-stone-500 uppercase dark:text-stone-400">
                  {s.label}
                </div>
                <div className="mt-0.5 text-stone-700 dark:text-stone-200">{s.content}</div>
              </div>
            ))}
          </div>
          <Popover.Arrow className="fill-white dark:fill-stone-800" />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
