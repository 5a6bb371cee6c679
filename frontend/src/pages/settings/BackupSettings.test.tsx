import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { Toaster } from "sonner";
import { useBackupStore } from "../../stores/backupStore";
import { createFakeHost, flush, installHost, removeHost, type FakeHost } from "../../test/fakeHost";
import { BackupSettings } from "./BackupSettings";

let host: FakeHost;
const config = {
  enabled: false,
  backupDir: null,
  intervalHours: 24,
  maxBackups: 7,
  lastBackupAt: null,
};

function start(handlers: Record<string, (a: Record<string, unknown>) => unknown>) {
  host = installHost(
    createFakeHost({
      get_backup_config: () => config,
      set_backup_config: () => null,
      list_all_backups: () => [],
      detect_cloud_dirs: () => [{ name: "Dropbox", path: "/home/u/Dropbox", provider: "dropbox" }],
      select_backup_directory: () => "/home/u/备份",
      ...handlers,
    }),
  );
  render(
    <>
      <BackupSettings />
      <Toaster />
    </>,
  );
}

const archive = {
  filename: "orvanta_backup_20261201_101010.zip",
  path: "/b/orvanta_backup_20261201_101010.zip",
  size: 2048,
  createdAt: "2026-12-01T10:10:10Z",
  imageCount: 0,
  isValid: true,
};

const toastTexts = () =>
  [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent);

beforeEach(() => useBackupStore.setState(useBackupStore.getInitialState(), true));
afterEach(removeHost);

describe("backup folder", () => {
  it.each([
    ["选择目录", "备份目录已设置", "选择目录失败", "/home/u/备份"],
    [
      "Dropbox",
      "已设置为 Dropbox 同步目录",
      "设置云同步目录失败",
      "/home/u/Dropbox/Orvanta Backups",
    ],
  ])(
    "%s: stored and toasted after a load, refused when the settings never loaded",
    async (button, success, failure, dir) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      // The settings never load: nothing is written and the success is not claimed.
      start({ get_backup_config: () => Promise.reject("database is locked") });
      fireEvent.click(await screen.findByRole("button", { name: button }));
      await waitFor(() => expect(toastTexts()).toContain(failure));
      await flush();
      expect(toastTexts()).not.toContain(success);
      expect(host.callsOf("set_backup_config")).toHaveLength(0);
      expect(screen.getByTestId("backup-dir")).toHaveTextContent("未设置");

      // Once the settings are there, the same choice is stored, then toasted.
      host.handlers.get_backup_config = () => config;
      await useBackupStore.getState().loadConfig();
      fireEvent.click(await screen.findByRole("button", { name: button }));
      await waitFor(() => expect(toastTexts()).toContain(success));
      expect(host.callsOf("set_backup_config").map((c) => c.args.config)).toEqual([
        { ...config, backupDir: dir },
      ]);
      expect(screen.getByTestId("backup-dir")).toHaveTextContent(dir);
    },
  );
});

describe("restore and delete confirmations", () => {
  const cases = [
    [
      "恢复",
      "确认恢复",
      "恢复将替换当前数据库和图片，应用需要重启。确定继续？",
      "restore_from_backup",
    ],
    ["删除", "确认删除", "此操作不可撤销，确定要删除这个备份文件吗？", "delete_backup"],
  ] as const;

  it.each(cases)(
    "%s asks in the page; Escape and 取消 change nothing, %s goes on",
    async (button, title, text, cmd) => {
      start({
        get_backup_config: () => ({ ...config, backupDir: "/b" }),
        list_all_backups: () => [archive],
        restore_from_backup: () => ({ success: true, message: "" }),
        delete_backup: () => null,
      });
      const confirm = vi.spyOn(window, "confirm");
      const dialog = async () => {
        // Each entry's buttons are named with the backup they act on.
        fireEvent.click(
          await screen.findByRole("button", { name: `${button}：${archive.filename}` }),
        );
        const d = await screen.findByRole("dialog", { name: title });
        expect(d).toHaveTextContent(text);
        expect([...d.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
          "取消",
          title,
        ]);
        return d;
      };
      fireEvent.keyDown(await dialog(), { key: "Escape" });
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      await dialog();
      fireEvent.click(screen.getByRole("button", { name: "取消" }));
      await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
      expect(host.callsOf(cmd)).toHaveLength(0);

      await dialog();
      fireEvent.click(screen.getByRole("button", { name: title }));
      await waitFor(() =>
        expect(host.callsOf(cmd)).toEqual([{ cmd, args: { backupPath: archive.path } }]),
      );
      expect(screen.queryByRole("dialog")).toBeNull();
      expect(confirm).not.toHaveBeenCalled();
    },
  );
});

describe("the answer of a restore", () => {
  it.each([
    [true, "恢复已就绪，应用正在重启…", ""],
    [false, "恢复成功，请手动重启应用以使更改生效", "应用无法自动重启；重启前不能保存更改"],
  ])("restarting %s: the toast says what happens next", async (restarting, title, detail) => {
    start({
      get_backup_config: () => ({ ...config, backupDir: "/b" }),
      list_all_backups: () => [archive],
      restore_from_backup: () => ({ success: true, message: "Restore marked as pending.", restarting }),
    });
    fireEvent.click(await screen.findByRole("button", { name: `恢复：${archive.filename}` }));
    fireEvent.click(
      await within(await screen.findByRole("dialog", { name: "确认恢复" })).findByRole("button", {
        name: "确认恢复",
      }),
    );
    await waitFor(() => expect(toastTexts()).toContain(`${title}${detail}`));
  });
});
