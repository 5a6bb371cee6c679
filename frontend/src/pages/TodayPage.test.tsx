import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { Toaster } from "sonner";
import { localToday } from "../lib/dates";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import {
  createFakeHost,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Action } from "../types/action";
import type { Project } from "../types/project";
import TodayPage, { LAST_VISIT_KEY } from "./TodayPage";

let host: FakeHost;

function show(handlers: Parameters<typeof createFakeHost>[0] = {}) {
  host = installHost(createFakeHost(handlers));
  const router = createMemoryRouter(
    [
      { path: "/today", element: <TodayPage /> },
      { path: "/focus", element: <p>focus</p> },
      { path: "/inbox", element: <p>inbox</p> },
    ],
    { initialEntries: ["/today"] },
  );
  render(
    <>
      <RouterProvider router={router} />
      <Toaster />
    </>,
  );
  return router;
}

beforeEach(() => {
  resetStores();
  localStorage.clear();
});
afterEach(removeHost);

const today = localToday();

describe("today page", () => {
  it("on a first start shows three empty slots, the banner and the empty actionable list", async () => {
    show();
    await waitFor(() => expect(host.callsOf("carry_over_focus_actions")).toHaveLength(1));
    expect(host.callsOf("carry_over_focus_actions")[0].args).toEqual({ today });
    expect(localStorage.getItem(LAST_VISIT_KEY)).toBe(today);
    expect(screen.getByText("新的一天，选择今日最重要的 3 件事")).toBeInTheDocument();
    for (const n of [1, 2, 3]) {
      expect(screen.getByText(`点击选择第 ${n} 件重要的事`)).toBeInTheDocument();
    }
    expect(screen.queryByText(/等待中 - 今日到期/)).toBeNull();
    expect(screen.getByText("可行动 (0)")).toBeInTheDocument();
    expect(screen.getByText("没有可行动的任务。先处理你的收件箱吧。")).toBeInTheDocument();
    expect(host.callsOf("list_collections")).toHaveLength(1);
  });

  it("a later visit on the same local day neither carries over nor shows the banner", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    show();
    await act(async () => {});
    expect(host.callsOf("carry_over_focus_actions")).toHaveLength(0);
    expect(screen.queryByText("新的一天，选择今日最重要的 3 件事")).toBeNull();
  });

  it("the banner goes once the carry-over fills a slot", async () => {
    const held = makeAction({
      title: "昨天的事",
      status: "ready",
      focus_slot: "mit2",
      focus_date: "2000-01-01",
    });
    useActionStore.setState({ actions: [held] });
    show({ carry_over_focus_actions: () => [{ ...held, focus_date: today }] });
    await waitFor(() => expect(screen.getByTestId("slot-mit2")).toHaveTextContent("昨天的事"));
    expect(screen.queryByText("新的一天，选择今日最重要的 3 件事")).toBeNull();
  });

  it("lists waiting actions due today and counts ready and doing actions, including unloaded collections", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    useProjectStore.setState({
      projects: [{ id: 5, name: "项目五", collection_id: 77, sort_order: 0 } as Project],
    });
    useActionStore.setState({
      actions: [
        makeAction({ title: "等人", status: "waiting", due_date: today }),
        makeAction({ title: "明天等人", status: "waiting", due_date: "2999-01-01" }),
        makeAction({ title: "做一", status: "ready" }),
        makeAction({ title: "做二", status: "doing", project_id: 5 }),
        makeAction({ title: "收件", status: "inbox" }),
      ],
    });
    show();
    const due = await screen.findByTestId("waiting-due-today");
    expect(within(due).getByText("等待中 - 今日到期 (1)")).toBeInTheDocument();
    expect(within(due).getByText("等人")).toBeInTheDocument();
    expect(within(due).queryByText("明天等人")).toBeNull();
    const actionable = screen.getByTestId("actionable");
    expect(within(actionable).getByText("可行动 (2)")).toBeInTheDocument();
    // The project's collection is not loaded: only the action without project shows.
    expect(within(actionable).getByText("做一")).toBeInTheDocument();
    expect(within(actionable).queryByText("做二")).toBeNull();
    expect(within(actionable).getByText("无项目集")).toBeInTheDocument();
  });

  it("folds a collection group from its header", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    useActionStore.setState({ actions: [makeAction({ title: "做一", status: "ready" })] });
    show();
    const header = await screen.findByRole("button", { name: /无项目集/ });
    fireEvent.click(header);
    expect(screen.queryByText("做一")).toBeNull();
    fireEvent.click(header);
    expect(screen.getByText("做一")).toBeInTheDocument();
  });

  it("starts the timer with the current preset and goes to the focus page", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    const router = show();
    fireEvent.click(screen.getByRole("button", { name: /开始番茄专注 25\/5/ }));
    expect(useUiStore.getState().pomodoroState).toBe("working");
    expect(router.state.location.pathname).toBe("/focus");
  });
});

