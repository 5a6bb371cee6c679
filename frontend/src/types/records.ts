// Blockers, references, progress entries, reminders and reminder logs.

export type BlockerType = "action" | "external" | "time" | "resource" | "decision";

export interface Blocker {
  id: number;
  action_id: number;
  blocker_type: BlockerType;
  description: string;
  blocking_action_id: number | null;
  expected_resolve_date: string | null;
  resolved_at: string | null;
  created_at: string;
  updated_at: string;
}

export interface CreateBlockerInput {
  action_id: number;
  blocker_type: BlockerType;
  description: string;
  blocking_action_id?: number | null;
  expected_resolve_date?: string | null;
}

export interface UpdateBlockerInput {
  blocker_type?: BlockerType | null;
  description?: string | null;
  blocking_action_id?: number | null;
  expected_resolve_date?: string | null;
}

export type ReferenceType = "file" | "folder" | "url";

export interface ActionReference {
  id: number;
  action_id: number;
  ref_type: ReferenceType;
  path: string;
  title: string | null;
  created_at: string;
}

export interface CreateReferenceInput {
  ref_type: ReferenceType;
  path: string;
  title?: string | null;
}

export interface UpdateReferenceInput {
  title?: string | null;
}

export interface ProgressImage {
  id: number;
  progress_id: number;
  file_name: string;
  original_name: string | null;
  created_at: string;
}

export interface ActionProgress {
  id: number;
  action_id: number;
  content: string;
  images: ProgressImage[];
  occurred_at: string;
  created_at: string;
}

export interface SubtaskProgressItem {
  progress: ActionProgress;
  source_action_id: number;
  source_action_title: string;
}

export interface CreateProgressInput {
  content: string;
  occurred_at?: string | null;
}

export interface UpdateProgressInput {
  content?: string | null;
  occurred_at?: string | null;
}

export interface Reminder {
  id: number;
  action_id: number;
  remind_at: string;
  repeat_rule: string | null;
  is_active: boolean;
  last_triggered_at: string | null;
  created_at: string;
  custom_title: string | null;
}

export interface CreateReminderInput {
  remind_at: string;
  repeat_rule?: string | null;
  custom_title?: string | null;
}

export interface UpdateReminderInput {
  remind_at?: string | null;
  repeat_rule?: string | null;
  custom_title?: string | null;
}

export interface ReminderTriggeredPayload {
  reminder_id: number;
  action_id: number;
  action_title: string;
  custom_title: string | null;
}

export type RepeatRule =
  | { type: "daily" }
  | { type: "weekdays" }
  | { type: "weekly" }
  | { type: "interval"; days: number }
  | { type: "custom_weekly"; days: number[] };

export interface ReminderLog {
  id: number;
  reminder_id: number | null;
  action_id: number;
  action_title: string;
  custom_title: string | null;
  project_id: number | null;
  triggered_at: string;
}

export interface PaginatedReminderLogs {
  logs: ReminderLog[];
  total: number;
  page: number;
  page_size: number;
  has_more: boolean;
}

export interface ChangelogSection {
  category: string;
  items: string[];
}

export interface ChangelogVersion {
  version: string;
  date: string;
  sections: ChangelogSection[];
}
