// Reading and writing the reminder texts the scheduler works with: local
// date-times "YYYY-MM-DD HH:MM:SS" and repeat rules as JSON texts.
import { localToday } from "../../lib/dates";
import type { Action } from "../../types/action";
import type { ReminderLog } from "../../types/records";

export const WEEKDAY_CHARS = ["日", "一", "二", "三", "四", "五", "六"] as const;

export type RepeatKind = "none" | "daily" | "weekdays" | "weekly" | "interval" | "custom_weekly";

const pad2 = (n: number) => String(n).padStart(2, "0");

// The local date after `now`'s.
export function localTomorrow(now: Date = new Date()): string {
  const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1);
  return localToday(d);
}

export function remindAtText(date: string, hour: string, minute: string): string {
  return `${date} ${pad2(Number(hour))}:${pad2(Number(minute))}:00`;
}

// A local "YYYY-MM-DD HH:MM:SS" text as a Date, or null when it does not read.
export function parseLocal(text: string): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2})(?::(\d{2}))?/.exec(text);
  if (!m) return null;
  const [y, mo, d, h, mi, s] = m.slice(1).map((v) => Number(v ?? 0));
  const date = new Date(y, mo - 1, d, h, mi, s);
  return Number.isNaN(date.getTime()) ? null : date;
}

export interface RepeatChoice {
  kind: RepeatKind;
  intervalDays: number;
  weekdays: number[];
}

// The rule text for the chosen repeat, or undefined for a one-shot reminder.
export function repeatRuleText({ kind, intervalDays, weekdays }: RepeatChoice): string | undefined {
  switch (kind) {
    case "none":
      return undefined;
    case "daily":
    case "weekdays":
    case "weekly":
      return JSON.stringify({ type: kind });
    case "interval":
      return JSON.stringify({ type: "interval", days: Math.max(1, Math.floor(intervalDays) || 1) });
    case "custom_weekly": {
      const days = [...new Set(weekdays)].sort((a, b) => a - b);
      return days.length === 0 ? undefined : JSON.stringify({ type: "custom_weekly", days });
    }
  }
}

// "今天 09:00", "明天 08:30" or "3/7 18:05".
export function timeText(remindAt: string, now: Date = new Date()): string {
  const t = parseLocal(remindAt);
  if (!t) return remindAt;
  const hm = `${pad2(t.getHours())}:${pad2(t.getMinutes())}`;
  const day = localToday(t);
  if (day === localToday(now)) return `今天 ${hm}`;
  if (day === localTomorrow(now)) return `明天 ${hm}`;
  return `${t.getMonth() + 1}/${t.getDate()} ${hm}`;
}

export function ruleText(rule: string | null): string {
  if (!rule) return "";
  let r: unknown;
  try {
    r = JSON.parse(rule);
  } catch {
    return "";
  }
  if (typeof r !== "object" || r === null) return "";
  const { type, days } = r as { type?: unknown; days?: unknown };
  switch (type) {
    case "daily":
      return "每天";
    case "weekdays":
      return "每工作日";
    case "weekly":
      return "每周";
    case "interval":
      return `每${typeof days === "number" ? days : 1}天`;
    case "custom_weekly":
      return `每周${(Array.isArray(days) ? days : [])
        .map((d) => WEEKDAY_CHARS[d as number] ?? "")
        .join("、")}`;
    default:
      return "";
  }
}

export function scheduleText(
  remindAt: string,
  rule: string | null,
  now: Date = new Date(),
): string {
  const r = ruleText(rule);
  return r ? `${timeText(remindAt, now)} · ${r}` : timeText(remindAt, now);
}

// "YYYY-MM-DD HH:MM" of a trigger time (the time empty when the text has none).
export function triggerDateTime(triggeredAt: string): string {
  const [date, time = ""] = triggeredAt.split(" ");
  return `${date} ${time.slice(0, 5)}`;
}

export interface LogGroup {
  date: string;
  logs: ReminderLog[];
}

// Groups by the date part of the trigger time, in the order of first appearance.
export function groupLogsByDate(logs: ReminderLog[]): LogGroup[] {
  const groups = new Map<string, ReminderLog[]>();
  for (const log of logs) {
    const date = log.triggered_at.split(" ")[0];
    const list = groups.get(date);
    if (list) list.push(log);
    else groups.set(date, [log]);
  }
  return [...groups].map(([date, list]) => ({ date, logs: list }));
}

// Waiting top-level actions whose due date is today (local) or earlier.
export function dueWaitingActions(actions: Action[], today: string): Action[] {
  return actions.filter(
    (a) => a.status === "waiting" && a.due_date !== null && a.due_date.slice(0, 10) <= today,
  );
}
