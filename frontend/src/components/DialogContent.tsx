import * as Dialog from "@radix-ui/react-dialog";
import { forwardRef, type ComponentPropsWithoutRef, type ElementRef } from "react";
import { useReturnFocus } from "../lib/returnFocus";

// Radix's dialog content, keeping its focus trap. Radix hands the focus back only to its
// own trigger; these dialogs open from page buttons, menu entries and shortcuts.
export const DialogContent = forwardRef<
  ElementRef<typeof Dialog.Content>,
  ComponentPropsWithoutRef<typeof Dialog.Content>
>(function DialogContent({ onCloseAutoFocus, ...props }, ref) {
  const returnFocus = useReturnFocus();
  return (
    <Dialog.Content
      ref={ref}
      {...props}
      onCloseAutoFocus={(event) => {
        onCloseAutoFocus?.(event);
        returnFocus(event);
      }}
    />
  );
});
