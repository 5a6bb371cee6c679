import { announce } from "../lib/announce";

// A row's control whose action may take the row away: the focus then goes to the row
// itself if it stays, else to the row after it, else the one before it, in the same
// list (a subtask's rows are a list of their own inside the parent's row: they are not
// its neighbours), never to nothing. Answers what to call once the action is done;
// `message` is said then, once the focus is in place.
export function focusAfterRow(control: HTMLElement, message?: string): () => void {
  const row = control.closest<HTMLElement>("[data-row]");
  const list = row?.closest("[data-row-list]");
  const rows = list
    ? [...list.querySelectorAll<HTMLElement>("[data-row]")].filter(
        (r) => r.closest("[data-row-list]") === list,
      )
    : [];
  const at = row ? rows.indexOf(row) : -1;
  const candidates = [row, rows[at + 1], rows[at - 1]];
  return () =>
    requestAnimationFrame(() => {
      const now = document.activeElement;
      const kept = now && now !== document.body && now.isConnected;
      const next = kept ? null : candidates.find((r) => r?.isConnected);
      next?.focus();
      if (message) announce(message, next ?? undefined);
    });
}
