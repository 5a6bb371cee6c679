import { Layers, Plus } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useActionStore } from "../stores/actionStore";
import { useCollectionStore } from "../stores/collectionStore";
import { useProjectStore } from "../stores/projectStore";
import { CollectionDetail } from "./collections/CollectionDetail";
import { CollectionEditor } from "./collections/CollectionEditor";
import { SortableCollectionList } from "./collections/SortableCollectionList";
import { INBOX_PROJECT_ID } from "./projects/projectMeta";

// Project collections: the list on the left, the chosen one on the right.
export default function CollectionsPage() {
  const collections = useCollectionStore((s) => s.collections);
  const reorder = useCollectionStore((s) => s.reorderCollections);
  const projects = useProjectStore((s) => s.projects);
  const [selectedId, setSelectedId] = useState<number | null>(null);
  const [creating, setCreating] = useState(false);

  useEffect(() => {
    void useCollectionStore.getState().fetchCollections();
    void useProjectStore.getState().fetchProjects();
    void useActionStore.getState().fetchActions();
  }, []);

  const projectCounts = useMemo(() => {
    const m = new Map<number, number>();
    for (const p of projects) {
      if (p.collection_id === null || p.id === INBOX_PROJECT_ID) continue;
      m.set(p.collection_id, (m.get(p.collection_id) ?? 0) + 1);
    }
    return m;
  }, [projects]);

  const selected = selectedId === null ? undefined : collections.find((c) => c.id === selectedId);
  // A deleted collection takes the selection with it.
  useEffect(() => {
    if (selectedId !== null && !selected) setSelectedId(null);
  }, [selectedId, selected]);

  return (
    <div className="flex h-full">
      <div className="flex w-80 shrink-0 flex-col border-r border-stone-200 p-4 dark:border-stone-800">
        <div className="mb-4 flex items-center gap-2">
          <Layers className="h-5 w-5 text-amber-700 dark:text-amber-400" />
          <h1 className="flex-1 text-lg font-semibold">项目集</h1>
          <button
            type="button"
            onClick={() => setCreating(true)}
            className="inline-flex items-center gap-1 rounded-md bg-amber-500 px-2 py-1 text-sm text-amber-950 hover:bg-amber-400"
          >
            <Plus className="h-4 w-4" />
            新建项目集
          </button>
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto">
          {collections.length === 0 ? (
            <p className="py-8 text-center text-sm text-stone-500 dark:text-stone-400">
              暂无项目集
            </p>
          ) : (
            <SortableCollectionList
              collections={collections}
              projectCounts={projectCounts}
              selectedId={selectedId}
              onReorder={(dragged, target) => void reorder(dragged, target)}
              onCollectionClick={setSelectedId}
            />
          )}
        </div>
      </div>
      <div className="min-w-0 flex-1 overflow-y-auto p-8">
        {selected ? (
          <CollectionDetail collection={selected} />
        ) : (
          <div className="flex h-full flex-col items-center justify-center gap-2 text-stone-500 dark:text-stone-400">
            <Layers className="h-10 w-10" />
            <p className="text-sm">选择一个项目集查看详情</p>
          </div>
        )}
      </div>
      {creating && <CollectionEditor onClose={() => setCreating(false)} />}
    </div>
  );
}
