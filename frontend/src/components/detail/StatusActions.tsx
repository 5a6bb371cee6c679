import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ChevronDown, Trash2 } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { markTold } from "../../lib/announce";
import { cn } from "../../lib/uiHelpers";
import { toastFailure, toastSuccess } from "../../lib/toast";
import { useActionStore } from "../../stores/actionStore";
import type { Action, ChangeStatusInput } from "../../types/action";
import { BlockerDialog } from "../BlockerDialog";
import { WaitingForDialog } from "../WaitingForDialog";
import { STATUS_TRANSITIONS, statusChangedText, type Transition } from "../statusTransitions";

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
  // The outcome of the last change by the primary button. That button is drawn anew for
  // every status (a screen reader keeps the name of an element it knows), takes the
  // focus and carries the outcome as its description, so that the user hears the new
  // status, and the next Enter does what was heard.
  const [outcome, setOutcome] = useState<string | null>(null);
  const primaryRef = useRef<HTMLButtonElement>(null);
  const outcomeId = useId();
  const outcomeHeard = useRef(false);
  // The status the primary button was pressed in, until the new one is shown.
  const pressedIn = useRef<Action["status"] | null>(null);
  useEffect(() => {
    if (pressedIn.current === null || busy || action.status === pressedIn.current) return;
    pressedIn.current = null;
    primaryRef.current?.focus();
  }, [action.status, busy]);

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
    if (busy) return;
    if (t.kind === "waiting-form") return setMode("waiting");
    if (t.kind === "blocker-form") return setMode("blocker");
    setBusy(true);
    const message = fromMenu ? statusChangedText(t.target) : t.toast;
    if (!fromMenu) {
      pressedIn.current = action.status;
      setOutcome(message);
      markTold(message);
    }
    change({ status: t.target }, message)
      .catch(() => {
        pressedIn.current = null;
        setOutcome(null);
      })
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
        <p id={`${outcomeId}-confirm`} className="mb-2 text-sm text-red-600 dark:text-red-400">
          确定要删除这个任务吗？此操作不可撤销。
        </p>
        <div className="flex justify-end gap-2">
          {/* The question takes the focus (the menu that asked it is gone), read with it. */}
          <button
            type="button"
            ref={(el) => el?.focus()}
            aria-describedby={`${outcomeId}-confirm`}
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
        key={action.status}
        ref={primaryRef}
        type="button"
        // Not disabled while the change runs: a screen reader would keep the new button
        // as disabled, as it first saw it. A second press meanwhile does nothing.
        aria-describedby={outcome === null ? undefined : outcomeId}
        // The outcome goes once the user leaves the button that said it (not when the
        // pressed one goes away).
        onFocus={() => {
          outcomeHeard.current = outcome !== null;
        }}
        onBlur={() => {
          if (outcomeHeard.current) setOutcome(null);
          outcomeHeard.current = false;
        }}
        className={cn(
          "flex-1 rounded-md bg-amber-500 px-3 py-1.5 text-sm font-medium text-amber-950 hover:bg-amber-400",
          busy && "opacity-50",
        )}
        onClick={() => run(primary, false)}
      >
        {primary.label}
      </button>
      {outcome !== null && (
        <span id={outcomeId} hidden>
          {outcome}
        </span>
      )}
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
