import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { useActionStore } from "../../stores/actionStore";
import { useAiConfigStore } from "../../stores/aiConfigStore";
import { useUiStore } from "../../stores/uiStore";
import {
  createFakeHost,
  flush,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";
import type { Action } from "../../types/action";
import { ActionDetailPanel } from "../ActionDetailPanel";
import { resetAiConfigLoad } from "./aiConfig";

let host: FakeHost;

function show(
  actions: Action[],
  openId: number,
  handlers: Record<string, (a: Record<string, unknown>) => unknown> = {},
) {
  host = installHost(
    createFakeHost({
      get_ai_config: () => ({ apiKey: "k", baseUrl: "http://x", model: "m" }),
      get_action_notes_images: () => [],
      list_subtasks: () => [],
      list_references: () => [],
      list_progress: () => [],
      list_subtask_progress: () => [],
      count_subtasks: () => [0, 0],
      list_reminders: () => [],
      update_action: ({ id, input }) => {
        const a = useActionStore.getState().actions.find((x) => x.id === id)!;
        return { ...a, ...(input as object) };
      },
      ...handlers,
    }),
  );
  useActionStore.setState({ actions });
  useUiStore.getState().openDetailPanel(openId);
  return render(
    <>
      <ActionDetailPanel />
      <Toaster />
    </>,
  );
}

beforeEach(() => {
  resetStores();
  useAiConfigStore.setState(useAiConfigStore.getInitialState(), true);
  resetAiConfigLoad();
});
afterEach(removeHost);

const moreFields = () => screen.queryByText(/^\+ 添加更多字段/);

describe("field rows", () => {
  it("shows only the project and the count of empty fields until all rows are asked for", async () => {
    const a = makeAction({ title: "空" });
    show([a], a.id);
    expect(screen.getByText("项目")).toBeInTheDocument();
    expect(moreFields()).toHaveTextContent("+ 添加更多字段 (4)");
    expect(screen.queryByText("截止日期")).toBeNull();
    fireEvent.click(moreFields()!);
    for (const label of ["截止日期", "计划执行", "预估时间（分钟）", "精力等级"]) {
      expect(screen.getByText(label)).toBeInTheDocument();
    }
    expect(moreFields()).toBeNull();
  });

  it.each([
    [{ due_date: "2026-03-01" }, 3, ["截止日期"]],
    [{ time_estimate: 0 }, 4, []],
    [{ time_estimate: 15, energy_level: "low" as const }, 2, ["预估时间（分钟）", "精力等级"]],
  ])("an action with %o counts %i empty fields", (fields, n, shown) => {
    const a = makeAction(fields);
    show([a], a.id);
    expect(moreFields()).toHaveTextContent(`(${n})`);
    for (const label of shown) expect(screen.getByText(label)).toBeInTheDocument();
  });

  it("names each picker by its field and then its value", () => {
    const a = makeAction({ title: "有字段", due_date: "2026-03-01", energy_level: "medium" });
    show([a], a.id);
    fireEvent.click(moreFields()!);
    for (const name of [
      "项目 无项目",
      "截止日期 2026/03/01",
      "计划执行 选择日期",
      "精力等级 中等精力",
    ]) {
      expect(screen.getByRole("button", { name })).toBeInTheDocument();
    }
  });

  it("draws a picker anew when its value changes, with the focus kept on it", async () => {
    const a = makeAction({ title: "有字段", energy_level: "medium" });
    show([a], a.id);
    const before = screen.getByRole("button", { name: "精力等级 中等精力" });
    act(() => before.focus());
    act(() => useActionStore.setState({ actions: [{ ...a, energy_level: "low" }] }));
    const after = screen.getByRole("button", { name: "精力等级 低精力" });
    expect(after).not.toBe(before);
    expect(after).toHaveFocus();
  });

  it.each([
    ["the due date by its x", { due_date: "2026-03-01" }, "截止日期 2026/03/01", 3],
    ["the energy by its menu", { energy_level: "low" as const }, "精力等级 低精力", 3],
    [
      "one of two fields",
      { due_date: "2026-03-01", energy_level: "low" as const },
      "截止日期 2026/03/01",
      2,
    ],
  ])(
    "emptying %s folds its row; the count follows, drawn anew, with the focus on it",
    async (_, fields, picker, before) => {
      const a = makeAction({ title: "折叠", ...fields });
      show([a], a.id);
      const button = moreFields()!;
      expect(button).toHaveTextContent(`+ 添加更多字段 (${before})`);
      const trigger = screen.getByRole("button", { name: picker });
      if (picker.startsWith("截止日期")) {
        const x = screen.getByRole("button", { name: "清除日期" });
        act(() => x.focus());
        fireEvent.click(x);
      } else {
        act(() => trigger.focus());
        fireEvent.keyDown(trigger, { key: "Enter" });
        fireEvent.click(await screen.findByRole("menuitem", { name: "未设置" }));
      }
      await waitFor(() => expect(trigger).not.toBeInTheDocument());
      const after = moreFields()!;
      expect(after).toHaveTextContent(`+ 添加更多字段 (${before + 1})`);
      expect(after).not.toBe(button);
      await waitFor(() => expect(after).toHaveFocus());
      expect(useActionStore.getState().actions[0]).toMatchObject(
        picker.startsWith("截止日期") ? { due_date: "" } : { energy_level: null },
      );
    },
  );

  it("sends null when the estimate is emptied", async () => {
    const a = makeAction({ time_estimate: 30 });
    show([a], a.id);
    fireEvent.change(screen.getByPlaceholderText("例如: 30"), { target: { value: "" } });
    await waitFor(() =>
      expect(host.callsOf("update_action").at(-1)?.args).toEqual({
        id: a.id,
        input: { time_estimate: null },
      }),
    );
  });
});

describe("notes editor", () => {
  it.each([
    ["blanks clear the notes", "旧备注", "   ", [{ notes: null }]],
    ["an unchanged text sends nothing", "旧备注", "旧备注", []],
    ["a new text is saved trimmed", null, "  新的  ", [{ notes: "新的" }]],
  ])("%s", async (_name, before, typed, sent) => {
    const a = makeAction({ notes: before });
    show([a], a.id);
    fireEvent.click(screen.getByTestId("notes-view"));
    const area = screen.getByPlaceholderText("输入备注内容，支持 Markdown 语法...");
    fireEvent.change(area, { target: { value: typed } });
    fireEvent.keyDown(area, { key: "Enter", ctrlKey: true });
    await flush();
    expect(screen.queryByPlaceholderText("输入备注内容，支持 Markdown 语法...")).toBeNull();
    expect(host.callsOf("update_action").map((c) => c.args.input)).toEqual(sent);
  });

  it("keeps Escape to itself, then the panel closes on the next one", () => {
    const a = makeAction({ notes: "x" });
    show([a], a.id);
    fireEvent.click(screen.getByTestId("notes-view"));
    const area = screen.getByPlaceholderText("输入备注内容，支持 Markdown 语法...");
    expect(screen.getByText("Ctrl+Enter 保存 · Esc 取消")).toBeInTheDocument();
    fireEvent.keyDown(area, { key: "Escape" });
    expect(screen.queryByPlaceholderText("输入备注内容，支持 Markdown 语法...")).toBeNull();
    expect(useUiStore.getState().detailPanelOpen).toBe(true);
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(useUiStore.getState().detailPanelOpen).toBe(false);
  });
});

describe("AI rewrite", () => {
  it("drops an answer that arrives after another action is shown", async () => {
    let answer!: (v: string) => void;
    const a = makeAction({ title: "甲" });
    const b = makeAction({ title: "乙" });
    show([a, b], a.id, { ai_optimize_title: () => new Promise<string>((r) => (answer = r)) });
    await waitFor(() => expect(screen.getByLabelText("AI 优化标题")).toBeEnabled());
    fireEvent.click(screen.getByLabelText("AI 优化标题"));
    await waitFor(() => expect(host.callsOf("ai_optimize_title")).toHaveLength(1));
    expect(host.callsOf("ai_optimize_title")[0].args).toEqual({
      context: { title: "甲", notes: null, projectName: null },
    });
    act(() => useUiStore.getState().openDetailPanel(b.id));
    await act(async () => answer("改写后的甲"));
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("乙");
    expect(screen.queryByText("接受")).toBeNull();
    expect(screen.queryByText("改写后的甲")).toBeNull();
  });

  it("shows the suggestion with accept, which saves it", async () => {
    const a = makeAction({ title: "写报告" });
    show([a], a.id, { ai_optimize_title: () => "完成季度报告初稿" });
    await waitFor(() => expect(screen.getByLabelText("AI 优化标题")).toBeEnabled());
    fireEvent.click(screen.getByLabelText("AI 优化标题"));
    await screen.findByText("接受");
    expect(screen.getByRole("heading", { level: 2 })).toHaveTextContent("完成季度报告初稿");
    fireEvent.click(screen.getByText("接受"));
    await waitFor(() =>
      expect(host.callsOf("update_action").at(-1)?.args).toEqual({
        id: a.id,
        input: { title: "完成季度报告初稿" },
      }),
    );
  });

  it("is disabled with its hint while no key is set", async () => {
    const a = makeAction();
    show([a], a.id, { get_ai_config: () => ({ apiKey: " ", baseUrl: "", model: "" }) });
    await flush();
    expect(screen.getAllByLabelText("请先在设置中配置 AI")[0]).toBeDisabled();
  });
});

describe("status footer", () => {
  it.each([
    ["inbox", "标记可行动", "ready", "已标记为可行动"],
    ["ready", "开始执行", "doing", "已标记为进行中"],
    ["doing", "标记完成", "done", "已完成"],
    ["waiting", "恢复可行动", "ready", "已恢复为可行动"],
    ["done", "重新打开", "ready", "已重新打开"],
  ] as const)("%s: the main button %s moves to %s", async (status, label, target, toast) => {
    const a = makeAction({ status });
    show([a], a.id, { change_action_status: ({ input }) => ({ ...a, ...(input as object) }) });
    fireEvent.click(screen.getByRole("button", { name: label }));
    await waitFor(() =>
      expect(host.callsOf("change_action_status")[0].args).toEqual({
        id: a.id,
        input: { status: target },
      }),
    );
    expect(await screen.findByText(toast, { selector: "[data-title]" })).toBeInTheDocument();
  });

  it("shows 操作失败 when the status change fails", async () => {
    const a = makeAction({ status: "inbox" });
    show([a], a.id, {
      change_action_status: () => {
        throw "boom";
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "标记可行动" }));
    expect(await screen.findByText("操作失败")).toBeInTheDocument();
    expect(useActionStore.getState().actions[0].status).toBe("inbox");
  });

  it.each([
    ["succeeds", false, "已标记为等待中", false],
    ["fails", true, "操作失败", true],
  ])("the waiting-for form from the menu %s", async (_name, failing, toast, formStays) => {
    const a = makeAction({ status: "ready" });
    show([a], a.id, {
      list_persons: () => [
        { id: 4, name: "王五", notes: null, archived: false, created_at: "", updated_at: "" },
      ],
      change_action_status: ({ input }) => {
        if (failing) throw "busy";
        return { ...a, ...(input as object) };
      },
    });
    fireEvent.keyDown(screen.getByRole("button", { name: /更多操作/ }), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "标记等待某人" }));
    fireEvent.click(await screen.findByRole("radio"));
    fireEvent.click(screen.getByRole("button", { name: "标记为等待" }));
    await waitFor(() =>
      expect(host.callsOf("change_action_status")[0]?.args).toEqual({
        id: a.id,
        input: { status: "waiting", waiting_for_person_id: 4 },
      }),
    );
    expect(await screen.findByText(toast)).toBeInTheDocument();
    await flush();
    expect(screen.queryByTestId("waiting-for-dialog") !== null).toBe(formStays);
  });

  it("deletes after the confirmation and closes the panel", async () => {
    const a = makeAction();
    show([a], a.id, { delete_action: () => null });
    fireEvent.keyDown(screen.getByRole("button", { name: /更多操作/ }), { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: "删除" }));
    expect(screen.getByText("确定要删除这个任务吗？此操作不可撤销。")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "确认删除" }));
    await waitFor(() => expect(useUiStore.getState().detailPanelOpen).toBe(false));
    expect(host.callsOf("delete_action")).toHaveLength(1);
  });
});

