// What every sortable list shares: its sensors and keys, what a screen reader
// hears about a drag, and the keys of a focusable row.
import {
  KeyboardCode,
  KeyboardSensor,
  PointerSensor,
  useSensor,
  useSensors,
  useDndMonitor,
  type Active,
  type Announcements,
  type Over,
  type ScreenReaderInstructions,
} from "@dnd-kit/core";
import { sortableKeyboardCoordinates, useSortable } from "@dnd-kit/sortable";
import {
  createElement,
  useEffect,
  useId,
  useRef,
  useSyncExternalStore,
  type KeyboardEvent,
  type PointerEvent,
} from "react";
import { announce } from "./announce";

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
// opens or selects the row) until a drag has begun, when it drops too. Tab, like
// Escape, puts the row back: leaving the list never moves anything.
const DRAG_KEYS = {
  start: [KeyboardCode.Space],
  cancel: [KeyboardCode.Esc, KeyboardCode.Tab],
  end: [KeyboardCode.Space, KeyboardCode.Enter],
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
  draggable: "按空格键拿起，用上下方向键移动，再按空格键放下；按 Esc 键或 Tab 键取消。",
};
// What is said at each step of a drag. A drag is over its own row as soon as it
// starts; that first report keeps the word that it was picked up.
const words = {
  start: (active: Active) => `已拿起${rowName(active)}。`,
  over: (active: Active, over: Over | null, first: boolean) => {
    if (!over) return `${rowName(active)}不在列表上。`;
    return first && over.id === active.id
      ? `已拿起${rowName(active)}，在${place(over)}。`
      : `${rowName(active)}移到了${place(over)}。`;
  },
  end: (active: Active, over: Over | null) =>
    over ? `${rowName(active)}已放到${place(over)}。` : `已放下${rowName(active)}，位置不变。`,
  cancel: (active: Active) => `已取消移动，${rowName(active)}回到原位。`,
};
let pickedUp = false;
const announcements: Announcements = {
  onDragStart: ({ active }) => {
    pickedUp = true;
    return words.start(active);
  },
  onDragOver: ({ active, over }) => {
    const first = pickedUp;
    pickedUp = false;
    return words.over(active, over, first);
  },
  onDragEnd: ({ active, over }) => words.end(active, over),
  onDragCancel: ({ active }) => words.cancel(active),
};
// The focus stays where the drag's own speech leaves it (see DragSpeech).
export const DRAG_ACCESSIBILITY = {
  screenReaderInstructions: instructions,
  announcements,
  restoreFocus: false,
};

// The row a keyboard drag has just left, with what is said of it. That row is drawn
// anew (a screen reader keeps the description of an element it knows), takes the
// focus back and carries the message as its description until it loses the focus.
interface Settled {
  id: number | string;
  message: string;
  serial: number;
  focused: boolean;
}
let settled: Settled | null = null;
let serial = 0;
const settledListeners = new Set<() => void>();
function setSettled(next: Settled | null) {
  settled = next;
  for (const l of settledListeners) l();
}
const subscribeSettled = (l: () => void) => {
  settledListeners.add(l);
  return () => settledListeners.delete(l);
};

// How long the pick-up waits for the first report of the row's place.
const PICK_UP_WAIT_MS = 300;

