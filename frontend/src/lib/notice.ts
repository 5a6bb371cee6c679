import { announce, markTold } from "./announce";

// Says a toast the toaster's own reading leaves out (a plain, info or warning toast):
// once, here, and not again should the toaster come to read it too.
export function sayNotice(message: string): void {
  announce(message);
  markTold(message);
}
