import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "./DialogContent";
import type { ReactNode } from "react";
import { cn } from "../lib/uiHelpers";
import { escapeKeptBy } from "../lib/useInlineEdit";

export interface ModalDialogProps {
  open: boolean;
  onClose(): void;
  title: string;
  // The dialog's message, read with it as its description.
  description?: ReactNode;
  children: ReactNode;
  className?: string;
}

// A modal over a dimmed, blurred backdrop: a click on the backdrop or Escape closes it
// (Escape in a field edited in place closes that field only).
// Clicks inside never reach the components around the dialog's owner.
export function ModalDialog({
  open,
  onClose,
  title,
  description,
  children,
  className,
}: ModalDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay
          className="fixed inset-0 z-50 bg-black/40 backdrop-blur-sm"
          onClick={(e) => e.stopPropagation()}
        />
        <DialogContent
          {...(description === undefined ? { "aria-describedby": undefined } : {})}
          onEscapeKeyDown={(e) => {
            // A field edited in place closes itself on Escape; the dialog stays.
            if (escapeKeptBy(e.target)) e.preventDefault();
          }}
          onClick={(e) => e.stopPropagation()}
          onDoubleClick={(e) => e.stopPropagation()}
          className={cn(
            "fixed left-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-5 shadow-xl dark:bg-stone-800",
            className,
          )}
        >
          <Dialog.Title className="mb-3 text-base font-semibold text-stone-800 dark:text-stone-200">
            {title}
          </Dialog.Title>
          {description !== undefined && (
            <Dialog.Description className="mb-4 text-sm text-stone-600 dark:text-stone-400">
              {description}
            </Dialog.Description>
          )}
          {children}
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
