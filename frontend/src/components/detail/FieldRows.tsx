import { useEffect, useState } from "react";
import { shownProjectId } from "../../lib/noProject";
import { useRedrawnControl } from "../../lib/redrawnControl";
import { useProjectStore } from "../../stores/projectStore";
import type { Action, EnergyLevel, UpdateActionInput } from "../../types/action";
import { DatePicker } from "../DatePicker";
import { HelpTip } from "../HelpTip";
import { ProjectPicker } from "../ProjectPicker";
import { Select, type SelectOption } from "../Select";
import { updateQuietly } from "./actionUpdates";

// Two fields side by side while each has room for its whole value (a date with
// its clear button), one under the other in a narrow panel.
const pairRow = "grid grid-cols-[repeat(auto-fit,minmax(10rem,1fr))] gap-3";

type EnergyChoice = EnergyLevel | "";

const ENERGY_OPTIONS: SelectOption<EnergyChoice>[] = [
  { value: "", label: "未设置" },
  { value: "high", label: "高精力" },
  { value: "medium", label: "中等精力" },
  { value: "low", label: "低精力" },
];

export interface FieldRowsProps {
  action: Action;
  // Whether the user asked for all four optional rows; kept by the panel.
  showAll: boolean;
  onShowAll(): void;
}

// Which of the four optional fields hold a value (an estimate of 0 is empty).
function filledFields(a: Action) {
  return {
    due: !!a.due_date,
    scheduled: !!a.scheduled_date,
    estimate: !!a.time_estimate,
    energy: !!a.energy_level,
  };
}

const ENERGY_LINES: [string, string][] = [
  ["高精力", "：复杂任务，如写代码、设计"],
  ["中等精力", "：常规任务，如开会、文档"],
  ["低精力", "：简单任务，如回复邮件"],
];

const energyHelp = (
  <>
    <p className="mb-1">根据精力状态选择任务</p>
    {ENERGY_LINES.map(([name, text]) => (
      <p key={name}>
        <strong>{name}</strong>
        {text}
      </p>
    ))}
  </>
);

const label = "mb-1 block text-xs text-stone-500 dark:text-stone-400";

export function FieldRows({ action, showAll, onShowAll }: FieldRowsProps) {
  const projects = useProjectStore((s) => s.projects);
  const filled = filledFields(action);
  const show = (key: keyof typeof filled) => showAll || filled[key];
  // The button counts the rows not shown. Its count is part of its name, so it is
  // drawn anew when the count changes (a screen reader keeps the name it first
  // heard), and a row emptied from within folds away with the focus passed to it.
  const hidden = (Object.keys(filled) as (keyof typeof filled)[]).filter((k) => !show(k)).length;
  const more = useRedrawnControl<HTMLButtonElement>(String(hidden));
  const save = (input: UpdateActionInput, emptied: boolean) => {
    if (emptied && !showAll) more.focusNext();
    void updateQuietly(action.id, input);
  };
  // Each picker is named by its field's label and then its value.

  return (
    <div className="field-rows mt-3 flex flex-col gap-3 border-t border-stone-100 pt-3 dark:border-stone-800">
      <div>
        <span className={label}>项目</span>
        <ProjectPicker
          label="项目"
          projects={projects}
          selectedId={shownProjectId(action)}
          onSelect={(id) => {
            if (id !== shownProjectId(action)) void updateQuietly(action.id, { project_id: id });
          }}
        />
      </div>
      {(show("due") || show("scheduled")) && (
        <div className={pairRow}>
          {show("due") && (
            <div data-field="due_date">
              <span className={label}>截止日期</span>
              <DatePicker
                label="截止日期"
                value={action.due_date}
                onChange={(v) => save({ due_date: v ?? "" }, !v)}
              />
            </div>
          )}
          {show("scheduled") && (
            <div data-field="scheduled_date">
              <span className={label}>计划执行</span>
              <DatePicker
                label="计划执行"
                value={action.scheduled_date}
                onChange={(v) => save({ scheduled_date: v ?? "" }, !v)}
              />
            </div>
          )}
        </div>
      )}
      {(show("estimate") || show("energy")) && (
        <div className={pairRow}>
          {show("estimate") && <EstimateField action={action} />}
          {show("energy") && (
            <div data-field="energy_level">
              <span className={`${label} flex items-center gap-1`}>
                <span>精力等级</span>
                {/* Above the panel (z-50 at full screen) and its pickers (z-[60]). */}
                <HelpTip text={energyHelp} label="精力等级说明" layerClassName="z-[70]" />
              </span>
              <Select<EnergyChoice>
                label="精力等级"
                value={action.energy_level ?? ""}
                emptyValue=""
                placeholder="选择精力等级"
                options={ENERGY_OPTIONS}
                onChange={(v) => {
                  const next = v === "" ? null : v;
                  if (next !== action.energy_level) save({ energy_level: next }, next === null);
                }}
              />
            </div>
          )}
        </div>
      )}
      {hidden > 0 && (
        <button
          key={more.key}
          ref={more.ref}
          type="button"
          onClick={onShowAll}
          className="rounded-md border border-dashed border-stone-300 px-2 py-1 text-xs text-stone-500 hover:border-amber-400 hover:text-amber-700 dark:border-stone-600 dark:text-stone-400 dark:hover:text-amber-400"
        >
          {`+ 添加更多字段 (${hidden})`}
        </button>
      )}
    </div>
  );
}

// Every change is saved at once; emptying the input clears the estimate.
function EstimateField({ action }: { action: Action }) {
  const stored = action.time_estimate === null ? "" : String(action.time_estimate);
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored]);
  return (
    <div data-field="time_estimate">
      <label className={label} htmlFor={`estimate-${action.id}`}>
        预估时间（分钟）
      </label>
      <input
        id={`estimate-${action.id}`}
        type="number"
        min={0}
        placeholder="例如: 30"
        value={text}
        onChange={(e) => {
          const raw = e.target.value;
          setText(raw);
          const n = raw === "" ? null : Number(raw);
          if (n !== null && (!Number.isInteger(n) || n < 0)) return;
          void updateQuietly(action.id, { time_estimate: n }).then((saved) => {
            if (!saved) setText(stored);
          });
        }}
        className="w-full rounded-md border border-stone-200 bg-transparent px-2 py-1 text-sm outline-none focus:border-amber-400 dark:border-stone-700"
      />
    </div>
  );
}
