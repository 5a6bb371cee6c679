// Typed calls of the shell's plug-ins (see docs/host-api.md).
import { listen, plugin } from "./host";

export interface UpdateInfo {
  version: string;
  currentVersion: string;
  body: string | null;
  date: string | null;
}

export interface UpdaterProgress {
  event: "Started" | "Progress" | "Finished";
  contentLength?: number;
  chunkLength?: number;
}

export interface NotificationAction {
  id: number | string;
  actionTypeId: string;
}

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: { name: string; extensions: string[] }[];
}

export const notification = {
  isPermissionGranted: () => plugin<boolean>("notification", "isPermissionGranted"),
  requestPermission: () => plugin<"granted" | "denied">("notification", "requestPermission"),
  send: (title: string, body: string) => plugin<null>("notification", "send", { title, body }),
  onAction: (h: (p: NotificationAction) => void) => listen("notification://action", h),
};

export const dialog = {
  open: (options: OpenDialogOptions = {}) =>
    plugin<string | string[] | null>("dialog", "open", { ...options }),
};

export const app = {
  getVersion: () => plugin<string>("app", "getVersion"),
};

export const updater = {
  check: () => plugin<UpdateInfo | null>("updater", "check"),
  downloadAndInstall: () => plugin<null>("updater", "downloadAndInstall"),
  onProgress: (h: (p: UpdaterProgress) => void) => listen("updater://progress", h),
};

export const processControl = {
  exit: (code: number) => plugin<never>("process", "exit", { code }),
  relaunch: () => plugin<never>("process", "relaunch"),
};

export const mainWindow = {
  show: () => plugin<null>("window", "show"),
  setFocus: () => plugin<null>("window", "setFocus"),
};
