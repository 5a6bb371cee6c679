import { useVirtualizer } from "@tanstack/react-virtual";
import { useCallback, useLayoutEffect, useState } from "react";

// A card's height before it has been measured (a title and one more line).
export const ESTIMATED_ROW_PX = 48;
// Rows drawn beyond each edge of the visible part, so that a slow scroll
// never shows an empty gap.
const OVERSCAN = 6;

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

// Whether the list is within a screen of the visible part of its container
// (as the observer below reports it later on).
function isNear(list: HTMLElement, root: HTMLElement): boolean {
  const l = list.getBoundingClientRect();
  const r = root.getBoundingClientRect();
  return l.bottom >= r.top - r.height && l.top <= r.bottom + r.height;
}

// Renders only the rows of a long list that are on or near the screen of its
// scroll container, with padding of the measured (or estimated) height of the
// rest, so the scroll height stays that of the whole list. Several lists can
// share one scroll container: each follows where it starts in it, and a list
// far from the visible part renders no rows at all. Where the page has no
// scroll container or lays nothing out, every row is rendered.
export function useListWindow<T extends { id: number }>(items: T[], gap: number): ListWindow<T> {
  const [list, setList] = useState<HTMLElement | null>(null);
  // The scroll container; null where there is none (or nothing is laid out),
  // undefined until the list has been mounted and looked for it.
  const [root, setRoot] = useState<HTMLElement | null | undefined>(undefined);
  const [margin, setMargin] = useState(0);
  const [near, setNear] = useState(true);

  useLayoutEffect(() => {
    if (!list) return;
    const found = list.closest<HTMLElement>("[data-scroll-root]");
    const laidOut = found !== null && found.clientHeight > 0;
    setRoot(laidOut ? found : null);
    // Known before the first paint, so that lists further down the page do
    // not draw rows they drop a moment later.
    if (laidOut) setNear(isNear(list, found));
  }, [list]);

  // The list's start moves when anything above it changes height, which
  // changes the height of the scroll container's content.
  useLayoutEffect(() => {
    if (!list || !root) return;
    const update = () => setMargin(Math.round(offsetIn(list, root)));
    update();
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(update);
    ro.observe(root);
    for (const child of root.children) ro.observe(child);
    return () => ro.disconnect();
  }, [list, root]);

  // Whether the list is within a screen of the visible part.
  useLayoutEffect(() => {
    if (!list || !root || typeof IntersectionObserver === "undefined") return;
    const io = new IntersectionObserver(
      (entries) => setNear(entries.some((e) => e.isIntersecting)),
      {
        root,
        rootMargin: "100% 0px",
      },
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
    enabled: !!root,
  });

  // The first render draws no rows, only the estimated height of them all: the
  // scroll container is looked for before the first paint (a long list is not
  // rendered whole in the meantime), and the lists of a page then lie where
  // they will be once drawn.
  if (root === undefined) {
    const estimated = Math.max(0, items.length * (ESTIMATED_ROW_PX + gap) - gap);
    return { listRef: setList, rows: [], padTop: estimated, padBottom: 0, measure: undefined };
  }
  if (root === null) {
    return {
      listRef: setList,
      rows: items.map((item, index) => ({ item, index })),
      padTop: 0,
      padBottom: 0,
      measure: undefined,
    };
  }
  const total = virtualizer.getTotalSize();
  const shown = near ? virtualizer.getVirtualItems() : [];
  if (shown.length === 0) {
    return {
      listRef: setList,
      rows: [],
      padTop: total,
      padBottom: 0,
      measure: virtualizer.measureElement,
    };
  }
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
