import { ArrowLeft, Coffee, Folder, Plus, Timer, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { useNavigate } from "react-router";
import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { Countdown } from "../components/focus/Countdown";
import { completionBeep } from "../components/focus/completionBeep";
import { SessionActionPicker } from "../components/focus/SessionActionPicker";
import { analytics } from "../lib/analytics";
import { shownProjectId } from "../lib/noProject";
import { notifyIfPermitted } from "../lib/notify";
import { cn } from "../lib/uiHelpers";
import { useActionStore, useFinishedActions } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { parsePreset, useUiStore } from "../stores/uiStore";
import type { Action } from "../types/action";

interface SessionEntry {
  action: Action;
  subtasks: Action[];
}

function SessionItem({ entry }: { entry: SessionEntry }) {
  const { action, subtasks } = entry;
  const project = useProjectStore((s) => s.projects.find((p) => p.id === shownProjectId(action)));
  const changeStatus = useActionStore((s) => s.changeStatus);
  const openDetailPanel = useUiStore((s) => s.openDetailPanel);
  const removeSessionAction = useUiStore((s) => s.removeSessionAction);
  const done = subtasks.filter((s) => s.status === "done").length;

  // A failed status change leaves the entry in the session.
  const remove = async () => {
    if (action.status === "doing") await changeStatus(action.id, { status: "ready" });
    removeSessionAction(action.id);
  };

  return (
    <li
      aria-label={action.title}
      data-testid="session-entry"
      className="rounded-lg border border-stone-200 bg-white/80 p-3 dark:border-stone-700 dark:bg-stone-900/60"
    >
      <div className="flex items-start gap-2">
        <button
          type="button"
          onClick={() => openDetailPanel(action.id)}
          className="min-w-0 flex-1 text-left"
        >
          <div className="truncate font-medium">{action.title}</div>
          {project && (
            <div className="mt-0.5 flex items-center gap-1 text-xs text-stone-500 dark:text-stone-400">
              <Folder className="h-3 w-3" />
              {project.name}
            </div>
          )}
        </button>
        {subtasks.length > 0 && (
          <span className="text-xs text-stone-500 tabular-nums dark:text-stone-400">
            {done}/{subtasks.length}
          </span>
        )}
        <button
          type="button"
          aria-label="移出专注"
          onClick={() => void remove()}
          className="text-stone-500 hover:text-red-500 dark:text-stone-400 dark:hover:text-red-400"
        >
          <X className="h-4 w-4" />
        </button>
      </div>
      {subtasks.length > 0 && (
        <ul role="list" className="mt-2 space-y-1 pl-1">
          {subtasks.map((s) => (
            // The title's button comes first in the document (the check box is drawn
            // before it): a screen reader's action on the list item presses the first
            // button, which must not tick the subtask.
            <li key={s.id} aria-label={s.title} className="flex items-center gap-2 text-sm">
              <button
                type="button"
                onClick={() => openDetailPanel(s.id)}
                className={cn(
                  "min-w-0 flex-1 truncate text-left",
                  s.status === "done" && "text-stone-500 line-through dark:text-stone-400",
                )}
              >
                {s.title}
              </button>
              <input
                type="checkbox"
                checked={s.status === "done"}
                aria-label={s.title}
                className="order-first"
                onChange={() =>
                  void changeStatus(s.id, { status: s.status === "done" ? "ready" : "done" })
                }
              />
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}

export default function FocusPage() {
  const navigate = useNavigate();
  const state = useUiStore((s) => s.pomodoroState);
  const preset = useUiStore((s) => s.pomodoroPreset);
  const end = useUiStore((s) => s.pomodoroEndTime);
  const sessionIds = useUiStore((s) => s.sessionActionIds);
  const panelOpen = useUiStore((s) => s.detailPanelOpen);
  const actions = useActionStore((s) => s.actions);
  const subtasks = useActionStore((s) => s.subtasks);
  const [picking, setPicking] = useState(false);
  // A session action finished before a restart is among the finished actions.
  useFinishedActions(sessionIds.some((id) => !actions.some((a) => a.id === id)));

  useEffect(() => {
    if (state === "idle") navigate("/today", { replace: true });
  }, [state, navigate]);

  useEffect(() => {
    const { subtasks: loaded, fetchSubtasks } = useActionStore.getState();
    for (const id of sessionIds) {
      if (!(id in loaded))
        fetchSubtasks(id).catch((e) => console.error("Failed to load subtasks:", e));
    }
  }, [sessionIds]);

  const entries = useMemo<SessionEntry[]>(
    () =>
      sessionIds.flatMap((id) => {
        const action = actions.find((a) => a.id === id);
        if (!action) return [];
        return [{ action, subtasks: (subtasks[id] ?? []).filter((s) => s.status !== "dropped") }];
      }),
    [sessionIds, actions, subtasks],
  );

  const onTimeUp = useCallback(() => {
    const ui = useUiStore.getState();
    if (ui.pomodoroState === "working") {
      completionBeep();
      ui.startBreak();
      void notifyIfPermitted("番茄时间到！", "休息一下吧");
    } else if (ui.pomodoroState === "breaking") {
      completionBeep();
      ui.finishBreak();
      void notifyIfPermitted("休息结束", "准备好开始下一轮了吗？");
    }
  }, []);

  const endFocus = () => {
    const ui = useUiStore.getState();
    analytics.track("focus_mode_completed", {
      duration_minutes: parsePreset(ui.pomodoroPreset).work,
    });
    ui.endPomodoro();
    navigate("/today");
  };

  if (state === "idle") return null;
  const breaking = state === "breaking";
  const breakOver = breaking && end === null;
  const startNextRound = useUiStore.getState().startNextRound;

  return (
    <div className="flex h-full">
      <div
        data-testid="focus-page"
        data-state={state}
        className={cn(
          "min-w-0 flex-1 overflow-y-auto bg-gradient-to-b",
          breaking
            ? "from-green-50 to-emerald-100 dark:from-green-950 dark:to-emerald-900"
            : "from-amber-50 to-orange-100 dark:from-amber-950 dark:to-orange-900",
        )}
      >
        <div className="mx-auto flex max-w-2xl flex-col px-5 py-6 lg:px-8">
          <header className="flex items-center justify-between">
            <button
              type="button"
              onClick={() => navigate("/today")}
              className="flex items-center gap-1 text-sm text-stone-600 hover:text-stone-900 dark:text-stone-400 dark:hover:text-stone-200"
            >
              <ArrowLeft className="h-4 w-4" />
              返回今天
            </button>
            <div className="flex items-center gap-2">
              <h1 className="text-lg font-semibold">专注模式</h1>
              <span className="rounded-full bg-white/70 px-2 py-0.5 text-xs font-medium dark:bg-stone-800">
                {preset}
              </span>
            </div>
          </header>

          <section className="my-10 flex flex-col items-center gap-3">
            {breaking ? (
              <div className="flex items-center gap-2 text-lg font-medium text-green-700 dark:text-green-400">
                <Coffee className="h-5 w-5" />
                休息中
              </div>
            ) : (
              <div className="flex items-center gap-2 text-lg font-medium text-amber-700 dark:text-amber-400">
                <Timer className="h-5 w-5" />
                专注中
              </div>
            )}
            {end !== null && <Countdown endTime={end} onTimeUp={onTimeUp} />}
            {breaking && end !== null && (
              <button
                type="button"
                onClick={startNextRound}
                className="text-sm text-green-700 underline dark:text-green-400"
              >
                跳过休息
              </button>
            )}
            {breakOver && (
              <>
                <div className="text-5xl font-semibold text-green-800 dark:text-green-300">
                  休息结束
                </div>
                <div className="mt-2 flex gap-3">
                  <button
                    type="button"
                    onClick={startNextRound}
                    className="rounded-md bg-amber-500 px-4 py-2 text-amber-950 hover:bg-amber-400"
                  >
                    开始下一轮
                  </button>
                  <button
                    type="button"
                    onClick={endFocus}
                    className="rounded-md bg-red-600 px-4 py-2 text-white hover:bg-red-700"
                  >
                    结束专注
                  </button>
                </div>
              </>
            )}
          </section>

          <section>
            <div className="mb-2 flex items-center gap-2">
              <h2 className="font-medium">进行中的 Action ({entries.length})</h2>
              <div className="ml-auto flex gap-2 text-sm">
                {entries.length > 0 && (
                  <button
                    type="button"
                    onClick={() => useUiStore.getState().clearSessionActions()}
                    className="text-stone-500 hover:text-stone-800 dark:text-stone-400 dark:hover:text-stone-200"
                  >
                    清空
                  </button>
                )}
                <button
                  type="button"
                  onClick={() => setPicking(true)}
                  className="flex items-center gap-1 text-amber-700 hover:text-amber-900 dark:text-amber-400 dark:hover:text-amber-400"
                >
                  <Plus className="h-4 w-4" />
                  添加
                </button>
              </div>
            </div>
            {entries.length === 0 ? (
              <div className="rounded-lg border-2 border-dashed border-stone-300 py-8 text-center text-sm text-stone-500 dark:border-stone-700 dark:text-stone-400">
                点击"添加"选择要处理的 Action
              </div>
            ) : (
              <ul role="list" className="space-y-2">
                {entries.map((e) => (
                  <SessionItem key={e.action.id} entry={e} />
                ))}
              </ul>
            )}
          </section>

          {!breakOver && (
            <div className="mt-8 flex justify-center">
              <button
                type="button"
                onClick={endFocus}
                className="rounded-md bg-red-600 px-5 py-2 text-white hover:bg-red-700"
              >
                结束专注
              </button>
            </div>
          )}
        </div>
      </div>
      {panelOpen && <ActionDetailPanel />}
      {picking && <SessionActionPicker onClose={() => setPicking(false)} />}
    </div>
  );
}
