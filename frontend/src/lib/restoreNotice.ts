import { useEffect } from "react";
import { toast } from "sonner";
import { subscribe } from "../api/host";
import { markTold, onScreenReaderChange, screenReaderRunning, announce } from "./announce";

// The start after a restore: the shell says once (a held event, kept until the page
// listens) which backup was restored and where the database it replaced was kept.
// The toast stays until it is closed; a screen reader hears the same.

export const RESTORE_EVENT = "restore://completed";

export interface RestoreNotice {
  message: string;
  detail: string;
  backupTime: string;
  safetyCopy: string | null;
}

// How long the notice waits for the desktop's word on a screen reader.
const SCREEN_READER_WAIT_MS = 15000;

function sayWhenHeard(text: string): void {
  if (screenReaderRunning()) {
    announce(text);
    return;
  }
  const stop = onScreenReaderChange((on) => {
    if (!on) return;
    stop();
    window.clearTimeout(timer);
    announce(text);
  });
  const timer = window.setTimeout(stop, SCREEN_READER_WAIT_MS);
}

export function showRestoreNotice(notice: RestoreNotice): void {
  toast.success(notice.message, { description: notice.detail, duration: Infinity, closeButton: true });
  // The toaster's reader would say the title alone.
  markTold(notice.message);
  sayWhenHeard(`${notice.message}。${notice.detail}`);
}

// Listens once for the page's life: the held event goes to the first listener only.
let listening = false;

export function useRestoreNotice(): void {
  useEffect(() => {
    if (listening) return;
    listening = true;
    subscribe<RestoreNotice | null>(RESTORE_EVENT, (notice) => {
      if (notice && typeof notice.message === "string") showRestoreNotice(notice);
    });
  }, []);
}
