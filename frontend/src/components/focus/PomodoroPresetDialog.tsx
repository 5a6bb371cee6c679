import * as Dialog from "@radix-ui/react-dialog";
import { FocusModal } from "./FocusModal";
import { POMODORO_PRESETS } from "./focusHelpers";

export interface PomodoroPresetDialogProps {
  onSelect(preset: string): void;
  onCancel(): void;
}

export function PomodoroPresetDialog({ onSelect, onCancel }: PomodoroPresetDialogProps) {
  return (
    <FocusModal onClose={onCancel} className="w-80 p-5">
      <Dialog.Title className="mb-4 text-lg font-semibold">选择番茄时长</Dialog.Title>
      <div className="space-y-2">
        {POMODORO_PRESETS.map((p) => (
          <button
            key={p.value}
            type="button"
            data-preset={p.value}
            onClick={() => onSelect(p.value)}
            className="w-full rounded-md border border-stone-200 px-4 py-3 text-left hover:border-amber-400 hover:bg-amber-50 dark:border-stone-700 dark:hover:bg-amber-900/20"
          >
            <div className="text-lg font-semibold">{p.label}</div>
            <div className="text-sm text-stone-500 dark:text-stone-400">{p.description}</div>
          </button>
        ))}
      </div>
      <div className="mt-4 flex justify-end">
        <button
          type="button"
          onClick={onCancel}
          className="px-3 py-1 text-sm text-stone-600 dark:text-stone-400"
        >
          取消
        </button>
      </div>
    </FocusModal>
  );
}
