import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useState } from "react";

// A card's height before it has been measured (a title and one more line).
export const ESTIMATED_ROW_PX = 48;
// Rows drawn beyond each edge of the visible part, so that a slow scroll
// never shows an empty gap.
const OVERSCAN = 6;
// Lists up to this long are drawn whole once they come near the screen, and
// then stay drawn: cheaper than measuring and windowing them.
const SHORT_ROWS = 40;

export interface ListWindow<T> {
  // Ref of the list element; its nearest ancestor marked `data-scroll-root`
  // is the scroll container the window follows.
  listRef(el: HTMLElement | null): void;
  // The rows to render, in order, with their index in the whole list.
  rows: { item: T; index: number }[];
  // Space standing in for the rows above and below those rendered.
  padTop: number;
  padBottom: number;
  // Ref for each rendered row's outer element (which carries `data-index`),
  // to measure its real height; undefined while every row is rendered.
  measure: ((el: HTMLElement | null) => void) | undefined;
}

// Where the list starts within the scroll container's content.
function offsetIn(list: HTMLElement, root: HTMLElement): number {
  return list.getBoundingClientRect().top - root.getBoundingClientRect().top + root.scrollTop;
}

// Whether the list is in the visible part of its container. Only the lists
// shown are drawn for the first paint; the observer below then draws those
// within a screen of it too.
function isShown(list: HTMLElement, root: HTMLElement): boolean {
  const l = list.getBoundingClientRect();
  const r = root.getBoundingClientRect();
  return l.bottom >= r.top && l.top <= r.bottom;
}

// The height of rows not yet measured.
function estimate(rows: number, gap: number): number {
  return Math.max(0, rows * (ESTIMATED_ROW_PX + gap) - gap);
}

// Renders only the rows of a long list that are on or near the screen of its
// scroll container, with padding of the measured (or estimated) height of the
// rest, so the scroll height stays that of the whole list. Several lists can
// share one scroll container: each follows where it starts in it, and a list
// far from the visible part renders no rows at all. Where the page has no
// scroll container or lays nothing out, every row is rendered.
export function useListWindow<T extends { id: number }>(items: T[], gap: number): ListWindow<T> {
  const [list, setList] = useState<HTMLElement | null>(null);
  // The scroll container (null where there is none or nothing is laid out;
  // undefined until the list has been mounted and looked for it), where the
  // list starts in it, whether the list is near its visible part, and the
  // container's size (which starts the virtualiser, so the render that has the
  // container already holds the rows on screen). Found together before the
  // first paint, in one more render.
  const [place, setPlace] = useState<{
    root: HTMLElement | null | undefined;
    margin: number;
    near: boolean;
    size: { width: number; height: number };
  }>({ root: undefined, margin: 0, near: true, size: { width: 0, height: 0 } });
  const { root, margin, near, size } = place;
  const long = items.length > SHORT_ROWS;
  // A short list, once near, stays drawn.
  const [drawn, setDrawn] = useState(false);
  if (near && root && !long && !drawn) setDrawn(true);

  useLayoutEffect(() => {
    if (!list) return;
    const found = list.closest<HTMLElement>("[data-scroll-root]");
    if (found === null || found.clientHeight === 0) {
      setPlace((p) => ({ ...p, root: null }));
      return;
    }
    setPlace({
      root: found,
      margin: Math.round(offsetIn(list, found)),
      near: isShown(list, found),
      size: { width: found.clientWidth, height: found.clientHeight },
    });
  }, [list]);

  // The list's start moves when anything above it changes height, which
  // changes the height of the scroll container's content.
  useLayoutEffect(() => {
    if (!list || !root || !long || typeof ResizeObserver === "undefined") return;
    const update = () => {
      const m = Math.round(offsetIn(list, root));
      setPlace((p) => (p.margin === m ? p : { ...p, margin: m }));
    };
    const ro = new ResizeObserver(update);
    ro.observe(root);
    for (const child of root.children) ro.observe(child);
    return () => ro.disconnect();
  }, [list, root, long]);

  // Whether the list is within a screen of the visible part.
  useLayoutEffect(() => {
    if (!list || !root || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => {
        const n = entries.some((e) => e.isIntersecting);
        setPlace((p) => (p.near === n ? p : { ...p, near: n }));
      },
      { root, rootMargin: "100% 0px" },
    );
    io.observe(list);
    return () => io.disconnect();
  }, [list, root]);

  const getItemKey = useCallback((i: number) => items[i].id, [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => root ?? null,
    estimateSize: () => ESTIMATED_ROW_PX,
    getItemKey,
    gap,
    overscan: OVERSCAN,
    scrollMargin: margin,
    initialOffset: () => root?.scrollTop ?? 0,
    initialRect: size,
    enabled: !!root && long,
  });

  const whole = (): ListWindow<T> => ({
    listRef: setList,
    rows: items.map((item, index) => ({ item, index })),
    padTop: 0,
    padBottom: 0,
    measure: undefined,
  });
  const none = (height: number): ListWindow<T> => ({
    listRef: setList,
    rows: [],
    padTop: height,
    padBottom: 0,
    measure: long ? virtualizer.measureElement : undefined,
  });
  // The first render draws no rows, only the estimated height of them all: the
  // scroll container is looked for before the first paint (a long list is not
  // rendered whole in the meantime), and the lists of a page then lie where
  // they will be once drawn.
  if (root === undefined) return none(estimate(items.length, gap));
  if (root === null) return whole();
  if (!long) return drawn || near ? whole() : none(estimate(items.length, gap));

  const total = virtualizer.getTotalSize();
  const shown = near ? virtualizer.getVirtualItems() : [];
  if (shown.length === 0) return none(total);
  const first = shown[0];
  const last = shown[shown.length - 1];
  return {
    listRef: setList,
    rows: shown.map((v) => ({ item: items[v.index], index: v.index })),
    padTop: first.start - margin,
    padBottom: Math.max(0, total - (last.end - margin)),
    measure: virtualizer.measureElement,
  };
}
