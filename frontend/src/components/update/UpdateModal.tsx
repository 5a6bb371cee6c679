import * as Dialog from "@radix-ui/react-dialog";
import { useId } from "react";
import { DialogContent } from "../DialogContent";
import { Download, Loader2, X } from "lucide-react";
import { isWindows } from "../../lib/uiHelpers";
import { useUpdateStore } from "../../stores/updateStore";
import { formatUpdateSize } from "./formatUpdateSize";
import {
  closeModal,
  remindLater,
  retry,
  skipVersion,
  startDownloadAndInstall,
} from "./updateChecker";

const BUTTON = "rounded-md px-4 py-2 text-sm";

export function UpdateModal() {
  const ids = useId();
  const info = useUpdateStore((s) => s.updateInfo);
  const open = useUpdateStore((s) => s.showUpdateModal);
  const status = useUpdateStore((s) => s.status);
  const progress = useUpdateStore((s) => s.progress);
  const errorMessage = useUpdateStore((s) => s.errorMessage);
  if (!info) return null;

  const busy = status === "downloading" || status === "installing";
  const offer = !busy && status !== "error";
  const windows = isWindows();

  let body: React.ReactNode;
  if (status === "downloading") {
    body = (
      <div className="flex flex-col items-center gap-3 text-center">
        <Loader2 className="h-8 w-8 animate-spin text-amber-600 dark:text-amber-400" />
        <Dialog.Title className="text-lg font-semibold">正在下载</Dialog.Title>
        <p className="text-sm text-stone-500 dark:text-stone-400">v{info.version}</p>
        <div className="flex w-full justify-between text-sm" data-testid="update-progress">
          <span>{progress.percent}%</span>
          <span>
            {formatUpdateSize(progress.downloaded)}
            {progress.total != null && ` / ${formatUpdateSize(progress.total)}`}
          </span>
        </div>
        <div className="h-2 w-full overflow-hidden rounded-full bg-stone-200 dark:bg-stone-700">
          <div
            className="h-full bg-amber-500 transition-all"
            style={{ width: `${progress.percent}%` }}
          />
        </div>
        <p className="text-xs text-stone-500 dark:text-stone-400">
          {windows
            ? "请勿关闭应用，下载完成后将自动关闭并安装更新"
            : "请勿关闭应用，下载完成后将自动安装"}
        </p>
      </div>
    );
  } else if (status === "installing") {
    body = (
      <div className="flex flex-col items-center gap-3 text-center">
        <Loader2 className="h-8 w-8 animate-spin text-amber-600 dark:text-amber-400" />
        <Dialog.Title className="text-lg font-semibold">正在安装</Dialog.Title>
        <p className="text-sm text-stone-500 dark:text-stone-400">v{info.version}</p>
        <p className="text-xs text-stone-500 dark:text-stone-400">
          {windows ? "应用即将关闭，安装完成后将自动启动新版本" : "安装完成后应用将自动重启"}
        </p>
      </div>
    );
  } else if (status === "error") {
    body = (
      <div className="flex flex-col gap-4">
        <Dialog.Title className="text-lg font-semibold text-red-600 dark:text-red-400">
          更新失败
        </Dialog.Title>
        <p
          className="whitespace-pre-wrap break-words text-sm text-stone-600 dark:text-stone-300"
          data-testid="update-error"
        >
          {errorMessage || "未知错误"}
        </p>
        <div className="flex justify-end gap-2">
          <button
            type="button"
            onClick={() => void retry()}
            className={`${BUTTON} bg-amber-500 text-amber-950 hover:bg-amber-400`}
          >
            重试
          </button>
          <button
            type="button"
            onClick={closeModal}
            className={`${BUTTON} hover:bg-stone-100 dark:hover:bg-stone-800`}
          >
            关闭
          </button>
        </div>
      </div>
    );
  } else {
    body = (
      <div className="flex flex-col gap-4">
        <div className="flex items-center gap-3">
          <Download className="h-6 w-6 text-amber-600 dark:text-amber-400" />
          <div>
            <Dialog.Title className="text-lg font-semibold">发现新版本</Dialog.Title>
            <p id={`${ids}-version`} className="text-sm text-stone-500 dark:text-stone-400">
              v{info.version}
            </p>
          </div>
        </div>
        <div>
          <h3 id={`${ids}-notes-title`} className="mb-1 text-sm font-medium">
            更新内容
          </h3>
          <div
            id={`${ids}-notes`}
            className="max-h-48 overflow-y-auto whitespace-pre-wrap rounded-md bg-stone-50 p-3 text-sm dark:bg-stone-800"
            data-testid="update-notes"
          >
            {info.notes}
          </div>
        </div>
        <div className="flex flex-wrap justify-end gap-2">
          <button
            type="button"
            onClick={() => void startDownloadAndInstall()}
            className={`${BUTTON} bg-amber-500 text-amber-950 hover:bg-amber-400`}
          >
            立即更新
          </button>
          <button
            type="button"
            onClick={remindLater}
            className={`${BUTTON} hover:bg-stone-100 dark:hover:bg-stone-800`}
          >
            稍后提醒
          </button>
          <button
            type="button"
            onClick={skipVersion}
            className={`${BUTTON} text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400`}
          >
            跳过此版本
          </button>
        </div>
      </div>
    );
  }

  return (
    <Dialog.Root open={open} onOpenChange={(o) => !o && closeModal()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/40" />
        <DialogContent
          // The offer is read with its version and notes.
          aria-describedby={offer ? `${ids}-version ${ids}-notes-title ${ids}-notes` : undefined}
          onCloseAutoFocus={() =>
            // Opened by the program, not from a control: the focus goes back to the page.
            requestAnimationFrame(() => {
              if (document.activeElement && document.activeElement !== document.body) return;
              document
                .querySelector<HTMLElement>('main [role="region"][tabindex="-1"], main h1')
                ?.focus();
            })
          }
          data-testid="update-modal"
          onEscapeKeyDown={(e) => busy && e.preventDefault()}
          onPointerDownOutside={(e) => busy && e.preventDefault()}
          onInteractOutside={(e) => busy && e.preventDefault()}
          className="fixed left-1/2 top-1/2 z-50 w-[26rem] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-6 shadow-2xl dark:bg-stone-900"
        >
          {!busy && status !== "error" && (
            <Dialog.Close
              aria-label="关闭"
              className="absolute right-3 top-3 rounded p-1 text-stone-500 hover:bg-stone-100 dark:hover:bg-stone-800 dark:text-stone-400"
            >
              <X className="h-4 w-4" />
            </Dialog.Close>
          )}
          {body}
        </DialogContent>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
