import { useActionStore } from "../stores/actionStore";
import { useUiStore } from "../stores/uiStore";
import type { Action } from "../types/action";

export interface ActionDetailPanelProps {
  className?: string;
}

// Finds the shown action among the top-level actions, then every loaded subtask list.
// eslint-disable-next-line react-refresh/only-export-components
export function useShownAction(): Action | null {
  const id = useUiStore((s) => s.detailActionId);
  const actions = useActionStore((s) => s.actions);
  const subtasks = useActionStore((s) => s.subtasks);
  if (id == null) return null;
  const top = actions.find((a) => a.id === id);
  if (top) return top;
  for (const list of Object.values(subtasks)) {
    const hit = list.find((a) => a.id === id);
    if (hit) return hit;
  }
  return null;
}

// Interim panel: the title and a close button. Pages host it as it will stay:
// a right-hand column 24 rem wide while the panel is open.
export function ActionDetailPanel({ className }: ActionDetailPanelProps) {
  const action = useShownAction();
  const close = useUiStore((s) => s.closeDetailPanel);
  if (!action) return null;
  return (
    <aside className={`action-detail-panel flex h-full w-96 flex-col border-l ${className ?? ""}`}>
      <div className="flex justify-end p-2">
        <button type="button" aria-label="关闭" onClick={close}>
          ×
        </button>
      </div>
      <h2 className="px-4 text-lg font-semibold">{action.title}</h2>
    </aside>
  );
}
