// The sections of the waiting, blocked and done pages, computed from actions
// that are already in store order.
import {
  localMonthStart,
  localStamp,
  localToday,
  localWeekStart,
  localYesterday,
} from "../../lib/dates";
import { shownProjectId } from "../../lib/noProject";
import type { Action } from "../../types/action";
import type { Project, Person } from "../../types/project";
import type { Blocker, BlockerType } from "../../types/records";

const zh = (a: string, b: string) => a.localeCompare(b, "zh-CN");

// Groups in order of first appearance of their key.
function byFirstAppearance<K>(actions: readonly Action[], key: (a: Action) => K): [K, Action[]][] {
  const map = new Map<K, Action[]>();
  for (const a of actions) {
    const k = key(a);
    const list = map.get(k);
    if (list) list.push(a);
    else map.set(k, [a]);
  }
  return [...map.entries()];
}

// Known names first (sorted by name, 'zh-CN'), then the rest in their order.
function knownFirst<T extends { name: string | null }>(groups: T[], known: (g: T) => boolean): T[] {
  const named = groups.filter(known).sort((a, b) => zh(a.name ?? "", b.name ?? ""));
  return [...named, ...groups.filter((g) => !known(g))];
}

// ---- waiting ----

export interface PersonGroup {
  key: string;
  personId: number | null;
  // null when the person is not among the loaded persons.
  name: string | null;
  actions: Action[];
}

export function groupByPerson(
  actions: readonly Action[],
  persons: readonly Person[],
): PersonGroup[] {
  const names = new Map(persons.map((p) => [p.id, p.name]));
  const groups = byFirstAppearance(actions, (a) => a.waiting_for_person_id ?? null).map(
    ([personId, list]): PersonGroup => ({
      key: personId === null ? "none" : String(personId),
      personId,
      name: personId === null ? null : (names.get(personId) ?? null),
      actions: list,
    }),
  );
  return knownFirst(groups, (g) => g.name !== null);
}

export type DueSection = "overdue" | "today" | "future";

export const DUE_SECTIONS: readonly DueSection[] = ["overdue", "today", "future"];

export function dueSectionOf(date: string | null | undefined, today: string): DueSection {
  if (!date || date > today) return "future";
  return date < today ? "overdue" : "today";
}

// ---- blocked ----

export const BLOCKER_TYPE_LABELS: readonly [BlockerType, string][] = [
  ["external", "外部因素"],
  ["time", "时间相关"],
  ["resource", "资源不足"],
  ["decision", "等待决策"],
  ["action", "依赖任务"],
];
export const UNSORTED_LABEL = "未分类";

export interface Section {
  key: string;
  label: string;
  actions: Action[];
}

// The newest blocker of each action: the first of its list (newest first).
export type NewestBlockers = ReadonlyMap<number, Blocker | undefined>;

export function sectionsByBlockerType(
  actions: readonly Action[],
  newest: NewestBlockers,
): Section[] {
  const sections: Section[] = BLOCKER_TYPE_LABELS.map(([type, label]) => ({
    key: type,
    label,
    actions: actions.filter((a) => newest.get(a.id)?.blocker_type === type),
  }));
  const known = new Set(BLOCKER_TYPE_LABELS.map(([t]) => t as string));
  sections.push({
    key: "none",
    label: UNSORTED_LABEL,
    actions: actions.filter((a) => {
      const b = newest.get(a.id);
      return !b || !known.has(b.blocker_type);
    }),
  });
  return sections.filter((s) => s.actions.length > 0);
}

export function sectionsByProject(
  actions: readonly Action[],
  projects: readonly Project[],
): Section[] {
  const names = new Map(projects.map((p) => [p.id, p.name]));
  const groups = byFirstAppearance(actions, shownProjectId).map(([id, list]) => ({
    key: id === null ? "none" : String(id),
    name: id === null ? null : (names.get(id) ?? null),
    actions: list,
  }));
  return knownFirst(groups, (g) => g.name !== null).map((g) => ({
    key: g.key,
    label: g.name ?? "无项目",
    actions: g.actions,
  }));
}

export function sectionsByResolveDate(
  actions: readonly Action[],
  newest: NewestBlockers,
  today: string,
): Record<DueSection, Action[]> {
  const out: Record<DueSection, Action[]> = { overdue: [], today: [], future: [] };
  for (const a of actions)
    out[dueSectionOf(newest.get(a.id)?.expected_resolve_date, today)].push(a);
  return out;
}

// ---- done ----

export type DoneBucket = "today" | "yesterday" | "week" | "month" | "earlier";

export const DONE_BUCKETS: readonly [DoneBucket, string][] = [
  ["today", "今天"],
  ["yesterday", "昨天"],
  ["week", "本周"],
  ["month", "本月"],
  ["earlier", "更早"],
];

export interface DoneBoundaries {
  today: string;
  yesterday: string;
  weekStart: string;
  monthStart: string;
}

// The local days the done groups start on.
export function doneBoundaries(now: Date = new Date()): DoneBoundaries {
  return {
    today: localToday(now),
    yesterday: localYesterday(now),
    weekStart: localWeekStart(now),
    monthStart: localMonthStart(now),
  };
}

// A completion time goes to the group of its local date.
export function doneBucketOf(completedAt: string | null, b: DoneBoundaries): DoneBucket {
  if (!completedAt) return "earlier";
  const { date } = localStamp(completedAt);
  if (date === b.today) return "today";
  if (date === b.yesterday) return "yesterday";
  if (date >= b.weekStart) return "week";
  if (date >= b.monthStart) return "month";
  return "earlier";
}

export function doneBuckets(actions: readonly Action[], b: DoneBoundaries): Section[] {
  const lists = new Map<DoneBucket, Action[]>(DONE_BUCKETS.map(([k]) => [k, []]));
  for (const a of actions) lists.get(doneBucketOf(a.completed_at, b))!.push(a);
  return DONE_BUCKETS.map(([key, label]) => ({ key, label, actions: lists.get(key)! })).filter(
    (s) => s.actions.length > 0,
  );
}
