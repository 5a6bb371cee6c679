import * as Dialog from "@radix-ui/react-dialog";
import { FocusModal } from "./FocusModal";
import { X } from "lucide-react";
import { useMemo, useState } from "react";
import { shownProjectId } from "../../lib/noProject";
import { cn } from "../../lib/uiHelpers";
import { useActionStore } from "../../stores/actionStore";
import { useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import type { Action } from "../../types/action";
import { sessionCandidates } from "./focusHelpers";
import { HelpTip } from "../HelpTip";

const STATUS_PILL: Record<string, { label: string; className: string }> = {
  doing: {
    label: "进行中",
    className: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-300",
  },
  waiting: {
    label: "等待中",
    className: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/40 dark:text-yellow-200",
  },
  ready: {
    label: "可行动",
    className: "bg-stone-100 text-stone-600 dark:bg-stone-800 dark:text-stone-400",
  },
};

export function SessionActionPicker({ onClose }: { onClose(): void }) {
  const actions = useActionStore((s) => s.actions);
  const subtasks = useActionStore((s) => s.subtasks);
  const changeStatus = useActionStore((s) => s.changeStatus);
  const projects = useProjectStore((s) => s.projects);
  const sessionIds = useUiStore((s) => s.sessionActionIds);
  const addSessionAction = useUiStore((s) => s.addSessionAction);
  const [search, setSearch] = useState("");

  const candidates = useMemo(
    () => sessionCandidates(actions, subtasks, sessionIds, search),
    [actions, subtasks, sessionIds, search],
  );

  // A failed status change leaves the session unchanged.
  const pick = async (a: Action) => {
    if (a.status === "ready") await changeStatus(a.id, { status: "doing" });
    addSessionAction(a.id);
  };

  return (
    <FocusModal onClose={onClose} className="flex max-h-[80vh] w-[28rem] flex-col p-4">
      <div className="mb-3 flex items-center gap-2">
        <Dialog.Title className="text-lg font-semibold">添加 Action</Dialog.Title>
        <HelpTip text="显示可行动、进行中、等待中状态的 Actions（含子任务）" />
        <Dialog.Close aria-label="关闭" className="ml-auto text-stone-500 dark:text-stone-400">
          <X className="h-4 w-4" />
        </Dialog.Close>
      </div>
      <input
        autoFocus
        value={search}
        onChange={(e) => setSearch(e.target.value)}
        placeholder="搜索 Actions..."
        aria-label="搜索任务"
        className="mb-3 w-full rounded border px-2 py-1 text-sm"
      />
      <div className="min-h-0 flex-1 space-y-1.5 overflow-y-auto">
        {candidates.length === 0 ? (
          <p className="py-6 text-center text-sm text-stone-500 dark:text-stone-400">
            没有可添加的 Action
          </p>
        ) : (
          candidates.map(({ action, subtasks: subs }) => {
            const pill = STATUS_PILL[action.status];
            const project = projects.find((p) => p.id === shownProjectId(action));
            return (
              <button
                key={action.id}
                type="button"
                data-testid="session-candidate"
                onClick={() => void pick(action)}
                className="w-full rounded-md border border-stone-200 px-3 py-2 text-left text-sm hover:border-amber-400 dark:border-stone-700"
              >
                <div className="flex items-center gap-2">
                  <span className="min-w-0 flex-1 truncate">{action.title}</span>
                  {project && (
                    <span className="text-xs text-stone-500 dark:text-stone-400">
                      {project.name}
                    </span>
                  )}
                  <span className={cn("rounded-full px-1.5 text-xs", pill.className)}>
                    {pill.label}
                  </span>
                </div>
                {subs.map((s) => (
                  <div
                    key={s.id}
                    className="truncate pl-3 text-xs text-stone-500 dark:text-stone-400"
                  >
                    {s.title}
                  </div>
                ))}
              </button>
            );
          })
        )}
      </div>
      <div className="mt-3 flex justify-end">
        <button
          type="button"
          onClick={onClose}
          className="rounded bg-amber-500 px-3 py-1 text-sm text-amber-950"
        >
          完成
        </button>
      </div>
    </FocusModal>
  );
}
