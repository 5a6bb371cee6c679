import * as Tooltip from "@radix-ui/react-tooltip";
import { HelpCircle } from "lucide-react";
import type { ReactNode } from "react";
import { cn } from "../lib/uiHelpers";

export interface HelpTipProps {
  // What the tooltip holds: a line of text, or richer content.
  text: ReactNode;
  // The button's accessible name.
  label?: string;
  // The tooltip's stacking class, for tips inside a layer above the page.
  layerClassName?: string;
}

// A small question mark whose tooltip explains the thing beside it.
export function HelpTip({ text, label = "说明", layerClassName = "z-50" }: HelpTipProps) {
  return (
    <Tooltip.Provider delayDuration={200}>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button
            type="button"
            aria-label={label}
            className="inline-flex h-4 w-4 items-center justify-center text-stone-500 hover:text-stone-600 dark:hover:text-stone-200 dark:text-stone-400"
          >
            <HelpCircle className="h-3.5 w-3.5" />
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            side="top"
            sideOffset={4}
            data-testid="help-tip"
            className={cn(
              layerClassName,
              // Dark with light text in both appearances; on a dark page a rim sets it off.
              "max-w-[220px] rounded-md bg-stone-900 px-2.5 py-1.5 text-xs text-stone-50 shadow-md dark:bg-stone-800 dark:ring-1 dark:ring-stone-600",
            )}
          >
            {text}
            <Tooltip.Arrow className="fill-stone-900 dark:fill-stone-800" />
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
