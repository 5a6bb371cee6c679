import { useCallback, useRef } from "react";

// A control whose shown value is part of its name is drawn as a new element when that
// value changes: a screen reader over WebKitGTK keeps the name it first heard for a
// combo box (it ignores name changes of that role), so only a new element is heard
// with the new value. The focus moves to the new element when the old one had it.
// Put `key` on the element (or the trigger around it) and `ref` on the element.
// `focusNext` gives the new element the focus even though the old one did not have it
// (a control beside it that goes away with the change, as a picker's clear button);
// `element` answers the element drawn now.
export function useRedrawnControl<T extends HTMLElement>(shown: string) {
  const current = useRef<T | null>(null);
  const hadFocus = useRef(false);
  const wanted = useRef(false);
  const ref = useCallback((el: T | null) => {
    if (el === null) {
      // Called while the old element is still in the page.
      hadFocus.current =
        wanted.current || (current.current !== null && current.current === document.activeElement);
      wanted.current = false;
      current.current = null;
      return;
    }
    current.current = el;
    if (!hadFocus.current) return;
    hadFocus.current = false;
    const now = document.activeElement;
    if (now !== el && (now === null || now === document.body)) el.focus({ preventScroll: true });
  }, []);
  const focusNext = useCallback(() => {
    wanted.current = true;
  }, []);
  const element = useCallback(() => current.current, []);
  return { key: shown, ref, focusNext, element };
}
