// Labels, colours and counts shared by the parts of the projects page.
import type { Action, ActionStatus } from "../../types/action";
import { isPickableProject } from "../../lib/noProject";
import type { Project, ProjectStatus } from "../../types/project";

export { INBOX_PROJECT_ID } from "../../lib/noProject";
export const NO_PROJECT = -1;

export interface StatusStyle {
  label: string;
  dot: string;
  pill: string;
}

// In the order of the status menu.
export const PROJECT_STATUS_STYLES: Record<ProjectStatus, StatusStyle> = {
  pending: {
    label: "未开始",
    dot: "bg-stone-500",
    pill: "bg-stone-100 text-stone-700 dark:bg-stone-800 dark:text-stone-200",
  },
  active: {
    label: "进行中",
    dot: "bg-emerald-500",
    pill: "bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-200",
  },
  on_hold: {
    label: "暂缓",
    dot: "bg-amber-500",
    pill: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
  },
  completed: {
    label: "已完成",
    dot: "bg-blue-500",
    pill: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200",
  },
  archived: {
    label: "已归档",
    dot: "bg-stone-300",
    pill: "bg-stone-50 text-stone-500 dark:bg-stone-900 dark:text-stone-400",
  },
};

export const PROJECT_STATUS_ORDER: readonly ProjectStatus[] = [
  "pending",
  "active",
  "on_hold",
  "completed",
  "archived",
];

// The order in which the left column lists the statuses.
const OPEN_ORDER: readonly ProjectStatus[] = ["active", "pending", "on_hold"];
const CLOSED_ORDER: readonly ProjectStatus[] = ["completed", "archived"];

export function shownStatuses(showCompleted: boolean): readonly ProjectStatus[] {
  return showCompleted ? [...OPEN_ORDER, ...CLOSED_ORDER] : OPEN_ORDER;
}

// The projects the left column shows, grouped by status in the column's order.
export function groupVisible(
  projects: readonly Project[],
  archived: readonly Project[],
  showCompleted: boolean,
): { status: ProjectStatus; projects: Project[] }[] {
  const all = [...projects, ...archived.filter((a) => !projects.some((p) => p.id === a.id))];
  return shownStatuses(showCompleted).map((status) => ({
    status,
    projects: all.filter(
      (p) =>
        isPickableProject(p) &&
        (status === "archived"
          ? p.is_archived || p.status === "archived"
          : p.status === status && !p.is_archived),
    ),
  }));
}

export interface TaskCounts {
  total: number;
  ready: number;
  doing: number;
}

function isOpen(a: Action): boolean {
  return a.status !== "done" && a.status !== "dropped";
}

// Open-task counts per project over the top-level actions. Counts equal to those
// of `previous` are handed back as the same objects, so unchanged rows stay as drawn.
export function countOpenTasks(
  actions: readonly Action[],
  previous?: Map<number, TaskCounts>,
): Map<number, TaskCounts> {
  const counts = new Map<number, TaskCounts>();
  for (const a of actions) {
    if (a.project_id == null || !isOpen(a)) continue;
    let c = counts.get(a.project_id);
    if (!c) counts.set(a.project_id, (c = { total: 0, ready: 0, doing: 0 }));
    c.total += 1;
    if (a.status === "ready") c.ready += 1;
    else if (a.status === "doing") c.doing += 1;
  }
  if (previous) {
    for (const [id, c] of counts) {
      const old = previous.get(id);
      if (old && old.total === c.total && old.ready === c.ready && old.doing === c.doing)
        counts.set(id, old);
    }
  }
  return counts;
}

export function countOpen(actions: readonly Action[]): number {
  let n = 0;
  for (const a of actions) if (isOpen(a)) n += 1;
  return n;
}

// Progress over every top-level action of a project: done of all, in whole percent.
export function projectProgress(actions: readonly Action[]): {
  done: number;
  total: number;
  percent: number;
} {
  const total = actions.length;
  const done = actions.filter((a) => a.status === "done").length;
  return { done, total, percent: total === 0 ? 0 : Math.round((done / total) * 100) };
}

export interface ActionSection {
  status: ActionStatus;
  label: string;
  color: string;
  openAtFirst: boolean;
}

// "dropped" actions are never listed.
export const ACTION_SECTIONS: readonly ActionSection[] = [
  {
    status: "ready",
    label: "可行动",
    color: "text-green-700 dark:text-green-400",
    openAtFirst: true,
  },
  {
    status: "doing",
    label: "进行中",
    color: "text-blue-600 dark:text-blue-400",
    openAtFirst: true,
  },
  {
    status: "waiting",
    label: "等待中",
    color: "text-yellow-700 dark:text-yellow-400",
    openAtFirst: true,
  },
  {
    status: "blocked",
    label: "已阻塞",
    color: "text-red-600 dark:text-red-400",
    openAtFirst: true,
  },
  {
    status: "inbox",
    label: "收件箱",
    color: "text-stone-600 dark:text-stone-300",
    openAtFirst: false,
  },
  {
    status: "done",
    label: "已完成",
    color: "text-stone-500 dark:text-stone-400",
    openAtFirst: false,
  },
];
