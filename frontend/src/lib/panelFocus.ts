import { useUiStore } from "../stores/uiStore";

const CONTROLS = 'button:not([disabled]), [href], input:not([disabled]), textarea, [tabindex="0"]';

// How long after the focus the reading position follows (see PageArrival).
const CARET_AFTER_FOCUS_MS = 400;

// The row that last opened the detail panel from the keyboard.
let opener: HTMLElement | null = null;
let watching = false;

// A row opened the detail panel with Enter: the focus goes to the action's title (or
// the panel's first control while the title is not shown), and back to the row when the panel closes with the focus on nothing
// (its own close button or Escape), so that the list is where the user left it.
export function focusPanelFrom(row: HTMLElement): void {
  opener = row;
  if (!watching) {
    watching = true;
    useUiStore.subscribe((s, before) => {
      if (s.detailPanelOpen || !before.detailPanelOpen) return;
      const back = opener;
      opener = null;
      requestAnimationFrame(() => {
        const now = document.activeElement;
        if (back?.isConnected && (now === null || now === document.body)) back.focus();
      });
    });
  }
  requestAnimationFrame(() => {
    const panel = document.querySelector(".action-detail-panel");
    const target =
      panel?.querySelector<HTMLElement>(".action-title button") ??
      panel?.querySelector<HTMLElement>(CONTROLS);
    if (!panel || !target) return;
    target.focus();
    // The reading position goes to the top of the panel too, once the focus has been
    // told: a screen reader's heading and paragraph keys start from there, not from
    // the page it read before. Only while the focus is still where it was put: a user
    // who has gone on (into the title's field, say) keeps the caret where they type.
    window.setTimeout(() => {
      const start = panel.querySelector(".panel-start")?.firstChild;
      if (start?.isConnected && document.activeElement === target)
        window.getSelection()?.collapse(start, 0);
    }, CARET_AFTER_FOCUS_MS);
  });
}
