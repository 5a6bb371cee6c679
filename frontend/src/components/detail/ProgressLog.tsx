import {
  Check,
  CornerDownRight,
  ImageIcon,
  Loader2,
  Send,
  Trash2,
  Undo2,
  Upload,
  X,
} from "lucide-react";
import { useEffect, useId, useMemo, useRef, useState } from "react";
import { aiApi } from "../../api/aiApi";
import { announce } from "../../lib/announce";
import { localToday } from "../../lib/dates";
import { toastError } from "../../lib/toast";
import { cn } from "../../lib/uiHelpers";
import {
  selectProgressLoading,
  selectProgressOf,
  selectSubtaskProgressOf,
  useProgressStore,
} from "../../stores/progressStore";
import { useUiStore } from "../../stores/uiStore";
import type { ActionProgress, ProgressImage } from "../../types/records";
import { DatePicker } from "../DatePicker";
import { PendingImagePreview } from "../PendingImagePreview";
import { ensureAiConfig, useAiConfigOnce } from "./aiConfig";
import { SparklesButton } from "./AiButtons";
import { ImageViewer } from "./ImageViewer";
import {
  pastedImages,
  pasteNeedsClipboardRead,
  readClipboardImages,
  thumbnailOf,
  UPLOAD_FAILED,
  toUpload,
  uploadRefusal,
} from "../../lib/imageFiles";
import { ImageFileInput, ImageThumb, UploadSpinner } from "./ImageThumb";
import { mergeProgress, type LogEntry } from "./progressEntries";
import { relativeDateLabel } from "./relativeDate";
import { useImageDropZone } from "./useImageDropZone";
import { THUMBNAIL_PIXELS, useImageUrls } from "./useImageUrls";

export interface ProgressLogProps {
  actionId: number;
  actionTitle: string;
  actionNotes: string | null;
  projectName: string | null;
  isParentAction: boolean;
}

// A pending image of the composer: the file itself (its bytes are read only when
// it is uploaded) and a small picture of it, decoded at the thumbnail's size.
interface Pending {
  key: number;
  file: File;
  name: string;
  // A data address of the small picture (blob: addresses are not allowed here);
  // undefined while it is being made, null when the page does not or cannot decode the file.
  preview: string | null | undefined;
}

let pendingKey = 0;

