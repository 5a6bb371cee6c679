import { Plus } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { selectSubtasksOf, useActionStore } from "../../stores/actionStore";
import { SortableActionList } from "../SortableActionList";

export interface SubtaskListProps {
  parentId: number;
  onSubtaskClick(id: number): void;
}

// The subtasks of a top-level action as a sortable list, with an add field.
export function SubtaskList({ parentId, onSubtaskClick }: SubtaskListProps) {
  const subtasks = useActionStore(selectSubtasksOf(parentId));
  const [text, setText] = useState("");
  const [adding, setAdding] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    useActionStore
      .getState()
      .fetchSubtasks(parentId)
      .catch((e) => console.error("Failed to load subtasks:", e));
  }, [parentId]);

  const add = async () => {
    const title = text.trim();
    if (title === "" || adding) return;
    setAdding(true);
    try {
      await useActionStore.getState().createSubtask(parentId, { title, status: "ready" });
      setText("");
    } catch (e) {
      console.error("Failed to add subtask:", e);
    } finally {
      setAdding(false);
      // The field was disabled during the call; keep typing where one was.
      setTimeout(() => field.current?.focus(), 0);
    }
  };

  return (
    <div className="subtask-list flex flex-col gap-1">
      {subtasks.length > 0 && (
        <SortableActionList
          actions={subtasks}
          selectedActionId={null}
          onReorder={(dragged, target) =>
            useActionStore.getState().reorderSubtasks(parentId, dragged, target)
          }
          onActionClick={onSubtaskClick}
          onSubtaskClick={onSubtaskClick}
        />
      )}
      <div className="flex items-center gap-2 rounded-md px-2 py-1 text-stone-500 focus-within:text-stone-600 dark:text-stone-400">
        <Plus size={14} />
        <input
          ref={field}
          value={text}
          disabled={adding}
          placeholder="添加子任务，回车确认"
          aria-label="新子任务标题"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
              e.preventDefault();
              void add();
            }
          }}
          className="w-full bg-transparent text-sm text-stone-800 outline-none placeholder:text-stone-500 dark:text-stone-100 dark:placeholder:text-stone-400"
        />
      </div>
    </div>
  );
}
