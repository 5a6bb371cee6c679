import {
  AlertTriangle,
  CheckCircle2,
  Cloud,
  FolderOpen,
  HardDrive,
  History,
  Loader2,
  RefreshCw,
} from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { backupApi } from "../../api/backupApi";
import { useHostEvent } from "../../api/useHostEvent";
import { announce } from "../../lib/announce";
import { cn, errorText } from "../../lib/uiHelpers";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { useBackupStore } from "../../stores/backupStore";
import type { BackupFailedPayload, BackupResult, CloudDirectory } from "../../types/ai";
import {
  CHOICE,
  CHOICE_ON,
  PRIMARY,
  SECONDARY,
  SectionSpinner,
  SettingsCard,
  Switch,
} from "./SettingsCard";
import { localDateTime, relativeTime, sizeText } from "./settingsFormat";

const INTERVALS = [
  { label: "每6小时", hours: 6 },
  { label: "每12小时", hours: 12 },
  { label: "每天", hours: 24 },
  { label: "每3天", hours: 72 },
  { label: "每周", hours: 168 },
];
const KEEP = [3, 5, 7, 14, 30];

// What a restore and a deletion ask before they go on.
const QUESTIONS = {
  restore: {
    title: "确认恢复",
    text: "恢复将替换当前数据库和图片，应用需要重启。确定继续？",
    confirmLabel: "确认恢复",
    tone: "bg-amber-500 text-amber-950 hover:bg-amber-400",
  },
  delete: {
    title: "确认删除",
    text: "此操作不可撤销，确定要删除这个备份文件吗？",
    confirmLabel: "确认删除",
    tone: "bg-red-600 text-white hover:bg-red-700",
  },
};

export const RESTARTING_TEXT = "恢复已就绪，应用正在重启…";
export const MUST_RESTART_TEXT = "恢复成功，请手动重启应用以使更改生效";
export const MUST_RESTART_DETAIL = "应用无法自动重启；重启前不能保存更改";

interface ShownResult {
  success: boolean;
  message: string;
  durationMs: number;
  imageCount: number;
}

function failed(message: string): ShownResult {
  return { success: false, message, durationMs: 0, imageCount: 0 };
}

// The result as one sentence, as it is said.
function resultText(result: ShownResult): string {
  if (!result.success) return result.message;
  const images = result.imageCount > 0 ? ` / ${result.imageCount} 张图片` : "";
  return `备份成功，耗时 ${(result.durationMs / 1000).toFixed(2)}s${images}`;
}

function ResultBox({ result }: { result: ShownResult }) {
  return (
    <div
      data-testid="backup-result"
      className={cn(
        "rounded-md px-3 py-2 text-sm",
        result.success
          ? "bg-green-50 text-green-700 dark:bg-green-950/40 dark:text-green-300"
          : "bg-red-50 text-red-700 dark:bg-red-950/40 dark:text-red-300",
      )}
    >
      {result.success ? (
        <>
          <p className="font-medium">备份成功</p>
          <p>
            耗时 {(result.durationMs / 1000).toFixed(2)}s
            {result.imageCount > 0 && ` / ${result.imageCount} 张图片`}
          </p>
        </>
      ) : (
        <p>{result.message}</p>
      )}
    </div>
  );
}

