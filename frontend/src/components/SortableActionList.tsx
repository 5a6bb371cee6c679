import { useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { memo, useCallback, useMemo, useState } from "react";
import { cn } from "../lib/uiHelpers";
import { selectSubtasksOf, useActionStore } from "../stores/actionStore";
import type { Action } from "../types/action";
import { ActionCard } from "./ActionCard";
import { SortableBlock } from "./SortableBlock";

export interface SortableActionListProps {
  actions: Action[];
  // The whole list when `actions` is only its first, rendered part: cards
  // can then be added at the end without redrawing the ones shown.
  allActions?: Action[];
  selectedActionId: number | null;
  showProject?: boolean;
  showCompletedTime?: boolean;
  onReorder(draggedId: number, targetId: number): void | Promise<void>;
  onActionClick(actionId: number): void;
  onSubtaskClick(actionId: number): void;
}

interface ItemProps {
  action: Action;
  selected: boolean;
  showProject?: boolean;
  showCompletedTime?: boolean;
  onClick(id: number): void;
  nested?: { onSubtaskClick(id: number): void; selectedActionId: number | null };
}

const SortableItem = memo(function SortableItem({
  action,
  selected,
  showProject,
  showCompletedTime,
  onClick,
  nested,
}: ItemProps) {
  const {
    attributes,
    listeners,
    setNodeRef,
    setActivatorNodeRef,
    transform,
    transition,
    isDragging,
  } = useSortable({
    id: action.id,
  });
  const subtasks = useActionStore(selectSubtasksOf(action.id));
  const [folded, setFolded] = useState(false);
  const hasSubtasks = nested !== undefined && subtasks.length > 0;
  const click = useCallback(() => onClick(action.id), [onClick, action.id]);
  const toggle = useCallback(() => setFolded((f) => !f), []);

  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(isDragging && "relative z-10 opacity-50")}
      data-testid="sortable-item"
      data-action-id={action.id}
    >
      <div
        ref={setActivatorNodeRef}
        {...attributes}
        {...listeners}
        className={cn(
          "rounded-lg outline-none focus-visible:ring-2 focus-visible:ring-amber-300",
          selected && "bg-amber-50 ring-2 ring-amber-400",
        )}
        data-selected={selected || undefined}
      >
        <ActionCard
          action={action}
          showProject={showProject}
          showCompletedTime={showCompletedTime}
          onClick={click}
          isCollapsed={hasSubtasks ? folded : undefined}
          onToggleCollapse={hasSubtasks ? toggle : undefined}
        />
      </div>
      {hasSubtasks && !folded && (
        <div
          className="ml-6 border-l border-stone-200 pl-2"
          data-testid="subtask-list"
          data-parent-id={action.id}
        >
          <SubtaskList
            parentId={action.id}
            subtasks={subtasks}
            selectedActionId={nested.selectedActionId}
            onClick={nested.onSubtaskClick}
          />
        </div>
      )}
    </div>
  );
});

function SubtaskList({
  parentId,
  subtasks,
  selectedActionId,
  onClick,
}: {
  parentId: number;
  subtasks: Action[];
  selectedActionId: number | null;
  onClick(id: number): void;
}) {
  return (
    <SortableBlock
      items={subtasks}
      onMove={(dragged, target) =>
        void useActionStore.getState().reorderSubtasks(parentId, dragged, target)
      }
      overlay={(active) => <ActionCard action={active} showMenu={false} />}
    >
      <div className="flex flex-col gap-0.5">
        {subtasks.map((s) => (
          <SortableItem
            key={s.id}
            action={s}
            selected={s.id === selectedActionId}
            onClick={onClick}
          />
        ))}
      </div>
    </SortableBlock>
  );
}

// Cards in the given order, draggable onto each other, with each top-level
// action's loaded subtasks nested below it in a list of their own.
export function SortableActionList({
  actions,
  allActions,
  selectedActionId,
  showProject,
  showCompletedTime,
  onReorder,
  onActionClick,
  onSubtaskClick,
}: SortableActionListProps) {
  const nested = useMemo(
    () => ({ onSubtaskClick, selectedActionId }),
    [onSubtaskClick, selectedActionId],
  );
  const allIds = useMemo(() => allActions?.map((a) => a.id), [allActions]);
  return (
    <SortableBlock
      items={actions}
      ids={allIds}
      onMove={(dragged, target) => void onReorder(dragged, target)}
      overlay={(active) => (
        <ActionCard
          action={active}
          showMenu={false}
          showProject={showProject}
          showCompletedTime={showCompletedTime}
        />
      )}
    >
      <div className="flex flex-col gap-1" data-testid="action-list">
        {actions.map((a) => (
          <SortableItem
            key={a.id}
            action={a}
            selected={a.id === selectedActionId}
            showProject={showProject}
            showCompletedTime={showCompletedTime}
            onClick={onActionClick}
            nested={nested}
          />
        ))}
      </div>
    </SortableBlock>
  );
}
