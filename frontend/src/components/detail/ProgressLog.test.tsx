import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { localToday } from "../../lib/dates";
import { useAiConfigStore } from "../../stores/aiConfigStore";
import { useProgressStore } from "../../stores/progressStore";
import { createFakeHost, flush, installHost, removeHost, type FakeHost } from "../../test/fakeHost";
import type { ActionProgress } from "../../types/records";
import { resetAiConfigLoad } from "./aiConfig";
import { relativeDateLabel } from "./relativeDate";
import { ProgressLog } from "./ProgressLog";

let host: FakeHost;
let stored: ActionProgress[];
let nextId: number;

const entry = (id: number, content: string, occurred_at: string): ActionProgress => ({
  id,
  action_id: 7,
  content,
  images: [],
  occurred_at,
  created_at: `${occurred_at} 10:00:00`,
});

function mount(handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  host = installHost(
    createFakeHost({
      get_ai_config: () => ({ apiKey: "key", baseUrl: "http://x", model: "m" }),
      list_progress: () => stored,
      list_subtask_progress: () => [],
      get_image_path: ({ fileName }) => `/data/images/${fileName}`,
      create_progress: ({ input }) => {
        const i = input as { content: string; occurred_at: string };
        const e = entry(nextId++, i.content, i.occurred_at);
        stored = [e, ...stored];
        return e;
      },
      upload_progress_image: ({ progressId, originalName }) => ({
        id: nextId++,
        progress_id: progressId,
        file_name: `f${nextId}.png`,
        original_name: originalName,
        created_at: "2026-01-01 00:00:00",
      }),
      ...handlers,
    }),
  );
  return render(
    <>
      <ProgressLog
        actionId={7}
        actionTitle="写周报"
        actionNotes={null}
        projectName="工作"
        isParentAction={false}
      />
      <Toaster />
    </>,
  );
}

const composer = () => screen.getByPlaceholderText("添加进度更新...");
const sendButton = () => screen.getByRole("button", { name: "添加更新" });

beforeEach(() => {
  useProgressStore.setState(useProgressStore.getInitialState(), true);
  useAiConfigStore.setState(useAiConfigStore.getInitialState(), true);
  resetAiConfigLoad();
  stored = [entry(1, "第二条", "2026-01-02"), entry(2, "第一条", "2026-01-01")];
  nextId = 100;
});
afterEach(removeHost);

describe("progress composer", () => {
  it("is disabled while the text is blank and no image waits", async () => {
    mount();
    await screen.findByText("第二条");
    expect(sendButton()).toBeDisabled();
    fireEvent.change(composer(), { target: { value: "   " } });
    expect(sendButton()).toBeDisabled();
  });

  it("adds an entry with the trimmed text and today's local date, then empties", async () => {
    mount();
    await screen.findByText("第二条");
    fireEvent.change(composer(), { target: { value: "  完成初稿  " } });
    fireEvent.click(sendButton());
    await screen.findByText("完成初稿");
    expect(host.callsOf("create_progress")[0].args).toEqual({
      actionId: 7,
      input: { content: "完成初稿", occurred_at: localToday() },
    });
    expect(composer()).toHaveValue("");
  });

  it("keeps the text when the entry cannot be created and names the step", async () => {
    mount({
      create_progress: () => {
        throw "disk full";
      },
    });
    await screen.findByText("第二条");
    fireEvent.change(composer(), { target: { value: "保留我" } });
    fireEvent.click(sendButton());
    expect(await screen.findByText("添加更新失败: disk full")).toBeInTheDocument();
    expect(composer()).toHaveValue("保留我");
  });

  it("polishes with the own entries as history, oldest first, and can restore", async () => {
    mount({ ai_optimize_progress: () => "润色后的文字" });
    await screen.findByText("第二条");
    fireEvent.change(composer(), { target: { value: "草稿" } });
    const polish = screen.getByRole("button", { name: "AI 润色：新进度内容" });
    await waitFor(() => expect(polish).toBeEnabled());
    fireEvent.click(polish);
    await waitFor(() => expect(composer()).toHaveValue("润色后的文字"));
    expect(host.callsOf("ai_optimize_progress")[0].args).toEqual({
      context: {
        content: "草稿",
        actionTitle: "写周报",
        actionNotes: null,
        projectName: "工作",
        history: ["第一条", "第二条"],
      },
    });
    fireEvent.click(screen.getByText("还原"));
    expect(composer()).toHaveValue("草稿");
  });
});

