// Tab from the reading caret. While a screen reader runs, the window's caret browsing is
// on and the screen reader's own keys (a heading, the next line, say-all) move the
// page's caret. A caret placed outside a link takes the focus off every element, and
// WebKit's next Tab would then start at the top of the document, far from where the
// user reads. With the focus on nothing, Tab goes to the first stop after the caret
// (Shift+Tab to the last one before it), inside the open modal dialog if there is one.

import { screenReaderRunning } from "./announce";
import { tabStops } from "./tabCycle";

function nextFrom(at: Node, forward: boolean): HTMLElement | undefined {
  const dialogs = document.querySelectorAll<HTMLElement>('[role="dialog"][aria-modal="true"]');
  const stops = tabStops(dialogs.length > 0 ? dialogs[dialogs.length - 1] : document);
  const side = forward ? Node.DOCUMENT_POSITION_FOLLOWING : Node.DOCUMENT_POSITION_PRECEDING;
  // A stop that holds the caret is where the user is: Tab goes on past it.
  const beyond = stops.filter((el) => !el.contains(at) && at.compareDocumentPosition(el) & side);
  return forward ? (beyond[0] ?? stops[0]) : (beyond.at(-1) ?? stops.at(-1));
}

export function onCaretTab(e: KeyboardEvent): void {
  if (e.key !== "Tab" || e.defaultPrevented || e.ctrlKey || e.altKey || e.metaKey) return;
  if (!screenReaderRunning()) return;
  const active = document.activeElement;
  if (active && active !== document.body && active !== document.documentElement) return;
  const at = window.getSelection()?.anchorNode;
  if (!at?.isConnected) return;
  const next = nextFrom(at, !e.shiftKey);
  if (!next) return;
  e.preventDefault();
  next.focus();
}

// Follows Tab while the focus is on nothing; called once, in the frame.
export function watchCaretTab(): () => void {
  window.addEventListener("keydown", onCaretTab, true);
  return () => window.removeEventListener("keydown", onCaretTab, true);
}
