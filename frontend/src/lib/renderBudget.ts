import { useEffect, useState } from "react";

// No card is shorter than this, so a budget of the window's height over it
// fills the first screen.
const MIN_CARD_PX = 40;

// How many cards a long page renders: a screenful at once, then a few more
// each time the marker after the last rendered card comes near the visible
// part of its scroll container (the nearest ancestor marked
// `data-scroll-root`), in small steps so that no step holds up a frame for
// long. Without IntersectionObserver everything is rendered.
export function useRenderBudget(step = 30): {
  budget: number;
  marker: (el: HTMLElement | null) => void;
} {
  const observable = typeof IntersectionObserver !== "undefined";
  const [budget, setBudget] = useState(() =>
    observable ? Math.ceil(window.innerHeight / MIN_CARD_PX) : Number.POSITIVE_INFINITY,
  );
  const [el, setEl] = useState<HTMLElement | null>(null);

  useEffect(() => {
    if (!el || !observable) return;
    const root = el.closest<HTMLElement>("[data-scroll-root]");
    // A fresh observer after each step reports at once whether the marker is
    // still near, so a tall window fills up without any scrolling.
    const io = new IntersectionObserver(
      (entries) => {
        if (entries.some((e) => e.isIntersecting)) setBudget((b) => b + step);
      },
      { root, rootMargin: "400px 0px" },
    );
    io.observe(el);
    return () => io.disconnect();
  }, [el, budget, observable, step]);

  return { budget, marker: setEl };
}
