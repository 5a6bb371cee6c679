import { fakeHostPerTest } from "../test/fakeHost";
import {
  actionsApi,
  aiApi,
  backupApi,
  collectionsApi,
  progressApi,
  projectsApi,
  reminderLogsApi,
  remindersApi,
  settingsApi,
} from "./index";

const host = fakeHostPerTest();
beforeEach(() => {
  host.invoke = async (cmd, args = {}) => {
    host.calls.push({ cmd, args });
    return null;
  };
});

// The commands whose argument keys are camelCased or combined, as the native side reads them.
const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
  [
    "subtask",
    () => actionsApi.createSubtask(4, { title: "t" }),
    "create_action",
    { input: { title: "t", parent_id: 4 } },
  ],
  ["count", () => actionsApi.countSubtasks(4), "count_subtasks", { parentId: 4 }],
  [
    "notes image",
    () => actionsApi.uploadNotesImage(2, [0, 255], "a.png"),
    "upload_action_notes_image",
    { actionId: 2, imageData: [0, 255], originalName: "a.png" },
  ],
  [
    "delete notes image",
    () => actionsApi.deleteNotesImage(9, "f.png"),
    "delete_action_notes_image",
    { id: 9, fileName: "f.png" },
  ],
  [
    "carry over",
    () => actionsApi.carryOverFocusActions("2026-01-02"),
    "carry_over_focus_actions",
    { today: "2026-01-02" },
  ],
  ["projects", () => projectsApi.listProjects(), "list_projects", { includeArchived: false }],
  [
    "logo",
    () => projectsApi.uploadProjectLogo("/p.png"),
    "upload_project_logo",
    { filePath: "/p.png" },
  ],
  [
    "stats",
    () => collectionsApi.getCollectionStats(3),
    "get_collection_stats",
    { collectionId: 3 },
  ],
  [
    "progress image",
    () => progressApi.uploadProgressImage(5, [1], null),
    "upload_progress_image",
    { progressId: 5, imageData: [1], originalName: null },
  ],
  [
    "subtask progress",
    () => progressApi.listSubtaskProgress(6),
    "list_subtask_progress",
    { parentId: 6 },
  ],
  [
    "reminder",
    () => remindersApi.createReminder(1, { remind_at: "2026-01-01 09:00:00" }),
    "create_reminder",
    { actionId: 1, input: { remind_at: "2026-01-01 09:00:00" } },
  ],
  [
    "all logs",
    () => reminderLogsApi.listReminderLogs(0, 20),
    "list_reminder_logs",
    { page: 0, pageSize: 20 },
  ],
  [
    "project logs",
    () => reminderLogsApi.listReminderLogs(1, 20, 7),
    "list_reminder_logs",
    { page: 1, pageSize: 20, projectId: 7 },
  ],
  [
    "action logs",
    () => reminderLogsApi.listReminderLogsByAction(3, 0, 5),
    "list_reminder_logs_by_action",
    { actionId: 3, page: 0, pageSize: 5 },
  ],
  [
    "dump",
    () =>
      aiApi.parseDumpStream({ text: "x", projects: [], persons: [], today: "2026-01-01" }, "s1"),
    "ai_parse_dump_stream",
    { context: { text: "x", projects: [], persons: [], today: "2026-01-01" }, sessionId: "s1" },
  ],
  [
    "insights",
    () => aiApi.generateInsightsStream("s2"),
    "ai_generate_insights_stream",
    { sessionId: "s2" },
  ],
  [
    "setting",
    () => settingsApi.setSetting("notification_enabled", "false"),
    "set_setting",
    { key: "notification_enabled", value: "false" },
  ],
  [
    "restore",
    () => backupApi.restoreFromBackup("/b.zip"),
    "restore_from_backup",
    { backupPath: "/b.zip" },
  ],
];

it.each(cases)("%s sends its command with the table's keys", async (_name, call, cmd, args) => {
  await call();
  expect(host.calls).toEqual([{ cmd, args }]);
});
