import { invoke } from "./host";
import type {
  CreateReminderInput,
  PaginatedReminderLogs,
  Reminder,
  UpdateReminderInput,
} from "../types/records";

export const remindersApi = {
  listReminders: (actionId: number) => invoke<Reminder[]>("list_reminders", { actionId }),
  createReminder: (actionId: number, input: CreateReminderInput) =>
    invoke<Reminder>("create_reminder", { actionId, input }),
  updateReminder: (id: number, input: UpdateReminderInput) =>
    invoke<Reminder>("update_reminder", { id, input }),
  deleteReminder: (id: number) => invoke<null>("delete_reminder", { id }),
};

export const reminderLogsApi = {
  // projectId is left out (not sent) for the log of all projects.
  listReminderLogs: (page: number, pageSize: number, projectId?: number | null) =>
    invoke<PaginatedReminderLogs>(
      "list_reminder_logs",
      projectId == null ? { page, pageSize } : { page, pageSize, projectId },
    ),
  listReminderLogsByAction: (actionId: number, page: number, pageSize: number) =>
    invoke<PaginatedReminderLogs>("list_reminder_logs_by_action", { actionId, page, pageSize }),
};
