// Telling a screen-reader user what just happened.
//
// A screen reader over WebKitGTK speaks what takes the keyboard focus, and little else:
// live regions, toasts and a name or description changed in place on an element it
// already knows are not read. So a message is said by a new element that takes the
// focus: a hidden alert named by the message, placed right after the control the user
// was on. The next key goes back to that control (the user goes on from where they
// were: Tab moves on from it, a typed letter lands in its field), and the message
// element goes as soon as it loses the focus.

// Messages already told by other means (a control that took the focus with the outcome
// as its description): the toast that repeats them is not said a second time.
const told = new Map<string, number>();
const TOLD_FOR_MS = 3000;

export function markTold(message: string): void {
  told.set(message, Date.now());
}

function wasTold(message: string): boolean {
  const at = told.get(message);
  told.delete(message);
  return at !== undefined && Date.now() - at < TOLD_FOR_MS;
}

const MODIFIERS = new Set(["Shift", "Control", "Alt", "Meta", "AltGraph", "CapsLock", "Insert"]);

const CLICKABLE = 'button, a[href], [role="button"], [role="menuitem"], [role="link"]';
const isField = (el: HTMLElement) => el.matches("input, textarea, [contenteditable]");

let current: HTMLElement | null = null;
// The control the current message stands for.
let currentBack: HTMLElement | null = null;

// Where a message goes when no control has the focus: the open dialog, else the page.
function fallbackHost(): HTMLElement {
  const dialog = [
    ...document.querySelectorAll<HTMLElement>('[role="dialog"], [role="alertdialog"]'),
  ].pop();
  return dialog ?? document.querySelector<HTMLElement>("main") ?? document.body;
}

function usable(el: Element | null): el is HTMLElement {
  return el instanceof HTMLElement && el !== document.body && el.isConnected && el !== current;
}

// Says `message`; `returnTo` is the control the next key goes back to (by default the
// focused one). A `passive` message leaves the keys alone (they are heard on the whole
// document, as during a keyboard drag) and only marks the place.
export function announce(message: string, returnTo?: HTMLElement | null, passive = false): void {
  if (!message || wasTold(message)) return;
  // An open popover or menu closes when the focus leaves it: it keeps the focus.
  if (document.querySelector("[data-radix-popper-content-wrapper]")) return;
  const active = document.activeElement;
  const focused = active !== null && active === current ? currentBack : active;
  const back = usable(returnTo ?? null) ? returnTo! : usable(focused) ? focused : null;
  const previous = current;
  const box = document.createElement("div");
  box.setAttribute("role", "alert");
  box.setAttribute("aria-label", message);
  box.tabIndex = -1;
  box.className = "sr-only";
  box.dataset.announcement = "";
  box.textContent = message;
  if (back) back.after(box);
  else fallbackHost().prepend(box);
  current = box;
  currentBack = back;
  box.addEventListener("keydown", (e) => {
    if (passive || MODIFIERS.has(e.key) || !back?.isConnected) return;
    // Before the key's own action, so that it acts from the control: Tab moves on from
    // it, a letter is typed into it.
    back.focus({ preventScroll: true });
    if (e.key === "Tab" || (e.key.length === 1 && e.key !== " " && isField(back))) return;
    e.preventDefault();
    if ((e.key === "Enter" || e.key === " ") && back.matches(CLICKABLE)) back.click();
    else back.dispatchEvent(new KeyboardEvent("keydown", e));
  });
  box.addEventListener("focusout", () => {
    box.remove();
    if (current === box) current = null;
  });
  box.focus({ preventScroll: true });
  // After the new one has the focus: a moment without any would be heard as the page.
  previous?.remove();
}
