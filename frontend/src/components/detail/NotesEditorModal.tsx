import { FocusScope } from "@radix-ui/react-focus-scope";
import { X } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { cn, primaryModifierLabel } from "../../lib/uiHelpers";
import { useReturnFocus } from "../../lib/returnFocus";
import { useLayer } from "./layers";
import { MarkdownView } from "./MarkdownView";

export interface NotesEditorModalProps {
  open: boolean;
  value: string;
  onSave(text: string): void;
  onCancel(): void;
}

// Enter with the primary modifier (Ctrl here; Meta is taken as well) saves.
const isSaveChord = (e: { key: string; ctrlKey: boolean; metaKey: boolean }) =>
  e.key === "Enter" && (e.ctrlKey || e.metaKey);

// The full-screen notes editor over the panel. It keeps its own Escape: the
// key closes the editor only and never reaches the panel. A click on the
// backdrop closes it only while nothing has been changed.
export function NotesEditorModal({ open, value, onSave, onCancel }: NotesEditorModalProps) {
  if (!open) return null;
  return createPortal(<Editor value={value} onSave={onSave} onCancel={onCancel} />, document.body);
}

function Editor({ value, onSave, onCancel }: Omit<NotesEditorModalProps, "open">) {
  useLayer(true);
  const returnFocus = useReturnFocus();
  // What the editor opened with: a stray click beside the dialog drops only that.
  const [opened] = useState(value);
  const [text, setText] = useState(value);
  const [tab, setTab] = useState<"edit" | "preview">("edit");
  const area = useRef<HTMLTextAreaElement>(null);

  useEffect(() => {
    if (tab !== "edit") return;
    const el = area.current;
    if (!el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [tab]);

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      onCancel();
    }
  };

  const tabClass = (on: boolean) =>
    cn(
      "rounded-md px-3 py-1 text-sm",
      on
        ? "bg-stone-200 font-medium dark:bg-stone-700"
        : "text-stone-600 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400",
    );

  return (
    <div
      className="notes-editor-backdrop fixed inset-0 z-[60] flex items-center justify-center bg-black/50 p-6"
      onKeyDown={onKeyDown}
      onMouseDown={(e) => {
        if (e.target !== e.currentTarget) return;
        // Typed text is left only through 取消, × or Escape; the click keeps the
        // focus where it was, so that Escape still reaches the editor.
        if (text === opened) onCancel();
        else e.preventDefault();
      }}
    >
      <FocusScope asChild loop trapped onUnmountAutoFocus={returnFocus}>
        <div
          role="dialog"
          aria-modal="true"
          aria-label="编辑备注"
          tabIndex={-1}
          className="notes-editor flex outline-none max-h-[80vh] w-full max-w-[700px] flex-col rounded-xl bg-white shadow-2xl dark:bg-stone-900"
        >
          <div className="flex items-center gap-2 border-b border-stone-200 px-4 py-2 dark:border-stone-700">
            <button
              type="button"
              className={tabClass(tab === "edit")}
              onClick={() => setTab("edit")}
            >
              编辑
            </button>
            <button
              type="button"
              className={tabClass(tab === "preview")}
              onClick={() => setTab("preview")}
            >
              预览
            </button>
            <span className="ml-2 text-xs text-stone-500 dark:text-stone-400">
              支持 Markdown 语法
            </span>
            <button
              type="button"
              aria-label="关闭"
              className="ml-auto rounded p-1 text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400"
              onClick={onCancel}
            >
              <X size={16} />
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-4">
            {tab === "edit" ? (
              <textarea
                ref={area}
                value={text}
                onChange={(e) => setText(e.target.value)}
                onKeyDown={(e) => {
                  if (isSaveChord(e)) {
                    e.preventDefault();
                    onSave(text);
                  }
                }}
                placeholder="输入备注内容，支持 Markdown 语法..."
                aria-label="备注"
                className="h-[50vh] w-full resize-none rounded-lg border border-stone-200 bg-transparent p-3 font-mono text-sm outline-none focus:border-amber-400 dark:border-stone-700"
              />
            ) : text.trim() === "" ? (
              <p className="text-sm text-stone-500 dark:text-stone-400">暂无内容</p>
            ) : (
              <MarkdownView text={text} />
            )}
          </div>
          <div className="flex items-center gap-2 border-t border-stone-200 px-4 py-2 dark:border-stone-700">
            <span className="text-xs text-stone-500 dark:text-stone-400">{`${primaryModifierLabel()}+Enter 保存 · Esc 取消`}</span>
            <button
              type="button"
              className="ml-auto rounded-md px-3 py-1 text-sm hover:bg-stone-100 dark:hover:bg-stone-800"
              onClick={onCancel}
            >
              取消
            </button>
            <button
              type="button"
              className="rounded-md bg-amber-500 px-3 py-1 text-sm text-amber-950 hover:bg-amber-400"
              onClick={() => onSave(text)}
            >
              保存
            </button>
          </div>
        </div>
      </FocusScope>
    </div>
  );
}
