import { memo } from "react";
import { useUiStore } from "../stores/uiStore";
import type { Action } from "../types/action";

export interface ActionCardProps {
  action: Action;
  showMenu?: boolean;
  showProject?: boolean;
  showCompletedTime?: boolean;
  isCollapsed?: boolean;
  onToggleCollapse?: () => void;
  onClick?: () => void;
}

// Interim card: title only. The full card (status icon, menu, focus marker,
// due date, read-outs) replaces this body; the props stay as they are.
export const ActionCard = memo(function ActionCard({ action, onClick }: ActionCardProps) {
  const open = () => (onClick ? onClick() : useUiStore.getState().openDetailPanel(action.id));
  return (
    <div
      className="action-card flex cursor-pointer items-center gap-2 rounded-lg px-3 py-2 hover:bg-stone-100"
      data-testid="action-card"
      data-action-id={action.id}
      onClick={open}
    >
      <span className="truncate">{action.title}</span>
    </div>
  );
});
