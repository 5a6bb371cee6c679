import { useEffect } from "react";

// Layers the panel opens above itself (the notes editor, the image viewer).
// While one is open the panel leaves Escape to it.
let open = 0;

export function useLayer(active: boolean): void {
  useEffect(() => {
    if (!active) return;
    open += 1;
    return () => {
      open -= 1;
    };
  }, [active]);
}

export const layerOpen = () => open > 0;

// A modal dialog of another part of the window is open over the panel (quick
// capture, a card's forms, a page's editor, the update dialog). Each is a
// dialog element marked open; a popover carries the same marks but sits in a
// popper wrapper and is not modal.
export function modalDialogOpen(): boolean {
  for (const el of document.querySelectorAll('[role="dialog"][data-state="open"]')) {
    if (!el.closest("[data-radix-popper-content-wrapper]")) return true;
  }
  return false;
}
