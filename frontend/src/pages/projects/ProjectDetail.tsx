import { useEffect, useState } from "react";
import { ColorPicker } from "../../components/ColorPicker";
import { SingleCapture } from "../../components/capture/SingleCapture";
import { DatePicker } from "../../components/DatePicker";
import { ProjectIcon } from "../../components/ProjectIcon";
import { ProjectLogoPicker } from "../../components/ProjectLogoPicker";
import { Select } from "../../components/Select";
import { getColor } from "../../components/colorKeys";
import { cn } from "../../lib/uiHelpers";
import { useInlineEdit } from "../../lib/useInlineEdit";
import { useFinishedActions } from "../../stores/actionStore";
import { useCollectionStore } from "../../stores/collectionStore";
import { useProjectStore } from "../../stores/projectStore";
import type { Action } from "../../types/action";
import type { Project, UpdateProjectInput } from "../../types/project";
import { ActionSections } from "./ActionSections";
import { ProjectStatusMenu } from "./ProjectStatusMenu";
import { projectProgress } from "./projectMeta";

const NO_COLLECTION = "none";

// A text that edits in place: the stored value follows the project, leaving the
// field saves a changed trimmed text, Esc restores it.
function InlineText({
  value,
  placeholder,
  multiline,
  allowEmpty,
  className,
  testId,
  onSave,
}: {
  value: string;
  placeholder: string;
  multiline?: boolean;
  allowEmpty?: boolean;
  className?: string;
  testId: string;
  onSave(text: string): void;
}) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(value);
  useEffect(() => setDraft(value), [value]);

  const finish = () => {
    setEditing(false);
    const text = draft.trim();
    if ((text !== "" || allowEmpty) && text !== value) onSave(text);
    else setDraft(value);
  };
  const keys = useInlineEdit({
    commitOnBlur: true,
    multiline,
    onCommit: finish,
    onCancel: () => {
      setDraft(value);
      setEditing(false);
    },
  });

  if (!editing) {
    return (
      <button
        type="button"
        data-testid={testId}
        onClick={() => setEditing(true)}
        className={cn(
          "w-full text-left",
          !value && "text-stone-500 dark:text-stone-400",
          className,
        )}
      >
        {value || placeholder}
      </button>
    );
  }
  const common = {
    autoFocus: true,
    value: draft,
    placeholder,
    "data-testid": `${testId}-input`,
    onChange: (e: { target: { value: string } }) => setDraft(e.target.value),
    ...keys,
    className: cn(
      "w-full rounded border border-amber-300 bg-white px-2 py-1 outline-none dark:bg-stone-900",
      className,
    ),
  };
  return multiline ? <textarea rows={2} {...common} /> : <input type="text" {...common} />;
}

export interface ProjectDetailProps {
  project: Project;
  actions: Action[];
}

export function ProjectDetail({ project, actions }: ProjectDetailProps) {
  const updateProject = useProjectStore((s) => s.updateProject);
  const collections = useCollectionStore((s) => s.collections);
  // The progress counts the done actions; the sections list them.
  useFinishedActions();

  // The store changes only when the command answers; a failure leaves the project as shown.
  const save = (input: UpdateProjectInput) => {
    updateProject(project.id, input).catch((e) => console.error("Failed to update project:", e));
  };

  const progress = projectProgress(actions);
  const statusCounts = [
    {
      n: actions.filter((a) => a.status === "ready").length,
      label: "可行动",
      color: "text-green-700 dark:text-green-400",
    },
    {
      n: actions.filter((a) => a.status === "doing").length,
      label: "进行中",
      color: "text-blue-600 dark:text-blue-400",
    },
    {
      n: actions.filter((a) => a.status === "waiting").length,
      label: "等待中",
      color: "text-yellow-700 dark:text-yellow-400",
    },
    {
      n: actions.filter((a) => a.status === "blocked").length,
      label: "已阻塞",
      color: "text-red-600 dark:text-red-400",
    },
  ];

  return (
    <div className="flex flex-col gap-4 p-6" data-testid="project-detail">
      <div className="flex flex-col gap-3 rounded-lg border border-stone-200 bg-white p-4 dark:border-stone-700 dark:bg-stone-900">
        <div className="flex items-start gap-3">
          <ProjectLogoPicker value={project.icon} onChange={(icon) => save({ icon: icon ?? "" })}>
            <button
              type="button"
              title="选择 Logo"
              aria-label="选择 Logo"
              data-testid="project-logo-button"
            >
              {project.icon ? (
                <ProjectIcon
                  icon={project.icon}
                  color={project.color}
                  size="lg"
                  name={project.name}
                />
              ) : (
                <span className="flex h-10 w-10 items-center justify-center rounded-md border-2 border-dashed border-stone-300 dark:border-stone-700">
                  <ProjectIcon
                    icon={project.icon}
                    color={project.color}
                    size="lg"
                    name={project.name}
                  />
                </span>
              )}
            </button>
          </ProjectLogoPicker>
          <div className="min-w-0 flex-1">
            <InlineText
              value={project.name}
              placeholder="项目名称"
              testId="project-title"
              className="text-xl font-semibold"
              onSave={(name) => save({ name })}
            />
            <div className="mt-2 flex flex-wrap items-center gap-3 text-sm">
              <ProjectStatusMenu value={project.status} onChange={(status) => save({ status })} />
              <DatePicker
                compact
                label="截止日期"
                value={project.deadline || null}
                placeholder="截止日期"
                onChange={(d) => save({ deadline: d ?? "" })}
              />
              <Select
                label="项目集"
                value={
                  project.collection_id == null ? NO_COLLECTION : String(project.collection_id)
                }
                onChange={(v) => save({ collection_id: v === NO_COLLECTION ? null : Number(v) })}
                options={[
                  { value: NO_COLLECTION, label: "未分组" },
                  ...collections.map((c) => ({ value: String(c.id), label: c.name })),
                ]}
              />
            </div>
          </div>
        </div>

        <div>
          <div className="h-2 w-full overflow-hidden rounded-full bg-stone-100 dark:bg-stone-800">
            <div
              className={cn("h-full rounded-full", getColor(project.color).bar)}
              style={{ width: `${progress.percent}%` }}
            />
          </div>
          <p
            className="mt-1 text-xs text-stone-500 dark:text-stone-400"
            data-testid="project-progress"
          >
            {progress.percent}% · {progress.done}/{progress.total}
          </p>
        </div>

        {statusCounts.some((c) => c.n > 0) && (
          <div className="flex flex-wrap gap-3 text-xs">
            {statusCounts.map((c) =>
              c.n > 0 ? (
                <span key={c.label} className={c.color}>
                  ● {c.n} {c.label}
                </span>
              ) : null,
            )}
          </div>
        )}

        <div className="flex items-center gap-2 text-sm">
          <span className="text-stone-500 dark:text-stone-400">颜色</span>
          <ColorPicker value={project.color} onChange={(color) => save({ color })} />
        </div>

        <InlineText
          value={project.description ?? ""}
          placeholder="添加项目描述..."
          multiline
          allowEmpty
          testId="project-description"
          className="text-sm"
          onSave={(description) => save({ description })}
        />
        <InlineText
          value={project.goal ?? ""}
          placeholder="设定项目目标..."
          allowEmpty
          testId="project-goal"
          className="text-sm"
          onSave={(goal) => save({ goal })}
        />
      </div>

      <SingleCapture
        key={project.id}
        placeholder="添加任务到此项目..."
        defaultProjectId={project.id}
        defaultStatus="ready"
      />
      <ActionSections actions={actions} />
    </div>
  );
}
