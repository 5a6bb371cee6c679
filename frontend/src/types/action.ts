// Action records exactly as the native side writes them (snake_case keys,
// every key present, null where a field has no value).

export type ActionStatus = "inbox" | "ready" | "doing" | "blocked" | "waiting" | "done" | "dropped";
export type EnergyLevel = "high" | "medium" | "low";
export type FocusSlot = "mit1" | "mit2" | "mit3";

export const ACTION_STATUSES: readonly ActionStatus[] = [
  "inbox",
  "ready",
  "doing",
  "blocked",
  "waiting",
  "done",
  "dropped",
];
export const FOCUS_SLOTS: readonly FocusSlot[] = ["mit1", "mit2", "mit3"];

export interface Action {
  id: number;
  title: string;
  notes: string | null;
  project_id: number | null;
  parent_id: number | null;
  status: ActionStatus;
  energy_level: EnergyLevel | null;
  time_estimate: number | null;
  due_date: string | null;
  scheduled_date: string | null;
  completed_at: string | null;
  waiting_for_person_id: number | null;
  waiting_since: string | null;
  focus_slot: FocusSlot | null;
  focus_date: string | null;
  sort_order: number;
  created_at: string;
  updated_at: string;
}

export interface ActionNotesImage {
  id: number;
  action_id: number;
  file_name: string;
  original_name: string | null;
  created_at: string;
}

export interface CreateActionInput {
  title: string;
  notes?: string | null;
  project_id?: number | null;
  parent_id?: number | null;
  status?: ActionStatus | null;
  energy_level?: EnergyLevel | null;
  time_estimate?: number | null;
  due_date?: string | null;
  scheduled_date?: string | null;
}

// A null for notes, project_id, energy_level or time_estimate empties that
// field; for every other key null and a missing key both leave it unchanged.
export interface UpdateActionInput {
  title?: string | null;
  notes?: string | null;
  project_id?: number | null;
  energy_level?: EnergyLevel | null;
  time_estimate?: number | null;
  due_date?: string | null;
  scheduled_date?: string | null;
  sort_order?: number | null;
}

export interface ListActionsFilter {
  status?: ActionStatus | null;
  project_id?: number | null;
  parent_id?: number | null;
  focus_date?: string | null;
  no_project?: boolean | null;
}

export interface ChangeStatusInput {
  status: ActionStatus;
  waiting_for_person_id?: number | null;
}

export interface SetFocusSlotInput {
  slot: FocusSlot;
  date: string;
}

export interface ReorderItem {
  id: number;
  sort_order: number;
}
export type ReorderActionInput = ReorderItem;
