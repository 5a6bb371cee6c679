import { create } from "zustand";
import { backupApi } from "../api/backupApi";
import type { BackupConfig, BackupInfo } from "../types/ai";

export interface BackupState {
  config: BackupConfig | null;
  isLoadingConfig: boolean;
  backups: BackupInfo[];
  isLoadingBackups: boolean;
  isBackingUp: boolean;
  isRestoring: boolean;
  loadConfig(): Promise<void>;
  updateConfig(change: Partial<BackupConfig>): Promise<void>;
  loadBackups(): Promise<void>;
  setBackingUp(on: boolean): void;
  setRestoring(on: boolean): void;
}

export const useBackupStore = create<BackupState>()((set, get) => ({
  config: null,
  isLoadingConfig: false,
  backups: [],
  isLoadingBackups: false,
  isBackingUp: false,
  isRestoring: false,

  async loadConfig() {
    set({ isLoadingConfig: true });
    try {
      set({ config: await backupApi.getBackupConfig() });
    } catch (e) {
      console.error("Failed to load backup config:", e);
    } finally {
      set({ isLoadingConfig: false });
    }
  },

  // Resolves only once the change is stored. Without loaded settings there is
  // nothing to merge the change into: it is refused and nothing is written.
  async updateConfig(change) {
    const current = get().config;
    try {
      if (!current) throw new Error("the backup settings have not been loaded");
      const merged = { ...current, ...change };
      await backupApi.setBackupConfig(merged);
      set({ config: merged });
    } catch (e) {
      console.error("Failed to update backup config:", e);
      throw e;
    }
  },

  async loadBackups() {
    set({ isLoadingBackups: true });
    try {
      set({ backups: await backupApi.listAllBackups() });
    } catch (e) {
      console.error("Failed to load backups:", e);
    } finally {
      set({ isLoadingBackups: false });
    }
  },

  setBackingUp: (on) => set({ isBackingUp: on }),
  setRestoring: (on) => set({ isRestoring: on }),
}));
