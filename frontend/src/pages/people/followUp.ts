// Grouping and read-outs of the people page. "Today" is the local date.
import { localMidnight, localToday, parseUtc } from "../../lib/dates";
import type { Action } from "../../types/action";
import type { Person } from "../../types/project";

const DAY = 86_400_000;

export interface PersonGroup {
  key: string;
  person: Person | null;
  actions: Action[];
  hasOverdue: boolean;
}

export const isOverdue = (a: Action, today: string) => !!a.due_date && a.due_date < today;

// One group per person waited for (archived or unknown persons and none give a group
// without a person); overdue groups first, then bigger ones, then those with a person,
// then by name, else in order of first appearance.
export function groupByPerson(
  waiting: Action[],
  persons: Person[],
  today = localToday(),
): PersonGroup[] {
  const byId = new Map(persons.map((p) => [p.id, p]));
  const groups = new Map<string, PersonGroup & { first: number }>();
  waiting.forEach((a, k) => {
    const key = String(a.waiting_for_person_id ?? "none");
    let g = groups.get(key);
    if (!g) {
      const person =
        a.waiting_for_person_id === null ? null : (byId.get(a.waiting_for_person_id) ?? null);
      g = { key, person, actions: [], hasOverdue: false, first: k };
      groups.set(key, g);
    }
    g.actions.push(a);
    if (isOverdue(a, today)) g.hasOverdue = true;
  });
  return [...groups.values()]
    .sort(
      (x, y) =>
        Number(y.hasOverdue) - Number(x.hasOverdue) ||
        y.actions.length - x.actions.length ||
        Number(!!y.person) - Number(!!x.person) ||
        (x.person && y.person ? x.person.name.localeCompare(y.person.name, "zh-CN") : 0) ||
        x.first - y.first,
    )
    .map(({ key, person, actions, hasOverdue }) => ({ key, person, actions, hasOverdue }));
}

export function wholeDaysSince(stored: string, now: Date = new Date()): number {
  return Math.floor((now.getTime() - parseUtc(stored).getTime()) / DAY);
}

// "今天", "昨天", "N天前", "N周前", "N月前".
export function relativeAge(stored: string, now: Date = new Date()): string {
  const d = wholeDaysSince(stored, now);
  if (d <= 0) return "今天";
  if (d === 1) return "昨天";
  if (d < 7) return `${d}天前`;
  if (d < 30) return `${Math.floor(d / 7)}周前`;
  return `${Math.floor(d / 30)}月前`;
}

export function followUpText(title: string, person: Person | null): string {
  return person && person.name
    ? `Hi ${person.name}，跟进一下「${title}」，请问进展如何？`
    : `跟进一下「${title}」，请问进展如何？`;
}

// Adds days to a "YYYY-MM-DD" calendar date (computed on UTC midnights, which have
// no daylight-saving jumps).
export function addDaysUtc(date: string, days: number): string {
  const t = Date.parse(`${date}T00:00:00Z`) + days * DAY;
  return new Date(t).toISOString().slice(0, 10);
}

// The new due date of a postpone: from today when there is none or it is overdue.
export function postponedDue(a: Action, days: number, today = localToday()): string {
  const base = !a.due_date || a.due_date < today ? today : a.due_date;
  return addDaysUtc(base, days);
}

// "M月D日" of a "YYYY-MM-DD" date.
export function monthDay(date: string): string {
  const [, m, d] = date.split("-");
  return `${Number(m)}月${Number(d)}日`;
}

export interface DueState {
  kind: "overdue" | "today" | "later" | "none";
  overdueDays: number;
}

export function dueState(a: Action, now: Date = new Date()): DueState {
  const today = localToday(now);
  if (!a.due_date) return { kind: "none", overdueDays: 0 };
  if (a.due_date < today) {
    // Whole days since the due date began, at local midnight.
    const start = localMidnight(a.due_date);
    const days = start ? Math.floor((now.getTime() - start.getTime()) / DAY) : 0;
    return { kind: "overdue", overdueDays: days };
  }
  return { kind: a.due_date === today ? "today" : "later", overdueDays: 0 };
}
