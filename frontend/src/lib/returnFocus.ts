import { useState } from "react";

// The control a dialog gives the focus back to: the element focused as it opened, or,
// when that is an entry of a menu (which closes as the dialog opens), the button that
// opened the menu.
function openerOf(start: Element | null): HTMLElement | null {
  let el = start;
  for (let depth = 0; el && depth < 4; depth++) {
    const menu = el.closest('[role="menu"]');
    if (!menu) return el instanceof HTMLElement && el !== document.body ? el : null;
    const trigger = menu.getAttribute("aria-labelledby");
    el = trigger ? document.getElementById(trigger) : null;
  }
  return null;
}

// Remembers, as the calling dialog first renders, what had the focus; the answer is the
// handler that gives it back as the dialog closes (Radix's close or unmount auto-focus).
export function useReturnFocus(): (event: Event) => void {
  const [opener] = useState(() => openerOf(document.activeElement));
  return (event) => {
    if (event.defaultPrevented || !opener?.isConnected) return;
    event.preventDefault();
    opener.focus();
  };
}
