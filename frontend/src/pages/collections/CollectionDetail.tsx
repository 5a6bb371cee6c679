import { Check, FolderPlus, Trash2, X } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { collectionsApi } from "../../api/collectionsApi";
import { ColorPicker } from "../../components/ColorPicker";
import { getColor } from "../../components/colorKeys";
import { toastFailure, toastSuccess } from "../../lib/toast";
import { cn } from "../../lib/uiHelpers";
import { useClickOutside } from "../../lib/useClickOutside";
import { useInlineEdit } from "../../lib/useInlineEdit";
import { useActionStore } from "../../stores/actionStore";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { ActionStats, Project, ProjectCollection } from "../../types/project";
import { INBOX_PROJECT_ID, PROJECT_STATUS_STYLES } from "../projects/projectMeta";

const CHIPS: readonly { key: keyof ActionStats; label: string; dot: string }[] = [
  { key: "ready", label: "可行动", dot: "bg-green-500" },
  { key: "doing", label: "进行中", dot: "bg-blue-500" },
  { key: "waiting", label: "等待中", dot: "bg-yellow-500" },
  { key: "blocked", label: "已阻塞", dot: "bg-red-500" },
  { key: "inbox", label: "收件箱", dot: "bg-stone-500" },
  { key: "done", label: "已完成", dot: "bg-stone-300" },
];

const statusLabel = (status: string) =>
  PROJECT_STATUS_STYLES[status as Project["status"]]?.label ?? status;

async function save(
  input: Parameters<ReturnType<typeof useCollectionStore.getState>["updateCollection"]>[1],
  id: number,
) {
  try {
    await useCollectionStore.getState().updateCollection(id, input);
    return true;
  } catch {
    toastFailure("更新失败");
    return false;
  }
}

function NameField({ collection }: { collection: ProjectCollection }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(collection.name);
  const finish = async () => {
    const trimmed = text.trim();
    if (trimmed && trimmed !== collection.name) await save({ name: trimmed }, collection.id);
    setEditing(false);
  };
  const cancel = () => {
    setText(collection.name);
    setEditing(false);
  };
  const keys = useInlineEdit({ onCommit: () => void finish(), onCancel: cancel });
  if (!editing) {
    return (
      <h2
        className="cursor-text truncate text-xl font-semibold"
        data-testid="collection-name"
        onClick={() => {
          setText(collection.name);
          setEditing(true);
        }}
      >
        {collection.name}
      </h2>
    );
  }
  return (
    <div className="flex flex-1 items-center gap-1">
      <input
        autoFocus
        value={text}
        onChange={(e) => setText(e.target.value)}
        {...keys}
        className="min-w-0 flex-1 rounded-md border border-stone-300 px-2 py-1 text-lg font-semibold dark:border-stone-600 dark:bg-stone-800"
      />
      <button
        type="button"
        aria-label="保存"
        onClick={() => void finish()}
        className="rounded p-1 text-green-700 hover:bg-green-50 dark:text-green-400"
      >
        <Check className="h-4 w-4" />
      </button>
      <button
        type="button"
        aria-label="取消"
        onClick={cancel}
        className="rounded p-1 text-stone-500 hover:bg-stone-100 dark:text-stone-400 dark:hover:bg-stone-800"
      >
        <X className="h-4 w-4" />
      </button>
    </div>
  );
}

function DescriptionField({ collection }: { collection: ProjectCollection }) {
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(collection.description ?? "");
  const stored = collection.description ?? "";
  const close = () => {
    setText(stored);
    setEditing(false);
  };
  const submit = async () => {
    if (text !== stored && !(await save({ description: text.trim() }, collection.id))) return;
    setEditing(false);
  };
  if (!editing) {
    return (
      <p
        className={cn(
          "cursor-text text-sm",
          stored ? "text-stone-600 dark:text-stone-300" : "text-stone-500 dark:text-stone-400",
        )}
        data-testid="collection-description"
        onClick={() => {
          setText(stored);
          setEditing(true);
        }}
      >
        {stored || "点击添加描述..."}
      </p>
    );
  }
  return (
    <div className="flex flex-col gap-2">
      <textarea
        autoFocus
        rows={2}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.preventDefault();
            close();
          }
        }}
        className="w-full resize-none rounded-md border border-stone-300 px-2 py-1 text-sm dark:border-stone-600 dark:bg-stone-800"
      />
      <div className="flex gap-2">
        <button
          type="button"
          onClick={() => void submit()}
          className="rounded-md bg-amber-500 px-3 py-1 text-sm text-amber-950 hover:bg-amber-400"
        >
          保存
        </button>
        <button
          type="button"
          onClick={close}
          className="rounded-md px-3 py-1 text-sm text-stone-600 hover:bg-stone-100 dark:text-stone-400 dark:hover:bg-stone-800"
        >
          取消
        </button>
      </div>
    </div>
  );
}

