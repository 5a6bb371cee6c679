import {
  closestCenter,
  DndContext,
  DragOverlay,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
  type Modifier,
} from "@dnd-kit/core";
import {
  SortableContext,
  sortableKeyboardCoordinates,
  useSortable,
  verticalListSortingStrategy,
} from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import {
  memo,
  useCallback,
  useMemo,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactNode,
} from "react";
import { cn } from "../lib/uiHelpers";
import { selectSubtasksOf, useActionStore } from "../stores/actionStore";
import type { Action } from "../types/action";
import { ActionCard } from "./ActionCard";
import { CardCopyContext } from "./cardCopy";

export interface SortableActionListProps {
  actions: Action[];
  selectedActionId: number | null;
  showProject?: boolean;
  showCompletedTime?: boolean;
  onReorder(draggedId: number, targetId: number): void | Promise<void>;
  onActionClick(actionId: number): void;
  onSubtaskClick(actionId: number): void;
}

// Drags start only on the card row itself: presses and keys inside its menus,
// pickers and dialogs (which React bubbles up through their portals) are theirs.
class RowPointerSensor extends PointerSensor {
  static activators = [
    {
      eventName: "onPointerDown" as const,
      handler: ({ nativeEvent: e, currentTarget }: PointerEvent) =>
        e.isPrimary && e.button === 0 && currentTarget.contains(e.target as Node),
    },
  ];
}

class RowKeyboardSensor extends KeyboardSensor {
  static activators = [
    {
      eventName: "onKeyDown" as const,
      handler: (
        event: KeyboardEvent,
        options: Parameters<(typeof KeyboardSensor.activators)[0]["handler"]>[1],
        ctx: Parameters<(typeof KeyboardSensor.activators)[0]["handler"]>[2],
      ) =>
        event.target === event.currentTarget &&
        KeyboardSensor.activators[0].handler(event, options, ctx),
    },
  ];
}

const verticalOnly: Modifier = ({ transform }) => ({ ...transform, x: 0 });
const MODIFIERS = [verticalOnly];

function useListSensors() {
  return useSensors(
    useSensor(RowPointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(RowKeyboardSensor, { coordinateGetter: sortableKeyboardCoordinates }),
  );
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

interface SortableBlockProps {
  items: Action[];
  onMove(draggedId: number, targetId: number): void;
  overlay(active: Action): ReactNode;
  children: ReactNode;
}

// One drag-and-drop list: a drop on another item moves the dragged one there;
// a drop on itself or outside, or a cancelled drag, changes nothing.
function SortableBlock({ items, onMove, overlay, children }: SortableBlockProps) {
  const sensors = useListSensors();
  const [activeId, setActiveId] = useState<number | null>(null);
  const ids = useMemo(() => items.map((a) => a.id), [items]);
  const onDragStart = useCallback((e: DragStartEvent) => setActiveId(Number(e.active.id)), []);
  const onDragCancel = useCallback(() => setActiveId(null), []);
  const onDragEnd = (e: DragEndEvent) => {
    setActiveId(null);
    if (!e.over || e.over.id === e.active.id) return;
    onMove(Number(e.active.id), Number(e.over.id));
  };
  const active = activeId === null ? undefined : items.find((a) => a.id === activeId);
  return (
    <DndContext
      sensors={sensors}
      collisionDetection={closestCenter}
      modifiers={MODIFIERS}
      onDragStart={onDragStart}
      onDragCancel={onDragCancel}
      onDragEnd={onDragEnd}
    >
      <SortableContext items={ids} strategy={verticalListSortingStrategy}>
        {children}
      </SortableContext>
      <DragOverlay>
        <CardCopyContext.Provider value={true}>
          {active && overlay(active)}
        </CardCopyContext.Provider>
      </DragOverlay>
    </DndContext>
  );
}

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
  return (
    <SortableBlock
      items={actions}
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
