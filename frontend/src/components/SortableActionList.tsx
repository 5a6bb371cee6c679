import type { Action } from "../types/action";
import { ActionCard } from "./ActionCard";

export interface SortableActionListProps {
  actions: Action[];
  selectedActionId: number | null;
  showProject?: boolean;
  showCompletedTime?: boolean;
  onReorder(draggedId: number, targetId: number): void | Promise<void>;
  onActionClick(actionId: number): void;
  onSubtaskClick(actionId: number): void;
}

// Interim list: cards in order, no dragging or nested subtasks yet.
export function SortableActionList({
  actions,
  selectedActionId,
  showProject,
  showCompletedTime,
  onActionClick,
}: SortableActionListProps) {
  return (
    <div className="flex flex-col gap-1" data-testid="action-list">
      {actions.map((a) => (
        <div key={a.id} className={a.id === selectedActionId ? "rounded-lg ring-2 ring-amber-400" : ""}>
          <ActionCard
            action={a}
            showProject={showProject}
            showCompletedTime={showCompletedTime}
            onClick={() => onActionClick(a.id)}
          />
        </div>
      ))}
    </div>
  );
}