describe("progress entries", () => {
  it("saves an edited entry and reports a failed save, staying in edit mode", async () => {
    let fail = true;
    mount({
      update_progress: ({ id, input }) => {
        if (fail) throw "locked";
        return { ...stored.find((e) => e.id === id)!, ...(input as object) };
      },
    });
    fireEvent.click(await screen.findByText("第一条"));
    const area = screen.getByDisplayValue("第一条");
    fireEvent.change(area, { target: { value: " 改过的 " } });
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    expect(await screen.findByText("保存失败: locked")).toBeInTheDocument();
    expect(area).toHaveValue(" 改过的 ");
    fail = false;
    fireEvent.click(screen.getByRole("button", { name: "保存" }));
    await screen.findByText("改过的");
    expect(host.callsOf("update_progress").at(-1)?.args).toEqual({
      id: 2,
      input: { content: "改过的", occurred_at: "2026-01-01" },
    });
    await flush();
    expect(screen.queryByRole("button", { name: "保存" })).toBeNull();
  });

  it("is one stop named by its date and text: Enter edits it, and the focus comes back to it", async () => {
    mount();
    const row = await screen.findByRole("article", { name: /第一条$/ });
    row.focus();
    fireEvent.keyDown(row, { key: "Enter" });
    expect(screen.getByDisplayValue("第一条")).toHaveFocus();
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    await flush();
    expect(screen.getByRole("article", { name: /第一条$/ })).toHaveFocus();
    expect(host.callsOf("update_progress")).toEqual([]);
  });

  it.each([
    ["with an AI configuration", { apiKey: "key", baseUrl: "http://x", model: "m" }, "AI 润色"],
    ["without one", null, "请先在设置中配置 AI"],
  ])(
    "each polish button is named by what it polishes, %s, and keeps its tooltip",
    async (_, config, tooltip) => {
      mount({ get_ai_config: () => config });
      await screen.findByText("第一条");
      await waitFor(() => expect(host.callsOf("get_ai_config")).toHaveLength(1));
      await flush();
      const names = [
        "AI 润色：新进度内容",
        ...stored.map((e) => `AI 润色：${relativeDateLabel(e.occurred_at)} ${e.content}`),
      ];
      for (const name of names) {
        const button = screen.getByRole("button", { name });
        expect(button).toHaveAttribute("title", tooltip);
        expect(button).toHaveAccessibleDescription(tooltip);
      }
      expect(screen.queryAllByRole("button", { name: /润色/ })).toHaveLength(names.length);
    },
  );

  const deletions: [string, string[], string, () => HTMLElement][] = [
    [
      "the entry after it",
      ["第二条", "第一条"],
      "第二条",
      () => screen.getByRole("article", { name: /第一条$/ }),
    ],
    [
      "the entry before it",
      ["第二条", "第一条"],
      "第一条",
      () => screen.getByRole("article", { name: /第二条$/ }),
    ],
    ["the composer, after the last", ["第二条"], "第二条", composer],
  ];
  it.each(deletions)(
    "a delete button names its entry; after it the focus is on %s",
    async (_, kept, gone, focused) => {
      stored = stored.filter((e) => kept.includes(e.content));
      mount({
        delete_progress: ({ id }) => {
          stored = stored.filter((e) => e.id !== id);
          return null;
        },
      });
      const row = await screen.findByRole("article", { name: new RegExp(`${gone}$`) });
      row.focus();
      const button = screen.getByRole("button", { name: new RegExp(`^删除：.+ ${gone}$`) });
      button.focus();
      fireEvent.click(button);
      await waitFor(() => expect(screen.queryByText(gone)).toBeNull());
      await flush();
      expect(focused()).toHaveFocus();
      expect(stored.map((e) => e.content)).toEqual(kept.filter((c) => c !== gone));
    },
  );
});
