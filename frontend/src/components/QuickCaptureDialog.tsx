import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "./DialogContent";
import { X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { cn, hasPrimaryModifier, primaryModifierLabel } from "../lib/uiHelpers";
import { DumpCapture } from "./capture/DumpCapture";
import { ExpandedCaptureForm } from "./capture/ExpandedCaptureForm";
import { KeyCap } from "./capture/KeyCap";
import { SingleCapture } from "./capture/SingleCapture";

interface QuickCaptureDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
}

type CaptureMode = "dump" | "single" | "expanded";

// The one line takes no line breaks: each run of them becomes one blank.
const asOneLine = (text: string) => text.replace(/[^\S\r\n]*[\r\n]+\s*/g, " ");

function Hint({ parts }: { parts: (string | { key: string })[] }) {
  return (
    <p
      className="flex flex-wrap items-center gap-1 text-[11px] text-stone-500 dark:text-stone-400"
      data-testid="capture-hint"
    >
      {parts.map((p, i) =>
        typeof p === "string" ? <span key={i}>{p}</span> : <KeyCap key={i}>{p.key}</KeyCap>,
      )}
    </p>
  );
}

// The quick-capture dialog: a brain dump, one line, or the full form.
export function QuickCaptureDialog({ open, onOpenChange }: QuickCaptureDialogProps) {
  const [mode, setMode] = useState<CaptureMode>("dump");
  const [carried, setCarried] = useState("");
  const contentRef = useRef<HTMLDivElement>(null);

  // Closing always brings the next opening back to the brain dump.
  function changeOpen(next: boolean) {
    if (!next) {
      setMode("dump");
      setCarried("");
    }
    onOpenChange(next);
  }
  useEffect(() => {
    if (!open) {
      setMode("dump");
      setCarried("");
    }
  }, [open]);

  function expand(text: string) {
    setCarried(text);
    setMode("expanded");
  }

  // The switch between dump and single takes what was typed along; rows and
  // images stay with the mode left.
  function switchTo(next: CaptureMode) {
    if (next === mode) return;
    const typed =
      contentRef.current?.querySelector<HTMLInputElement | HTMLTextAreaElement>(
        "[data-capture-text]",
      )?.value ?? "";
    setCarried(next === "single" ? asOneLine(typed) : typed);
    setMode(next);
  }

  // Ctrl+E in the single mode expands, carrying what was typed.
  useEffect(() => {
    if (!open || mode !== "single") return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "e" || !hasPrimaryModifier(e)) return;
      e.preventDefault();
      const input = contentRef.current?.querySelector<HTMLInputElement>(
        "[data-quick-capture-input]",
      );
      expand(input?.value ?? "");
    };
    // Taken before the focused control sees it: a menu trigger would open on Ctrl+Enter.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [open, mode]);

  const mod = primaryModifierLabel();
  const done = () => changeOpen(false);

  return (
    <Dialog.Root open={open} onOpenChange={changeOpen}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/30 backdrop-blur-sm" />
        <DialogContent
          ref={contentRef}
          data-testid="quick-capture-dialog"
          className="fixed left-1/2 top-[8vh] z-50 flex max-h-[84vh] w-[calc(100%-2rem)] max-w-[32rem] -translate-x-1/2 flex-col rounded-xl bg-white shadow-2xl outline-none dark:bg-stone-800"
        >
          <div className="flex items-center gap-3 px-5 pt-4">
            <Dialog.Title className="text-base font-semibold">快速记录</Dialog.Title>
            <Dialog.Description className="sr-only">快速记下想法或任务</Dialog.Description>
            {mode !== "expanded" && (
              <div
                className="flex rounded-md bg-stone-100 p-0.5 text-xs dark:bg-stone-700"
                role="group"
                aria-label="记录方式"
              >
                {(
                  [
                    ["dump", "倾倒"],
                    ["single", "单条"],
                  ] as const
                ).map(([m, label]) => (
                  <button
                    key={m}
                    type="button"
                    aria-pressed={mode === m}
                    onClick={() => switchTo(m)}
                    className={cn(
                      "rounded px-2.5 py-0.5",
                      mode === m
                        ? "bg-white font-medium shadow-sm dark:bg-stone-600"
                        : "text-stone-600 dark:text-stone-300",
                    )}
                  >
                    {label}
                  </button>
                ))}
              </div>
            )}
            <Dialog.Close
              aria-label="关闭"
              className="ml-auto rounded p-1 text-stone-500 hover:bg-stone-100 hover:text-stone-600 dark:hover:bg-stone-700 dark:text-stone-400 dark:hover:text-stone-200"
            >
              <X className="h-4 w-4" />
            </Dialog.Close>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-5 py-4">
            {mode === "dump" && <DumpCapture onSuccess={done} initialText={carried} />}
            {mode === "single" && (
              <SingleCapture
                autoFocus
                initialText={carried}
                placeholder="你在想什么？按 Enter 记录..."
                showExpandButton
                onExpand={expand}
                showQuickSelectors
                onSuccess={done}
              />
            )}
            {mode === "expanded" && (
              <ExpandedCaptureForm
                initialTitle={carried}
                onSuccess={done}
                onCollapse={() => {
                  setCarried("");
                  setMode("single");
                }}
              />
            )}
          </div>
          <div className="border-t border-stone-100 px-5 py-2 dark:border-stone-700">
            {mode === "dump" && (
              <Hint
                parts={[
                  { key: `${mod}+↵` },
                  "解析，",
                  { key: `${mod}+Shift+↵` },
                  "保存，",
                  { key: "Esc" },
                  "关闭",
                ]}
              />
            )}
            {mode === "single" && (
              <Hint
                parts={[
                  "按",
                  { key: "Enter" },
                  "保存，",
                  { key: `${mod}+E` },
                  "展开，",
                  { key: "Esc" },
                  "关闭",
                ]}
              />
            )}
            {mode === "expanded" && (
              <Hint parts={["按", { key: `${mod}+Enter` }, "保存，", { key: "Esc" }, "关闭"]} />
            )}
          </div>
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
