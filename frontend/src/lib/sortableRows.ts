// What every sortable list shares: its sensors and keys, what a screen reader
// hears about a drag, and the keys of a focusable row.
import {
  KeyboardCode,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  type Active,
  type Announcements,
  type Over,
  type ScreenReaderInstructions,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates, useSortable } from "@dnd-kit/sortable";
import type { KeyboardEvent, PointerEvent } from "react";

// Drags start only on the row itself: presses and keys inside its menus,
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

// Space picks a row up and drops it again; Enter stays the row's own key (it
// opens or selects the row) until a drag has begun, when it drops too.
const DRAG_KEYS = {
  start: [KeyboardCode.Space],
  cancel: [KeyboardCode.Esc],
  end: [KeyboardCode.Space, KeyboardCode.Enter, KeyboardCode.Tab],
};

// The sensors of every sortable list: a pointer drag after 8 px, and the keys above.
export function useListSensors() {
  return useSensors(
    useSensor(RowPointerSensor, { activationConstraint: { distance: 8 } }),
    useSensor(RowKeyboardSensor, {
      coordinateGetter: sortableKeyboardCoordinates,
      keyboardCodes: DRAG_KEYS,
    }),
  );
}

// What a screen reader hears about a drag. Rows give their name as the
// sortable's data `label`.
const rowName = (item: Active | Over) => {
  const label = item.data.current?.label;
  return typeof label === "string" && label !== "" ? `「${label}」` : "这一项";
};
const place = (over: Over) => {
  const index = over.data.current?.sortable?.index;
  return typeof index === "number" ? `第 ${index + 1} 位` : "这里";
};
const instructions: ScreenReaderInstructions = {
  draggable: "按空格键拿起，用上下方向键移动，再按空格键放下；按 Esc 键取消。",
};
// A drag is over its own row as soon as it starts; that first report keeps
// the word that it was picked up.
let pickedUp = false;
const announcements: Announcements = {
  onDragStart: ({ active }) => {
    pickedUp = true;
    return `已拿起${rowName(active)}。`;
  },
  onDragOver: ({ active, over }) => {
    const first = pickedUp;
    pickedUp = false;
    if (!over) return `${rowName(active)}不在列表上。`;
    return first && over.id === active.id
      ? `已拿起${rowName(active)}，在${place(over)}。`
      : `${rowName(active)}移到了${place(over)}。`;
  },
  onDragEnd: ({ active, over }) =>
    over ? `${rowName(active)}已放到${place(over)}。` : `已放下${rowName(active)}，位置不变。`,
  onDragCancel: ({ active }) => `已取消移动，${rowName(active)}回到原位。`,
};
export const DRAG_ACCESSIBILITY = { screenReaderInstructions: instructions, announcements };

// Keys of a focusable row besides the drag keys: Enter calls onEnter with the
// row, and the up and down arrows go to the row before or after it in the same
// list (the element marked `data-row-list`; its rows are marked `data-row`).
// Nothing happens while a drag is on, nor for keys pressed in the row's own
// controls.
function rowKeyDown(
  e: KeyboardEvent<HTMLElement>,
  dragging: boolean,
  onEnter?: (row: HTMLElement) => void,
) {
  if (dragging || e.target !== e.currentTarget || e.altKey || e.ctrlKey || e.metaKey) return;
  const row = e.currentTarget;
  if (e.key === "Enter" && onEnter) {
    e.preventDefault();
    onEnter(row);
    return;
  }
  if (e.key !== "ArrowDown" && e.key !== "ArrowUp") return;
  const list = row.closest("[data-row-list]");
  if (!list) return;
  const rows = [...list.querySelectorAll<HTMLElement>("[data-row]")].filter(
    (r) => r.closest("[data-row-list]") === list,
  );
  const next = rows[rows.indexOf(row) + (e.key === "ArrowDown" ? 1 : -1)];
  if (!next) return;
  e.preventDefault();
  next.focus();
}

// A sortable row whose one focusable element (`rowProps`, a button or a named
// group) carries the drag keys and the keys of `rowKeyDown`; `setNodeRef`
// goes on the moving element around it.
export function useSortableRow({
  id,
  label,
  roleDescription,
  role,
  onEnter,
}: {
  id: number | string;
  label: string;
  roleDescription: string;
  role?: string;
  onEnter?: (row: HTMLElement) => void;
}) {
  const sortable = useSortable({ id, data: { label }, attributes: { role, roleDescription } });
  const { active, attributes, listeners, setActivatorNodeRef } = sortable;
  const rowProps = {
    ref: setActivatorNodeRef,
    ...attributes,
    ...listeners,
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      rowKeyDown(e, active !== null, onEnter);
      if (!e.defaultPrevented) listeners?.onKeyDown?.(e);
    },
    "data-row": "",
  };
  return { ...sortable, rowProps };
}
