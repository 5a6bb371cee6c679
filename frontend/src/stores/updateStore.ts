import { create } from "zustand";
import type { UpdateInfo as PluginUpdate } from "../api/plugins";

export type UpdateStatus = "idle" | "checking" | "available" | "downloading" | "installing" | "error";

export interface OfferedUpdate {
  version: string;
  notes: string;
  currentVersion: string;
}

export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  percent: number;
}

export interface UpdateState {
  updateInfo: OfferedUpdate | null;
  updateHandle: PluginUpdate | null;
  showUpdateModal: boolean;
  status: UpdateStatus;
  progress: UpdateProgress;
  errorMessage: string | null;
  setUpdateInfo(info: OfferedUpdate | null): void;
  setUpdateHandle(handle: PluginUpdate | null): void;
  setShowUpdateModal(show: boolean): void;
  setStatus(status: UpdateStatus): void;
  setProgress(progress: UpdateProgress): void;
  setErrorMessage(message: string | null): void;
}

export const INITIAL_PROGRESS: UpdateProgress = { downloaded: 0, total: null, percent: 0 };

// One instance, shared by the root's update dialog and the settings page.
export const useUpdateStore = create<UpdateState>()((set) => ({
  updateInfo: null,
  updateHandle: null,
  showUpdateModal: false,
  status: "idle",
  progress: INITIAL_PROGRESS,
  errorMessage: null,
  setUpdateInfo: (updateInfo) => set({ updateInfo }),
  setUpdateHandle: (updateHandle) => set({ updateHandle }),
  setShowUpdateModal: (showUpdateModal) => set({ showUpdateModal }),
  setStatus: (status) => set({ status }),
  setProgress: (progress) => set({ progress }),
  setErrorMessage: (errorMessage) => set({ errorMessage }),
}));
