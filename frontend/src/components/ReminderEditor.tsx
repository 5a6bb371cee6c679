import { Bell, Check, Pencil, Trash2, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { announce } from "../lib/announce";
import { cn } from "../lib/uiHelpers";
import { useInlineEdit } from "../lib/useInlineEdit";
import { selectRemindersOf, useReminderStore } from "../stores/reminderStore";
import type { Reminder } from "../types/records";
import { DatePicker } from "./DatePicker";
import { ActionReminderLogs } from "./reminders/ActionReminderLogs";
import {
  WEEKDAY_CHARS,
  localTomorrow,
  parseLocal,
  remindAtText,
  repeatRuleText,
  scheduleText,
  type RepeatKind,
} from "./reminders/reminderFormat";
import { Select, type SelectOption } from "./Select";

export interface ReminderEditorProps {
  actionId: number;
  actionTitle: string;
}

const HOURS: SelectOption[] = Array.from({ length: 24 }, (_, h) => ({
  value: String(h),
  label: String(h).padStart(2, "0"),
}));
const MINUTES: SelectOption[] = Array.from({ length: 12 }, (_, k) => ({
  value: String(k * 5),
  label: String(k * 5).padStart(2, "0"),
}));

type RepeatChoiceValue = "none" | "daily" | "weekdays" | "weekly" | "custom";
const REPEATS: SelectOption<RepeatChoiceValue>[] = [
  { value: "none", label: "不重复" },
  { value: "daily", label: "每天" },
  { value: "weekdays", label: "每工作日" },
  { value: "weekly", label: "每周" },
  { value: "custom", label: "自定义..." },
];

export const PAST_TIME_MESSAGE = "提醒时间已过，请选择之后的时间";

function ReminderChip({ actionId, reminder }: { actionId: number; reminder: Reminder }) {
  const updateReminder = useReminderStore((s) => s.updateReminder);
  const deleteReminder = useReminderStore((s) => s.deleteReminder);
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const custom = reminder.custom_title ?? "";
  const schedule = scheduleText(reminder.remind_at, reminder.repeat_rule);
  // What the chip's buttons act on: its own text and its schedule.
  const name = custom !== "" ? `${custom} ${schedule}` : schedule;

  const startEdit = () => {
    setText(custom);
    setEditing(true);
  };
  const editButton = useRef<HTMLButtonElement>(null);
  const back = useRef(false);
  // After an edit the focus goes back to the reminder's edit button.
  useEffect(() => {
    if (editing || !back.current) return;
    back.current = false;
    editButton.current?.focus();
  }, [editing]);
  const stopEditing = () => {
    back.current = true;
    setEditing(false);
  };
  const save = async () => {
    setSaving(true);
    try {
      await updateReminder(actionId, reminder.id, { custom_title: text.trim() });
      stopEditing();
      announce("提醒已更新");
    } catch (e) {
      console.error("Failed to update reminder title:", e);
    } finally {
      setSaving(false);
    }
  };
  const keys = useInlineEdit({ onCommit: () => void save(), onCancel: stopEditing });
  const remove = async (button: HTMLElement) => {
    // The chip goes: the focus goes to the form's button below the list.
    const editor = button.closest(".reminder-editor");
    try {
      await deleteReminder(actionId, reminder.id);
      const next = editor?.querySelector<HTMLElement>("[data-reminder-add]");
      next?.focus();
      announce(`已删除提醒：${name}`, next);
    } catch (e) {
      console.error("Failed to delete reminder:", e);
    }
  };

  return (
    <li
      data-testid="reminder-chip"
      className="group flex items-center gap-2 rounded-md bg-amber-50 px-2 py-1.5 text-sm dark:bg-amber-900/20"
    >
      <Bell className="h-4 w-4 shrink-0 text-amber-600 dark:text-amber-400" />
      {editing ? (
        <>
          <input
            autoFocus
            className="min-w-0 flex-1 rounded border px-1.5 py-0.5 text-sm"
            value={text}
            disabled={saving}
            placeholder="自定义提醒内容（留空使用行动标题）"
            aria-label="提醒内容"
            onChange={(e) => setText(e.target.value)}
            {...keys}
          />
          <button type="button" aria-label="保存" disabled={saving} onClick={() => void save()}>
            <Check className="h-4 w-4 text-green-700 dark:text-green-400" />
          </button>
          <button type="button" aria-label="取消编辑" onClick={stopEditing}>
            <X className="h-4 w-4 text-stone-500 dark:text-stone-400" />
          </button>
        </>
      ) : (
        <>
          <div className="min-w-0 flex-1">
            {custom !== "" ? (
              <>
                <div className="truncate">{custom}</div>
                <div className="text-xs text-stone-500 dark:text-stone-400">{schedule}</div>
              </>
            ) : (
              <div>{schedule}</div>
            )}
          </div>
          <div className="flex gap-1 opacity-0 group-hover:opacity-100 focus-within:opacity-100">
            <button
              ref={editButton}
              type="button"
              aria-label={`编辑提醒：${name}`}
              onClick={startEdit}
            >
              <Pencil className="h-3.5 w-3.5 text-stone-500 dark:text-stone-400" />
            </button>
            <button
              type="button"
              aria-label={`删除提醒：${name}`}
              onClick={(e) => void remove(e.currentTarget)}
            >
              <Trash2 className="h-3.5 w-3.5 text-red-600 dark:text-red-400" />
            </button>
          </div>
        </>
      )}
    </li>
  );
}

interface FormValues {
  date: string | null;
  hour: string;
  minute: string;
  kind: RepeatKind;
  intervalDays: number;
  weekdays: number[];
  title: string;
}

const freshForm = (actionTitle: string): FormValues => ({
  date: localTomorrow(),
  hour: "9",
  minute: "0",
  kind: "none",
  intervalDays: 3,
  weekdays: [],
  title: actionTitle,
});

function NewReminderForm({ actionId, actionTitle }: ReminderEditorProps) {
  const createReminder = useReminderStore((s) => s.createReminder);
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<FormValues>(() => freshForm(actionTitle));
  const [saving, setSaving] = useState(false);
  const change = (patch: Partial<FormValues>) => setForm((f) => ({ ...f, ...patch }));
  const addButton = useRef<HTMLButtonElement>(null);
  // Where the focus goes when the form closes: back to its button ("" for nowhere), and
  // what is then said.
  const closing = useRef<string | null>(null);
  // The form opens with the focus on its first field (the button that opened it is gone).
  const formBox = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (open) formBox.current?.querySelector<HTMLElement>("button")?.focus();
  }, [open]);
  useEffect(() => {
    if (open || closing.current === null) return;
    const message = closing.current;
    closing.current = null;
    addButton.current?.focus();
    if (message) announce(message, addButton.current);
  }, [open]);
  const close = (message = "") => {
    closing.current = message;
    setOpen(false);
  };

  if (!open) {
    return (
      <button
        ref={addButton}
        type="button"
        data-reminder-add=""
        onClick={() => {
          setForm(freshForm(actionTitle));
          setOpen(true);
        }}
        className="flex w-full items-center justify-center gap-2 rounded-md border border-dashed border-stone-300 py-1.5 text-sm text-stone-500 hover:border-amber-400 hover:text-amber-700 dark:border-stone-700 dark:text-stone-400 dark:hover:text-amber-400"
      >
        <Bell className="h-4 w-4" />
        添加提醒
      </button>
    );
  }

  const remindAt = form.date ? remindAtText(form.date, form.hour, form.minute) : null;
  const inPast = remindAt !== null && (parseLocal(remindAt)?.getTime() ?? 0) <= Date.now();
  const custom = form.kind === "interval" || form.kind === "custom_weekly";
  const repeatValue: RepeatChoiceValue = custom ? "custom" : (form.kind as RepeatChoiceValue);

  const confirm = async () => {
    if (!remindAt || inPast) return;
    const rule = repeatRuleText(form);
    const title = form.title.trim();
    setSaving(true);
    try {
      await createReminder(actionId, {
        remind_at: remindAt,
        ...(rule !== undefined ? { repeat_rule: rule } : {}),
        ...(title !== "" ? { custom_title: title } : {}),
      });
      close(`已添加提醒：${scheduleText(remindAt, rule ?? null)}`);
    } catch (e) {
      console.error("Failed to create reminder:", e);
    } finally {
      setSaving(false);
    }
  };

  const toggleDay = (d: number) =>
    change({
      weekdays: form.weekdays.includes(d)
        ? form.weekdays.filter((x) => x !== d)
        : [...form.weekdays, d],
    });

  return (
    <div
      ref={formBox}
      data-testid="reminder-form"
      className="space-y-2 rounded-md border border-stone-200 p-2 text-sm dark:border-stone-700"
    >
      {/* Each picker is named by its field, then its value. */}
      <div className="flex items-center gap-1.5">
        <DatePicker
          value={form.date}
          onChange={(date) => change({ date })}
          placeholder="选择日期"
          label="提醒日期"
        />
        <Select
          value={form.hour}
          onChange={(hour) => change({ hour })}
          options={HOURS}
          placeholder="时"
          label="小时"
        />
        <span>:</span>
        <Select
          value={form.minute}
          onChange={(minute) => change({ minute })}
          options={MINUTES}
          placeholder="分"
          label="分钟"
        />
      </div>
      <Select
        value={repeatValue}
        onChange={(v) => change({ kind: v === "custom" ? "interval" : v })}
        options={REPEATS}
        placeholder="选择重复规则"
        label="重复"
      />
      {custom && (
        <div className="space-y-2">
          <div className="flex gap-1.5">
            {(
              [
                ["interval", "间隔天数"],
                ["custom_weekly", "每周几"],
              ] as const
            ).map(([kind, label]) => (
              <button
                key={kind}
                type="button"
                aria-pressed={form.kind === kind}
                onClick={() => change({ kind })}
                className={cn(
                  "rounded px-2 py-0.5",
                  form.kind === kind
                    ? "bg-amber-500 text-amber-950"
                    : "bg-stone-100 dark:bg-stone-800",
                )}
              >
                {label}
              </button>
            ))}
          </div>
          {form.kind === "interval" ? (
            <div className="flex items-center gap-1.5">
              <span>每隔</span>
              <input
                type="number"
                min={1}
                aria-label="间隔天数"
                className="w-16 rounded border px-1.5 py-0.5"
                value={form.intervalDays}
                onChange={(e) =>
                  change({ intervalDays: Math.max(1, Math.floor(Number(e.target.value)) || 1) })
                }
              />
              <span>天</span>
            </div>
          ) : (
            <div className="flex gap-1">
              {WEEKDAY_CHARS.map((ch, d) => (
                <button
                  key={ch}
                  type="button"
                  aria-pressed={form.weekdays.includes(d)}
                  onClick={() => toggleDay(d)}
                  className={cn(
                    "h-7 w-7 rounded",
                    form.weekdays.includes(d)
                      ? "bg-amber-500 text-amber-950"
                      : "bg-stone-100 dark:bg-stone-800",
                  )}
                >
                  {ch}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
      <input
        className="w-full rounded border px-1.5 py-0.5"
        value={form.title}
        placeholder="自定义提醒内容（可选）"
        aria-label="提醒内容"
        onChange={(e) => change({ title: e.target.value })}
      />
      {inPast && (
        <p role="alert" className="text-xs text-red-600 dark:text-red-400">
          {PAST_TIME_MESSAGE}
        </p>
      )}
      <div className="flex justify-end gap-2">
        <button
          type="button"
          onClick={() => close()}
          className="px-2 py-0.5 text-stone-600 dark:text-stone-400"
        >
          取消
        </button>
        <button
          type="button"
          disabled={saving || form.date === null || inPast}
          onClick={() => void confirm()}
          className="rounded bg-amber-500 px-2 py-0.5 text-amber-950 disabled:opacity-50"
        >
          {saving ? "添加中..." : "确认"}
        </button>
      </div>
    </div>
  );
}

// The reminders of one action: its active reminders, a form for a new one and
// the folded log of past triggers.
export function ReminderEditor({ actionId, actionTitle }: ReminderEditorProps) {
  const reminders = useReminderStore(selectRemindersOf(actionId));
  const fetchReminders = useReminderStore((s) => s.fetchReminders);

  useEffect(() => {
    fetchReminders(actionId).catch((e) => console.error("Failed to load reminders:", e));
  }, [actionId, fetchReminders]);

  const active = reminders.filter((r) => r.is_active);
  return (
    <div className="reminder-editor space-y-2">
      {active.length > 0 && (
        <ul role="list" className="space-y-1">
          {active.map((r) => (
            <ReminderChip key={r.id} actionId={actionId} reminder={r} />
          ))}
        </ul>
      )}
      <NewReminderForm key={actionId} actionId={actionId} actionTitle={actionTitle} />
      <ActionReminderLogs actionId={actionId} />
    </div>
  );
}
