import { useEffect, useState, type RefObject } from "react";

// One observer for every element that waits to be scrolled into view.
let observer: IntersectionObserver | null = null;
const waiting = new Map<Element, () => void>();

function shared(): IntersectionObserver | null {
  if (typeof IntersectionObserver === "undefined") return null;
  observer ??= new IntersectionObserver(
    (entries) => {
      for (const e of entries) {
        if (!e.isIntersecting) continue;
        const seen = waiting.get(e.target);
        waiting.delete(e.target);
        observer?.unobserve(e.target);
        seen?.();
      }
    },
    { rootMargin: "200px 0px" },
  );
  return observer;
}

// True once the element has been on screen (at once where the page cannot tell).
// Long lists use it to ask for a card's read-outs only when the card is shown.
export function useSeen(ref: RefObject<Element | null>): boolean {
  const [seen, setSeen] = useState(() => typeof IntersectionObserver === "undefined");
  useEffect(() => {
    const el = ref.current;
    const obs = shared();
    if (seen || !el || !obs) return;
    waiting.set(el, () => setSeen(true));
    obs.observe(el);
    return () => {
      waiting.delete(el);
      obs.unobserve(el);
    };
  }, [ref, seen]);
  return seen;
}
