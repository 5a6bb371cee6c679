// Telling a screen-reader user what just happened.
//
// A screen reader over WebKitGTK speaks what takes the keyboard focus, and little else:
// live regions, toasts and a name or description changed in place on an element it
// already knows are not read. A message therefore goes to the window itself (the host's
// `screenReader.announce`), which hands it to the screen reader as a notification of
// its own: it is heard without anything on the page moving. The focus, a typed letter,
// an input method's composition and a dialog's focus trap stay as they were.
//
// Whether a screen reader runs is the desktop's word (the host's `screenReader.isRunning`
// and its `screen-reader://changed` event); while none runs, nothing is sent.

import { plugin, subscribe } from "../api/host";

// Messages already told by other means (a control that took the focus with the outcome
// as its description): the toast that repeats them is not said a second time.
const told = new Map<string, number>();
const TOLD_FOR_MS = 3000;

export function markTold(message: string): void {
  told.set(message, Date.now());
}

function wasTold(message: string): boolean {
  const at = told.get(message);
  told.delete(message);
  return at !== undefined && Date.now() - at < TOLD_FOR_MS;
}

let running = false;
const listeners = new Set<(running: boolean) => void>();

function setRunning(on: boolean): void {
  if (on === running) return;
  running = on;
  for (const fn of listeners) fn(on);
}

// Whether the desktop has a screen reader running (false until the host has said).
export function screenReaderRunning(): boolean {
  return running;
}

// Calls `fn` whenever that changes; answers the function that stops it.
export function onScreenReaderChange(fn: (running: boolean) => void): () => void {
  listeners.add(fn);
  return () => listeners.delete(fn);
}

// Learns from the host whether a screen reader runs, and follows its changes. Called
// once, in the frame; answers the function that stops following.
export function watchScreenReader(): () => void {
  const stop = subscribe<{ running?: boolean } | null>("screen-reader://changed", (p) =>
    setRunning(p?.running === true),
  );
  plugin<boolean>("screenReader", "isRunning").then(
    (on) => setRunning(on === true),
    () => {},
  );
  return stop;
}

// Says `message` to the screen reader, if one runs. Nothing on the page moves: the
// focus stays where the user has it. (`returnTo` and `passive` are left from the time
// a message took the focus; they change nothing now.)
export function announce(message: string, returnTo?: HTMLElement | null, passive = false): void {
  void [returnTo, passive];
  if (!message || wasTold(message) || !running) return;
  plugin("screenReader", "announce", { message }).catch(() => {});
}
