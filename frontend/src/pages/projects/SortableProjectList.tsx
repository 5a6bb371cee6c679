import { CSS } from "@dnd-kit/utilities";
import { memo } from "react";
import { ProjectIcon } from "../../components/ProjectIcon";
import { SortableBlock } from "../../components/SortableBlock";
import { useSortableRow } from "../../lib/sortableRows";
import { cn } from "../../lib/uiHelpers";
import type { Project } from "../../types/project";
import type { TaskCounts } from "./projectMeta";

export interface SortableProjectListProps {
  projects: Project[];
  taskCounts: Map<number, TaskCounts>;
  selectedProjectId: number | null;
  onReorder(draggedId: number, targetId: number): void | Promise<void>;
  onProjectClick(projectId: number): void;
}

// The row's counts, each with the word that says what it counts (the tooltip on
// screen; read out before the number).
const PILLS: { key: keyof TaskCounts; tip: string; className: string }[] = [
  {
    key: "total",
    tip: "总任务数",
    className: "bg-stone-200 text-stone-700 dark:bg-stone-700 dark:text-stone-200",
  },
  {
    key: "ready",
    tip: "可行动",
    className: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-200",
  },
  {
    key: "doing",
    tip: "进行中",
    className: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200",
  },
];

function Pill({ n, tip, className }: { n: number; tip: string; className: string }) {
  if (n <= 0) return null;
  return (
    <span title={tip} className={cn("rounded-full px-1.5 text-xs tabular-nums", className)}>
      <span className="sr-only">{tip} </span>
      {n}
    </span>
  );
}

function RowContent({
  project,
  counts,
  selected,
}: {
  project: Project;
  counts: TaskCounts | undefined;
  selected: boolean;
}) {
  return (
    <span
      className={cn(
        "flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm",
        selected
          ? "bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
          : "hover:bg-stone-100 dark:hover:bg-stone-800",
        project.is_archived && "text-stone-500 dark:text-stone-400",
      )}
    >
      <ProjectIcon icon={project.icon} color={project.color} size="sm" />
      <span className="min-w-0 flex-1 truncate" data-testid="project-name">
        {project.name}
      </span>
      {PILLS.map((p) => (
        <Pill key={p.key} n={counts?.[p.key] ?? 0} tip={p.tip} className={p.className} />
      ))}
    </span>
  );
}

// Rows keep their render while their project, counts and selection stay the same,
// so that long lists do not redraw every row on each store change. Each list
// item holds one button: a click or Enter selects the project, Space starts a
// keyboard move, the arrows go to the next row.
const SortableRow = memo(function SortableRow({
  project,
  counts,
  selected,
  onProjectClick,
}: {
  project: Project;
  counts: TaskCounts | undefined;
  selected: boolean;
  onProjectClick(projectId: number): void;
}) {
  const { rowProps, rowKey, note, setNodeRef, transform, transition, isDragging } = useSortableRow({
    id: project.id,
    label: project.name,
    roleDescription: "可拖动的项目",
  });
  return (
    <li
      ref={setNodeRef}
      aria-label={project.name}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className={cn(isDragging && "opacity-40")}
    >
      {/* Drawn anew after a keyboard drag, with its outcome as the description. */}
      <button
        key={rowKey}
        type="button"
        {...rowProps}
        className="block w-full cursor-pointer touch-none select-none rounded-md outline-none focus-visible:ring-2 focus-visible:ring-amber-500"
        data-testid="project-row"
        data-project-id={project.id}
        aria-current={selected ? "true" : undefined}
        onClick={() => onProjectClick(project.id)}
      >
        {note}
        <RowContent project={project} counts={counts} selected={selected} />
      </button>
    </li>
  );
});

export function SortableProjectList({
  projects,
  taskCounts,
  selectedProjectId,
  onReorder,
  onProjectClick,
}: SortableProjectListProps) {
  return (
    <SortableBlock
      items={projects}
      onMove={(dragged, target) => void onReorder(dragged, target)}
      overlay={(dragged) => (
        <div className="rounded-md bg-white shadow-lg dark:bg-stone-800">
          <RowContent project={dragged} counts={taskCounts.get(dragged.id)} selected={false} />
        </div>
      )}
    >
      <ul role="list" className="flex flex-col gap-0.5" data-row-list="">
        {projects.map((p) => (
          <SortableRow
            key={p.id}
            project={p}
            counts={taskCounts.get(p.id)}
            selected={p.id === selectedProjectId}
            onProjectClick={onProjectClick}
          />
        ))}
      </ul>
    </SortableBlock>
  );
}
