import { ChevronRight } from "lucide-react";
import { useState } from "react";
import { SortableActionList } from "../../components/SortableActionList";
import { cn } from "../../lib/uiHelpers";
import { useActionStore } from "../../stores/actionStore";
import { useUiStore } from "../../stores/uiStore";
import type { Action, ActionStatus } from "../../types/action";
import { ACTION_SECTIONS } from "./projectMeta";

const OPEN_AT_FIRST = Object.fromEntries(
  ACTION_SECTIONS.map((s) => [s.status, s.openAtFirst]),
) as Record<ActionStatus, boolean>;

// The action status sections of one project (or of the actions without one).
export function ActionSections({ actions }: { actions: Action[] }) {
  const [open, setOpen] = useState(OPEN_AT_FIRST);
  const reorderActions = useActionStore((s) => s.reorderActions);
  const openDetailPanel = useUiStore((s) => s.openDetailPanel);
  const selected = useUiStore((s) => s.detailActionId);

  return (
    <div className="flex flex-col gap-3">
      {ACTION_SECTIONS.map((section) => {
        const list = actions.filter((a) => a.status === section.status);
        if (list.length === 0) return null;
        const unfolded = open[section.status];
        return (
          <section key={section.status} data-testid={`section-${section.status}`}>
            <button
              type="button"
              aria-expanded={unfolded}
              onClick={() => setOpen((o) => ({ ...o, [section.status]: !o[section.status] }))}
              className={cn("mb-1 flex items-center gap-1 text-sm font-medium", section.color)}
            >
              <ChevronRight
                className={cn("h-4 w-4 transition-transform", unfolded && "rotate-90")}
              />
              {section.label} ({list.length})
            </button>
            {unfolded && (
              <SortableActionList
                actions={list}
                selectedActionId={selected}
                onReorder={reorderActions}
                onActionClick={openDetailPanel}
                onSubtaskClick={openDetailPanel}
              />
            )}
          </section>
        );
      })}
    </div>
  );
}
