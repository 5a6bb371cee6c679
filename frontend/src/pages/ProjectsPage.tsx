import {
  ChevronRight,
  FolderKanban,
  FolderOpen,
  Inbox,
  Layers,
  LayoutList,
  Plus,
  Rows3,
  type LucideIcon,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { getColor } from "../components/colorKeys";
import { isNoProject } from "../lib/noProject";
import { cn } from "../lib/uiHelpers";
import { useActionStore } from "../stores/actionStore";
import { useCollectionStore } from "../stores/collectionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore, type ProjectsViewMode } from "../stores/uiStore";
import type { Project } from "../types/project";
import { NoProjectView } from "./projects/NoProjectView";
import { ProjectDetail } from "./projects/ProjectDetail";
import { ProjectEditor } from "./projects/ProjectEditor";
import { SortableProjectList } from "./projects/SortableProjectList";
import {
  NO_PROJECT,
  PROJECT_STATUS_STYLES,
  countOpen,
  countOpenTasks,
  groupVisible,
  type TaskCounts,
} from "./projects/projectMeta";

const VIEW_MODES: { mode: ProjectsViewMode; tip: string; icon: LucideIcon }[] = [
  { mode: "grouped", tip: "分组显示", icon: Rows3 },
  { mode: "flat", tip: "平铺显示", icon: LayoutList },
  { mode: "collection", tip: "按项目集分组", icon: Layers },
];

interface Group {
  key: string;
  heading: React.ReactNode;
  projects: Project[];
}

function ProjectGroups({
  groups,
  taskCounts,
  selected,
  onSelect,
}: {
  groups: Group[];
  taskCounts: Map<number, TaskCounts>;
  selected: number | null;
  onSelect(id: number): void;
}) {
  const reorderProjects = useProjectStore((s) => s.reorderProjects);
  return (
    <>
      {groups.map((g) => (
        <section key={g.key} className="mb-3" data-testid={`project-group-${g.key}`}>
          {g.heading && (
            <h2 className="mb-1 flex items-center gap-1.5 px-2 text-xs font-medium text-stone-500 dark:text-stone-400">
              {g.heading}
            </h2>
          )}
          <SortableProjectList
            projects={g.projects}
            taskCounts={taskCounts}
            selectedProjectId={selected}
            onReorder={(moved, target) => reorderProjects(moved, target, g.projects)}
            onProjectClick={onSelect}
          />
        </section>
      ))}
    </>
  );
}

export default function ProjectsPage() {
  const viewMode = useUiStore((s) => s.projectsViewMode);
  const setViewMode = useUiStore((s) => s.setProjectsViewMode);
  const showCompleted = useUiStore((s) => s.projectsShowCompleted);
  const setShowCompleted = useUiStore((s) => s.setProjectsShowCompleted);
  const panelOpen = useUiStore((s) => s.detailPanelOpen);
  const closeDetailPanel = useUiStore((s) => s.closeDetailPanel);
  const projects = useProjectStore((s) => s.projects);
  const archived = useProjectStore((s) => s.archivedProjects);
  const collections = useCollectionStore((s) => s.collections);
  const actions = useActionStore((s) => s.actions);
  const [selected, setSelected] = useState<number | null>(null);
  const [editorOpen, setEditorOpen] = useState(false);

  useEffect(() => {
    const { fetchProjects, fetchArchivedProjects } = useProjectStore.getState();
    fetchProjects();
    fetchArchivedProjects();
    useCollectionStore.getState().fetchCollections();
  }, []);

  const lastCounts = useRef<Map<number, TaskCounts> | undefined>(undefined);
  const taskCounts = useMemo(() => {
    const counts = countOpenTasks(actions, lastCounts.current);
    lastCounts.current = counts;
    return counts;
  }, [actions]);
  const noProjectActions = useMemo(() => actions.filter(isNoProject), [actions]);
  const byStatus = useMemo(
    () => groupVisible(projects, archived, showCompleted),
    [projects, archived, showCompleted],
  );
  const closedCount = useMemo(
    () =>
      groupVisible(projects, archived, true).reduce(
        (n, g) => (g.status === "completed" || g.status === "archived" ? n + g.projects.length : n),
        0,
      ),
    [projects, archived],
  );

  const groups: Group[] = useMemo(() => {
    const visible = byStatus.flatMap((g) => g.projects);
    if (viewMode === "flat")
      return visible.length ? [{ key: "flat", heading: null, projects: visible }] : [];
    if (viewMode === "grouped") {
      return byStatus
        .filter((g) => g.projects.length > 0)
        .map((g) => ({
          key: g.status,
          heading: `${PROJECT_STATUS_STYLES[g.status].label} (${g.projects.length})`,
          projects: g.projects,
        }));
    }
    const out: Group[] = [];
    for (const c of collections) {
      const list = visible.filter((p) => p.collection_id === c.id);
      if (list.length === 0) continue;
      out.push({
        key: `collection-${c.id}`,
        heading: (
          <>
            <span className={cn("h-2 w-2 rounded-full", getColor(c.color).dot)} />
            {c.name} ({list.length})
          </>
        ),
        projects: list,
      });
    }
    const loose = visible.filter((p) => p.collection_id == null);
    if (loose.length)
      out.push({ key: "ungrouped", heading: `未分组 (${loose.length})`, projects: loose });
    return out;
  }, [byStatus, viewMode, collections]);

  const select = useCallback(
    (id: number) => {
      closeDetailPanel();
      setSelected(id);
    },
    [closeDetailPanel],
  );

  const shownProject =
    selected != null && selected !== NO_PROJECT
      ? (projects.find((p) => p.id === selected) ?? archived.find((p) => p.id === selected))
      : undefined;
  const projectActions = useMemo(
    () => (shownProject ? actions.filter((a) => a.project_id === shownProject.id) : []),
    [actions, shownProject],
  );

  let right: React.ReactNode;
  if (selected === NO_PROJECT || shownProject) {
    right = panelOpen ? (
      <ActionDetailPanel className="w-full" />
    ) : shownProject ? (
      <ProjectDetail project={shownProject} actions={projectActions} />
    ) : (
      <NoProjectView actions={noProjectActions} />
    );
  } else {
    right = (
      <div className="flex h-full flex-col items-center justify-center gap-2 text-stone-500 dark:text-stone-400">
        <FolderOpen className="h-10 w-10" />
        <p>选择一个项目查看详情</p>
      </div>
    );
  }

  return (
    <div className="flex h-full">
      <div
        className="flex w-80 shrink-0 flex-col border-r border-stone-200 dark:border-stone-800"
        data-testid="projects-column"
      >
        <div className="p-4 pb-2">
          <div className="flex items-center gap-2">
            <FolderKanban className="h-5 w-5 text-amber-600 dark:text-amber-400" />
            <h1 className="text-lg font-semibold">项目</h1>
            <div className="ml-auto flex gap-1" role="group" aria-label="视图">
              {VIEW_MODES.map(({ mode, tip, icon: Icon }) => (
                <button
                  key={mode}
                  type="button"
                  title={tip}
                  aria-label={tip}
                  aria-pressed={viewMode === mode}
                  onClick={() => setViewMode(mode)}
                  className={cn(
                    "rounded p-1.5 text-stone-500 hover:bg-stone-200 dark:hover:bg-stone-800 dark:text-stone-400",
                    viewMode === mode &&
                      "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
                  )}
                >
                  <Icon className="h-4 w-4" />
                </button>
              ))}
            </div>
          </div>
          <button
            type="button"
            onClick={() => setEditorOpen(true)}
            className="mt-3 flex w-full items-center justify-center gap-1 rounded-md bg-amber-500 px-3 py-1.5 text-sm text-amber-950 hover:bg-amber-400"
          >
            <Plus className="h-4 w-4" />
            新建项目
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-2">
          <button
            type="button"
            data-testid="no-project-entry"
            onClick={() => select(NO_PROJECT)}
            className={cn(
              "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-sm",
              selected === NO_PROJECT
                ? "bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-200"
                : "hover:bg-stone-100 dark:hover:bg-stone-800",
            )}
          >
            <Inbox className="h-4 w-4 text-stone-500 dark:text-stone-400" />
            <span className="flex-1 text-left">无项目</span>
            <span className="rounded-full bg-stone-200 px-1.5 text-xs tabular-nums dark:bg-stone-700">
              {countOpen(noProjectActions)}
            </span>
          </button>
          <hr className="my-2 border-stone-200 dark:border-stone-800" />
          <ProjectGroups
            groups={groups}
            taskCounts={taskCounts}
            selected={selected}
            onSelect={select}
          />
        </div>
        <button
          type="button"
          data-testid="toggle-completed"
          onClick={() => setShowCompleted(!showCompleted)}
          className="flex items-center gap-1 border-t border-stone-200 px-4 py-2 text-xs text-stone-500 hover:bg-stone-100 dark:border-stone-800 dark:hover:bg-stone-800 dark:text-stone-400"
        >
          <ChevronRight
            className={cn("h-3.5 w-3.5 transition-transform", showCompleted && "rotate-90")}
          />
          {showCompleted ? "隐藏" : "显示"}已完成/已归档 ({closedCount})
        </button>
      </div>
      <div className="min-w-0 flex-1 overflow-y-auto" data-scroll-root>
        {right}
      </div>
      {editorOpen && <ProjectEditor onClose={() => setEditorOpen(false)} />}
    </div>
  );
}
