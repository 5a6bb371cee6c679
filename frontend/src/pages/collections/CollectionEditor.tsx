import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "../../components/DialogContent";
import { X } from "lucide-react";
import { useState } from "react";
import { ColorPicker } from "../../components/ColorPicker";
import type { ColorKey } from "../../components/colorKeys";
import { DialogButtons } from "../../components/DialogButtons";
import { toastFailure, toastSuccess } from "../../lib/toast";
import { useCollectionStore } from "../../stores/collectionStore";

// The dialog that makes a new collection.
export function CollectionEditor({ onClose }: { onClose(): void }) {
  const [name, setName] = useState("");
  const [color, setColor] = useState<ColorKey>("blue");
  const [description, setDescription] = useState("");
  const [saving, setSaving] = useState(false);

  const submit = async () => {
    const trimmed = name.trim();
    if (!trimmed || saving) return;
    setSaving(true);
    try {
      const text = description.trim();
      await useCollectionStore.getState().createCollection({
        name: trimmed,
        color,
        ...(text ? { description: text } : {}),
      });
      toastSuccess("项目集已创建");
      onClose();
    } catch {
      toastFailure("创建失败");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40 backdrop-blur-sm" />
        <DialogContent
          aria-describedby={undefined}
          data-testid="collection-editor"
          className="fixed left-1/2 top-1/2 z-50 w-[min(28rem,calc(100vw-2rem))] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-5 shadow-xl dark:bg-stone-900"
        >
          <div className="mb-4 flex items-center justify-between">
            <Dialog.Title className="text-base font-semibold">新建项目集</Dialog.Title>
            <Dialog.Close
              aria-label="关闭"
              className="rounded p-1 text-stone-500 hover:bg-stone-100 dark:text-stone-400 dark:hover:bg-stone-800"
            >
              <X className="h-4 w-4" />
            </Dialog.Close>
          </div>
          <form
            onSubmit={(e) => {
              e.preventDefault();
              void submit();
            }}
            className="flex flex-col gap-3"
          >
            <label className="text-sm font-medium">
              名称
              <input
                autoFocus
                value={name}
                placeholder="项目集名称"
                onChange={(e) => setName(e.target.value)}
                className="mt-1 block w-full rounded-md border border-stone-300 px-3 py-2 text-sm font-normal dark:border-stone-600 dark:bg-stone-800"
              />
            </label>
            <div className="text-sm font-medium">
              颜色
              <div className="mt-1">
                <ColorPicker inline value={color} onChange={setColor} />
              </div>
            </div>
            <label className="text-sm font-medium">
              描述
              <textarea
                rows={3}
                value={description}
                placeholder="项目集描述（可选）"
                onChange={(e) => setDescription(e.target.value)}
                className="mt-1 block w-full resize-none rounded-md border border-stone-300 px-3 py-2 text-sm font-normal dark:border-stone-600 dark:bg-stone-800"
              />
            </label>
            <DialogButtons
              onCancel={onClose}
              onConfirm={() => void submit()}
              confirmLabel={saving ? "保存中..." : "创建"}
              tone="bg-amber-500 text-amber-950 hover:bg-amber-400"
              confirmDisabled={saving || !name.trim()}
            />
          </form>
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