function AddProject({ collectionId, candidates }: { collectionId: number; candidates: Project[] }) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useClickOutside(root, open, () => setOpen(false));
  const add = async (p: Project) => {
    try {
      await useProjectStore.getState().updateProject(p.id, { collection_id: collectionId });
      toastSuccess("已添加到项目集");
      setOpen(false);
    } catch {
      toastFailure("操作失败");
    }
  };
  const none = candidates.length === 0;
  return (
    <div ref={root} className="relative">
      <button
        type="button"
        disabled={none}
        title={none ? "没有可添加的项目" : "添加项目到此项目集"}
        onClick={() => setOpen((o) => !o)}
        className="inline-flex items-center gap-1 rounded-md border border-stone-300 px-2 py-1 text-sm hover:bg-stone-50 disabled:cursor-not-allowed disabled:opacity-50 dark:border-stone-600 dark:hover:bg-stone-800"
      >
        <FolderPlus className="h-4 w-4" />
        添加项目
      </button>
      {open && (
        <div
          className="absolute right-0 z-20 mt-1 max-h-64 min-w-[200px] overflow-y-auto rounded-md border border-stone-200 bg-white p-1 shadow-lg dark:border-stone-700 dark:bg-stone-800"
          data-testid="project-candidates"
        >
          {candidates.map((p) => (
            <button
              key={p.id}
              type="button"
              onClick={() => void add(p)}
              className="flex w-full items-center gap-2 rounded px-2 py-1.5 text-left text-sm hover:bg-stone-100 dark:hover:bg-stone-700"
            >
              <span className={cn("h-2.5 w-2.5 shrink-0 rounded-full", getColor(p.color).dot)} />
              <span className="truncate">{p.name}</span>
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

// The chosen collection: colour, name, description, counts, statistics and projects.
export function CollectionDetail({ collection }: { collection: ProjectCollection }) {
  const navigate = useNavigate();
  const projects = useProjectStore((s) => s.projects);
  const actions = useActionStore((s) => s.actions);
  // The figures with the collection they belong to: after a change of
  // collection the chips show nothing until its own answer is in.
  const [shownStats, setStats] = useState<{ collectionId: number; stats: ActionStats } | null>(
    null,
  );
  const stats = shownStats?.collectionId === collection.id ? shownStats.stats : null;

  const mine = useMemo(
    () => projects.filter((p) => p.collection_id === collection.id && p.id !== INBOX_PROJECT_ID),
    [projects, collection.id],
  );
  const candidates = useMemo(
    () =>
      projects.filter(
        (p) =>
          p.collection_id === null &&
          p.id !== INBOX_PROJECT_ID &&
          !p.is_archived &&
          p.status !== "archived",
      ),
    [projects],
  );
  const openCounts = useMemo(() => {
    const m = new Map<number, number>();
    for (const a of actions) {
      if (a.project_id === null || a.status === "done" || a.status === "dropped") continue;
      m.set(a.project_id, (m.get(a.project_id) ?? 0) + 1);
    }
    return m;
  }, [actions]);

  const projectSet = mine.map((p) => p.id).join(",");
  useEffect(() => {
    let live = true;
    const collectionId = collection.id;
    collectionsApi
      .getCollectionStats(collectionId)
      .then((s) => live && setStats({ collectionId, stats: s.action_stats }))
      .catch((e) => console.error("Failed to load collection stats:", e));
    return () => {
      live = false;
    };
  }, [collection.id, projectSet]);

  const remove = async () => {
    if (!window.confirm(`确定要删除项目集「${collection.name}」吗？其中的项目不会被删除。`)) return;
    try {
      await useCollectionStore.getState().deleteCollection(collection.id);
    } catch {
      toastFailure("删除失败");
      return;
    }
    toastSuccess("项目集已删除");
    // The database took the projects out of the collection: read them again.
    void useProjectStore.getState().fetchProjects();
  };

  const removeProject = async (p: Project) => {
    try {
      await useProjectStore.getState().updateProject(p.id, { collection_id: null });
      toastSuccess("已从项目集中移除");
    } catch {
      toastFailure("操作失败");
    }
  };

  return (
    <div className="flex flex-col gap-6" data-testid="collection-detail">
      <div className="rounded-xl border border-stone-200 bg-white p-5 dark:border-stone-700 dark:bg-stone-900">
        <div className="mb-3 flex items-center gap-3">
          <ColorPicker
            value={collection.color ?? "blue"}
            onChange={(color) => void save({ color }, collection.id)}
          />
          <div className="min-w-0 flex-1">
            <NameField key={collection.id} collection={collection} />
          </div>
          <button
            type="button"
            title="删除项目集"
            aria-label="删除项目集"
            onClick={() => void remove()}
            className="rounded p-1.5 text-stone-500 hover:bg-red-50 hover:text-red-600 dark:text-stone-400 dark:hover:text-red-400"
          >
            <Trash2 className="h-4 w-4" />
          </button>
        </div>
        <DescriptionField key={collection.id} collection={collection} />
        <div
          className="mt-4 flex flex-wrap items-center gap-2 text-sm text-stone-500 dark:text-stone-400"
          data-testid="collection-counts"
        >
          <span>{mine.length} 个项目</span>
          {stats &&
            CHIPS.filter((c) => stats[c.key] > 0).map((c) => (
              <span
                key={c.key}
                className="inline-flex items-center gap-1 rounded-full bg-stone-100 px-2 py-0.5 text-xs text-stone-600 dark:bg-stone-800 dark:text-stone-300"
                data-testid="stat-chip"
              >
                <span className={cn("h-2 w-2 rounded-full", c.dot)} />
                {c.label} {stats[c.key]}
              </span>
            ))}
        </div>
      </div>

      <div>
        <div className="mb-2 flex items-center justify-between">
          <h3 className="text-sm font-medium text-stone-700 dark:text-stone-200">项目列表</h3>
          <AddProject collectionId={collection.id} candidates={candidates} />
        </div>
        {mine.length === 0 ? (
          <p className="py-6 text-center text-sm text-stone-500 dark:text-stone-400">
            暂无项目，点击上方「添加项目」按钮添加
          </p>
        ) : (
          <ul role="list" className="flex flex-col gap-1">
            {mine.map((p) => {
              const open = openCounts.get(p.id) ?? 0;
              return (
                <li
                  key={p.id}
                  data-testid="collection-project"
                  data-project-id={p.id}
                  className="group flex items-center gap-2 rounded-lg pr-2 text-sm hover:bg-stone-100 dark:hover:bg-stone-800"
                >
                  <button
                    type="button"
                    onClick={() => navigate("/projects")}
                    className="flex min-w-0 flex-1 items-center gap-2 rounded-lg py-2 pl-3 text-left outline-none focus-visible:ring-2 focus-visible:ring-amber-500"
                  >
                    <span
                      className={cn("h-2.5 w-2.5 shrink-0 rounded-full", getColor(p.color).dot)}
                    />
                    <span className="flex-1 truncate">{p.name}</span>
                    <span className="text-xs text-stone-500 dark:text-stone-400">
                      {statusLabel(p.status)}
                    </span>
                    {open > 0 && (
                      <span className="text-xs text-amber-700 dark:text-amber-400">
                        {open} 待处理
                      </span>
                    )}
                  </button>
                  <button
                    type="button"
                    title="从项目集中移除"
                    aria-label="从项目集中移除"
                    onClick={() => void removeProject(p)}
                    className="rounded p-1 text-stone-500 opacity-0 hover:bg-stone-200 hover:text-stone-700 focus-visible:opacity-100 group-hover:opacity-100 dark:text-stone-400 dark:hover:bg-stone-700 dark:hover:text-stone-200"
                  >
                    <X className="h-3.5 w-3.5" />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
    </div>
  );
}
