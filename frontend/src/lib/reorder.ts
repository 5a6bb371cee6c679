// Moving one item of an ordered list onto the place of another by drag and drop.

export interface Sortable {
  id: number;
  sort_order: number;
}

export interface ReorderPlan<T extends Sortable> {
  // The list with the moved item at its new place and the new orders applied.
  moved: T[];
  // The pairs to send: one for the moved item, or every item after a renumbering.
  updates: { id: number; sort_order: number }[];
}

export const SORT_STEP = 1000;

export function planReorder<T extends Sortable>(
  list: readonly T[],
  movedId: number,
  targetId: number,
): ReorderPlan<T> | null {
  const i = list.findIndex((x) => x.id === movedId);
  const j = list.findIndex((x) => x.id === targetId);
  if (i < 0 || j < 0 || i === j) return null;

  const m = list.slice();
  const [item] = m.splice(i, 1);
  m.splice(j, 0, item);

  let n: number;
  let renumber = false;
  if (j === 0) {
    n = m[1].sort_order - SORT_STEP;
  } else if (j === m.length - 1) {
    n = m[j - 1].sort_order + SORT_STEP;
  } else {
    const before = m[j - 1].sort_order;
    const after = m[j + 1].sort_order;
    n = Math.floor((before + after) / 2);
    renumber = n === before || n === after;
  }

  const updates = renumber
    ? m.map((x, k) => ({ id: x.id, sort_order: k * SORT_STEP }))
    : [{ id: movedId, sort_order: n }];
  return { moved: applyOrders(m, updates), updates };
}

export function applyOrders<T extends Sortable>(
  list: readonly T[],
  updates: readonly { id: number; sort_order: number }[],
): T[] {
  const byId = new Map(updates.map((u) => [u.id, u.sort_order]));
  return list.map((x) => {
    const order = byId.get(x.id);
    return order === undefined || order === x.sort_order ? x : { ...x, sort_order: order };
  });
}

// The items of `whole` that a list shows (`shown`), in `whole`'s order: the list a
// move is planned on, so that a renumbering writes only the rows the user sees.
export function shownPart<T extends { id: number }>(
  whole: readonly T[],
  shown: readonly { id: number }[] | undefined,
): T[] {
  if (!shown) return whole.slice();
  const ids = new Set(shown.map((x) => x.id));
  return whole.filter((x) => ids.has(x.id));
}

// `whole` with the places of `part`'s items taken by `moved` (the same items, moved
// within the part), in order; the other items keep their places.
export function withMovedPart<T extends { id: number }>(
  whole: readonly T[],
  part: readonly T[],
  moved: readonly T[],
): T[] {
  const ids = new Set(part.map((x) => x.id));
  let k = 0;
  return whole.map((x) => (ids.has(x.id) ? moved[k++] : x));
}

// Stable ascending sort by sort_order (Array.prototype.sort is stable).
export function sortByOrder<T extends Sortable>(list: readonly T[]): T[] {
  return list.slice().sort((a, b) => a.sort_order - b.sort_order);
}