describe("slot picker", () => {
  const parent = (over: Partial<Action> = {}) => makeAction({ status: "ready", ...over });

  it("finds a candidate by an open subtask's title, case-insensitively, and fills the slot", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    const p = parent({ title: "写报告" });
    const other = parent({ title: "别的" });
    const held = parent({ title: "已占", focus_slot: "mit1", focus_date: today });
    const sub = makeAction({ title: "Draft OUTLINE", parent_id: p.id, status: "ready" });
    useActionStore.setState({
      actions: [p, other, held],
      subtasks: { [p.id]: [sub], [held.id]: [] },
    });
    show({
      set_focus_slot: (args) => ({
        ...p,
        ...(args.input as object),
        focus_slot: "mit2",
        focus_date: today,
      }),
    });
    fireEvent.click(screen.getByText("点击选择第 2 件重要的事"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("选择第 2 件重要的事")).toBeInTheDocument();
    // Holding a slot today keeps an action out of the list.
    expect(within(dialog).queryByText("已占")).toBeNull();
    fireEvent.change(within(dialog).getByPlaceholderText("搜索 Actions..."), {
      target: { value: "outline" },
    });
    expect(within(dialog).queryByText("别的")).toBeNull();
    expect(within(dialog).getByText("Draft OUTLINE")).toBeInTheDocument();
    const confirm = within(dialog).getByRole("button", { name: "确认" });
    expect(confirm).toBeDisabled();
    fireEvent.click(within(dialog).getByText("写报告"));
    fireEvent.click(confirm);
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(host.callsOf("set_focus_slot")[0].args).toEqual({
      id: p.id,
      input: { slot: "mit2", date: today },
    });
    expect(await screen.findByText("已添加到今日重要的事")).toBeInTheDocument();
    expect(screen.getByTestId("slot-mit2")).toHaveTextContent("写报告");
  });

  it("keeps the dialog and the selection when the command fails", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    useActionStore.setState({ actions: [parent({ title: "写报告" })] });
    show({
      set_focus_slot: () => {
        throw "Database error: disk full";
      },
    });
    fireEvent.click(screen.getByText("点击选择第 1 件重要的事"));
    const dialog = await screen.findByRole("dialog");
    fireEvent.click(within(dialog).getByText("写报告"));
    fireEvent.click(within(dialog).getByRole("button", { name: "确认" }));
    expect(await screen.findByText("失败: Database error: disk full")).toBeInTheDocument();
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "写报告" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
  });

  it("says so when there is nothing to choose", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    show();
    fireEvent.click(screen.getByText("点击选择第 3 件重要的事"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByText("没有可行动的任务。")).toBeInTheDocument();
    expect(within(dialog).getByText("先处理你的收件箱吧。")).toBeInTheDocument();
  });
});

describe("filled slots", () => {
  it("show project, notes preview and subtasks; the checkbox and × call their commands", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    const a = makeAction({
      title: "主任务",
      status: "doing",
      project_id: 9,
      notes: "**重要** 说明",
      focus_slot: "mit1",
      focus_date: today,
    });
    const s1 = makeAction({ title: "子一", parent_id: a.id, status: "done" });
    const s2 = makeAction({ title: "子二", parent_id: a.id, status: "ready" });
    const s3 = makeAction({ title: "子三", parent_id: a.id, status: "dropped" });
    useProjectStore.setState({ projects: [{ id: 9, name: "九号", color: "green" } as Project] });
    useActionStore.setState({ actions: [a], subtasks: { [a.id]: [s1, s2, s3] } });
    show({
      change_action_status: (args) => ({
        ...s2,
        status: (args.input as { status: string }).status,
      }),
      clear_focus_slot: () => ({ ...a, focus_slot: null, focus_date: null }),
    });
    const slot = screen.getByTestId("slot-mit1");
    expect(slot).toHaveTextContent("九号");
    expect(slot.querySelector(".bg-green-500")).not.toBeNull();
    expect(slot).toHaveTextContent("重要 说明");
    expect(within(slot).getByTestId("slot-count")).toHaveTextContent("1/2");
    expect(within(slot).queryByText("子三")).toBeNull();
    fireEvent.click(within(slot).getAllByRole("checkbox")[1]);
    await waitFor(() =>
      expect(host.callsOf("change_action_status")[0].args).toEqual({
        id: s2.id,
        input: { status: "done" },
      }),
    );
    fireEvent.click(within(slot).getByRole("button", { name: /^移除：/ }));
    await waitFor(() => expect(screen.getByText("点击选择第 1 件重要的事")).toBeInTheDocument());
    expect(host.callsOf("clear_focus_slot")[0].args).toEqual({ id: a.id });
    // Subtasks already loaded: no fetch.
    expect(host.callsOf("list_subtasks")).toHaveLength(0);
  });

  it("asks once for the subtasks of a focus action whose list is not loaded", async () => {
    localStorage.setItem(LAST_VISIT_KEY, today);
    const a = makeAction({
      title: "主任务",
      status: "ready",
      focus_slot: "mit3",
      focus_date: today,
    });
    useActionStore.setState({ actions: [a] });
    show({ list_subtasks: () => [] });
    await waitFor(() => expect(host.callsOf("list_subtasks")).toHaveLength(1));
    expect(host.callsOf("list_subtasks")[0].args).toEqual({ parentId: a.id });
    await act(async () => {});
    expect(host.callsOf("list_subtasks")).toHaveLength(1);
  });
});
