// The end of the Tab cycle. When Tab leaves the page's last element (Shift+Tab its
// first), the window keeps the focus on the page and tells it so (`window://tab-wrap`),
// instead of stopping on itself: the focus goes on to the first element (the last one
// going back), as the cycle of a dialog does.

import { subscribe } from "../api/host";

const FOCUSABLE =
  'a[href], button, input, select, textarea, summary, iframe, [tabindex], [contenteditable=""], [contenteditable="true"]';

function tabbable(el: HTMLElement): boolean {
  if (el.tabIndex < 0 || el.matches(":disabled") || el.closest("[inert]")) return false;
  if (el instanceof HTMLInputElement && el.type === "hidden") return false;
  if (el.getClientRects().length === 0) return false;
  return getComputedStyle(el).visibility !== "hidden";
}

// The elements Tab stops on, in their order: positive tab indexes first, then the
// document's order.
export function tabStops(root: ParentNode = document): HTMLElement[] {
  const all = [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(tabbable);
  const ranked = all.filter((el) => el.tabIndex > 0).sort((a, b) => a.tabIndex - b.tabIndex);
  return [...ranked, ...all.filter((el) => el.tabIndex === 0)];
}

function wrap(forward: boolean): void {
  const dialogs = document.querySelectorAll<HTMLElement>('[role="dialog"][aria-modal="true"]');
  const stops = tabStops(dialogs.length > 0 ? dialogs[dialogs.length - 1] : document);
  const next = forward ? stops[0] : stops[stops.length - 1];
  next?.focus();
}

// Follows the window's word; called once, in the frame.
export function watchTabWrap(): () => void {
  return subscribe<{ forward?: boolean } | null>("window://tab-wrap", (p) =>
    wrap(p?.forward !== false),
  );
}
