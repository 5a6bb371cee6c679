import { useCallback, useEffect, useRef, useState } from "react";
import { referencesApi } from "../../api/referencesApi";
import { toastError } from "../../lib/toast";
import {
  selectReferencesLoading,
  selectReferencesOf,
  useReferenceStore,
} from "../../stores/referenceStore";
import type { Action } from "../../types/action";
import type { ActionReference } from "../../types/records";
import {
  AddReferenceControls,
  ReferenceRow,
  type ReferenceOps,
  type ShownReference,
} from "./ReferenceControls";

export interface ActionReferencesPanelProps {
  action: Action;
  subtasks: Action[];
  onSubtaskClick(id: number): void;
}

// The references of a top-level action and, tagged, those of its subtasks.
export function ActionReferencesPanel({
  action,
  subtasks,
  onSubtaskClick,
}: ActionReferencesPanelProps) {
  const [list, setList] = useState<ShownReference[] | null>(null);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const subtaskKey = subtasks.map((s) => `${s.id}:${s.title}`).join("|");
  const load = useCallback(async () => {
    try {
      const own = await referencesApi.listReferences(action.id);
      const all: ShownReference[] = [...own];
      for (const sub of subtasks) {
        const theirs = await referencesApi.listReferences(sub.id);
        for (const r of theirs) all.push({ ...r, sourceName: sub.title, sourceId: sub.id });
      }
      if (live.current) setList(all);
    } catch (e) {
      console.error("Failed to load references:", e);
      if (live.current) setList((l) => l ?? []);
    }
    // The subtask list is read through its key.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [action.id, subtaskKey]);

  useEffect(() => {
    setList(null);
    void load();
  }, [load]);

  const ops: ReferenceOps = {
    open: (ref) => {
      referencesApi
        .openReference(stripSource(ref))
        .catch((e) => console.error("Failed to open reference:", e));
    },
    async rename(ref, title) {
      try {
        await referencesApi.updateReference(ref.id, { title });
      } catch (e) {
        toastError("更新标题失败", e);
      }
      void load();
    },
    async remove(ref) {
      try {
        await referencesApi.deleteReference(ref.id);
      } catch (e) {
        toastError("删除失败", e);
      }
      void load();
    },
    async add(input) {
      await referencesApi.createReference(action.id, input);
      void load();
    },
  };

  if (list === null) return <p className="text-sm text-stone-500 dark:text-stone-400">加载中...</p>;
  return (
    <div className="references" data-testid="references">
      {list.length === 0 ? (
        <p className="px-2 text-sm text-stone-500 dark:text-stone-400">暂无参考资料</p>
      ) : (
        <ul role="list" className="flex flex-col">
          {list.map((r) => (
            <ReferenceRow key={r.id} reference={r} ops={ops} onSourceClick={onSubtaskClick} />
          ))}
        </ul>
      )}
      <AddReferenceControls ops={ops} />
    </div>
  );
}

// The record as stored, without the client's source tag.
function stripSource(ref: ShownReference): ActionReference {
  const { id, action_id, ref_type, path, title, created_at } = ref;
  return { id, action_id, ref_type, path, title, created_at };
}

// A subtask's own references, kept in the reference store.
export function SubtaskReferencesPanel({ actionId }: { actionId: number }) {
  const list = useReferenceStore(selectReferencesOf(actionId));
  const loading = useReferenceStore(selectReferencesLoading(actionId));

  useEffect(() => {
    useReferenceStore
      .getState()
      .fetchReferences(actionId)
      .catch((e) => console.error("Failed to load references:", e));
  }, [actionId]);

  const store = useReferenceStore.getState;
  const ops: ReferenceOps = {
    open: (ref) => {
      store()
        .openReference(ref)
        .catch((e) => toastError("打开失败", e));
    },
    async rename(ref, title) {
      await store()
        .updateReference(ref.id, { title })
        .catch((e) => toastError("更新标题失败", e));
    },
    async remove(ref) {
      await store()
        .deleteReference(actionId, ref.id)
        .catch((e) => toastError("删除失败", e));
    },
    async add(input) {
      await store().createReference(actionId, input);
    },
  };

  if (loading) return <p className="text-sm text-stone-500 dark:text-stone-400">加载中...</p>;
  return (
    <div className="references" data-testid="references">
      {list.length > 0 && (
        <ul role="list" className="flex flex-col">
          {list.map((r) => (
            <ReferenceRow key={r.id} reference={r} ops={ops} />
          ))}
        </ul>
      )}
      <AddReferenceControls ops={ops} />
    </div>
  );
}
