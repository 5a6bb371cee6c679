import { toast } from "sonner";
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
