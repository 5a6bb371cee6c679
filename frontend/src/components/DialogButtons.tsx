import { cn } from "../lib/uiHelpers";

export interface DialogButtonsProps {
  onCancel(): void;
  onConfirm(): void;
  confirmLabel: string;
  // The confirm button's background and text colours.
  tone: string;
  cancelDisabled?: boolean;
  confirmDisabled?: boolean;
}

// The "取消" and confirm buttons at the foot of a small form or dialog.
export function DialogButtons({
  onCancel,
  onConfirm,
  confirmLabel,
  tone,
  cancelDisabled,
  confirmDisabled,
}: DialogButtonsProps) {
  return (
    <div className="flex justify-end gap-2">
      <button
        type="button"
        disabled={cancelDisabled}
        onClick={onCancel}
        className="rounded-md px-3 py-1.5 text-sm text-stone-600 hover:bg-stone-100 disabled:opacity-50 dark:text-stone-400 dark:hover:bg-stone-800"
      >
        取消
      </button>
      <button
        type="button"
        disabled={confirmDisabled}
        onClick={onConfirm}
        className={cn("rounded-md px-3 py-1.5 text-sm disabled:opacity-50", tone)}
      >
        {confirmLabel}
      </button>
    </div>
  );
}
