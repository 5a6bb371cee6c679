import { ArrowLeft, Bell, History, Link2, ListChecks, Maximize2, Minimize2, X } from "lucide-react";
import { useEffect, useState, type ReactNode } from "react";
import { shownProjectId } from "../lib/noProject";
import { cn } from "../lib/uiHelpers";
import { selectSubtasksOf, useActionStore, useFinishedActions } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import type { Action } from "../types/action";
import { PanelBlockerNote } from "./BlockerNote";
import { useAiConfigOnce } from "./detail/aiConfig";
import { FieldRows } from "./detail/FieldRows";
import { layerOpen } from "./detail/layers";
import { ProgressLog } from "./detail/ProgressLog";
import { ActionReferencesPanel, SubtaskReferencesPanel } from "./detail/ReferencePanels";
import { StatusActions } from "./detail/StatusActions";
import { SubtaskList } from "./detail/SubtaskList";
import { TitleAndNotes } from "./detail/TitleAndNotes";
import { ReminderEditor } from "./ReminderEditor";
import { SubtaskCountBadge } from "./SubtaskCountBadge";

export interface ActionDetailPanelProps {
  className?: string;
}

function findAction(
  actions: Action[],
  subtasks: Record<number, Action[]>,
  id: number,
): Action | null {
  const top = actions.find((a) => a.id === id);
  if (top) return top;
  for (const list of Object.values(subtasks)) {
    const hit = list.find((a) => a.id === id);
    if (hit) return hit;
  }
  return null;
}

// Finds the shown action among the top-level actions, then every loaded subtask list.
// eslint-disable-next-line react-refresh/only-export-components
export function useShownAction(): Action | null {
  const id = useUiStore((s) => s.detailActionId);
  const actions = useActionStore((s) => s.actions);
  const subtasks = useActionStore((s) => s.subtasks);
  const shown = id == null ? null : findAction(actions, subtasks, id);
  // The shown action may be a finished one that is not loaded yet.
  useFinishedActions(id != null && shown === null);
  return shown;
}

function Section({
  icon,
  title,
  extra,
  children,
}: {
  icon: ReactNode;
  title: string;
  extra?: ReactNode;
  children: ReactNode;
}) {
  return (
    <section className="detail-section" data-section={title}>
      <h3 className="mb-2 flex items-center gap-2 text-sm font-medium text-stone-600 dark:text-stone-300">
        {icon}
        {title}
        {extra}
      </h3>
      {children}
    </section>
  );
}