// The dated progress entries of an action, with a composer, inline editing,
// images and the AI polish; a parent also shows its subtasks' entries.
export function ProgressLog({
  actionId,
  actionTitle,
  actionNotes,
  projectName,
  isParentAction,
}: ProgressLogProps) {
  const own = useProgressStore(selectProgressOf(actionId));
  const loading = useProgressStore(selectProgressLoading(actionId));
  const fromSubtasks = useProgressStore(selectSubtaskProgressOf(actionId));
  const stackLength = useUiStore((s) => s.detailNavigationStack.length);
  const aiConfigured = useAiConfigOnce(true);

  useEffect(() => {
    useProgressStore
      .getState()
      .fetchProgress(actionId)
      .catch((e) => console.error("Failed to load progress:", e));
  }, [actionId]);
  useEffect(() => {
    if (!isParentAction) return;
    useProgressStore
      .getState()
      .fetchSubtaskProgress(actionId)
      .catch((e) => console.error("Failed to load subtask progress:", e));
  }, [actionId, isParentAction, stackLength]);

  const entries = useMemo(
    () => mergeProgress(own, isParentAction ? fromSubtasks : []),
    [own, fromSubtasks, isParentAction],
  );
  const fileNames = entries.flatMap((e) => e.progress.images.map((i) => i.file_name));
  const urls = useImageUrls(fileNames);
  const [viewer, setViewer] = useState<{ slides: string[]; index: number } | null>(null);
  const showImages = (images: ProgressImage[], at: number) => {
    const slides = images.map((i) => urls[i.file_name]).filter((u): u is string => !!u);
    const index = slides.indexOf(urls[images[at].file_name]);
    if (index >= 0) setViewer({ slides, index });
  };

  // History for the polish: the contents of own entries, oldest first.
  const historyWithout = (skipId: number | null) =>
    own
      .filter((e) => e.id !== skipId)
      .map((e) => e.content)
      .reverse();
  const polish = async (content: string, skipId: number | null) => {
    await ensureAiConfig();
    return aiApi.optimizeProgress({
      content,
      actionTitle: actionTitle ?? "",
      actionNotes: actionNotes ?? null,
      projectName,
      history: historyWithout(skipId),
    });
  };

  const [editingId, setEditingId] = useState<number | null>(null);
  const [editSeed, setEditSeed] = useState<{ content: string; date: string } | null>(null);
  const [polishingId, setPolishingId] = useState<number | null>(null);
  // The entry whose editor has just closed: the focus goes back to it.
  const [refocusId, setRefocusId] = useState<number | null>(null);

  const polishEntry = async (entry: ActionProgress) => {
    if (polishingId !== null) return;
    setPolishingId(entry.id);
    try {
      const text = await polish(entry.content, entry.id);
      setEditSeed({ content: text, date: entry.occurred_at });
      setEditingId(entry.id);
    } catch (e) {
      toastError("AI 优化失败", e);
    } finally {
      setPolishingId(null);
    }
  };

  return (
    <div className="progress-log flex flex-col gap-3" data-testid="progress-log">
      <Composer actionId={actionId} aiConfigured={aiConfigured} polish={(t) => polish(t, null)} />
      {loading ? (
        <p className="text-sm text-stone-500 dark:text-stone-400">加载中...</p>
      ) : (
        <ul role="list" className="flex flex-col gap-2">
          {entries.map((entry) =>
            entry.source === "self" ? (
              editingId === entry.progress.id ? (
                <EntryEditor
                  key={entry.progress.id}
                  actionId={actionId}
                  entry={entry.progress}
                  seed={editSeed}
                  urls={urls}
                  onImageClick={(at) => showImages(entry.progress.images, at)}
                  onDone={() => {
                    setEditingId(null);
                    setEditSeed(null);
                    setRefocusId(entry.progress.id);
                  }}
                />
              ) : (
                <OwnEntry
                  key={entry.progress.id}
                  actionId={actionId}
                  entry={entry.progress}
                  urls={urls}
                  aiConfigured={aiConfigured}
                  polishing={polishingId === entry.progress.id}
                  anyPolishing={polishingId !== null}
                  focusNow={refocusId === entry.progress.id}
                  onFocused={() => setRefocusId(null)}
                  onPolish={() => void polishEntry(entry.progress)}
                  onEdit={() => {
                    setEditSeed(null);
                    setEditingId(entry.progress.id);
                  }}
                  onImageClick={(at) => showImages(entry.progress.images, at)}
                />
              )
            ) : (
              <SubtaskEntry
                key={`s${entry.progress.id}`}
                entry={entry}
                urls={urls}
                onImageClick={(at) => showImages(entry.progress.images, at)}
              />
            ),
          )}
        </ul>
      )}
      <ImageViewer
        slides={viewer?.slides ?? null}
        index={viewer?.index ?? 0}
        onClose={() => setViewer(null)}
      />
    </div>
  );
}

function Thumbs({
  images,
  urls,
  onClick,
}: {
  images: ProgressImage[];
  urls: Record<string, string>;
  onClick(at: number): void;
}) {
  if (images.length === 0) return null;
  return (
    <div className="mt-1 flex flex-wrap gap-1.5">
      {images.map((img, k) => (
        <button
          key={img.id}
          type="button"
          className="relative h-16 w-16 overflow-hidden rounded-md border border-stone-200 bg-stone-50 dark:border-stone-700 dark:bg-stone-800"
          data-testid="progress-image"
          onClick={(e) => {
            e.stopPropagation();
            onClick(k);
          }}
        >
          <ImageThumb url={urls[img.file_name]} alt={img.original_name ?? ""} fresh />
        </button>
      ))}
    </div>
  );
}

