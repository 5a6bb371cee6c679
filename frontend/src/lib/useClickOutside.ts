import { useEffect, type RefObject } from "react";

// While `active`, a mouse press anywhere outside the element calls `onOutside`
// (a popover built on a plain element closes itself with it).
export function useClickOutside(
  ref: RefObject<Element | null>,
  active: boolean,
  onOutside: () => void,
): void {
  useEffect(() => {
    if (!active) return;
    const onDown = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onOutside();
    };
    document.addEventListener("mousedown", onDown);
    return () => document.removeEventListener("mousedown", onDown);
  }, [active, ref, onOutside]);
}