export function BackupSettings() {
  const config = useBackupStore((s) => s.config);
  const isLoadingConfig = useBackupStore((s) => s.isLoadingConfig);
  const backups = useBackupStore((s) => s.backups);
  const isLoadingBackups = useBackupStore((s) => s.isLoadingBackups);
  const isBackingUp = useBackupStore((s) => s.isBackingUp);
  const isRestoring = useBackupStore((s) => s.isRestoring);
  const [cloudDirs, setCloudDirs] = useState<CloudDirectory[]>([]);
  const [result, setResult] = useState<ShownResult | null>(null);
  const [deleting, setDeleting] = useState(false);
  // The backup whose restore or deletion waits for the user's confirmation.
  const [asking, setAsking] = useState<{
    action: keyof typeof QUESTIONS;
    path: string;
  } | null>(null);
  const ownBackup = useRef(false);

  useEffect(() => {
    const store = useBackupStore.getState();
    void store.loadConfig();
    void store.loadBackups();
    backupApi.detectCloudDirs().then(setCloudDirs, () => setCloudDirs([]));
  }, []);

  useHostEvent<BackupResult>("backup-completed", (payload) => {
    if (ownBackup.current) return;
    setResult(payload);
    void useBackupStore.getState().loadBackups();
  });
  useHostEvent<BackupFailedPayload>("backup-failed", (payload) => {
    if (ownBackup.current) return;
    setResult(failed(payload.error));
  });

  const store = () => useBackupStore.getState();
  const hasDir = !!config?.backupDir;

  const chooseDir = async () => {
    try {
      const dir = await backupApi.selectBackupDirectory();
      if (!dir) return;
      await store().updateConfig({ backupDir: dir });
      toast.success("备份目录已设置");
    } catch (e) {
      console.error("Failed to choose the backup folder:", e);
      toast.error("选择目录失败");
    }
  };

  const chooseCloud = async (dir: CloudDirectory) => {
    try {
      await store().updateConfig({ backupDir: `${dir.path}/Orvanta Backups` });
      toast.success(`已设置为 ${dir.name} 同步目录`);
    } catch {
      toast.error("设置云同步目录失败");
    }
  };

  // A failed change by the switch or a choice button is logged by the store only.
  const change = (c: Parameters<ReturnType<typeof useBackupStore.getState>["updateConfig"]>[0]) => {
    store()
      .updateConfig(c)
      .catch(() => {});
  };

  const backupNow = async (button: HTMLElement) => {
    setResult(null);
    ownBackup.current = true;
    store().setBackingUp(true);
    let outcome: ShownResult;
    try {
      outcome = await backupApi.createBackupNow();
      setResult(outcome);
      await store().loadBackups();
      await store().loadConfig();
    } catch (e) {
      outcome = failed(errorText(e));
      setResult(outcome);
    } finally {
      ownBackup.current = false;
      store().setBackingUp(false);
    }
    // The button is usable again by then: the focus stays on it.
    requestAnimationFrame(() => {
      if (button.isConnected && document.activeElement === document.body) button.focus();
      announce(resultText(outcome), button);
    });
  };

  const reveal = async (path: string) => {
    try {
      await backupApi.revealBackupInFolder(path);
    } catch (e) {
      console.error("Failed to reveal the backup:", e);
      toast.error("打开文件夹失败");
    }
  };

  const restore = async (path: string) => {
    store().setRestoring(true);
    try {
      const r = await backupApi.restoreFromBackup(path);
      if (!r.success) toast.error(`恢复失败: ${r.message}`);
      else if (r.restarting) toast.success(RESTARTING_TEXT);
      // The program could not restart itself: the restore waits for the user's
      // restart, and changes are refused until then; the toast stays.
      else toast.success(MUST_RESTART_TEXT, { description: MUST_RESTART_DETAIL, duration: Infinity });
    } catch (e) {
      toast.error(`恢复失败: ${errorText(e)}`);
    } finally {
      store().setRestoring(false);
    }
  };

  const remove = async (path: string) => {
    setDeleting(true);
    try {
      await backupApi.deleteBackup(path);
      await store().loadBackups();
      toast.success("备份已删除");
    } catch (e) {
      toast.error(`删除失败: ${errorText(e)}`);
    } finally {
      setDeleting(false);
    }
  };

  if (isLoadingConfig && !config) {
    return <SectionSpinner />;
  }

  return (
    <div className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">数据备份</h2>

      <SettingsCard className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <HardDrive className="h-5 w-5 text-amber-600 dark:text-amber-400" />
          <p className="font-medium">备份位置</p>
        </div>
        <div className="flex items-center gap-2">
          <code
            className="min-w-0 flex-1 truncate rounded bg-stone-50 px-2 py-1 text-sm dark:bg-stone-800"
            data-testid="backup-dir"
          >
            {config?.backupDir || "未设置"}
          </code>
          <button type="button" onClick={() => void chooseDir()} className={SECONDARY}>
            <FolderOpen className="h-4 w-4" />
            选择目录
          </button>
        </div>
        {cloudDirs.length > 0 && (
          <div>
            <p className="mb-1 flex items-center gap-1 text-sm text-stone-500 dark:text-stone-400">
              <Cloud className="h-4 w-4" />
              检测到云同步目录
            </p>
            <div className="flex flex-wrap gap-2">
              {cloudDirs.map((d) => (
                <button
                  key={d.path}
                  type="button"
                  onClick={() => void chooseCloud(d)}
                  className={CHOICE}
                >
                  {d.name}
                </button>
              ))}
            </div>
          </div>
        )}
      </SettingsCard>

      <SettingsCard className="flex flex-col gap-3">
        <div className="flex items-center gap-3">
          <RefreshCw className="h-5 w-5 text-amber-600 dark:text-amber-400" />
          <div className="flex-1">
            <p className="font-medium">自动备份</p>
            <p className="text-sm text-stone-500 dark:text-stone-400">
              {config?.lastBackupAt ? `上次备份: ${relativeTime(config.lastBackupAt)}` : "尚未备份"}
            </p>
          </div>
          <Switch
            checked={!!config?.enabled}
            disabled={!hasDir}
            label="自动备份"
            onChange={() => change({ enabled: !config?.enabled })}
          />
        </div>
        {!hasDir && (
          <p className="text-xs text-amber-700 dark:text-amber-400">
            请先设置备份目录以启用自动备份
          </p>
        )}
        <div>
          <p className="mb-1 text-sm text-stone-500 dark:text-stone-400">备份频率</p>
          <div className="flex flex-wrap gap-2">
            {INTERVALS.map((i) => (
              <button
                key={i.hours}
                type="button"
                aria-pressed={config?.intervalHours === i.hours}
                onClick={() => change({ intervalHours: i.hours })}
                className={cn(CHOICE, config?.intervalHours === i.hours && CHOICE_ON)}
              >
                {i.label}
              </button>
            ))}
          </div>
        </div>
        <div>
          <p className="mb-1 text-sm text-stone-500 dark:text-stone-400">最大保留份数</p>
          <div className="flex flex-wrap gap-2">
            {KEEP.map((n) => (
              <button
                key={n}
                type="button"
                aria-pressed={config?.maxBackups === n}
                aria-label={`最多保留 ${n} 份`}
                onClick={() => change({ maxBackups: n })}
                className={cn(CHOICE, config?.maxBackups === n && CHOICE_ON)}
              >
                {n}
              </button>
            ))}
          </div>
        </div>
      </SettingsCard>

      <SettingsCard className="flex flex-col gap-3">
        <p className="font-medium">手动备份</p>
        <div>
          <button
            type="button"
            disabled={!hasDir || isBackingUp}
            onClick={(e) => void backupNow(e.currentTarget)}
            className={PRIMARY}
          >
            {isBackingUp && <Loader2 className="h-4 w-4 animate-spin" />}
            {isBackingUp ? "备份中..." : "立即备份"}
          </button>
        </div>
        {result && <ResultBox result={result} />}
      </SettingsCard>

      <SettingsCard className="flex flex-col gap-3">
        <div className="flex items-center gap-2">
          <History className="h-5 w-5 text-amber-600 dark:text-amber-400" />
          <p className="font-medium">备份历史</p>
        </div>
        {isLoadingBackups && backups.length === 0 ? (
          <Loader2
            className="mx-auto h-5 w-5 animate-spin text-stone-500 dark:text-stone-400"
            aria-label="加载中"
          />
        ) : backups.length === 0 ? (
          <p className="text-sm text-stone-500 dark:text-stone-400">暂无备份记录</p>
        ) : (
          <ul className="flex max-h-80 flex-col gap-2 overflow-y-auto" data-testid="backup-list">
            {backups.map((b) => (
              <li
                key={b.path}
                data-testid="backup-entry"
                className="flex items-center gap-3 rounded-md border border-stone-100 p-2 dark:border-stone-800"
              >
                {b.isValid ? (
                  <CheckCircle2 className="h-4 w-4 shrink-0 text-green-600 dark:text-green-400" />
                ) : (
                  <AlertTriangle className="h-4 w-4 shrink-0 text-amber-600 dark:text-amber-400" />
                )}
                <div className="min-w-0 flex-1">
                  <p className="flex items-center gap-2 truncate text-sm font-medium">
                    <span className="truncate" data-testid="backup-name">
                      {b.filename}
                    </span>
                    {!b.isValid && (
                      <span className="rounded bg-amber-100 px-1 text-xs text-amber-700 dark:bg-amber-950/40 dark:text-amber-400">
                        无效
                      </span>
                    )}
                  </p>
                  <p className="text-xs text-stone-500 dark:text-stone-400">
                    {localDateTime(b.createdAt)} | {sizeText(b.size)}
                    {b.imageCount > 0 && ` | ${b.imageCount} 张图片`}
                  </p>
                </div>
                <button
                  type="button"
                  aria-label={`打开：${b.filename}`}
                  onClick={() => void reveal(b.path)}
                  className={SECONDARY}
                >
                  打开
                </button>
                {b.isValid && (
                  <button
                    type="button"
                    disabled={isRestoring}
                    aria-label={`恢复：${b.filename}`}
                    onClick={() => setAsking({ action: "restore", path: b.path })}
                    className={SECONDARY}
                  >
                    恢复
                  </button>
                )}
                <button
                  type="button"
                  disabled={deleting}
                  aria-label={`删除：${b.filename}`}
                  onClick={() => setAsking({ action: "delete", path: b.path })}
                  className={cn(SECONDARY, "text-red-600 dark:text-red-400")}
                >
                  删除
                </button>
              </li>
            ))}
          </ul>
        )}
      </SettingsCard>

      {asking && (
        <ConfirmDialog
          {...QUESTIONS[asking.action]}
          onConfirm={() => {
            setAsking(null);
            void (asking.action === "restore" ? restore : remove)(asking.path);
          }}
          onCancel={() => setAsking(null)}
        />
      )}
    </div>
  );
}