function Composer({
  actionId,
  aiConfigured,
  polish,
}: {
  actionId: number;
  aiConfigured: boolean;
  polish(text: string): Promise<string>;
}) {
  const [text, setText] = useState("");
  const [date, setDate] = useState(localToday());
  const [pending, setPending] = useState<Pending[]>([]);
  const [saving, setSaving] = useState(false);
  const [polishing, setPolishing] = useState(false);
  const [before, setBefore] = useState<string | null>(null);

  const chooser = useRef<HTMLInputElement>(null);

  // A refused file is toasted with its reason and not added.
  const addFiles = (files: File[]) => {
    const next: Pending[] = [];
    for (const file of files) {
      const refused = uploadRefusal(file);
      if (refused) toastError(UPLOAD_FAILED, refused);
      else
        next.push({ key: ++pendingKey, file, name: file.name || "image.png", preview: undefined });
    }
    if (next.length === 0) return;
    setPending((p) => [...p, ...next]);
    for (const p of next) {
      void thumbnailOf(p.file, THUMBNAIL_PIXELS).then((preview) =>
        setPending((all) => all.map((x) => (x.key === p.key ? { ...x, preview } : x))),
      );
    }
  };

  const { dragging, handlers: dropHandlers } = useImageDropZone((files) => addFiles(files));

  const submit = async () => {
    if (saving || (text.trim() === "" && pending.length === 0)) return;
    setSaving(true);
    const store = useProgressStore.getState();
    try {
      const entry = await store.createProgress(actionId, {
        content: text.trim(),
        occurred_at: date,
      });
      // Images go one after another; the first failure stops the rest.
      for (const img of pending) {
        const { bytes, name } = await toUpload(img.file);
        await store.uploadImage(actionId, entry.id, bytes, name);
      }
      setText("");
      setPending([]);
      setBefore(null);
      setDate(localToday());
      await store.fetchProgress(actionId).catch(() => {});
    } catch (e) {
      toastError("添加更新失败", e);
    } finally {
      setSaving(false);
    }
  };

  const runPolish = async () => {
    if (polishing || text.trim() === "") return;
    setPolishing(true);
    try {
      const answer = await polish(text.trim());
      setBefore(text);
      setText(answer);
    } catch (e) {
      toastError("AI 优化失败", e);
    } finally {
      setPolishing(false);
    }
  };

  return (
    <div
      tabIndex={-1}
      data-testid="progress-composer"
      className={cn(
        "progress-composer rounded-lg border p-2 outline-none focus-within:border-amber-400",
        dragging
          ? "border-2 border-dashed border-amber-400 bg-amber-50 dark:bg-amber-950/40"
          : "border-stone-200 dark:border-stone-700",
      )}
      {...dropHandlers}
      onPaste={(e) => {
        // Taken here only: the notes images do not get this paste as well.
        const files = pastedImages(e.clipboardData);
        if (files.length > 0) {
          e.preventDefault();
          e.stopPropagation();
          addFiles(files);
        } else if (pasteNeedsClipboardRead(e.clipboardData)) {
          e.stopPropagation();
          void readClipboardImages().then(addFiles);
        }
      }}
    >
      {dragging ? (
        <div className="pointer-events-none flex h-24 flex-col items-center justify-center gap-1 text-sm text-amber-700 dark:text-amber-400">
          <Upload size={18} />
          释放以添加图片
        </div>
      ) : (
        <>
          <textarea
            rows={2}
            value={text}
            placeholder="添加进度更新..."
            aria-label="新进度内容"
            onChange={(e) => setText(e.target.value)}
            className="w-full resize-none bg-transparent text-sm outline-none"
          />
          <div className="mt-1 flex items-center gap-2 text-xs text-stone-500 dark:text-stone-400">
            <span>发生日期:</span>
            <DatePicker
              compact
              label="发生日期"
              value={date}
              onChange={(v) => setDate(v || localToday())}
            />
          </div>
          {pending.length > 0 && (
            <div className="mt-2 flex flex-wrap gap-1.5">
              {pending.map((p) => (
                <div
                  key={p.key}
                  className="relative h-16 w-16 overflow-hidden rounded-md border border-stone-200 dark:border-stone-700"
                  data-testid="pending-image"
                >
                  <PendingImagePreview name={p.name} preview={p.preview} />
                  {saving && <UploadSpinner />}
                  <button
                    type="button"
                    aria-label="移除图片"
                    className="absolute right-0.5 top-0.5 rounded-full bg-black/60 p-0.5 text-white"
                    onClick={() => setPending((all) => all.filter((x) => x.key !== p.key))}
                  >
                    <X size={10} />
                  </button>
                </div>
              ))}
            </div>
          )}
          <div className="mt-2 flex items-center gap-2">
            <ImageFileInput inputRef={chooser} testId="progress-image-input" onFiles={addFiles} />
            <button
              type="button"
              aria-label="添加图片"
              title="添加图片"
              className="rounded p-0.5 text-stone-500 hover:bg-stone-100 hover:text-amber-700 dark:text-stone-400 dark:hover:bg-stone-800"
              onClick={() => chooser.current?.click()}
            >
              <ImageIcon size={14} />
            </button>
            <span className="text-xs text-stone-500 dark:text-stone-400">支持拖拽或粘贴图片</span>
            <span className="ml-auto flex items-center gap-1">
              {before === null ? (
                <SparklesButton
                  tooltip="AI 润色"
                  subject="新进度内容"
                  configured={aiConfigured}
                  busy={polishing}
                  disabled={text.trim() === ""}
                  onClick={() => void runPolish()}
                />
              ) : (
                <>
                  <button
                    type="button"
                    className="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-amber-700 hover:bg-amber-50 dark:text-amber-400"
                    onClick={() => setBefore(null)}
                  >
                    <Check size={12} />
                    接受
                  </button>
                  <button
                    type="button"
                    className="flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-stone-500 hover:bg-stone-100 dark:text-stone-400 dark:hover:bg-stone-800"
                    onClick={() => {
                      setText(before);
                      setBefore(null);
                    }}
                  >
                    <Undo2 size={12} />
                    还原
                  </button>
                </>
              )}
              <button
                type="button"
                disabled={saving || (text.trim() === "" && pending.length === 0)}
                onClick={() => void submit()}
                className="flex items-center gap-1 rounded-md bg-amber-500 px-2 py-1 text-xs text-amber-950 hover:bg-amber-400 disabled:opacity-40"
              >
                {saving ? <Loader2 size={12} className="animate-spin" /> : <Send size={12} />}
                添加更新
              </button>
            </span>
          </div>
        </>
      )}
    </div>
  );
}

