import * as Dialog from "@radix-ui/react-dialog";

interface QuickCaptureDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

// Stand-in for the capture form until it is built.
export function QuickCaptureDialog({ open, onOpenChange }: QuickCaptureDialogProps) {
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Content
          aria-describedby={undefined}
          className="fixed left-1/2 top-24 z-50 w-[32rem] -translate-x-1/2 rounded-xl bg-white p-6 shadow-2xl dark:bg-stone-800"
        >
          <Dialog.Title className="text-lg font-semibold">快速记录</Dialog.Title>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
