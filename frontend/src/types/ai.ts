// AI, report, insight and backup records travel with camelCase keys.

export interface AiConfig {
  apiUrl: string;
  apiKey: string;
  modelName: string;
}

export interface TestConnectionResult {
  success: boolean;
  message: string;
  modelInfo?: string | null;
}

export interface OptimizeContext {
  title: string;
  notes: string | null;
  projectName: string | null;
}

export interface ProgressOptimizeContext {
  content: string;
  actionTitle: string;
  actionNotes: string | null;
  projectName: string | null;
  history: string[];
}

export interface DumpParseContext {
  text: string;
  projects: { id: number; name: string; description: string | null }[];
  persons: { id: number; name: string }[];
  today: string;
}

export interface ParsedAction {
  title: string;
  projectId: number | null;
  status: string | null;
  energy: "high" | "medium" | "low" | null;
  dueDate: string | null;
  plannedDate: string | null;
  waitingForPersonId: number | null;
  notes: string | null;
}

export type ReportType = "daily" | "weekly" | "insight";

export interface StreamReportInput {
  reportType: string;
  startDate: string;
  endDate: string;
  sessionId: string;
}

export interface GenerateReportInput {
  reportType: string;
  startDate: string;
  endDate: string;
}

export interface GetReportInput {
  reportType: string;
  startDate: string;
  endDate: string;
}

export interface SaveReportInput {
  reportType: string;
  startDate: string;
  endDate: string;
  content: string;
}

export interface ListReportsInput {
  reportType: string;
  limit?: number | null;
}

export interface AiReport {
  id: string;
  reportType: string;
  startDate: string;
  endDate: string;
  content: string;
  createdAt: string;
}

export interface InsightsData {
  risks: {
    overdueActions: { title: string; projectName?: string | null; overdueDays: number }[];
    longBlockedActions: {
      title: string;
      projectName?: string | null;
      blockedDays: number;
      blockerDescription: string;
    }[];
    staleProjects: { projectName: string; daysSinceActivity: number }[];
    longWaitingActions: { title: string; personName?: string | null; waitingDays: number }[];
    inboxCount: number;
  };
  projectHealth: {
    projectId: number;
    projectName: string;
    projectColor?: string | null;
    completedCount: number;
    createdCount: number;
    blockedCount: number;
    progressCount: number;
    healthStatus: "active" | "slowing" | "stale";
    trend: "up" | "down" | "stable";
  }[];
  efficiency: {
    weekdayDistribution: number[];
    weeklyThroughput: { weekLabel: string; count: number }[];
    avgLifecycleDays: number;
    avgBlockerResolveDays: number;
    doneCount: number;
    droppedCount: number;
  };
}

export interface ReportChunkPayload {
  sessionId: string;
  content: string;
}
export interface ReportDonePayload {
  sessionId: string;
  content: string;
}
export interface ReportErrorPayload {
  sessionId: string;
  error: string;
}
export interface DumpParseItemPayload {
  sessionId: string;
  item: ParsedAction;
  index: number;
}
export interface DumpParseDonePayload {
  sessionId: string;
  total: number;
  // The answer was cut short: `total` items came through of an unknown number.
  cutShort?: boolean;
}
export interface DumpParseErrorPayload {
  sessionId: string;
  error: string;
}

export interface BackupConfig {
  enabled: boolean;
  backupDir: string | null;
  intervalHours: number;
  maxBackups: number;
  lastBackupAt: string | null;
}

export interface BackupInfo {
  filename: string;
  path: string;
  size: number;
  createdAt: string;
  imageCount: number;
  isValid: boolean;
}

export interface BackupResult {
  success: boolean;
  message: string;
  backupPath: string | null;
  durationMs: number;
  imageCount: number;
}

export interface BackupFailedPayload {
  error: string;
}

export interface CloudDirectory {
  name: string;
  path: string;
  provider: "icloud" | "dropbox" | "onedrive";
}

export interface RestoreResult {
  success: boolean;
  message: string;
  // The program restarts at once to carry the restore out; false: it cannot, and
  // the user must restart it (changes are refused until then).
  restarting?: boolean;
}
