import { tabStops } from "./tabCycle";

// For a change that may take `el` (and the focus) off the page: once `el` has gone and
// the focus is on nothing, the focus goes to what took its place (`replacement`), else
// to the Tab stop that followed it, else to the one before it. Gives up after a few
// seconds if `el` stays.
export function focusNearWhenGone(
  el: HTMLElement,
  replacement: () => HTMLElement | null | undefined,
): void {
  const stops = tabStops();
  const at = stops.indexOf(el);
  const near = at < 0 ? [] : [...stops.slice(at + 1), ...stops.slice(0, at).reverse()];
  const until = performance.now() + 3000;
  const check = () => {
    if (el.isConnected) {
      if (performance.now() < until) requestAnimationFrame(check);
      return;
    }
    const now = document.activeElement;
    if (now !== null && now !== document.body) return;
    [replacement(), ...near].find((c) => c?.isConnected && c.getClientRects().length > 0)?.focus();
  };
  requestAnimationFrame(check);
}
