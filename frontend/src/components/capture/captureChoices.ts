import { isPickableProject } from "../../lib/noProject";
import type { ActionStatus, CreateActionInput, EnergyLevel } from "../../types/action";
import type { ParsedAction } from "../../types/ai";
import type { Project } from "../../types/project";

// Statuses a new action can be captured with in the single and expanded forms.
export const captureStatusChoices: { value: ActionStatus; label: string }[] = [
  { value: "inbox", label: "收件箱" },
  { value: "ready", label: "待执行" },
  { value: "doing", label: "执行中" },
];

// Projects offered for a capture: the ones still being worked on.
export function isOpenProject(p: Project): boolean {
  return (p.status === "active" || p.status === "pending") && isPickableProject(p);
}

// One create input per proposed action, leaving out what the row does not set.
export function createInputOf(row: ParsedAction): CreateActionInput {
  const input: CreateActionInput = { title: row.title };
  if (row.notes != null) input.notes = row.notes;
  if (row.projectId != null) input.project_id = row.projectId;
  if (row.status != null) input.status = row.status as ActionStatus;
  if (row.energy != null) input.energy_level = row.energy as EnergyLevel;
  if (row.dueDate != null) input.due_date = row.dueDate;
  if (row.plannedDate != null) input.scheduled_date = row.plannedDate;
  return input;
}
