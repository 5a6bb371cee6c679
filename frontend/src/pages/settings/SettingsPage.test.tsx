import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { App } from "../../App";
import { routes } from "../../routes";
import { useAiConfigStore } from "../../stores/aiConfigStore";
import {
  answerPluginsBy,
  createFakeHost,
  installHost,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";

let host: FakeHost;
let plugins: Record<string, () => unknown>;
function start(handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  host = installHost(
    createFakeHost({ get_setting: () => null, set_setting: () => null, ...handlers }),
  );
  plugins = { "app.getVersion": () => "1.14.0" };
  answerPluginsBy(host, plugins);
  render(<App router={createMemoryRouter(routes, { initialEntries: ["/settings"] })} />);
}

beforeEach(() => {
  resetStores();
  useAiConfigStore.setState(useAiConfigStore.getInitialState(), true);
  localStorage.clear();
});
afterEach(removeHost);

const notificationSwitch = () => screen.findByRole("switch", { name: "启用通知提醒" });

describe("notification switch", () => {
  it("shows only 加载中... until the stored setting has been read", async () => {
    // Other parts of the frame read settings too: every read waits.
    const waiting: ((v: string | null) => void)[] = [];
    start({ get_setting: () => new Promise((r) => waiting.push(r)) });
    expect(await screen.findByText("加载中...")).toBeInTheDocument();
    expect(screen.queryByRole("heading", { name: "设置" })).toBeNull();
    expect(screen.queryByTestId("settings-tab-notification")).toBeNull();
    expect(screen.queryByRole("switch")).toBeNull();
    await waitFor(() => expect(host.callsOf("get_setting")).not.toHaveLength(0));
    act(() => waiting.forEach((r) => r("false")));
    expect(await notificationSwitch()).toHaveAttribute("aria-checked", "false");
    expect(screen.getByTestId("settings-tab-about")).toBeInTheDocument();
  });

  it.each([
    [null, "true"],
    ["0", "true"],
    ["no", "true"],
    ["true", "true"],
    ["false", "false"],
  ])("a stored %s shows the switch checked=%s", async (stored, checked) => {
    start({ get_setting: () => stored });
    await waitFor(async () =>
      expect(await notificationSwitch()).toHaveAttribute("aria-checked", checked),
    );
  });

  it("switching on without permission changes nothing", async () => {
    start({ get_setting: () => "false" });
    plugins["notification.isPermissionGranted"] = () => false;
    plugins["notification.requestPermission"] = () => "denied";
    const sw = await notificationSwitch();
    await waitFor(() => expect(sw).toHaveAttribute("aria-checked", "false"));
    fireEvent.click(sw);
    expect(await screen.findByText("无法获取通知权限，请在系统设置中允许")).toBeInTheDocument();
    expect(host.callsOf("set_setting")).toHaveLength(0);
    expect(sw).toHaveAttribute("aria-checked", "false");
  });
});

describe("AI settings form", () => {
  const stored = {
    apiUrl: "https://api.deepseek.com/v1",
    apiKey: "sk-1",
    modelName: "deepseek-chat",
  };

  it("a preset keeps the key; the stored preset again leaves the form unchanged", async () => {
    start({
      get_ai_config: () => stored,
      set_ai_config: () => null,
      test_ai_connection: () => ({ success: true, message: "连接成功", modelInfo: "m" }),
    });
    fireEvent.click(await screen.findByText("AI 配置"));
    const url = (await screen.findByTestId("ai-url")) as HTMLInputElement;
    await waitFor(() => expect(url.value).toBe(stored.apiUrl));
    const save = screen.getByRole("button", { name: "保存" });
    expect(save).toBeDisabled();

    fireEvent.click(screen.getByRole("button", { name: "OpenAI" }));
    expect(url.value).toBe("https://api.openai.com/v1");
    expect((screen.getByTestId("ai-key") as HTMLInputElement).value).toBe("sk-1");
    expect(save).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "DeepSeek" }));
    expect(save).toBeDisabled();

    // Unsaved changes are saved before the test; an empty key disables the test.
    fireEvent.click(screen.getByRole("button", { name: "通义千问" }));
    fireEvent.click(screen.getByRole("button", { name: "测试连接" }));
    expect(await screen.findByTestId("ai-test-result")).toHaveTextContent("连接成功 (m)");
    expect(host.callsOf("set_ai_config")[0].args.config).toEqual({
      apiUrl: "https://dashscope.aliyuncs.com/compatible-mode/v1",
      apiKey: "sk-1",
      modelName: "qwen-plus",
    });
    expect(host.calls.findIndex((c) => c.cmd === "set_ai_config")).toBeLessThan(
      host.calls.findIndex((c) => c.cmd === "test_ai_connection"),
    );
    fireEvent.change(screen.getByTestId("ai-key"), { target: { value: "" } });
    expect(screen.queryByTestId("ai-test-result")).toBeNull();
    expect(screen.getByRole("button", { name: "测试连接" })).toBeDisabled();
  });

  it("a failed save before the test toasts and tests nothing", async () => {
    start({
      get_ai_config: () => stored,
      set_ai_config: () => Promise.reject("Failed to save store: disk full"),
    });
    fireEvent.click(await screen.findByText("AI 配置"));
    fireEvent.click(await screen.findByRole("button", { name: "Ollama" }));
    fireEvent.click(screen.getByRole("button", { name: "测试连接" }));
    expect(await screen.findByText("保存失败，无法测试")).toBeInTheDocument();
    expect(host.callsOf("test_ai_connection")).toHaveLength(0);
  });
});