// The panel of the shown action: a right-hand column, or a centred overlay in
// full screen. Pages host one each; it draws nothing while no action is shown.
export function ActionDetailPanel({ className }: ActionDetailPanelProps) {
  const action = useShownAction();
  const open = useUiStore((s) => s.detailPanelOpen);
  const fullscreen = useUiStore((s) => s.detailFullscreen);
  const stack = useUiStore((s) => s.detailNavigationStack);
  const actions = useActionStore((s) => s.actions);
  const projects = useProjectStore((s) => s.projects);
  const subtasks = useActionStore(selectSubtasksOf(action?.id ?? -1));
  const aiConfigured = useAiConfigOnce(open && action !== null);
  // Asked-for extra rows stay for as long as this panel exists.
  const [showAllFields, setShowAllFields] = useState(false);

  // Escape: out of full screen first, then closed. A layer above the panel
  // (a menu, a picker, the notes editor, the image viewer) keeps its own.
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented || layerOpen()) return;
      const ui = useUiStore.getState();
      if (ui.quickCaptureOpen) return;
      e.preventDefault();
      if (ui.detailFullscreen) ui.toggleDetailFullscreen();
      else ui.closeDetailPanel();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open]);

  if (!open || !action) return null;

  const ui = useUiStore.getState();
  const isTopLevel = action.parent_id === null;
  const projectName = projects.find((p) => p.id === shownProjectId(action))?.name ?? null;
  const parentId = stack.length > 0 ? stack[stack.length - 1] : null;
  const parentTitle =
    parentId === null ? null : (actions.find((a) => a.id === parentId)?.title ?? "父任务");

  const panel = (
    <aside
      aria-label="任务详情"
      className={cn(
        "action-detail-panel flex flex-col bg-white dark:bg-stone-900",
        fullscreen
          ? "fullscreen h-full max-h-full w-full max-w-[800px] rounded-xl shadow-2xl"
          : "h-full w-[var(--detail-width)] shrink-0 border-l border-stone-200 dark:border-stone-700",
        className,
      )}
      data-action-id={action.id}
    >
      {/* A document of its own for each shown action: a screen reader gathers a
          document's headings once, and would not find the panel's in the page's. */}
      <div
        key={action.id}
        role="document"
        aria-label={action.title}
        className="flex min-h-0 flex-1 flex-col"
      >
        {/* Where a screen reader's reading starts when the panel opens by a key. */}
        <p className="panel-start sr-only">任务详情</p>
        <header className="flex items-center gap-2 border-b border-stone-100 px-3 py-2 dark:border-stone-800">
          {parentTitle !== null && (
            <button
              type="button"
              className="detail-back flex min-w-0 items-center gap-1 rounded px-1 py-0.5 text-xs text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400"
              onClick={ui.navigateBack}
            >
              <ArrowLeft size={14} className="shrink-0" />
              <span className="truncate">{`返回: ${parentTitle}`}</span>
            </button>
          )}
          <span className="ml-auto flex items-center gap-1">
            <button
              type="button"
              title={fullscreen ? "退出全屏" : "全屏"}
              aria-label={fullscreen ? "退出全屏" : "全屏"}
              className="rounded p-1 text-stone-500 hover:bg-stone-100 hover:text-stone-700 dark:hover:bg-stone-800 dark:text-stone-400 dark:hover:text-stone-200"
              onClick={ui.toggleDetailFullscreen}
            >
              {fullscreen ? <Minimize2 size={15} /> : <Maximize2 size={15} />}
            </button>
            <button
              type="button"
              title="关闭"
              aria-label="关闭"
              className="rounded p-1 text-stone-500 hover:bg-stone-100 hover:text-stone-700 dark:hover:bg-stone-800 dark:text-stone-400 dark:hover:text-stone-200"
              onClick={ui.closeDetailPanel}
            >
              <X size={15} />
            </button>
          </span>
        </header>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-3">
          <div className="mx-auto flex max-w-[42rem] flex-col gap-5">
            <TitleAndNotes action={action} projectName={projectName} aiConfigured={aiConfigured}>
              <FieldRows
                action={action}
                showAll={showAllFields}
                onShowAll={() => setShowAllFields(true)}
              />
            </TitleAndNotes>
            <PanelBlockerNote action={action} />
            {isTopLevel && (
              <Section
                icon={<ListChecks size={15} />}
                title="子任务"
                extra={subtasks.length > 0 ? <SubtaskCountBadge parentId={action.id} /> : null}
              >
                <SubtaskList parentId={action.id} onSubtaskClick={ui.navigateToSubtask} />
              </Section>
            )}
            <Section icon={<Bell size={15} />} title="提醒">
              <ReminderEditor actionId={action.id} actionTitle={action.title} />
            </Section>
            <Section icon={<Link2 size={15} />} title="参考资料">
              {isTopLevel ? (
                <ActionReferencesPanel
                  action={action}
                  subtasks={subtasks}
                  onSubtaskClick={ui.navigateToSubtask}
                />
              ) : (
                <SubtaskReferencesPanel actionId={action.id} />
              )}
            </Section>
            <Section icon={<History size={15} />} title="进度记录">
              <ProgressLog
                actionId={action.id}
                actionTitle={action.title}
                actionNotes={action.notes}
                projectName={projectName}
                isParentAction={isTopLevel && subtasks.length > 0}
              />
            </Section>
          </div>
        </div>
        <StatusActions action={action} onClose={ui.closeDetailPanel} />
      </div>
    </aside>
  );

  // The same wrapper in both forms, so that switching keeps the panel's state.
  return (
    <div
      className={
        fullscreen
          ? "detail-fullscreen-backdrop fixed inset-0 z-50 flex justify-center bg-black/50 p-6"
          : "contents"
      }
      onClick={(e) => {
        if (fullscreen && e.target === e.currentTarget) ui.toggleDetailFullscreen();
      }}
    >
      {panel}
    </div>
  );
}
