import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronDown, Trash2 } from "lucide-react";
import { useState } from "react";
import { toastFailure, toastSuccess } from "../../lib/toast";
import { useActionStore } from "../../stores/actionStore";
import type { Action, ChangeStatusInput } from "../../types/action";
import { BlockerDialog } from "../BlockerDialog";
import { WaitingForDialog } from "../WaitingForDialog";
import { STATUS_TRANSITIONS, type Transition } from "../statusTransitions";

export interface StatusActionsProps {
  action: Action;
  onClose(): void;
}

type Mode = "buttons" | "waiting" | "blocker" | "confirm-delete";

// The panel's footer: the primary transition of the action's status, the
// further ones in a menu, the two forms and the delete confirmation.
export function StatusActions({ action, onClose }: StatusActionsProps) {
  const [mode, setMode] = useState<Mode>("buttons");
  const [busy, setBusy] = useState(false);
  const { primary, more } = STATUS_TRANSITIONS[action.status];

  // Resolves after a success toast; a failure shows "操作失败" and rejects.
  const change = async (input: ChangeStatusInput, success: string) => {
    try {
      await useActionStore.getState().changeStatus(action.id, input);
    } catch (e) {
      toastFailure("操作失败");
      throw e;
    }
    toastSuccess(success);
  };

  const run = (t: Transition, fromMenu: boolean) => {
    if (t.kind === "waiting-form") return setMode("waiting");
    if (t.kind === "blocker-form") return setMode("blocker");
    setBusy(true);
    change({ status: t.target }, fromMenu ? "状态已更新" : t.toast)
      .catch(() => {})
      .finally(() => setBusy(false));
  };

  const remove = async () => {
    setBusy(true);
    try {
      await useActionStore.getState().deleteAction(action.id);
    } catch {
      toastFailure("删除失败");
      setBusy(false);
      return;
    }
    toastSuccess("已删除");
    onClose();
  };

  const footer = "status-actions border-t border-stone-200 p-3 dark:border-stone-700";

  if (mode === "waiting") {
    return (
      <div className={footer}>
        <WaitingForDialog
          onSubmit={async (personId) => {
            await change({ status: "waiting", waiting_for_person_id: personId }, "已标记为等待中");
            setMode("buttons");
          }}
          onCancel={() => setMode("buttons")}
        />
      </div>
    );
  }
  if (mode === "blocker") {
    return (
      <div className={footer}>
        <BlockerDialog
          actionId={action.id}
          onSubmit={async () => {
            await change({ status: "blocked" }, "已标记为阻塞");
            setMode("buttons");
          }}
          onCancel={() => setMode("buttons")}
        />
      </div>
    );
  }
  if (mode === "confirm-delete") {
    return (
      <div className={footer}>
        <p className="mb-2 text-sm text-red-600 dark:text-red-400">
          确定要删除这个任务吗？此操作不可撤销。
        </p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            className="rounded-md px-3 py-1 text-sm hover:bg-stone-100 dark:hover:bg-stone-800"
            onClick={() => setMode("buttons")}
          >
            取消
          </button>
          <button
            type="button"
            disabled={busy}
            className="rounded-md bg-red-600 px-3 py-1 text-sm text-white hover:bg-red-700 disabled:opacity-50"
            onClick={remove}
          >
            确认删除
          </button>
        </div>
      </div>
    );
  }

  return (
    <div className={`${footer} flex gap-2`}>
      <button
        type="button"
        disabled={busy}
        className="flex-1 rounded-md bg-amber-500 px-3 py-1.5 text-sm font-medium text-amber-950 hover:bg-amber-400 disabled:opacity-50"
        onClick={() => run(primary, false)}
      >
        {primary.label}
      </button>
      <DropdownMenu.Root>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            disabled={busy}
            className="flex items-center gap-1 rounded-md border border-stone-200 px-3 py-1.5 text-sm hover:bg-stone-50 disabled:opacity-50 dark:border-stone-700 dark:hover:bg-stone-800"
          >
            更多操作
            <ChevronDown size={14} />
          </button>
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            align="end"
            sideOffset={4}
            className="z-[70] min-w-40 rounded-lg border border-stone-200 bg-white p-1 text-sm shadow-lg dark:border-stone-700 dark:bg-stone-900"
          >
            {more.map((t) => (
              <DropdownMenu.Item
                key={t.label}
                className="cursor-pointer rounded px-2 py-1.5 outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-800"
                onSelect={() => run(t, true)}
              >
                {t.label}
              </DropdownMenu.Item>
            ))}
            <DropdownMenu.Separator className="my-1 h-px bg-stone-200 dark:bg-stone-700" />
            <DropdownMenu.Item
              className="flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-red-600 outline-none data-[highlighted]:bg-red-50 dark:data-[highlighted]:bg-red-950 dark:text-red-400"
              onSelect={() => setMode("confirm-delete")}
            >
              <Trash2 size={14} />
              删除
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>
    </div>
  );
}
