import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "../DialogContent";
import type { ReactNode } from "react";
import { cn } from "../../lib/uiHelpers";

// The centred modal frame of the focus timer's dialogs.
export function FocusModal({
  onClose,
  className,
  children,
}: {
  onClose(): void;
  className?: string;
  children: ReactNode;
}) {
  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/30" />
        <DialogContent
          aria-describedby={undefined}
          className={cn(
            "fixed top-1/2 left-1/2 z-50 -translate-x-1/2 -translate-y-1/2 rounded-lg bg-white shadow-xl dark:bg-stone-900",
            className,
          )}
        >
          {children}
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
