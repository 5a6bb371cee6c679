// The actionable list of the today page, grouped by collection and project.
import { ChevronDown } from "lucide-react";
import { useMemo, useState } from "react";
import { cn, toggledIn } from "../../lib/uiHelpers";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { Action } from "../../types/action";
import { ProjectIcon } from "../ProjectIcon";
import { SortableActionList } from "../SortableActionList";
import { groupByCollection } from "./groupByCollection";

export interface ActionableByCollectionProps {
  actions: Action[];
  selectedActionId: number | null;
  onReorder(draggedId: number, targetId: number, shown: Action[]): void | Promise<void>;
  onActionClick(actionId: number): void;
  onSubtaskClick(actionId: number): void;
}

export function ActionableByCollection({
  actions,
  selectedActionId,
  onReorder,
  onActionClick,
  onSubtaskClick,
}: ActionableByCollectionProps) {
  const projects = useProjectStore((s) => s.projects);
  const collections = useCollectionStore((s) => s.collections);
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set());
  const groups = useMemo(
    () => groupByCollection(actions, projects, collections),
    [actions, projects, collections],
  );
  if (groups.length === 0) {
    return (
      <p className="py-6 text-center text-sm text-stone-500 dark:text-stone-400">
        没有可行动的任务。先处理你的收件箱吧。
      </p>
    );
  }

  const toggle = (key: string) => setFolded((old) => toggledIn(old, key));

  return (
    <div className="flex flex-col gap-4">
      {groups.map((g) => {
        const key = g.collectionId === null ? "no-collection" : String(g.collectionId);
        const isFolded = folded.has(key);
        return (
          <div key={key} data-testid="collection-group">
            <button
              type="button"
              aria-expanded={!isFolded}
              onClick={() => toggle(key)}
              className="flex w-full items-center gap-3 text-xs font-medium text-stone-500 hover:text-stone-600 dark:text-stone-400 dark:hover:text-stone-200"
            >
              <span className="h-px flex-1 bg-stone-200 dark:bg-stone-700" />
              <span className="flex items-center gap-1" data-testid="collection-name">
                {g.collectionName}
                <ChevronDown
                  className={cn("h-3.5 w-3.5 transition-transform", isFolded && "-rotate-90")}
                />
              </span>
              <span className="h-px flex-1 bg-stone-200 dark:bg-stone-700" />
            </button>
            {!isFolded &&
              g.projects.map((p) => (
                <div key={p.projectId ?? "no-project"} className="mt-3" data-testid="project-group">
                  <p className="mb-1.5 flex items-center gap-1.5 text-sm font-medium">
                    <ProjectIcon icon={p.projectIcon} color={p.projectColor} size="sm" />
                    <span
                      className={cn(p.projectId === null && "text-stone-500 dark:text-stone-400")}
                    >
                      {p.projectName}
                    </span>
                    <span className="text-stone-500 dark:text-stone-400">({p.actions.length})</span>
                  </p>
                  <SortableActionList
                    actions={p.actions}
                    selectedActionId={selectedActionId}
                    onReorder={onReorder}
                    onActionClick={onActionClick}
                    onSubtaskClick={onSubtaskClick}
                  />
                </div>
              ))}
          </div>
        );
      })}
    </div>
  );
}
