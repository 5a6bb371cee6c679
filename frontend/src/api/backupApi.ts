import { invoke, listen } from "./host";
import type {
  BackupConfig,
  BackupFailedPayload,
  BackupInfo,
  BackupResult,
  CloudDirectory,
  RestoreResult,
} from "../types/ai";

export const backupApi = {
  getBackupConfig: () => invoke<BackupConfig>("get_backup_config"),
  setBackupConfig: (config: BackupConfig) => invoke<null>("set_backup_config", { config }),
  createBackupNow: () => invoke<BackupResult>("create_backup_now"),
  listAllBackups: () => invoke<BackupInfo[]>("list_all_backups"),
  getBackupInfo: (backupPath: string) => invoke<BackupInfo>("get_backup_info", { backupPath }),
  restoreFromBackup: (backupPath: string) =>
    invoke<RestoreResult>("restore_from_backup", { backupPath }),
  selectBackupDirectory: () => invoke<string | null>("select_backup_directory"),
  detectCloudDirs: () => invoke<CloudDirectory[]>("detect_cloud_dirs"),
  deleteBackup: (backupPath: string) => invoke<null>("delete_backup", { backupPath }),
  revealBackupInFolder: (backupPath: string) =>
    invoke<null>("reveal_backup_in_folder", { backupPath }),

  onBackupCompleted: (h: (p: BackupResult) => void) => listen("backup-completed", h),
  onBackupFailed: (h: (p: BackupFailedPayload) => void) => listen("backup-failed", h),
};
