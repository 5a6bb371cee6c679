import { Trash2 } from "lucide-react";
import type { ParsedAction } from "../../types/ai";
import type { Person, Project } from "../../types/project";
import { DatePicker } from "../DatePicker";
import { ProjectPicker } from "../ProjectPicker";
import { Select } from "../Select";

export interface ParsedActionRowProps {
  item: ParsedAction;
  index: number;
  projects: Project[];
  persons: Person[];
  onUpdate(index: number, item: ParsedAction): void;
  onRemove(index: number): void;
}

const rowStatusChoices = [
  { value: "inbox", label: "收件箱" },
  { value: "ready", label: "就绪" },
  { value: "waiting", label: "等待中" },
];

const energyChoices = [
  { value: "", label: "精力" },
  { value: "high", label: "高" },
  { value: "medium", label: "中" },
  { value: "low", label: "低" },
];

const control =
  "rounded border border-stone-200 bg-white px-1.5 py-0.5 text-xs dark:border-stone-600 dark:bg-stone-900";

// One proposed action of a brain dump, edited in place before saving.
export function ParsedActionRow({
  item,
  index,
  projects,
  persons,
  onUpdate,
  onRemove,
}: ParsedActionRowProps) {
  const change = (patch: Partial<ParsedAction>) => onUpdate(index, { ...item, ...patch });
  const status = item.status ?? "inbox";
  return (
    <div
      className="flex flex-col gap-1.5 rounded-lg border border-stone-200 p-2 dark:border-stone-600"
      data-testid="parsed-action-row"
    >
      <div className="flex items-center gap-2">
        <input
          aria-label="标题"
          value={item.title}
          onChange={(e) => change({ title: e.target.value })}
          className="min-w-0 flex-1 bg-transparent text-sm font-medium outline-none"
        />
        <button
          type="button"
          aria-label={item.title.trim() ? `删除：${item.title.trim()}` : "删除"}
          onClick={() => onRemove(index)}
          className="rounded p-1 text-stone-500 hover:bg-red-50 hover:text-red-500 dark:text-stone-400 dark:hover:text-red-400"
        >
          <Trash2 className="h-3.5 w-3.5" />
        </button>
      </div>
      <div className="flex flex-wrap items-center gap-1.5">
        <ProjectPicker
          projects={projects}
          selectedId={item.projectId}
          onSelect={(projectId) => change({ projectId })}
          nullLabel="未分配项目"
          className={control}
          label="项目"
        />
        <Select
          value={status}
          onChange={(s) => change({ status: s })}
          options={rowStatusChoices}
          className={control}
          label="状态"
        />
        <Select
          value={item.energy ?? ""}
          onChange={(e) => change({ energy: e === "" ? null : (e as ParsedAction["energy"]) })}
          options={energyChoices}
          emptyValue=""
          className={control}
          label="精力"
        />
        {status === "waiting" && (
          <Select
            value={item.waitingForPersonId == null ? "" : String(item.waitingForPersonId)}
            onChange={(v) => change({ waitingForPersonId: v === "" ? null : Number(v) })}
            options={[
              { value: "", label: "选择人员" },
              ...persons.map((p) => ({ value: String(p.id), label: p.name })),
            ]}
            emptyValue=""
            className={control}
            label="等待"
          />
        )}
        <DatePicker
          compact
          value={item.dueDate}
          onChange={(dueDate) => change({ dueDate })}
          placeholder="截止日期"
          className={control}
          label="截止日期"
        />
      </div>
      {item.notes && (
        <p className="truncate text-xs text-stone-500 dark:text-stone-400">{item.notes}</p>
      )}
    </div>
  );
}
