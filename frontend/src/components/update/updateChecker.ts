// Checking for an update, and downloading and installing the one offered.
import { processControl, updater, type UpdaterProgress } from "../../api/plugins";
import { errorText, isWindows } from "../../lib/uiHelpers";
import { INITIAL_PROGRESS, useUpdateStore } from "../../stores/updateStore";

export const VERSION_SKIPPED_KEY = "orvanta_version_skipped";
export const FIRST_CHECK_DELAY_MS = 2000;

export type CheckResult =
  | { status: "latest" }
  | { status: "skipped" }
  | { status: "available"; version: string }
  | { status: "error"; message: string };

function skippedVersion(): string | null {
  try {
    return localStorage.getItem(VERSION_SKIPPED_KEY);
  } catch {
    return null;
  }
}

const store = () => useUpdateStore.getState();

function closeToIdle(): void {
  useUpdateStore.setState({ showUpdateModal: false, status: "idle" });
}

export async function checkForUpdate(ignoreSkipped = false): Promise<CheckResult> {
  store().setStatus("checking");
  try {
    const update = await updater.check();
    if (!update) {
      store().setStatus("idle");
      return { status: "latest" };
    }
    if (!ignoreSkipped && update.version === skippedVersion()) {
      store().setStatus("idle");
      return { status: "skipped" };
    }
    useUpdateStore.setState({
      updateHandle: update,
      updateInfo: {
        version: update.version,
        notes: update.body || "暂无更新说明",
        currentVersion: update.currentVersion,
      },
      status: "available",
      showUpdateModal: true,
    });
    return { status: "available", version: update.version };
  } catch (e) {
    console.error("[VersionCheck] 检查更新失败:", e);
    store().setStatus("idle");
    return { status: "error", message: errorText(e) };
  }
}

// Folds one progress event of the updater into the store.
export function applyProgress(event: UpdaterProgress): void {
  const { progress } = store();
  if (event.event === "Started") {
    store().setProgress({ ...progress, total: event.contentLength ?? null });
  } else if (event.event === "Progress") {
    const downloaded = progress.downloaded + (event.chunkLength ?? 0);
    const total = progress.total;
    store().setProgress({
      downloaded,
      total,
      percent: total ? Math.round((downloaded / total) * 100) : 0,
    });
  } else if (event.event === "Finished") {
    store().setStatus("installing");
  }
}

export async function startDownloadAndInstall(): Promise<void> {
  if (!store().updateHandle) return;
  useUpdateStore.setState({ status: "downloading", progress: INITIAL_PROGRESS, errorMessage: null });
  let unlisten: (() => void) | undefined;
  try {
    // Subscribed before the download starts, so that no event is missed.
    unlisten = await updater.onProgress(applyProgress);
    await updater.downloadAndInstall();
    if (isWindows()) await processControl.exit(0);
    else await processControl.relaunch();
  } catch (e) {
    console.error("[VersionCheck] 下载安装失败:", e);
    useUpdateStore.setState({ status: "error", errorMessage: errorText(e) });
  } finally {
    unlisten?.();
  }
}

export function skipVersion(): void {
  const version = store().updateInfo?.version;
  if (version) {
    try {
      localStorage.setItem(VERSION_SKIPPED_KEY, version);
    } catch (e) {
      console.error("Failed to store the skipped version:", e);
    }
  }
  closeToIdle();
}

export function remindLater(): void {
  closeToIdle();
}

export function closeModal(): void {
  const { status } = store();
  if (status === "downloading" || status === "installing") return;
  closeToIdle();
}

export async function retry(): Promise<CheckResult> {
  useUpdateStore.setState({ errorMessage: null, status: "idle" });
  return checkForUpdate(true);
}

export const updateChecker = {
  checkForUpdate,
  startDownloadAndInstall,
  skipVersion,
  remindLater,
  closeModal,
  retry,
};