function OwnEntry({
  actionId,
  entry,
  urls,
  aiConfigured,
  polishing,
  anyPolishing,
  focusNow,
  onFocused,
  onPolish,
  onEdit,
  onImageClick,
}: {
  actionId: number;
  entry: ActionProgress;
  urls: Record<string, string>;
  aiConfigured: boolean;
  polishing: boolean;
  anyPolishing: boolean;
  focusNow: boolean;
  onFocused(): void;
  onPolish(): void;
  onEdit(): void;
  onImageClick(at: number): void;
}) {
  // One stop for the keyboard, read as its date and text; Enter edits it, and its
  // buttons show while the focus is in it.
  const ids = useId();
  const row = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!focusNow) return;
    onFocused();
    const now = document.activeElement;
    if (now === null || now === document.body) row.current?.focus();
  }, [focusNow, onFocused]);
  // The entry goes: the focus goes to the entry after it (or before it, or the
  // composer when it was the last), and the outcome is said.
  const remove = async () => {
    const item = row.current?.closest("li");
    const neighbour = [item?.nextElementSibling, item?.previousElementSibling]
      .map((li) => li?.querySelector<HTMLElement>('[role="article"]'))
      .find((el) => el);
    const composer = row.current
      ?.closest(".progress-log")
      ?.querySelector<HTMLElement>('textarea[aria-label="新进度内容"]');
    try {
      await useProgressStore.getState().deleteProgress(actionId, entry.id);
    } catch (e) {
      toastError("删除失败", e);
      return;
    }
    const now = document.activeElement;
    if (now === null || now === document.body || !now.isConnected || item?.contains(now)) {
      const next = [neighbour, composer].find((el) => el?.isConnected);
      next?.focus();
    }
    announce(`已删除进度：${entryGist(entry)}`);
  };
  return (
    <li className="progress-entry" data-progress-id={entry.id}>
      <div
        ref={row}
        role="article"
        tabIndex={0}
        aria-labelledby={`${ids}-date ${ids}-text`}
        className="group rounded-lg px-2 py-1.5 outline-none hover:bg-stone-50 focus-visible:ring-2 focus-visible:ring-amber-500 dark:hover:bg-stone-800/60"
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.target !== e.currentTarget) return;
          e.preventDefault();
          onEdit();
        }}
      >
        <div className="flex items-center gap-2">
          <span
            id={`${ids}-date`}
            className="text-xs text-stone-500 dark:text-stone-400"
            title={entry.occurred_at}
          >
            {relativeDateLabel(entry.occurred_at)}
          </span>
          <span
            className={cn(
              "ml-auto items-center gap-1",
              polishing ? "flex" : "hidden group-focus-within:flex group-hover:flex",
            )}
          >
            <SparklesButton
              tooltip="AI 润色"
              subject={entryGist(entry)}
              configured={aiConfigured}
              busy={polishing}
              disabled={anyPolishing}
              onClick={onPolish}
            />
            <button
              type="button"
              aria-label={`删除：${entryGist(entry)}`}
              title="删除"
              className="rounded p-1 text-stone-500 hover:text-red-600 dark:text-stone-400 dark:hover:text-red-400"
              onClick={() => void remove()}
            >
              <Trash2 size={13} />
            </button>
          </span>
        </div>
        <p
          id={`${ids}-text`}
          className="cursor-text whitespace-pre-wrap break-words text-sm"
          onClick={onEdit}
        >
          {entry.content}
        </p>
        <Thumbs images={entry.images} urls={urls} onClick={onImageClick} />
      </div>
    </li>
  );
}

