import { ChevronUp, Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { aiApi } from "../../api/aiApi";
import { toastError } from "../../lib/toast";
import { cn, hasPrimaryModifier } from "../../lib/uiHelpers";
import { selectAiConfigured, useAiConfigStore } from "../../stores/aiConfigStore";
import { useActionStore } from "../../stores/actionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { ActionStatus, CreateActionInput } from "../../types/action";
import { DatePicker } from "../DatePicker";
import { ProjectPicker } from "../ProjectPicker";
import { Select } from "../Select";
import { captureStatusChoices } from "./captureChoices";
import { ImagePreviewStrip } from "./ImagePreviewStrip";
import { useImagePasteBuffer } from "./useImagePasteBuffer";

export interface ExpandedCaptureFormProps {
  initialTitle?: string;
  onSuccess(): void;
  onCollapse(): void;
}

// The full create form, reached from the single line.
export function ExpandedCaptureForm({
  initialTitle = "",
  onSuccess,
  onCollapse,
}: ExpandedCaptureFormProps) {
  const [title, setTitle] = useState(initialTitle);
  const [projectId, setProjectId] = useState<number | null>(null);
  const [status, setStatus] = useState<ActionStatus>("inbox");
  const [dueDate, setDueDate] = useState<string | null>(null);
  const [notes, setNotes] = useState("");
  const [saving, setSaving] = useState(false);
  const [optimizing, setOptimizing] = useState(false);
  // The title before an AI suggestion, while the suggestion waits for 接受 or 还原.
  const [previousTitle, setPreviousTitle] = useState<string | null>(null);
  const formRef = useRef<HTMLDivElement>(null);
  const titleRef = useRef<HTMLInputElement>(null);

  const projects = useProjectStore((s) => s.projects);
  const createAction = useActionStore((s) => s.createAction);
  const aiConfigured = useAiConfigStore(selectAiConfigured);
  const images = useImagePasteBuffer({ container: formRef });

  useEffect(() => setTitle(initialTitle), [initialTitle]);
  useEffect(() => titleRef.current?.focus(), []);
  useEffect(() => {
    useAiConfigStore
      .getState()
      .ensureLoaded()
      .catch(() => {});
  }, []);

  const busy = saving || optimizing || images.isUploading;
  const suggesting = previousTitle !== null;

  // The key handler reads the newest create through a ref.
  const createRef = useRef<() => void>(() => {});
  createRef.current = () => void create();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Enter" && hasPrimaryModifier(e)) {
        e.preventDefault();
        createRef.current();
      }
    };
    // Taken before the focused control sees it: a menu trigger would open on Ctrl+Enter.
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, []);

  async function create() {
    if (title.trim() === "" || busy) return;
    setSaving(true);
    const input: CreateActionInput = { title: title.trim(), status };
    if (projectId != null) input.project_id = projectId;
    if (dueDate) input.due_date = dueDate;
    if (notes.trim() !== "") input.notes = notes.trim();
    try {
      const action = await createAction(input);
      await images.uploadOrWarn(action.id, "行动已创建，但图片上传失败，请在详情中重新添加");
      setPreviousTitle(null);
      toast.success("已创建行动");
      onSuccess();
    } catch (err) {
      toastError("创建失败", err);
    } finally {
      setSaving(false);
    }
  }

  async function optimize() {
    if (title.trim() === "" || busy) return;
    setOptimizing(true);
    const before = title;
    try {
      const answer = await aiApi.optimizeTitle({
        title: title.trim(),
        notes: notes.trim() === "" ? null : notes.trim(),
        projectName: projects.find((p) => p.id === projectId)?.name ?? null,
      });
      setPreviousTitle(before);
      setTitle(answer);
    } catch (err) {
      toastError("AI 优化标题失败", err);
    } finally {
      setOptimizing(false);
    }
  }

  const label = "mb-1 block text-xs font-medium text-stone-500 dark:text-stone-400";
  const field =
    "w-full rounded-lg border border-stone-200 bg-white px-3 py-1.5 text-sm outline-none focus:border-blue-400 dark:border-stone-600 dark:bg-stone-900";

  return (
    <div ref={formRef} className="flex flex-col gap-3" data-testid="expanded-capture">
      <div>
        <div className="relative">
          <input
            ref={titleRef}
            value={title}
            onChange={(e) => {
              setTitle(e.target.value);
              setPreviousTitle(null);
            }}
            placeholder="行动标题..."
            aria-label="行动标题"
            disabled={saving || optimizing}
            className={cn(field, "pr-9", suggesting && "border-green-500 focus:border-green-500")}
          />
          {aiConfigured && !suggesting && (
            <button
              type="button"
              title="AI 优化标题"
              aria-label="AI 优化标题"
              disabled={title.trim() === "" || busy}
              onClick={optimize}
              className="absolute inset-y-0 right-2 my-auto h-6 rounded p-1 text-purple-600 disabled:opacity-40 dark:text-purple-400"
            >
              <Sparkles className={cn("h-4 w-4", optimizing && "animate-pulse")} />
            </button>
          )}
        </div>
        {suggesting && (
          <div className="mt-1 flex gap-2 text-xs">
            <button
              type="button"
              onClick={() => setPreviousTitle(null)}
              className="text-green-700 dark:text-green-400"
            >
              接受
            </button>
            <button
              type="button"
              onClick={() => {
                setTitle(previousTitle);
                setPreviousTitle(null);
              }}
              className="text-stone-500 dark:text-stone-400"
            >
              还原
            </button>
          </div>
        )}
      </div>
      <div className="grid grid-cols-3 gap-3">
        <label className="block">
          <span className={label}>项目</span>
          <ProjectPicker
            projects={projects}
            selectedId={projectId}
            onSelect={setProjectId}
            className={field}
            label="项目"
          />
        </label>
        <label className="block">
          <span className={label}>状态</span>
          <Select<ActionStatus>
            value={status}
            onChange={setStatus}
            options={captureStatusChoices}
            className={field}
            label="状态"
          />
        </label>
        <label className="block">
          <span className={label}>截止日期</span>
          <DatePicker
            value={dueDate}
            onChange={setDueDate}
            disabled={saving}
            className={field}
            label="截止日期"
          />
        </label>
      </div>
      <label className="block">
        <span className={label}>备注</span>
        <textarea
          rows={3}
          value={notes}
          onChange={(e) => setNotes(e.target.value)}
          placeholder="添加备注..."
          className={cn(field, "resize-none")}
        />
      </label>
      <ImagePreviewStrip
        images={images.bufferedImages}
        onRemove={images.removeImage}
        disabled={busy}
      />
      <div className="flex justify-between">
        <button
          type="button"
          onClick={onCollapse}
          disabled={saving || images.isUploading}
          className="flex items-center gap-1 rounded-lg px-3 py-1.5 text-sm text-stone-500 hover:bg-stone-100 disabled:opacity-40 dark:hover:bg-stone-700 dark:text-stone-400"
        >
          <ChevronUp className="h-4 w-4" />
          收起
        </button>
        <button
          type="button"
          onClick={() => void create()}
          disabled={title.trim() === "" || saving || images.isUploading}
          className="rounded-lg bg-blue-600 px-4 py-1.5 text-sm text-white hover:bg-blue-700 disabled:opacity-40"
        >
          {saving ? "创建中..." : "创建"}
        </button>
      </div>
    </div>
  );
}
