import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown, FilePen, Folder, Loader2, Plus, Sparkles } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { toast } from "sonner";
import { aiApi } from "../../api/aiApi";
import { fieldName } from "../../lib/fieldName";
import { useRedrawnControl } from "../../lib/redrawnControl";
import { toastError } from "../../lib/toast";
import { cn, primaryModifierLabel } from "../../lib/uiHelpers";
import { selectAiConfigured, useAiConfigStore } from "../../stores/aiConfigStore";
import { useActionStore } from "../../stores/actionStore";
import { useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import type { ActionStatus, CreateActionInput } from "../../types/action";
import { getColor } from "../colorKeys";
import { captureStatusChoices, isOpenProject } from "./captureChoices";
import { ImagePreviewStrip } from "./ImagePreviewStrip";
import { useImagePasteBuffer } from "./useImagePasteBuffer";

export interface SingleCaptureProps {
  onSuccess?(): void;
  autoFocus?: boolean;
  placeholder?: string;
  showFullCreateButton?: boolean;
  showExpandButton?: boolean;
  onExpand?(text: string): void;
  defaultProjectId?: number | null;
  defaultStatus?: ActionStatus;
  showQuickSelectors?: boolean;
  // Text typed in another mode, carried into the line.
  initialText?: string;
}

// One line: Enter makes an action of it.
export function SingleCapture({
  onSuccess,
  autoFocus = false,
  placeholder = "你在想什么？",
  showFullCreateButton = false,
  showExpandButton = false,
  onExpand,
  defaultProjectId,
  defaultStatus,
  showQuickSelectors = false,
  initialText = "",
}: SingleCaptureProps) {
  const [text, setText] = useState(initialText);
  const [saving, setSaving] = useState(false);
  const [optimizing, setOptimizing] = useState(false);
  const [status, setStatus] = useState<ActionStatus>(defaultStatus ?? "inbox");
  const [chosenProjectId, setChosenProjectId] = useState<number | null>(defaultProjectId ?? null);
  const formRef = useRef<HTMLFormElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);

  const projects = useProjectStore((s) => s.projects);
  const createAction = useActionStore((s) => s.createAction);
  const openDetailPanel = useUiStore((s) => s.openDetailPanel);
  const aiConfigured = useAiConfigStore(selectAiConfigured);
  const images = useImagePasteBuffer({ container: formRef });

  useEffect(() => {
    useAiConfigStore
      .getState()
      .ensureLoaded()
      .catch(() => {});
  }, []);

  const openProjects = useMemo(() => projects.filter(isOpenProject), [projects]);
  // A chosen project that is no longer open falls back to none.
  const selectedProject = openProjects.find((p) => p.id === chosenProjectId) ?? null;
  const projectShown = selectedProject?.name ?? "无项目";
  const projectTrigger = useRedrawnControl<HTMLButtonElement>(projectShown);

  const busy = saving || optimizing || images.isUploading;
  const blank = text.trim() === "";

  const effectiveProjectId = showQuickSelectors
    ? (selectedProject?.id ?? null)
    : (defaultProjectId ?? null);
  const effectiveStatus = showQuickSelectors ? status : defaultStatus;

  async function submit(e?: FormEvent) {
    e?.preventDefault();
    if (blank || busy) return;
    setSaving(true);
    const input: CreateActionInput = { title: text.trim() };
    if (effectiveProjectId != null) input.project_id = effectiveProjectId;
    if (effectiveStatus) input.status = effectiveStatus;
    try {
      const action = await createAction(input);
      await images.uploadOrWarn(action.id, "已添加任务，但图片上传失败，请在详情中重新添加");
      setText("");
      toast.success(effectiveProjectId != null ? "已添加任务" : "已添加到收件箱");
      onSuccess?.();
    } catch (err) {
      toastError("记录失败", err);
    } finally {
      setSaving(false);
    }
  }

  async function optimize() {
    if (blank || busy) return;
    setOptimizing(true);
    const projectName = projects.find((p) => p.id === effectiveProjectId)?.name ?? null;
    try {
      setText(await aiApi.optimizeTitle({ title: text.trim(), notes: null, projectName }));
    } catch (err) {
      toastError("AI 优化失败", err);
    } finally {
      setOptimizing(false);
      inputRef.current?.focus();
    }
  }

  async function fullCreate() {
    if (busy) return;
    setSaving(true);
    try {
      const action = await createAction({ title: "新任务" });
      openDetailPanel(action.id);
      toast.success("已创建，请填写详情");
    } catch (err) {
      toastError("创建失败", err);
    } finally {
      setSaving(false);
    }
  }

  return (
    <form
      ref={formRef}
      onSubmit={submit}
      className="flex flex-col gap-2"
      data-testid="single-capture"
    >
      <div className="flex items-center gap-2">
        <div className="relative flex-1">
          <input
            ref={inputRef}
            data-quick-capture-input
            data-capture-text
            autoFocus={autoFocus}
            value={text}
            onChange={(e) => setText(e.target.value)}
            placeholder={placeholder}
            aria-label="新任务标题"
            disabled={busy}
            className="w-full rounded-lg border border-stone-200 bg-white py-2 pl-3 pr-16 text-sm outline-none focus:border-blue-400 disabled:opacity-60 dark:border-stone-600 dark:bg-stone-900"
          />
          <div className="absolute inset-y-0 right-1.5 flex items-center gap-1">
            {aiConfigured && (
              <button
                type="button"
                title="AI 优化标题"
                aria-label="AI 优化标题"
                disabled={blank || busy}
                onClick={optimize}
                className="rounded p-1 text-purple-600 hover:bg-purple-50 disabled:opacity-40 dark:text-purple-400"
              >
                {optimizing ? (
                  <Loader2 className="h-4 w-4 animate-spin" />
                ) : (
                  <Sparkles className="h-4 w-4" />
                )}
              </button>
            )}
            <button
              type="submit"
              aria-label="记录"
              disabled={blank || busy}
              className="rounded p-1 text-blue-600 hover:bg-blue-50 disabled:opacity-40 dark:text-blue-400"
            >
              <Plus className="h-4 w-4" />
            </button>
          </div>
        </div>
        {showFullCreateButton && (
          <button
            type="button"
            title="完整新建"
            aria-label="完整新建"
            disabled={busy}
            onClick={fullCreate}
            className="rounded-lg border border-stone-200 p-2 text-stone-500 hover:bg-stone-50 disabled:opacity-40 dark:border-stone-600 dark:text-stone-400 dark:hover:bg-stone-800"
          >
            <FilePen className="h-4 w-4" />
          </button>
        )}
        {showExpandButton && (
          <button
            type="button"
            title={`展开完整表单 (${primaryModifierLabel()}+E)`}
            aria-label={`展开完整表单 (${primaryModifierLabel()}+E)`}
            onClick={() => onExpand?.(text)}
            className="rounded-lg border border-stone-200 p-2 text-stone-500 hover:bg-stone-50 dark:border-stone-600 dark:text-stone-400 dark:hover:bg-stone-800"
          >
            <ChevronDown className="h-4 w-4" />
          </button>
        )}
      </div>
      <ImagePreviewStrip
        images={images.bufferedImages}
        onRemove={images.removeImage}
        disabled={busy}
      />
      {showQuickSelectors && (
        <div className="flex items-center gap-2 text-xs">
          <div
            className="flex rounded-md bg-stone-100 p-0.5 dark:bg-stone-700"
            role="group"
            aria-label="状态"
          >
            {captureStatusChoices.map((c) => (
              <button
                key={c.value}
                type="button"
                aria-pressed={status === c.value}
                onClick={() => setStatus(c.value)}
                className={cn(
                  "rounded px-2 py-0.5",
                  status === c.value
                    ? "bg-white shadow-sm dark:bg-stone-600"
                    : "text-stone-600 dark:text-stone-300",
                )}
              >
                {c.label}
              </button>
            ))}
          </div>
          <DropdownMenu.Root>
            <DropdownMenu.Trigger key={projectTrigger.key} asChild>
              <button
                ref={projectTrigger.ref}
                type="button"
                aria-label={fieldName("项目", projectShown)}
                data-testid="capture-project-trigger"
                className="flex items-center gap-1 rounded-md border border-stone-200 px-2 py-0.5 text-stone-600 dark:border-stone-600 dark:text-stone-300"
              >
                {selectedProject ? (
                  <span
                    className={cn("h-2 w-2 rounded-full", getColor(selectedProject.color).dot)}
                  />
                ) : (
                  <Folder className="h-3 w-3" />
                )}
                <span className="max-w-[120px] truncate">{projectShown}</span>
                <ChevronDown className="h-3 w-3" />
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content
                align="start"
                sideOffset={4}
                className="z-[60] min-w-40 rounded-lg border border-stone-200 bg-white p-1 text-sm shadow-lg dark:border-stone-600 dark:bg-stone-800"
              >
                <DropdownMenu.Item
                  onSelect={() => setChosenProjectId(null)}
                  className="flex cursor-pointer items-center gap-2 rounded px-2 py-1 outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700"
                >
                  <Folder className="h-3.5 w-3.5" />
                  <span className="flex-1">无项目</span>
                  {!selectedProject && <Check className="h-3.5 w-3.5" />}
                </DropdownMenu.Item>
                {openProjects.length > 0 && (
                  <DropdownMenu.Separator className="my-1 h-px bg-stone-200 dark:bg-stone-600" />
                )}
                {openProjects.map((p) => (
                  <DropdownMenu.Item
                    key={p.id}
                    onSelect={() => setChosenProjectId(p.id)}
                    className="flex cursor-pointer items-center gap-2 rounded px-2 py-1 outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700"
                  >
                    <span className={cn("h-2 w-2 rounded-full", getColor(p.color).dot)} />
                    <span className="flex-1 truncate">{p.name}</span>
                    {selectedProject?.id === p.id && <Check className="h-3.5 w-3.5" />}
                  </DropdownMenu.Item>
                ))}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        </div>
      )}
    </form>
  );
}
