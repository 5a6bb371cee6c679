import { ExternalLink, File, Folder, Link2, Loader2, Trash2 } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { referencesApi } from "../../api/referencesApi";
import { dialog } from "../../api/plugins";
import { toastError } from "../../lib/toast";
import { useInlineEdit } from "../../lib/useInlineEdit";
import type { ActionReference, CreateReferenceInput } from "../../types/records";
import { isAbsoluteUrl, referenceDisplayName } from "./referenceName";

// What a reference section does with its rows; each section supplies its own
// store or command calls and failure handling.
export interface ReferenceOps {
  open(ref: ActionReference): void;
  rename(ref: ActionReference, title: string): Promise<void>;
  remove(ref: ActionReference): Promise<void>;
  add(input: CreateReferenceInput): Promise<void>;
}

export interface ShownReference extends ActionReference {
  sourceName?: string;
  sourceId?: number;
}

const CLICK_DELAY_MS = 300;

function TypeIcon({ type }: { type: string }) {
  if (type === "folder")
    return <Folder size={14} className="shrink-0 text-yellow-700 dark:text-yellow-400" />;
  if (type === "url")
    return <Link2 size={14} className="shrink-0 text-purple-600 dark:text-purple-400" />;
  return <File size={14} className="shrink-0 text-blue-600 dark:text-blue-400" />;
}

