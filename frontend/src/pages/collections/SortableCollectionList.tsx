import { CSS } from "@dnd-kit/utilities";
import { getColor } from "../../components/colorKeys";
import { SortableBlock } from "../../components/SortableBlock";
import { useSortableRow } from "../../lib/sortableRows";
import { cn } from "../../lib/uiHelpers";
import type { ProjectCollection } from "../../types/project";

export interface SortableCollectionListProps {
  collections: ProjectCollection[];
  projectCounts: Map<number, number>;
  selectedId: number | null;
  onReorder(draggedId: number, targetId: number): void;
  onCollectionClick(id: number): void;
}

function RowBody({ c, count }: { c: ProjectCollection; count: number }) {
  return (
    <>
      <span className={cn("h-2.5 w-2.5 shrink-0 rounded-full", getColor(c.color).dot)} />
      <span className="flex-1 truncate">{c.name}</span>
      <span className="text-xs tabular-nums text-stone-500 dark:text-stone-400">
        {count}
        <span className="sr-only"> 个项目</span>
      </span>
    </>
  );
}

function Row({
  c,
  count,
  selected,
  onClick,
}: {
  c: ProjectCollection;
  count: number;
  selected: boolean;
  onClick(): void;
}) {
  const { rowProps, rowKey, note, setNodeRef, transform, transition, isDragging } = useSortableRow({
    id: c.id,
    label: c.name,
    roleDescription: "可拖动的项目集",
  });
  return (
    <li
      ref={setNodeRef}
      aria-label={c.name}
      style={{ transform: CSS.Translate.toString(transform), transition }}
    >
      {/* Drawn anew after a keyboard drag, with its outcome as the description. */}
      <button
        key={rowKey}
        type="button"
        {...rowProps}
        onClick={onClick}
        data-testid="collection-row"
        data-collection-id={c.id}
        data-selected={selected || undefined}
        aria-current={selected ? "true" : undefined}
        className={cn(
          "flex w-full cursor-pointer items-center gap-2 rounded-lg px-3 py-2 text-left text-sm outline-none hover:bg-stone-100 focus-visible:ring-2 focus-visible:ring-amber-500 dark:hover:bg-stone-800",
          selected &&
            "bg-amber-50 text-amber-900 hover:bg-amber-100 dark:bg-amber-900/30 dark:text-amber-100",
          isDragging && "opacity-50",
        )}
      >
        {note}
        <RowBody c={c} count={count} />
      </button>
    </li>
  );
}

// The collections in the user's order, draggable onto each other: each list
// item holds one button (a click or Enter selects, Space starts a keyboard move).
export function SortableCollectionList({
  collections,
  projectCounts,
  selectedId,
  onReorder,
  onCollectionClick,
}: SortableCollectionListProps) {
  return (
    <SortableBlock
      items={collections}
      onMove={onReorder}
      overlay={(c) => (
        <div className="flex items-center gap-2 rounded-lg bg-white px-3 py-2 text-sm shadow-lg dark:bg-stone-800">
          <RowBody c={c} count={projectCounts.get(c.id) ?? 0} />
        </div>
      )}
    >
      <ul role="list" className="flex flex-col gap-0.5" data-row-list="">
        {collections.map((c) => (
          <Row
            key={c.id}
            c={c}
            count={projectCounts.get(c.id) ?? 0}
            selected={c.id === selectedId}
            onClick={() => onCollectionClick(c.id)}
          />
        ))}
      </ul>
    </SortableBlock>
  );
}
