// The one place that reaches the desktop shell. Everything else goes through
// the typed command wrappers built on `invoke` and `listen`.

export type Unlisten = () => void;

// Bytes for a command argument: a Blob (a File) or a Uint8Array travels beside
// the call's text, as bytes; a list of byte values 0 to 255 goes inside the text
// (small data only).
export type ImageBytes = Blob | Uint8Array | number[];

export interface OrvantaHost {
  // An argument that is an ArrayBuffer, a typed array or a Blob (at most one per
  // call) travels as bytes beside the call's text.
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  convertFileSrc(path: string): string;
  platform: string;
  // Set when the shell loaded the page again because its process had gone away;
  // `unsavedEdit`: the page before held an edit it had not committed.
  reloaded?: { unsavedEdit: boolean } | null;
  // Tells the shell whether a field holds an edit not yet committed.
  noteUnsavedEdit?(on: boolean): void;
  plugin(name: string, method: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  interface Window {
    __ORVANTA_HOST__?: OrvantaHost;
  }
}

export const NO_HOST_ERROR = "Orvanta desktop shell is not available";

export function getHost(): OrvantaHost | undefined {
  return typeof window === "undefined" ? undefined : window.__ORVANTA_HOST__;
}

export function isDesktopShell(): boolean {
  return getHost() !== undefined;
}

// A failed command rejects with its error text; anything else that reaches a
// rejection (a shim error object, for instance) is turned into text as well so
// that callers can always show `String(error)`.
function asErrorText(reason: unknown): string {
  if (typeof reason === "string") return reason;
  if (reason instanceof Error) return reason.message;
  try {
    return JSON.stringify(reason);
  } catch {
    return String(reason);
  }
}

// Without an await of its own: the answer reaches the caller a turn sooner.
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const host = getHost();
  if (!host) return Promise.reject(NO_HOST_ERROR);
  let call: Promise<unknown>;
  try {
    call = Promise.resolve(host.invoke(cmd, args ?? {}));
  } catch (reason) {
    return Promise.reject(asErrorText(reason));
  }
  return call.then(
    (value) => value as T,
    (reason) => {
      throw asErrorText(reason);
    },
  );
}

export async function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const host = getHost();
  if (!host) throw NO_HOST_ERROR;
  return host.listen(event, (payload) => handler(payload as T));
}

export async function plugin<T>(
  name: string,
  method: string,
  args?: Record<string, unknown>,
): Promise<T> {
  const host = getHost();
  if (!host) throw NO_HOST_ERROR;
  try {
    return (await host.plugin(name, method, args)) as T;
  } catch (reason) {
    throw asErrorText(reason);
  }
}

export function convertFileSrc(path: string): string {
  const host = getHost();
  return host ? host.convertFileSrc(path) : path;
}

export function hostPlatform(): string {
  return getHost()?.platform ?? "";
}

// Subscribes and returns a release function that is safe to call at any time:
// when it runs before the listen promise has settled, the subscription is
// dropped as soon as it arrives. A failed listen leaves the feature without
// its events.
export function subscribe<T>(event: string, handler: (payload: T) => void): Unlisten {
  let released = false;
  let unlisten: Unlisten | undefined;
  listen<T>(event, (payload) => {
    if (!released) handler(payload);
  }).then(
    (fn) => {
      if (released) fn();
      else unlisten = fn;
    },
    () => {},
  );
  return () => {
    if (released) return;
    released = true;
    unlisten?.();
    unlisten = undefined;
  };
}