export function ReferenceRow({
  reference,
  ops,
  onSourceClick,
}: {
  reference: ShownReference;
  ops: ReferenceOps;
  onSourceClick?(id: number): void;
}) {
  const name = referenceDisplayName(reference);
  const [renaming, setRenaming] = useState(false);
  const [text, setText] = useState(name);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(
    () => () => {
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const clearTimer = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };

  const onNameClick = (e: React.MouseEvent) => {
    // The second click of a double click does not open.
    if (e.detail > 1) return clearTimer();
    clearTimer();
    timer.current = setTimeout(() => {
      timer.current = null;
      ops.open(reference);
    }, CLICK_DELAY_MS);
  };

  const startRename = () => {
    clearTimer();
    setText(name);
    setRenaming(true);
  };

  const renameKeys = useInlineEdit({
    commitOnBlur: true,
    onCommit: () => {
      setRenaming(false);
      void ops.rename(reference, text.trim());
    },
    onCancel: () => setRenaming(false),
  });

  return (
    <li
      className="reference-row group flex items-center gap-2 rounded-md px-2 py-1 hover:bg-stone-50 dark:hover:bg-stone-800"
      data-ref-id={reference.id}
    >
      <TypeIcon type={reference.ref_type} />
      {renaming ? (
        <input
          autoFocus
          aria-label="名称"
          value={text}
          onChange={(e) => setText(e.target.value)}
          {...renameKeys}
          className="min-w-0 flex-1 rounded border border-amber-400 bg-transparent px-1 text-sm outline-none"
        />
      ) : (
        <span
          className="reference-name min-w-0 flex-1 cursor-pointer truncate text-sm"
          title={reference.path}
          onClick={onNameClick}
          onDoubleClick={startRename}
        >
          {name}
        </span>
      )}
      {reference.sourceName !== undefined && reference.sourceId !== undefined && (
        <button
          type="button"
          className="reference-source shrink-0 rounded bg-stone-100 px-1.5 text-xs text-stone-600 hover:bg-stone-200 dark:bg-stone-800 dark:text-stone-400 dark:hover:bg-stone-700"
          onClick={() => onSourceClick?.(reference.sourceId!)}
        >
          {reference.sourceName}
        </button>
      )}
      {!renaming && (
        <span className="hidden shrink-0 items-center gap-1 group-hover:flex">
          <button
            type="button"
            aria-label="打开"
            title="打开"
            className="rounded p-0.5 text-stone-500 hover:text-stone-700 dark:text-stone-400 dark:hover:text-stone-200"
            onClick={() => ops.open(reference)}
          >
            <ExternalLink size={13} />
          </button>
          <button
            type="button"
            aria-label="删除"
            title="删除"
            className="rounded p-0.5 text-stone-500 hover:text-red-600 dark:text-stone-400 dark:hover:text-red-400"
            onClick={() => void ops.remove(reference)}
          >
            <Trash2 size={13} />
          </button>
        </span>
      )}
    </li>
  );
}

const chosenPath = (answer: string | string[] | null) =>
  Array.isArray(answer) ? (answer[0] ?? null) : answer;

// "添加文件", "添加文件夹" and "添加链接" with the link form.
export function AddReferenceControls({ ops }: { ops: ReferenceOps }) {
  const [linkOpen, setLinkOpen] = useState(false);

  const addPath = async (directory: boolean) => {
    const context = directory ? "添加文件夹失败" : "添加文件失败";
    try {
      const path = chosenPath(await dialog.open({ directory, multiple: false }));
      if (!path) return;
      await ops.add({ ref_type: directory ? "folder" : "file", path });
    } catch (e) {
      toastError(context, e);
    }
  };

  const button =
    "flex items-center gap-1 rounded-md px-2 py-1 text-xs text-stone-500 hover:bg-stone-100 hover:text-stone-700 dark:hover:bg-stone-800 dark:text-stone-400 dark:hover:text-stone-200";
  return (
    <div className="mt-1">
      <div className="flex flex-wrap gap-1">
        <button type="button" className={button} onClick={() => void addPath(false)}>
          <File size={13} />
          添加文件
        </button>
        <button type="button" className={button} onClick={() => void addPath(true)}>
          <Folder size={13} />
          添加文件夹
        </button>
        <button type="button" className={button} onClick={() => setLinkOpen(true)}>
          <Link2 size={13} />
          添加链接
        </button>
      </div>
      {linkOpen && <LinkForm ops={ops} onClose={() => setLinkOpen(false)} />}
    </div>
  );
}

function LinkForm({ ops, onClose }: { ops: ReferenceOps; onClose(): void }) {
  const [url, setUrl] = useState("");
  const [title, setTitle] = useState("");
  const [fetching, setFetching] = useState(false);
  // Bumped on every change of the address: a fetch answers only while its
  // number is still the latest.
  const seq = useRef(0);

  useEffect(() => {
    const mine = ++seq.current;
    const address = url.trim();
    if (!isAbsoluteUrl(address)) return;
    const t = setTimeout(() => {
      setFetching(true);
      referencesApi.fetchUrlTitle(address).then(
        (answer) => {
          if (seq.current !== mine) return;
          setFetching(false);
          if (answer) setTitle(answer);
        },
        () => {
          if (seq.current === mine) setFetching(false);
        },
      );
    }, CLICK_DELAY_MS);
    return () => {
      clearTimeout(t);
      setFetching(false);
    };
  }, [url]);

  const close = () => {
    seq.current += 1;
    setUrl("");
    setTitle("");
    onClose();
  };

  const add = async () => {
    const path = url.trim();
    if (path === "") return;
    const name = title.trim();
    try {
      await ops.add({ ref_type: "url", path, ...(name ? { title: name } : {}) });
      close();
    } catch (e) {
      toastError("添加链接失败", e);
    }
  };

  const keys = useInlineEdit({ onCommit: () => void add(), onCancel: close });

  const input =
    "min-w-0 flex-1 rounded-md border border-stone-200 bg-transparent px-2 py-1 text-sm outline-none focus:border-amber-400 dark:border-stone-700";
  return (
    <div className="link-form mt-2 flex flex-col gap-2 rounded-lg border border-stone-200 p-2 dark:border-stone-700">
      <div className="flex gap-2">
        <input
          autoFocus
          value={url}
          placeholder="输入 URL..."
          aria-label="链接地址"
          onChange={(e) => setUrl(e.target.value)}
          {...keys}
          className={input}
        />
        <button
          type="button"
          disabled={url.trim() === ""}
          onClick={() => void add()}
          className="rounded-md bg-amber-500 px-3 py-1 text-sm text-amber-950 hover:bg-amber-400 disabled:opacity-40"
        >
          添加
        </button>
      </div>
      <div className="relative flex items-center">
        <input
          value={title}
          placeholder={fetching ? "获取标题中..." : "标题（自动获取，可修改）"}
          aria-label="链接标题"
          onChange={(e) => setTitle(e.target.value)}
          {...keys}
          className={input}
        />
        {fetching && (
          <Loader2
            size={14}
            className="absolute right-2 animate-spin text-stone-500 dark:text-stone-400"
          />
        )}
      </div>
    </div>
  );
}