// A keyboard drag told to a screen reader that does not read live regions: each step
// is said by a message that takes the focus (the keys of the drag are heard on the
// whole document). The message of the drop or the cancel hands the next key back to
// the row. The focus going anywhere else (a click, the screen reader moving it) puts
// the row back. Rendered inside the drag-and-drop context of a list.
export function DragSpeech() {
  const row = useRef<HTMLElement | null>(null);
  const first = useRef(false);
  const watch = useRef<(() => void) | null>(null);
  // The pick-up is said once: by the first report of where the row is (which follows
  // the start at once), or on its own should that report not come.
  const pickUp = useRef<{ timer: ReturnType<typeof setTimeout>; text: string } | null>(null);
  // Says the waiting pick-up now (as `text` when given); `null` drops it.
  const sayPickUp = (text?: string | null) => {
    const waiting = pickUp.current;
    if (waiting === null) return;
    clearTimeout(waiting.timer);
    pickUp.current = null;
    if (text !== null) announce(text ?? waiting.text, null, true);
  };
  useEffect(() => () => sayPickUp(null), []);
  const finish = (id: number | string, text: string) => {
    sayPickUp(null);
    watch.current?.();
    watch.current = null;
    row.current = null;
    setSettled({ id, message: text, serial: ++serial, focused: false });
  };
  useDndMonitor({
    onDragStart({ active, activatorEvent }) {
      const target = activatorEvent?.target;
      if (!(activatorEvent instanceof window.KeyboardEvent) || !(target instanceof HTMLElement))
        return;
      row.current = target;
      first.current = true;
      // With caret browsing on (while a screen reader runs) the Tab that reached the row
      // put the caret in it; the row is drawn anew after the drag, and WebKit (2.50)
      // aborts the page when the caret's row goes so. The drag keeps the focus, not the caret.
      const caret = window.getSelection();
      if (caret?.anchorNode && target.contains(caret.anchorNode)) caret.removeAllRanges();
      pickUp.current = {
        timer: setTimeout(() => sayPickUp(), PICK_UP_WAIT_MS),
        text: words.start(active),
      };
      const onFocus = (e: FocusEvent) => {
        const now = e.target;
        if (
          now === target ||
          (now instanceof HTMLElement && now.dataset.announcement !== undefined)
        )
          return;
        const escape = { key: "Escape", code: "Escape", bubbles: true };
        document.dispatchEvent(new window.KeyboardEvent("keydown", escape));
      };
      document.addEventListener("focusin", onFocus);
      watch.current = () => document.removeEventListener("focusin", onFocus);
    },
    onDragOver({ active, over }) {
      if (!row.current) return;
      const text = words.over(active, over, first.current);
      // Still on its own place: the one message that says both.
      if (first.current && over?.id === active.id) sayPickUp(text);
      else {
        sayPickUp();
        announce(text, null, true);
      }
      first.current = false;
    },
    onDragEnd({ active, over }) {
      if (row.current) finish(active.id, words.end(active, over));
    },
    onDragCancel({ active }) {
      if (row.current) finish(active.id, words.cancel(active));
    },
  });
  return null;
}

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
  describedBy,
  onEnter,
}: {
  id: number | string;
  label: string;
  roleDescription: string;
  role?: string;
  // The id of the row's own description, read before the drag keys.
  describedBy?: string;
  onEnter?: (row: HTMLElement) => void;
}) {
  const sortable = useSortable({ id, data: { label }, attributes: { role, roleDescription } });
  const { active, attributes, listeners, setActivatorNodeRef } = sortable;
  const here = useSyncExternalStore(subscribeSettled, () =>
    settled !== null && settled.id === id ? settled : null,
  );
  const noteId = useId();
  // The element stays the new one once its message is gone.
  const drawn = useRef(0);
  if (here) drawn.current = here.serial;
  const rowProps = {
    ref: (el: HTMLElement | null) => {
      setActivatorNodeRef(el);
      if (el && here && !here.focused) {
        here.focused = true;
        el.focus({ preventScroll: true });
      }
    },
    onBlur: (e: { target: unknown; currentTarget: unknown }) => {
      if (e.target === e.currentTarget && here?.focused && settled === here) setSettled(null);
    },
    ...attributes,
    "aria-describedby":
      [here ? noteId : null, describedBy, attributes["aria-describedby"]]
        .filter(Boolean)
        .join(" ") || undefined,
    ...listeners,
    onKeyDown: (e: KeyboardEvent<HTMLElement>) => {
      rowKeyDown(e, active !== null, onEnter);
      if (!e.defaultPrevented) listeners?.onKeyDown?.(e);
    },
    "data-row": "",
  };
  // The key of the row's element (new after a keyboard drag) and the message it says.
  const rowKey = `row-${drawn.current}`;
  const note = here ? createElement("span", { id: noteId, hidden: true }, here.message) : null;
  return { ...sortable, rowProps, rowKey, note };
}