describe("subtask progress in the parent's log", () => {
  it("shows a newer subtask entry first, tagged, and opens the subtask with the way back", async () => {
    const parent = makeAction({ title: "父任务", status: "ready" });
    const sub = makeAction({ title: "子任务", parent_id: parent.id, status: "ready" });
    const progress = (id: number, action_id: number, content: string, day: string) => ({
      id,
      action_id,
      content,
      images: [],
      occurred_at: day,
      created_at: `${day} 08:00:00`,
    });
    show([parent], parent.id, {
      list_subtasks: () => [sub],
      list_progress: ({ actionId }) =>
        actionId === parent.id ? [progress(1, parent.id, "父的记录", "2026-01-01")] : [],
      list_subtask_progress: () => [
        {
          progress: progress(2, sub.id, "子的记录", "2026-01-05"),
          source_action_id: sub.id,
          source_action_title: "子任务",
        },
      ],
    });
    const subEntry = await screen.findByText("子的记录");
    const contents = [...document.querySelectorAll(".progress-entry p")].map((e) => e.textContent);
    expect(contents).toEqual(["子的记录", "父的记录"]);
    fireEvent.click(subEntry);
    await waitFor(() => expect(useUiStore.getState().detailActionId).toBe(sub.id));
    expect(await screen.findByText("返回: 父任务")).toBeInTheDocument();
    fireEvent.click(screen.getByText("返回: 父任务"));
    expect(useUiStore.getState().detailActionId).toBe(parent.id);
    expect(useUiStore.getState().detailNavigationStack).toEqual([]);
  });
});
