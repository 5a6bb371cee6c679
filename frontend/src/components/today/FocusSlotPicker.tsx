// The dialog that fills one empty focus slot with an open top-level action.
import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "../DialogContent";
import { Search, X } from "lucide-react";
import { useMemo, useState } from "react";
import { localToday } from "../../lib/dates";
import { toastError, toastSuccess } from "../../lib/toast";
import { cn } from "../../lib/uiHelpers";
import { selectFocusCandidates, useActionStore } from "../../stores/actionStore";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { FocusSlot } from "../../types/action";
import { HelpTip } from "../HelpTip";
import { ProjectIcon } from "../ProjectIcon";
import { groupByCollection } from "./groupByCollection";
import { pickableCandidates } from "./pickableCandidates";

export interface FocusSlotPickerProps {
  slot: FocusSlot;
  onClose(): void;
  // The control that gets the focus when the picker goes.
  focusAfter?(): HTMLElement | null;
}

export function FocusSlotPicker({ slot, onClose, focusAfter }: FocusSlotPickerProps) {
  const n = Number(slot.slice(3));
  const candidates = useActionStore(selectFocusCandidates);
  const setFocusSlot = useActionStore((s) => s.setFocusSlot);
  const projects = useProjectStore((s) => s.projects);
  const collections = useCollectionStore((s) => s.collections);
  const [search, setSearch] = useState("");
  const [selected, setSelected] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);

  const today = localToday();
  const shown = useMemo(
    () => pickableCandidates(candidates, today, search),
    [candidates, today, search],
  );
  // With nothing to pick at all the picker says so; else a search found nothing.
  const nothingToPick = useMemo(
    () => search.trim() === "" || pickableCandidates(candidates, today, "").length === 0,
    [candidates, today, search],
  );
  const subtasksOf = useMemo(() => new Map(shown.map((c) => [c.action.id, c.subtasks])), [shown]);
  const groups = useMemo(
    () =>
      groupByCollection(
        shown.map((c) => c.action),
        projects,
        collections,
      ),
    [shown, projects, collections],
  );

  const confirm = async () => {
    if (selected === null) return;
    setSaving(true);
    try {
      await setFocusSlot(selected, { slot, date: today });
      toastSuccess("已添加到今日重要的事");
      onClose();
    } catch (e) {
      toastError("失败", e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(open) => !open && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/30" />
        <DialogContent
          onCloseAutoFocus={(e) => {
            const next = focusAfter?.();
            if (!next) return;
            e.preventDefault();
            next.focus();
          }}
          aria-describedby={undefined}
          data-testid="slot-picker"
          className="fixed top-16 left-1/2 z-50 flex max-h-[80vh] w-[34rem] -translate-x-1/2 flex-col rounded-xl bg-white shadow-2xl dark:bg-stone-800"
        >
          <div className="flex items-center gap-2 border-b border-stone-100 px-5 py-4 dark:border-stone-700">
            <Dialog.Title className="text-lg font-semibold">选择第 {n} 件重要的事</Dialog.Title>
            <HelpTip text="显示可行动、进行中、等待中状态的 Actions（含子任务）" />
            <Dialog.Close asChild>
              <button
                type="button"
                aria-label="关闭"
                className="ml-auto text-stone-500 hover:text-stone-700 dark:text-stone-400 dark:hover:text-stone-200"
              >
                <X className="h-5 w-5" />
              </button>
            </Dialog.Close>
          </div>
          <div className="px-5 pt-3">
            <div className="flex items-center gap-2 rounded-lg border border-stone-200 px-3 py-1.5 dark:border-stone-600">
              <Search className="h-4 w-4 text-stone-500 dark:text-stone-400" />
              <input
                autoFocus
                value={search}
                onChange={(e) => setSearch(e.target.value)}
                placeholder="搜索 Actions..."
                aria-label="搜索任务"
                className="flex-1 bg-transparent text-sm outline-none"
              />
            </div>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto px-5 py-3">
            {groups.length === 0 ? (
              <div
                className="py-10 text-center text-sm text-stone-500 dark:text-stone-400"
                data-testid="picker-empty"
              >
                {nothingToPick ? (
                  <>
                    <p>没有可行动的任务。</p>
                    <p className="mt-1">先处理你的收件箱吧。</p>
                  </>
                ) : (
                  <>
                    <p>没有匹配的任务。</p>
                    <p className="mt-1">换个关键词试试吧。</p>
                  </>
                )}
              </div>
            ) : (
              groups.map((g) => (
                <div key={g.collectionId ?? "no-collection"} className="mb-3">
                  <div className="mb-1 text-xs font-semibold tracking-wide text-stone-500 dark:text-stone-400">
                    {g.collectionName}
                  </div>
                  {g.projects.map((p) => (
                    <div key={p.projectId ?? "no-project"} className="mb-2">
                      <div className="mb-1 flex items-center gap-1.5 text-sm text-stone-600 dark:text-stone-300">
                        <ProjectIcon
                          icon={p.projectIcon}
                          color={p.projectColor}
                          size="sm"
                          name={p.projectName}
                        />
                        <span>{p.projectName}</span>
                      </div>
                      {p.actions.map((a) => (
                        <div key={a.id}>
                          <button
                            type="button"
                            aria-pressed={selected === a.id}
                            data-testid="picker-row"
                            onClick={() => setSelected(a.id)}
                            className={cn(
                              "w-full rounded-md px-3 py-1.5 text-left text-sm",
                              selected === a.id
                                ? "bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
                                : "hover:bg-stone-100 dark:hover:bg-stone-700",
                            )}
                          >
                            {a.title}
                          </button>
                          {(subtasksOf.get(a.id) ?? []).map((s) => (
                            <div
                              key={s.id}
                              className="truncate py-0.5 pl-8 text-xs text-stone-500 dark:text-stone-400"
                            >
                              {s.title}
                            </div>
                          ))}
                        </div>
                      ))}
                    </div>
                  ))}
                </div>
              ))
            )}
          </div>
          <div className="flex justify-end gap-2 border-t border-stone-100 px-5 py-3 dark:border-stone-700">
            <button
              type="button"
              onClick={onClose}
              className="rounded-md px-4 py-1.5 text-sm text-stone-600 hover:bg-stone-100 dark:text-stone-300 dark:hover:bg-stone-700"
            >
              取消
            </button>
            <button
              type="button"
              disabled={selected === null || saving}
              onClick={confirm}
              className="rounded-md bg-amber-500 px-4 py-1.5 text-sm font-medium text-amber-950 hover:bg-amber-400 disabled:opacity-50"
            >
              确认
            </button>
          </div>
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
