import { useEffect, useRef } from "react";
import { toast, useSonner } from "sonner";
import { announce } from "./announce";
import { errorText } from "./uiHelpers";

// A failure the user sees: the context phrase, ": " and the error text.
export function toastError(context: string, reason: unknown): void {
  toast.error(`${context}: ${errorText(reason)}`);
}

// A failure shown as a fixed phrase without the error text.
export function toastFailure(phrase: string): void {
  toast.error(phrase);
}

export function toastSuccess(message: string): void {
  toast.success(message);
}

// How long a toast waits before it is said: a dialog that closes with its outcome
// gives the focus back first.
const SETTLE_MS = 150;

// Says every toast that reports an outcome (a success or a failure) to a screen reader,
// which does not read the toaster itself. Mounted once, in the frame.
export function useToastAnnouncer(): void {
  const { toasts } = useSonner();
  const seen = useRef(new Set<string | number>());
  // Timers still waiting when the frame goes are dropped with it.
  const timers = useRef(new Set<number>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const id of pending) window.clearTimeout(id);
      pending.clear();
    };
  }, []);
  useEffect(() => {
    for (const t of toasts) {
      if (seen.current.has(t.id)) continue;
      seen.current.add(t.id);
      const title = t.title;
      if ((t.type === "success" || t.type === "error") && typeof title === "string") {
        const id = window.setTimeout(() => {
          timers.current.delete(id);
          announce(title);
        }, SETTLE_MS);
        timers.current.add(id);
      }
    }
  }, [toasts]);
}
