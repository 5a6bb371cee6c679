import * as Tooltip from "@radix-ui/react-tooltip";
import { HelpCircle } from "lucide-react";

export interface HelpTipProps {
  text: string;
}

// A small question mark whose tooltip explains the thing beside it.
export function HelpTip({ text }: HelpTipProps) {
  return (
    <Tooltip.Provider delayDuration={200}>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button
            type="button"
            aria-label="说明"
            className="inline-flex h-4 w-4 items-center justify-center text-stone-400 hover:text-stone-600 dark:hover:text-stone-200"
          >
            <HelpCircle className="h-3.5 w-3.5" />
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            side="top"
            sideOffset={4}
            data-testid="help-tip"
            className="z-50 max-w-[220px] rounded-md bg-stone-900 px-2.5 py-1.5 text-xs text-stone-50 shadow-md dark:bg-stone-100 dark:text-stone-900"
          >
            {text}
            <Tooltip.Arrow className="fill-stone-900 dark:fill-stone-100" />
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