describe("backup tab", () => {
  const config = {
    enabled: false,
    backupDir: null,
    intervalHours: 24,
    maxBackups: 7,
    lastBackupAt: null,
  };
  const archive = {
    filename: "orvanta_backup_20261201_101010.zip",
    path: "/b/orvanta_backup_20261201_101010.zip",
    size: 2048,
    createdAt: "2026-12-01T10:10:10Z",
    imageCount: 3,
    isValid: true,
  };
  const handlers = (over: Record<string, (a: Record<string, unknown>) => unknown> = {}) => ({
    get_backup_config: () => config,
    set_backup_config: () => null,
    list_all_backups: () => [],
    detect_cloud_dirs: () => [],
    ...over,
  });

  it("without a folder the switch and the backup are disabled, the choices are not", async () => {
    start(handlers());
    fireEvent.click(await screen.findByText("数据备份"));
    expect(await screen.findByText("请先设置备份目录以启用自动备份")).toBeInTheDocument();
    expect(screen.getByRole("switch", { name: "自动备份" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "立即备份" })).toBeDisabled();
    fireEvent.click(screen.getByRole("button", { name: "每周" }));
    await waitFor(() =>
      expect(host.callsOf("set_backup_config")[0]?.args.config).toEqual({
        ...config,
        intervalHours: 168,
      }),
    );
    expect(screen.getByText("暂无备份记录")).toBeInTheDocument();
  });

  it("a timer backup is shown and listed; a refused restore toasts its message", async () => {
    let list: unknown[] = [];
    start(
      handlers({
        get_backup_config: () => ({ ...config, backupDir: "/b" }),
        list_all_backups: () => list,
        restore_from_backup: () => ({
          success: false,
          message: "Backup does not contain a database",
        }),
      }),
    );
    fireEvent.click(await screen.findByText("数据备份"));
    await screen.findByText("暂无备份记录");
    await waitFor(() => expect(host.listenerCount("backup-completed")).toBe(1));
    list = [archive];
    host.emit("backup-completed", {
      success: true,
      message: "",
      backupPath: archive.path,
      durationMs: 1234,
      imageCount: 3,
    });
    expect(await screen.findByTestId("backup-result")).toHaveTextContent(
      "备份成功耗时 1.23s / 3 张图片",
    );
    expect(await screen.findByText(archive.filename)).toBeInTheDocument();
    expect(screen.getByText(/\| 2\.0 KB \| 3 张图片$/)).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: `恢复：${archive.filename}` }));
    fireEvent.click(await screen.findByRole("button", { name: "确认恢复" }));
    expect(
      await screen.findByText("恢复失败: Backup does not contain a database"),
    ).toBeInTheDocument();
  });
});
