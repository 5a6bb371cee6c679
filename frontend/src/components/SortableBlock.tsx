import {
  closestCenter,
  DndContext,
  DragOverlay,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { verticalOnly } from "../lib/dragModifiers";
import { DRAG_ACCESSIBILITY, DragSpeech, useListSensors } from "../lib/sortableRows";
import { CardCopyContext } from "./cardCopy";

const MODIFIERS = [verticalOnly];

export interface SortableBlockProps<T extends { id: number }> {
  items: T[];
  // The ids of the whole list, in order, when `items` is only its rendered
  // start (so each item keeps its index; drops land only on rendered ones). Kept
  // in the sortable context, they stay the same while more items are
  // rendered, so the items already there are not drawn again.
  ids?: number[];
  onMove(draggedId: number, targetId: number): void;
  overlay(active: T): ReactNode;
  children: ReactNode;
}

// One drag-and-drop list: a drop on another item moves the dragged one there;
// a drop on itself or outside, or a cancelled drag, changes nothing.
export function SortableBlock<T extends { id: number }>({
  items,
  ids: allIds,
  onMove,
  overlay,
  children,
}: SortableBlockProps<T>) {
  const sensors = useListSensors();
  const [activeId, setActiveId] = useState<number | null>(null);
  const shownIds = useMemo(
    () => (allIds === undefined ? items.map((a) => a.id) : undefined),
    [allIds, items],
  );
  const ids = allIds ?? shownIds ?? [];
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
      accessibility={DRAG_ACCESSIBILITY}
      collisionDetection={closestCenter}
      modifiers={MODIFIERS}
      onDragStart={onDragStart}
      onDragCancel={onDragCancel}
      onDragEnd={onDragEnd}
    >
      <DragSpeech />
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
