import * as Popover from "@radix-ui/react-popover";
import { Flame } from "lucide-react";
import type { ReactNode } from "react";
import type { Action, FocusSlot } from "../types/action";
import { FOCUS_SLOTS } from "../types/action";

export interface FocusSlotReplacePopoverProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  mitActions: Action[];
  onReplace(slot: FocusSlot): void;
  children: ReactNode;
}

const slotNumber = (slot: FocusSlot) => FOCUS_SLOTS.indexOf(slot) + 1;

// With all three focus slots taken: which one the card's action takes over.
export function FocusSlotReplacePopover({
  open,
  onOpenChange,
  mitActions,
  onReplace,
  children,
}: FocusSlotReplacePopoverProps) {
  const rows = mitActions
    .filter((a): a is Action & { focus_slot: FocusSlot } => a.focus_slot !== null)
    .sort((a, b) => slotNumber(a.focus_slot) - slotNumber(b.focus_slot));
  return (
    <Popover.Root open={open} onOpenChange={onOpenChange}>
      <Popover.Trigger asChild>{children}</Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          aria-label="替换哪一个？"
          side="bottom"
          align="end"
          sideOffset={4}
          onClick={(e) => e.stopPropagation()}
          data-testid="focus-replace"
          className="z-50 w-64 rounded-lg border border-stone-200 bg-white p-2 shadow-lg dark:border-stone-700 dark:bg-stone-800"
        >
          <p className="mb-1 px-2 text-xs text-stone-500 dark:text-stone-400">替换哪一个？</p>
          {rows.map((a) => (
            <button
              key={a.id}
              type="button"
              className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-amber-50"
              onClick={() => {
                onReplace(a.focus_slot);
                onOpenChange(false);
              }}
            >
              <Flame className="h-4 w-4 shrink-0 text-amber-600 dark:text-amber-400" />
              <span className="text-stone-500 dark:text-stone-400">
                {slotNumber(a.focus_slot)}.
              </span>
              <span className="truncate">{a.title}</span>
            </button>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
