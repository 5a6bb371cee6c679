// Helpers shared by the stores.
import { errorText } from "../lib/uiHelpers";

// The one empty list handed out by selectors that find nothing, so that a view
// subscribed to it sees the same value every time and does not re-render.
export const EMPTY: readonly never[] = Object.freeze([]);

export function emptyList<T>(): T[] {
  return EMPTY as unknown as T[];
}

// A selector over a few parts of the state that recomputes only when one of
// them changes identity, and hands back the same result otherwise. Derived
// lists then stay stable between renders (a fresh array on every call would
// make zustand re-render forever).
export function derive<S, A extends unknown[], R>(
  inputs: (state: S) => [...A],
  compute: (...args: A) => R,
): (state: S) => R {
  let last: A | undefined;
  let result: R;
  return (state: S) => {
    const next = inputs(state);
    if (!last || next.length !== last.length || next.some((v, k) => v !== last![k])) {
      last = next;
      result = compute(...next);
      if (Array.isArray(result) && result.length === 0) result = EMPTY as unknown as R;
    }
    return result;
  };
}

// Returns a copy of a record map with one key replaced or removed.
export function withEntry<V>(map: Record<number, V>, key: number, value: V): Record<number, V> {
  return { ...map, [key]: value };
}

export function withoutEntry<V>(map: Record<number, V>, key: number): Record<number, V> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

// The list of one key (or the shared empty list) and its loading flag.
export function listOf<T>(map: Record<number, T[]>, key: number): T[] {
  return map[key] ?? emptyList<T>();
}

export function flagOf(map: Record<number, boolean>, key: number): boolean {
  return map[key] ?? false;
}

// Runs a per-action list load with its loading flag: the flag is set before
// the call and cleared after it either way; a failure propagates.
export async function loadKeyed<T>(
  key: number,
  setLoading: (key: number, on: boolean) => void,
  load: () => Promise<T>,
): Promise<T> {
  setLoading(key, true);
  try {
    return await load();
  } finally {
    setLoading(key, false);
  }
}

// A list load of the action, project and collection stores: the loading flag
// around the call, the error text kept (never thrown) on failure.
export async function loadIntoStore<T>(
  set: (partial: { loading: boolean; error?: string | null }) => void,
  load: () => Promise<T>,
  apply: (value: T) => void,
): Promise<boolean> {
  set({ loading: true, error: null });
  try {
    apply(await load());
    set({ loading: false });
    return true;
  } catch (e) {
    set({ loading: false, error: errorText(e) });
    return false;
  }
}

// Collects the map entries that many small answers write (one per card of a long
// list) and writes them to the store together, once per frame, so that a list of
// thousands of cards is not re-rendered once per answer. An entry that another
// operation wrote meanwhile is left as that operation wrote it (the later write
// wins, as without the batch). Resolves once written.
export function entryBatcher<V>(
  read: (key: number) => V | undefined,
  write: (entries: Map<number, V>) => void,
): (key: number, value: V) => Promise<void> {
  let pending: Map<number, { value: V; seen: V | undefined }> | null = null;
  let waiters: (() => void)[] = [];
  const flush = () => {
    const batch = pending!;
    const done = waiters;
    pending = null;
    waiters = [];
    const entries = new Map<number, V>();
    for (const [k, e] of batch) if (read(k) === e.seen) entries.set(k, e.value);
    if (entries.size > 0) write(entries);
    for (const w of done) w();
  };
  return (key, value) =>
    new Promise<void>((resolve) => {
      if (!pending) {
        pending = new Map();
        if (typeof requestAnimationFrame === "function") requestAnimationFrame(flush);
        else setTimeout(flush, 0);
      }
      const seen = pending.get(key)?.seen ?? read(key);
      pending.set(key, { value, seen });
      waiters.push(resolve);
    });
}

// A copy of a record map with several keys replaced.
export function withEntries<V>(map: Record<number, V>, entries: Map<number, V>): Record<number, V> {
  const next = { ...map };
  for (const [k, v] of entries) next[k] = v;
  return next;
}
