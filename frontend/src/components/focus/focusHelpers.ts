import type { Action } from "../../types/action";

export const POMODORO_PRESETS = [
  { value: "25/5", label: "25 / 5", description: "25 分钟工作，5 分钟休息" },
  { value: "45/10", label: "45 / 10", description: "45 分钟工作，10 分钟休息" },
  { value: "50/10", label: "50 / 10", description: "50 分钟工作，10 分钟休息" },
] as const;

const PICKABLE = new Set(["ready", "doing", "waiting"]);

export interface Candidate {
  action: Action;
  subtasks: Action[];
}

export function sessionCandidates(
  actions: Action[],
  subtasks: Record<number, Action[]>,
  sessionIds: number[],
  search: string,
): Candidate[] {
  const q = search.trim().toLowerCase();
  return actions
    .filter((a) => PICKABLE.has(a.status) && !sessionIds.includes(a.id))
    .map((a) => ({
      action: a,
      subtasks: (subtasks[a.id] ?? []).filter((s) => s.status !== "done" && s.status !== "dropped"),
    }))
    .filter(
      (c) =>
        q === "" ||
        c.action.title.toLowerCase().includes(q) ||
        c.subtasks.some((s) => s.title.toLowerCase().includes(q)),
    );
}
