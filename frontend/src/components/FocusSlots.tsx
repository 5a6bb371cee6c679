// The day's three focus slots: one card per slot, the picker for an empty
// slot, and swapping two filled slots by drag and drop.
import { DndContext, closestCenter, type DragEndEvent } from "@dnd-kit/core";
import { SortableContext, useSortable, verticalListSortingStrategy } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { GripVertical, X } from "lucide-react";
import { memo, useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { shownProjectId } from "../lib/noProject";
import { cn, stripMarkdown } from "../lib/uiHelpers";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { FOCUS_SLOTS, type Action, type FocusSlot } from "../types/action";
import { getColor } from "./colorKeys";
import { focusPanelFrom } from "../lib/panelFocus";
import { DRAG_ACCESSIBILITY, useListSensors } from "../lib/sortableRows";
import { FocusSlotPicker } from "./today/FocusSlotPicker";

export interface FocusSlotsProps {
  focusActions: Action[];
  onActionClick(actionId: number): void;
}

const NO_SUBTASKS: Action[] = [];

// A title that a click opens, drawn as text with its button laid over it. A screen
// reader reading the page as text (Orca's say-all and arrow keys over WebKitGTK)
// reads text only, and a button holds none; the button, named, is the tab stop.
// Unselectable, it is no stop of the reading caret either. The button lies beside the
// paragraph, not in it: with it inside a text (a paragraph, a list item's text), the
// web process died while Orca's say-all read that text.
function TextButton({
  label,
  className,
  testId,
  onClick,
  children,
}: {
  label: string;
  className?: string;
  testId?: string;
  onClick(e: MouseEvent<HTMLButtonElement>): void;
  children: ReactNode;
}) {
  return (
    <div className="group relative max-w-full">
      <p
        className={cn(
          "truncate group-hover:text-amber-700 dark:group-hover:text-amber-400",
          className,
        )}
        data-testid={testId}
      >
        {children}
      </p>
      <button
        type="button"
        aria-label={label}
        className="absolute inset-0 select-none rounded"
        onClick={onClick}
      />
    </div>
  );
}

function SlotBadge({ index }: { index: number }) {
  return (
    <span className="flex h-7 w-7 shrink-0 select-none items-center justify-center rounded-full bg-amber-500 text-sm font-semibold text-amber-950">
      {index + 1}
    </span>
  );
}

function EmptySlot({ slot, index, onPick }: { slot: FocusSlot; index: number; onPick(): void }) {
  const { setNodeRef } = useSortable({ id: `empty-${slot}`, disabled: true });
  return (
    <div ref={setNodeRef} className="flex items-start gap-3" data-testid={`slot-${slot}`}>
      <SlotBadge index={index} />
      <button
        type="button"
        onClick={onPick}
        className="flex-1 rounded-lg border-2 border-dashed border-stone-300 px-4 py-3 text-left text-sm text-stone-500 hover:border-amber-400 hover:text-amber-700 dark:border-stone-700 dark:text-stone-400 dark:hover:text-amber-400"
      >
        点击选择第 {index + 1} 件重要的事
      </button>
    </div>
  );
}

const FilledSlot = memo(function FilledSlot({
  slot,
  index,
  action,
  onActionClick,
}: {
  slot: FocusSlot;
  index: number;
  action: Action;
  onActionClick(actionId: number): void;
}) {
  const { attributes, listeners, setNodeRef, transform, transition, isDragging } = useSortable({
    id: String(action.id),
    data: { label: action.title },
    attributes: { roleDescription: "可拖动的重要的事" },
  });
  const project = useProjectStore((s) => s.projects.find((p) => p.id === shownProjectId(action)));
  const loaded = useActionStore((s) => s.subtasks[action.id]) ?? NO_SUBTASKS;
  const subtasks = loaded.filter((x) => x.status !== "dropped");
  const doneCount = subtasks.filter((x) => x.status === "done").length;
  const changeStatus = useActionStore((s) => s.changeStatus);
  const clearFocusSlot = useActionStore((s) => s.clearFocusSlot);
  const preview = action.notes ? stripMarkdown(action.notes) : "";

  const toggle = (sub: Action) =>
    changeStatus(sub.id, { status: sub.status === "done" ? "ready" : "done" }).catch((e) =>
      console.error("Failed to change the subtask's status:", e),
    );

  return (
    <div
      ref={setNodeRef}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      className={cn("flex items-start gap-3", isDragging && "z-10 opacity-80")}
      data-testid={`slot-${slot}`}
      data-action-id={action.id}
      data-status={action.status}
    >
      <SlotBadge index={index} />
      <div className="min-w-0 flex-1 rounded-lg border border-amber-200 bg-white shadow-sm dark:border-amber-900/60 dark:bg-stone-900">
        <div className="flex items-start gap-2 px-3 py-2.5">
          <button
            type="button"
            aria-label={`拖动第 ${index + 1} 件：${action.title}`}
            className="mt-0.5 cursor-grab text-stone-500 hover:text-stone-600 dark:text-stone-400 active:cursor-grabbing dark:hover:text-stone-300"
            data-testid="slot-handle"
            {...attributes}
            {...listeners}
          >
            <GripVertical className="h-4 w-4" />
          </button>
          <div className="min-w-0 flex-1">
            <TextButton
              label={`第 ${index + 1} 件重要的事：${action.title}`}
              className={cn(
                "font-medium",
                // A finished focus action is drawn as a done card is.
                action.status === "done" && "text-stone-600 line-through dark:text-stone-400",
              )}
              testId="slot-title"
              onClick={(e) => {
                onActionClick(action.id);
                // Opened from the keyboard: the focus goes into the panel, on the title.
                if (e.detail === 0) focusPanelFrom(e.currentTarget);
              }}
            >
              {action.title}
            </TextButton>
            {project && (
              <p className="mt-0.5 flex items-center gap-1.5 text-xs text-stone-500 dark:text-stone-400">
                <span
                  className={cn("h-2 w-2 select-none rounded-full", getColor(project.color).dot)}
                />
                <span className="truncate">{project.name}</span>
              </p>
            )}
            {preview && (
              <p className="mt-0.5 truncate text-xs text-stone-500 dark:text-stone-400">
                {preview}
              </p>
            )}
          </div>
          {subtasks.length > 0 && (
            <p
              className="mt-0.5 text-xs text-stone-500 tabular-nums dark:text-stone-400"
              data-testid="slot-count"
            >
              {doneCount}/{subtasks.length}
            </p>
          )}
          <button
            type="button"
            aria-label={`移除：${action.title}`}
            className="text-stone-500 hover:text-stone-600 dark:text-stone-400 dark:hover:text-stone-200"
            onClick={(e) => {
              e.stopPropagation();
              clearFocusSlot(action.id).catch((err) =>
                console.error("Failed to clear the focus slot:", err),
              );
            }}
          >
            <X className="h-4 w-4" />
          </button>
        </div>
        {subtasks.length > 0 && (
          <ul role="list" className="border-t border-stone-100 px-3 py-1.5 dark:border-stone-800">
            {subtasks.map((sub) => (
              // The title's button first (the check box is drawn before it): a screen
              // reader's action on the list item presses the first button. (A title
              // of text here would sit in the list item's text: see TextButton.)
              <li
                key={sub.id}
                aria-label={sub.title}
                className="flex items-center gap-2 py-0.5 text-sm"
              >
                <button
                  type="button"
                  className={cn(
                    "truncate text-left hover:text-amber-700 dark:hover:text-amber-400",
                    sub.status === "done" && "text-stone-500 line-through dark:text-stone-400",
                  )}
                  onClick={() => onActionClick(sub.id)}
                >
                  {sub.title}
                </button>
                <input
                  type="checkbox"
                  checked={sub.status === "done"}
                  onChange={() => toggle(sub)}
                  aria-label={sub.title}
                  className="order-first h-3.5 w-3.5 accent-amber-500"
                />
              </li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
});

export function FocusSlots({ focusActions, onActionClick }: FocusSlotsProps) {
  const subtasks = useActionStore((s) => s.subtasks);
  const fetchSubtasks = useActionStore((s) => s.fetchSubtasks);
  const swapFocusSlots = useActionStore((s) => s.swapFocusSlots);
  const [picking, setPicking] = useState<FocusSlot | null>(null);
  const slotsRef = useRef<HTMLDivElement>(null);
  // The focus goes back to the picker's slot: its button, or, once the slot is
  // filled, the first control of its card.
  const slotControl = (slot: FocusSlot) =>
    slotsRef.current?.querySelector<HTMLElement>(`[data-testid="slot-${slot}"] button`) ?? null;
  const asked = useRef(new Set<number>());

  // Subtask lists of the focus actions, each asked for once while mounted.
  useEffect(() => {
    for (const a of focusActions) {
      if (subtasks[a.id] !== undefined || asked.current.has(a.id)) continue;
      asked.current.add(a.id);
      fetchSubtasks(a.id).catch((e) => console.error("Failed to load subtasks:", e));
    }
  }, [focusActions, subtasks, fetchSubtasks]);

  const sensors = useListSensors();

  const holders = FOCUS_SLOTS.map((slot) => focusActions.find((a) => a.focus_slot === slot));
  const ids = FOCUS_SLOTS.map((slot, i) => (holders[i] ? String(holders[i]!.id) : `empty-${slot}`));

  const onDragEnd = ({ active, over }: DragEndEvent) => {
    if (!over || over.id === active.id) return;
    const first = Number.parseInt(String(active.id), 10);
    const second = Number.parseInt(String(over.id), 10);
    if (Number.isNaN(first) || Number.isNaN(second)) return;
    swapFocusSlots(first, second).catch((e) => console.error("Failed to swap focus slots:", e));
  };

  return (
    <>
      <DndContext
        sensors={sensors}
        accessibility={DRAG_ACCESSIBILITY}
        collisionDetection={closestCenter}
        onDragEnd={onDragEnd}
      >
        <SortableContext items={ids} strategy={verticalListSortingStrategy}>
          <div ref={slotsRef} className="flex flex-col gap-3" data-testid="focus-slots">
            {FOCUS_SLOTS.map((slot, i) => {
              const a = holders[i];
              return a ? (
                <FilledSlot
                  key={ids[i]}
                  slot={slot}
                  index={i}
                  action={a}
                  onActionClick={onActionClick}
                />
              ) : (
                <EmptySlot key={ids[i]} slot={slot} index={i} onPick={() => setPicking(slot)} />
              );
            })}
          </div>
        </SortableContext>
      </DndContext>
      {picking && (
        <FocusSlotPicker
          slot={picking}
          onClose={() => setPicking(null)}
          focusAfter={() => slotControl(picking)}
        />
      )}
    </>
  );
}
