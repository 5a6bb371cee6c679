import { DialogButtons } from "./DialogButtons";
import { ModalDialog } from "./ModalDialog";

export interface ConfirmDialogProps {
  title: string;
  text: string;
  confirmLabel: string;
  // The confirm button's background and text colours.
  tone: string;
  onConfirm(): void;
  // "取消", Escape and a click on the backdrop.
  onCancel(): void;
  confirmDisabled?: boolean;
}

// A small modal question with "取消" and one confirm button.
export function ConfirmDialog({
  title,
  text,
  confirmLabel,
  tone,
  onConfirm,
  onCancel,
  confirmDisabled,
}: ConfirmDialogProps) {
  return (
    <ModalDialog
      open
      onClose={onCancel}
      title={title}
      description={text}
      className="w-[min(24rem,calc(100vw-2rem))]"
    >
      <DialogButtons
        onCancel={onCancel}
        onConfirm={onConfirm}
        confirmLabel={confirmLabel}
        tone={tone}
        confirmDisabled={confirmDisabled}
      />
    </ModalDialog>
  );
}
