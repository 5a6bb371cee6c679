import { fireEvent, render, screen, waitFor } from "@testing-library/react";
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
