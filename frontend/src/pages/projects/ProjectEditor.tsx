import * as Dialog from "@radix-ui/react-dialog";
import { DialogContent } from "../../components/DialogContent";
import { X } from "lucide-react";
import { useState, type FormEvent } from "react";
import { toast } from "sonner";
import { ColorPicker } from "../../components/ColorPicker";
import { DatePicker } from "../../components/DatePicker";
import { ProjectIcon } from "../../components/ProjectIcon";
import { ProjectLogoPicker } from "../../components/ProjectLogoPicker";
import { Select } from "../../components/Select";
import { DEFAULT_COLOR_KEY } from "../../components/colorKeys";
import { useProjectStore } from "../../stores/projectStore";
import type { CreateProjectInput, ProjectStatus } from "../../types/project";
import { PROJECT_STATUS_ORDER, PROJECT_STATUS_STYLES } from "./projectMeta";

const FIELD =
  "w-full rounded-md border border-stone-200 bg-white px-3 py-2 text-sm outline-none focus:border-amber-400 dark:border-stone-700 dark:bg-stone-900";

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <label className="flex flex-col gap-1 text-sm">
      <span className="font-medium text-stone-700 dark:text-stone-200">{label}</span>
      {children}
    </label>
  );
}

export function ProjectEditor({ onClose }: { onClose(): void }) {
  const createProject = useProjectStore((s) => s.createProject);
  const [name, setName] = useState("");
  const [status, setStatus] = useState<ProjectStatus>("active");
  const [icon, setIcon] = useState<string | null>(null);
  const [color, setColor] = useState<string>(DEFAULT_COLOR_KEY);
  const [deadline, setDeadline] = useState<string | null>(null);
  const [description, setDescription] = useState("");
  const [goal, setGoal] = useState("");
  const [saving, setSaving] = useState(false);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (saving) return;
    if (!name.trim()) {
      toast.error("请输入项目名称");
      return;
    }
    const input: CreateProjectInput = { name: name.trim(), status, color, icon };
    if (description.trim()) input.description = description.trim();
    if (goal.trim()) input.goal = goal.trim();
    if (deadline) input.deadline = deadline;
    setSaving(true);
    try {
      await createProject(input);
      toast.success("项目已创建");
      onClose();
    } catch (err) {
      console.error("Failed to create project:", err);
      toast.error("创建失败");
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog.Root open onOpenChange={(o) => !o && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <DialogContent
          aria-describedby={undefined}
          className="fixed left-1/2 top-1/2 z-50 max-h-[90vh] w-[28rem] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 shadow-2xl dark:bg-stone-900"
          data-testid="project-editor"
        >
          <div className="mb-4 flex items-center justify-between">
            <Dialog.Title className="text-lg font-semibold">新建项目</Dialog.Title>
            <Dialog.Close
              aria-label="关闭"
              className="rounded p-1 text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400"
            >
              <X className="h-4 w-4" />
            </Dialog.Close>
          </div>
          <form onSubmit={submit} className="flex flex-col gap-4">
            <Field label="项目名称">
              <input
                autoFocus
                type="text"
                value={name}
                placeholder="输入项目名称"
                onChange={(e) => setName(e.target.value)}
                className={FIELD}
              />
            </Field>
            <Field label="项目状态">
              <Select<ProjectStatus>
                value={status}
                onChange={setStatus}
                className={FIELD}
                options={PROJECT_STATUS_ORDER.map((s) => ({
                  value: s,
                  label: PROJECT_STATUS_STYLES[s].label,
                }))}
              />
            </Field>
            <div className="flex flex-col gap-1 text-sm">
              <span className="font-medium text-stone-700 dark:text-stone-200">项目 Logo</span>
              <ProjectLogoPicker value={icon} onChange={setIcon}>
                <button
                  type="button"
                  className="flex w-fit items-center gap-2 rounded-md border border-stone-200 px-3 py-1.5 hover:bg-stone-50 dark:border-stone-700 dark:hover:bg-stone-800"
                >
                  <ProjectIcon icon={icon} color={color} size="md" />
                  {icon ? "更换 Logo" : "选择 Logo"}
                </button>
              </ProjectLogoPicker>
            </div>
            <div className="flex flex-col gap-1 text-sm">
              <span className="font-medium text-stone-700 dark:text-stone-200">项目颜色</span>
              <ColorPicker inline value={color} onChange={setColor} />
            </div>
            <Field label="截止日期">
              <DatePicker
                value={deadline}
                onChange={setDeadline}
                placeholder="截止日期"
                className={FIELD}
              />
            </Field>
            <Field label="项目描述">
              <textarea
                rows={2}
                value={description}
                placeholder="项目描述（可选）"
                onChange={(e) => setDescription(e.target.value)}
                className={FIELD}
              />
            </Field>
            <Field label="项目目标">
              <input
                type="text"
                value={goal}
                placeholder="项目目标（可选）"
                onChange={(e) => setGoal(e.target.value)}
                className={FIELD}
              />
            </Field>
            <div className="flex justify-end gap-2 pt-2">
              <button
                type="button"
                onClick={onClose}
                className="rounded-md px-4 py-2 text-sm hover:bg-stone-100 dark:hover:bg-stone-800"
              >
                取消
              </button>
              <button
                type="submit"
                disabled={saving}
                className="rounded-md bg-amber-500 px-4 py-2 text-sm text-amber-950 hover:bg-amber-400 disabled:opacity-50"
              >
                {saving ? "保存中..." : "创建"}
              </button>
            </div>
          </form>
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