// What an entry is called by its buttons: its date and its first words.
function entryGist(entry: ActionProgress): string {
  const first = entry.content.trim().split("\n")[0];
  const words = first.length > 20 ? `${first.slice(0, 20)}…` : first;
  return `${relativeDateLabel(entry.occurred_at)} ${words}`;
}

function EntryEditor({
  actionId,
  entry,
  seed,
  urls,
  onImageClick,
  onDone,
}: {
  actionId: number;
  entry: ActionProgress;
  seed: { content: string; date: string } | null;
  urls: Record<string, string>;
  onImageClick(at: number): void;
  onDone(): void;
}) {
  const [text, setText] = useState(seed?.content ?? entry.content);
  const [date, setDate] = useState(seed?.date ?? entry.occurred_at);
  const [saving, setSaving] = useState(false);
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);

  const save = async () => {
    setSaving(true);
    try {
      await useProgressStore
        .getState()
        .updateProgress(actionId, entry.id, { content: text.trim(), occurred_at: date });
      onDone();
    } catch (e) {
      toastError("保存失败", e);
      setSaving(false);
    }
  };

  return (
    <li
      className="progress-entry editing rounded-lg border border-amber-300 p-2"
      data-progress-id={entry.id}
    >
      <div className="mb-1 flex items-center gap-2 text-xs text-stone-500 dark:text-stone-400">
        <span>发生日期:</span>
        <DatePicker
          compact
          label="发生日期"
          value={date}
          onChange={(v) => setDate(v || localToday())}
        />
      </div>
      <textarea
        ref={area}
        rows={3}
        value={text}
        onChange={(e) => setText(e.target.value)}
        className="w-full resize-none rounded-md border border-stone-200 bg-transparent p-1.5 text-sm outline-none focus:border-amber-400 dark:border-stone-700"
      />
      <Thumbs images={entry.images} urls={urls} onClick={onImageClick} />
      <div className="mt-1 flex justify-end gap-2">
        <button
          type="button"
          className="rounded-md px-2 py-1 text-xs hover:bg-stone-100 dark:hover:bg-stone-800"
          onClick={onDone}
        >
          取消
        </button>
        <button
          type="button"
          disabled={saving}
          className="rounded-md bg-amber-500 px-2 py-1 text-xs text-amber-950 hover:bg-amber-400 disabled:opacity-50"
          onClick={() => void save()}
        >
          保存
        </button>
      </div>
    </li>
  );
}

function SubtaskEntry({
  entry,
  urls,
  onImageClick,
}: {
  entry: LogEntry;
  urls: Record<string, string>;
  onImageClick(at: number): void;
}) {
  const ids = useId();
  const open = () =>
    entry.sourceId !== undefined && useUiStore.getState().navigateToSubtask(entry.sourceId);
  return (
    <li className="progress-entry subtask-entry" data-progress-id={entry.progress.id}>
      <div
        role="article"
        tabIndex={0}
        aria-labelledby={`${ids}-source ${ids}-date ${ids}-text`}
        className="cursor-pointer rounded-lg bg-stone-50 px-2 py-1.5 text-stone-500 outline-none hover:bg-stone-100 focus-visible:ring-2 focus-visible:ring-amber-500 dark:bg-stone-800/40 dark:text-stone-400 dark:hover:bg-stone-800"
        onClick={open}
        onKeyDown={(e) => {
          if (e.key !== "Enter" || e.target !== e.currentTarget) return;
          e.preventDefault();
          open();
        }}
      >
        <div className="flex items-center gap-1 text-xs">
          <CornerDownRight size={12} />
          <span id={`${ids}-source`} className="truncate font-medium">
            {entry.sourceTitle}
          </span>
          <span id={`${ids}-date`} className="text-stone-500 dark:text-stone-400">
            {relativeDateLabel(entry.progress.occurred_at)}
          </span>
        </div>
        <p id={`${ids}-text`} className="whitespace-pre-wrap break-words text-sm">
          {entry.progress.content}
        </p>
        <Thumbs images={entry.progress.images} urls={urls} onClick={onImageClick} />
      </div>
    </li>
  );
}
