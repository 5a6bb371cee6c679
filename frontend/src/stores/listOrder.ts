// The orders in which the database lists actions, subtasks, projects and
// collections, so that a record the stores add goes where the next load of its
// list will put it.

interface ActionOrdered {
  id: number;
  sort_order: number;
  created_at: string;
}

interface NameOrdered {
  id: number;
  sort_order: number;
  name: string;
}

// Text compared as the database's default collation compares it: byte by byte
// of UTF-8, which is the order of the code points (not of UTF-16 units, which
// puts characters beyond U+FFFF before U+E000..U+FFFF).
export function compareCodePoints(a: string, b: string): number {
  if (a === b) return 0;
  const x = [...a];
  const y = [...b];
  const n = Math.min(x.length, y.length);
  for (let k = 0; k < n; k++) {
    const d = x[k].codePointAt(0)! - y[k].codePointAt(0)!;
    if (d !== 0) return d;
  }
  return x.length - y.length;
}

// Actions and subtasks: "sort_order ASC, created_at DESC", and among equals
// the older row first, as the database reads them.
export function actionListOrder(a: ActionOrdered, b: ActionOrdered): number {
  if (a.sort_order !== b.sort_order) return a.sort_order - b.sort_order;
  if (a.created_at !== b.created_at) return a.created_at < b.created_at ? 1 : -1;
  return a.id - b.id;
}

// Projects and collections: "sort_order ASC, name ASC", and among equals the
// older row first.
export function nameListOrder(a: NameOrdered, b: NameOrdered): number {
  if (a.sort_order !== b.sort_order) return a.sort_order - b.sort_order;
  return compareCodePoints(a.name, b.name) || a.id - b.id;
}

// The list with `item` put before the first record that `order` puts after it
// (at the end when there is none), the others keeping their places.
export function insertInOrder<T>(list: readonly T[], item: T, order: (a: T, b: T) => number): T[] {
  const at = list.findIndex((x) => order(item, x) < 0);
  if (at < 0) return [...list, item];
  return [...list.slice(0, at), item, ...list.slice(at)];
}
