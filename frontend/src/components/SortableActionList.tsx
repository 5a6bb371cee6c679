import { CSS } from "@dnd-kit/utilities";
import { memo, useCallback, useId, useMemo, useState } from "react";
import { useListWindow } from "../lib/listWindow";
import { cn, toggledIn } from "../lib/uiHelpers";
import { selectSubtasksOf, useActionStore } from "../stores/actionStore";
import type { Action } from "../types/action";
import { ActionCard, CardWords } from "./ActionCard";
import { focusPanelFrom } from "../lib/panelFocus";
import { useSortableRow } from "../lib/sortableRows";
import { SortableBlock } from "./SortableBlock";

export interface SortableActionListProps {
  actions: Action[];
  // The whole list when `actions` is only a part of it (the part rendered):
  // the sortable ids are then the whole list's.
  allActions?: Action[];
  selectedActionId: number | null;
  showProject?: boolean;
  showCompletedTime?: boolean;
  // `shown`: the whole list the move was made in (only its rows are to be reordered).
  onReorder(draggedId: number, targetId: number, shown: Action[]): void | Promise<void>;
  onActionClick(actionId: number): void;
  onSubtaskClick(actionId: number): void;
}

interface ItemProps {
  action: Action;
  // Position in the whole list and the ref that measures the row, for a list
  // that renders only its rows near the screen.
  index?: number;
  measure?: (el: HTMLElement | null) => void;
  selected: boolean;
  showProject?: boolean;
  showCompletedTime?: boolean;
  onClick(id: number): void;
  // Whether the list keeps this row's subtasks folded away.
  folded?: boolean;
  nested?: {
    onSubtaskClick(id: number): void;
    selectedActionId: number | null;
    toggleFold(id: number): void;
  };
}

// The props of a list of rows: the list and its items are read as a list,
// and the arrow keys move between its rows.
const LIST_PROPS = { role: "list", "data-row-list": "" } as const;

// One list item: the card is its single focusable element (an article named by
// the title and described by its status and what the card shows, not a button, so that the
// card's own buttons are not nested in one; a screen reader speaks a focused
// article, not a focused group). Enter opens it, Space starts a keyboard move,
// the arrows go to the next card; the subtasks follow in a list of their own.
const SortableItem = memo(function SortableItem({
  action,
  index,
  measure,
  selected,
  showProject,
  showCompletedTime,
  onClick,
  folded: listFolded = false,
  nested,
}: ItemProps) {
  const click = useCallback(() => onClick(action.id), [onClick, action.id]);
  const infoId = useId();
  const { rowProps, rowKey, note, setNodeRef, transform, transition, isDragging } = useSortableRow({
    id: action.id,
    label: action.title,
    role: "article",
    describedBy: infoId,
    roleDescription: "可拖动的任务",
    onEnter: (row) => {
      click();
      focusPanelFrom(row);
    },
  });
  const subtasks = useActionStore(selectSubtasksOf(action.id));
  const hasSubtasks = nested !== undefined && subtasks.length > 0;
  const folded = hasSubtasks && listFolded;
  const toggleFold = nested?.toggleFold;
  const toggle = useCallback(() => toggleFold?.(action.id), [toggleFold, action.id]);
  const ref = useCallback(
    (el: HTMLElement | null) => {
      setNodeRef(el);
      measure?.(el);
    },
    [setNodeRef, measure],
  );

  return (
    <div
      ref={ref}
      role="listitem"
      aria-label={action.title}
      data-index={index}
      style={{ transform: CSS.Translate.toString(transform), transition }}
      className={cn(isDragging && "relative z-10 opacity-50")}
      data-testid="sortable-item"
      data-action-id={action.id}
    >
      <div
        key={rowKey}
        {...rowProps}
        aria-label={action.title}
        aria-current={selected || undefined}
        className={cn(
          "rounded-lg outline-none focus-visible:ring-2 focus-visible:ring-amber-500",
          selected && "bg-amber-50 ring-2 ring-amber-400 dark:bg-amber-950/40",
        )}
        data-selected={selected || undefined}
      >
        {note}
        <span id={infoId} hidden>
          <CardWords
            action={action}
            showProject={showProject}
            showCompletedTime={showCompletedTime}
          />
        </span>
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
          className="ml-6 border-l border-stone-200 pl-2 dark:border-stone-700"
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
      <div className="flex flex-col gap-0.5" {...LIST_PROPS} aria-label="子任务">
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

// Space between two cards (Tailwind's gap-1).
const GAP_PX = 4;

// The top-level cards, only those on or near the screen when the list is long.
function ListRows({
  actions,
  selectedActionId,
  showProject,
  showCompletedTime,
  onActionClick,
  folded,
  nested,
}: Pick<
  SortableActionListProps,
  "actions" | "selectedActionId" | "showProject" | "showCompletedTime" | "onActionClick"
> & { folded: ReadonlySet<number>; nested: NonNullable<ItemProps["nested"]> }) {
  const { listRef, rows, padTop, padBottom, measure } = useListWindow(actions, GAP_PX);
  return (
    <div
      ref={listRef}
      className="flex flex-col gap-1"
      {...LIST_PROPS}
      style={padTop || padBottom ? { paddingTop: padTop, paddingBottom: padBottom } : undefined}
      data-testid="action-list"
    >
      {rows.map(({ item: a, index }) => (
        <SortableItem
          key={a.id}
          action={a}
          index={index}
          measure={measure}
          selected={a.id === selectedActionId}
          showProject={showProject}
          showCompletedTime={showCompletedTime}
          onClick={onActionClick}
          folded={folded.has(a.id)}
          nested={nested}
        />
      ))}
    </div>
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
  // The folded cards belong to the list, not to their rows: a long list
  // renders only the rows near the screen, and a row scrolled away and back
  // stays folded.
  const [folded, setFolded] = useState<ReadonlySet<number>>(() => new Set());
  const toggleFold = useCallback((id: number) => setFolded((f) => toggledIn(f, id)), []);
  const nested = useMemo(
    () => ({ onSubtaskClick, selectedActionId, toggleFold }),
    [onSubtaskClick, selectedActionId, toggleFold],
  );
  const allIds = useMemo(() => allActions?.map((a) => a.id), [allActions]);
  return (
    <SortableBlock
      items={actions}
      ids={allIds}
      onMove={(dragged, target) => void onReorder(dragged, target, allActions ?? actions)}
      overlay={(active) => (
        <ActionCard
          action={active}
          showMenu={false}
          showProject={showProject}
          showCompletedTime={showCompletedTime}
        />
      )}
    >
      <ListRows
        actions={actions}
        selectedActionId={selectedActionId}
        showProject={showProject}
        showCompletedTime={showCompletedTime}
        onActionClick={onActionClick}
        folded={folded}
        nested={nested}
      />
    </SortableBlock>
  );
}
