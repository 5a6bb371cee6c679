import { localToday } from "../lib/dates";
import { utcStamp } from "../test/clock";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Toaster } from "sonner";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import {
  createFakeHost,
  flush,
  installHost,
  makeAction,
  makeProject,
  removeHost,
  type FakeHost,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import { showEverything } from "../test/visibleObserver";
import type { Action, ActionStatus } from "../types/action";
import { ActionCard } from "./ActionCard";
import { SortableActionList } from "./SortableActionList";

let host: FakeHost;

const project = (id: number, name: string, color: string | null = null) =>
  makeProject(id, { name, color });

function setup(
  actions: Action[],
  handlers: Record<string, (args: Record<string, unknown>) => unknown> = {},
) {
  host = installHost(
    createFakeHost({
      count_subtasks: () => [0, 0],
      get_latest_progress: () => null,
      change_action_status: (a) => ({
        ...actions.find((x) => x.id === a.id)!,
        ...(a.input as object),
      }),
      update_action: (a) => ({ ...actions.find((x) => x.id === a.id)!, ...(a.input as object) }),
      ...handlers,
    }),
  );
  useActionStore.setState({ actions });
}

function renderCard(action: Action) {
  return render(
    <>
      <ActionCard action={action} />
      <Toaster />
    </>,
  );
}

async function openMenu() {
  await userEvent.click(screen.getByRole("button", { name: /^更多操作：/ }));
  return screen.findByTestId("action-menu");
}

const menuLabels = (menu: HTMLElement) =>
  within(menu)
    .getAllByTestId("menu-transition")
    .map((el) => el.textContent);

beforeEach(() => {
  resetStores();
  showEverything();
});
afterEach(removeHost);

describe("card menu", { timeout: 20000 }, () => {
  it.each<[ActionStatus, string[]]>([
    ["inbox", ["标记可行动", "标记等待某人", "标记为阻塞", "放弃"]],
    ["ready", ["开始执行", "标记完成", "标记等待某人", "标记为阻塞", "退回收件箱", "放弃"]],
    ["doing", ["标记完成", "暂停", "标记等待某人", "标记为阻塞", "退回收件箱"]],
    ["blocked", ["恢复可行动", "标记完成", "标记等待某人", "退回收件箱", "放弃"]],
    ["waiting", ["恢复可行动", "标记完成", "标记为阻塞", "退回收件箱", "放弃"]],
    ["done", ["重新打开", "退回收件箱"]],
    ["dropped", ["重新打开", "退回收件箱"]],
  ])("a %s action offers %j", async (status, labels) => {
    const a = makeAction({ status });
    setup([a]);
    renderCard(a);
    const menu = await openMenu();
    expect(menuLabels(menu)).toEqual(labels);
    expect(within(menu).getByText("设置项目")).toBeInTheDocument();
    expect(within(menu).getByText("编辑任务")).toBeInTheDocument();
    expect(within(menu).getByText("删除任务")).toBeInTheDocument();
  });

  it("changes the status with the entry's toast and opens no panel", async () => {
    const a = makeAction({ status: "ready" });
    setup([a]);
    renderCard(a);
    await userEvent.click(within(await openMenu()).getByText("开始执行"));
    await screen.findByText("已标记为进行中", { selector: "[data-title]" });
    expect(host.callsOf("change_action_status")[0].args).toEqual({
      id: a.id,
      input: { status: "doing" },
    });
    expect(useActionStore.getState().actions[0].status).toBe("doing");
    expect(useUiStore.getState().detailActionId).toBeNull();
  });

  it("a failing status change toasts the error and leaves the action", async () => {
    const a = makeAction({ status: "inbox" });
    setup([a], {
      change_action_status: () => {
        throw "Database error: disk full";
      },
    });
    renderCard(a);
    await userEvent.click(within(await openMenu()).getByText("放弃"));
    await screen.findByText("操作失败: Database error: disk full");
    expect(useActionStore.getState().actions[0]).toBe(a);
  });

  it("clears the project with null and ignores the current choice", async () => {
    const a = makeAction({ project_id: 2 });
    setup([a]);
    useProjectStore.setState({ projects: [project(2, "写作", "rose"), project(3, "家务")] });
    renderCard(a);
    const menu = await openMenu();
    await userEvent.click(within(menu).getByText("设置项目"));
    const sub = await screen.findByTestId("project-submenu");
    expect(within(sub).getByText("写作").previousElementSibling).toHaveClass("bg-rose-500");
    expect(within(sub).getByText("家务").previousElementSibling).toHaveClass("bg-blue-500");
    await userEvent.click(within(sub).getByText("写作"));
    expect(host.callsOf("update_action")).toHaveLength(0);

    await userEvent.click(within(await openMenu()).getByText("设置项目"));
    await userEvent.click(within(await screen.findByTestId("project-submenu")).getByText("无项目"));
    await screen.findByText("已更新项目");
    expect(host.callsOf("update_action")[0].args).toEqual({
      id: a.id,
      input: { project_id: null },
    });
  });

  it("deletes after the confirmation; a failure keeps the action", async () => {
    const a = makeAction({ title: "旧任务" });
    let fail = true;
    setup([a], {
      delete_action: () => {
        if (fail) throw "locked";
        return null;
      },
    });
    renderCard(a);
    await userEvent.click(within(await openMenu()).getByText("删除任务"));
    expect(
      await screen.findByText('确定要删除任务"旧任务"吗？此操作无法撤销。'),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    await screen.findByText("删除失败: locked");
    expect(useActionStore.getState().actions).toEqual([a]);
    fail = false;
    await userEvent.click(screen.getByRole("button", { name: "删除" }));
    await screen.findByText("已删除");
    expect(useActionStore.getState().actions).toEqual([]);
  });

  it("a blank blocker description creates nothing", async () => {
    const a = makeAction({ status: "ready" });
    setup([a], { create_blocker: () => ({}) });
    renderCard(a);
    await userEvent.click(within(await openMenu()).getByText("标记为阻塞"));
    const form = await screen.findByTestId("blocker-dialog");
    await userEvent.type(within(form).getByPlaceholderText("描述是什么阻塞了你..."), "   ");
    await userEvent.click(within(form).getByRole("button", { name: "标记为阻塞" }));
    await screen.findByText("请描述阻塞原因");
    expect(host.callsOf("create_blocker")).toHaveLength(0);
    expect(host.callsOf("change_action_status")).toHaveLength(0);
  });

  it("marks waiting for a newly added person", async () => {
    const a = makeAction({ status: "ready" });
    setup([a], {
      list_persons: () => [],
      create_person: (args) => ({ id: 9, name: (args.input as { name: string }).name }),
    });
    renderCard(a);
    await userEvent.click(within(await openMenu()).getByText("标记等待某人"));
    const form = await screen.findByTestId("waiting-for-dialog");
    expect(within(form).getByText("还没有联系人，在下面添加一个。")).toBeInTheDocument();
    const submit = within(form).getByRole("button", { name: "标记为等待" });
    expect(submit).toBeDisabled();
    await userEvent.click(within(form).getByText("添加联系人"));
    await userEvent.type(within(form).getByPlaceholderText("联系人姓名"), "  王五 {Enter}");
    expect(host.callsOf("create_person")[0].args).toEqual({ input: { name: "王五" } });
    await userEvent.click(await within(form).findByRole("button", { name: "标记为等待" }));
    await screen.findByText("已标记为等待");
    expect(host.callsOf("change_action_status")[0].args).toEqual({
      id: a.id,
      input: { status: "waiting", waiting_for_person_id: 9 },
    });
    await waitFor(() => expect(screen.queryByTestId("waiting-for-dialog")).toBeNull());
  });
});

describe("card", { timeout: 20000 }, () => {
  it.each<[ActionStatus, boolean]>([
    ["inbox", true],
    ["ready", true],
    ["dropped", true],
    ["doing", false],
    ["waiting", false],
    ["blocked", false],
    ["done", false],
  ])("a %s card has a completion circle: %s", (status, circle) => {
    const a = makeAction({ status });
    setup([a]);
    renderCard(a);
    expect(!!screen.queryByTestId("status-circle")).toBe(circle);
  });

  it("the circle of a dropped card marks it done and opens no panel", async () => {
    const a = makeAction({ status: "dropped" });
    setup([a]);
    renderCard(a);
    fireEvent.click(screen.getByTestId("status-circle"));
    await act(flush);
    expect(host.callsOf("change_action_status")[0].args).toEqual({
      id: a.id,
      input: { status: "done" },
    });
    expect(useUiStore.getState().detailActionId).toBeNull();
    fireEvent.click(screen.getByTestId("card-title"));
    expect(useUiStore.getState().detailActionId).toBe(a.id);
  });

  it("shows the flame only for ready and doing actions, filled while it holds today's slot", () => {
    const today = localToday();
    const holder = makeAction({ status: "ready", focus_slot: "mit2", focus_date: today });
    const waiting = makeAction({ status: "waiting" });
    setup([holder, waiting]);
    render(
      <>
        <ActionCard action={holder} />
        <ActionCard action={waiting} />
      </>,
    );
    const flames = screen.getAllByTestId("focus-marker");
    expect(flames).toHaveLength(1);
    expect(flames[0]).toHaveAttribute("title", "取消最重要的事");
  });

  it("a subtask's flame clears its parent's slot", async () => {
    const today = localToday();
    const parent = makeAction({ status: "ready", focus_slot: "mit2", focus_date: today });
    const sub = makeAction({ status: "ready", parent_id: parent.id });
    setup([parent], {
      clear_focus_slot: () => ({ ...parent, focus_slot: null, focus_date: null }),
    });
    render(<ActionCard action={sub} />);
    fireEvent.click(screen.getByTestId("focus-marker"));
    await act(flush);
    expect(host.callsOf("clear_focus_slot")[0].args).toEqual({ id: parent.id });
  });

  it("with all slots taken the flame offers to replace one", async () => {
    const today = localToday();
    const held = (["mit3", "mit1", "mit2"] as const).map((slot, k) =>
      makeAction({ status: "ready", title: `任务${k}`, focus_slot: slot, focus_date: today }),
    );
    const mine = makeAction({ status: "ready", title: "我的" });
    setup([...held, mine], { set_focus_slot: (args) => ({ ...mine, ...(args.input as object) }) });
    render(<ActionCard action={mine} />);
    await userEvent.click(screen.getByTestId("focus-marker"));
    const pop = await screen.findByTestId("focus-replace");
    expect(within(pop).getByText("替换哪一个？")).toBeInTheDocument();
    const rows = within(pop)
      .getAllByRole("button")
      .map((b) => b.textContent);
    expect(rows).toEqual(["1.任务1", "2.任务2", "3.任务0"]);
    await userEvent.click(within(pop).getByText("3."));
    await act(flush);
    expect(host.callsOf("set_focus_slot")[0].args).toEqual({
      id: mine.id,
      input: { slot: "mit3", date: today },
    });
    expect(useActionStore.getState().actions[0].focus_slot).toBeNull();
  });

  it("shows the subtask count and the completion time in local time", async () => {
    // Stored in UTC: 08:05 local time on 9 January.
    const a = makeAction({ status: "done", completed_at: utcStamp(new Date(2026, 0, 9, 8, 5)) });
    setup([a], { count_subtasks: () => [3, 1] });
    render(<ActionCard action={a} showCompletedTime />);
    expect(await screen.findByTestId("subtask-count")).toHaveTextContent("1/3");
    expect(screen.getByTestId("completed-time")).toHaveTextContent("1月9日 08:05 完成");
  });
});

describe("menu and date picker before first use", { timeout: 20000 }, () => {
  it.each(["Enter", " ", "ArrowDown"])(
    "the key %j on the menu button opens the menu at once",
    async (key) => {
      const a = makeAction({ status: "inbox" });
      setup([a]);
      renderCard(a);
      const button = screen.getByRole("button", { name: /^更多操作：/ });
      expect(button).toHaveAttribute("aria-haspopup", "menu");
      fireEvent.keyDown(button, { key });
      const menu = await screen.findByTestId("action-menu");
      expect(menuLabels(menu)).toEqual(["标记可行动", "标记等待某人", "标记为阻塞", "放弃"]);
      expect(screen.getByRole("button", { name: /^更多操作：/ })).toHaveAttribute(
        "aria-expanded",
        "true",
      );
      expect(useUiStore.getState().detailPanelOpen).toBe(false);
    },
  );

  it("a press on the due date opens the calendar and a quick pick stores the date", async () => {
    const a = makeAction({ status: "ready", due_date: "2026-03-05" });
    setup([a]);
    renderCard(a);
    const button = within(screen.getByTestId("date-picker")).getByRole("button");
    expect(button).toHaveAccessibleName(`截止日期 2026/03/05：${a.title}`);
    expect(screen.getByTestId("date-picker")).toHaveTextContent("2026/03/05");
    await userEvent.click(button);
    const popover = await screen.findByTestId("date-popover");
    const pick = popover.querySelector<HTMLButtonElement>("button[data-date]")!;
    await userEvent.click(pick);
    await waitFor(() =>
      expect(host.callsOf("update_action")[0]?.args).toEqual({
        id: a.id,
        input: { due_date: pick.dataset.date },
      }),
    );
    expect(screen.queryByTestId("date-popover")).toBeNull();
    expect(useUiStore.getState().detailPanelOpen).toBe(false);
  });
});

describe("sortable list", () => {
  it("nests loaded subtasks below their parent and folds them", async () => {
    const parent = makeAction({ title: "父" });
    const subs = [
      makeAction({ title: "子一", parent_id: parent.id }),
      makeAction({ title: "子二", parent_id: parent.id }),
    ];
    setup([parent]);
    useActionStore.setState({ subtasks: { [parent.id]: subs } });
    const clicks: number[] = [];
    render(
      <SortableActionList
        actions={[parent]}
        selectedActionId={subs[1].id}
        onReorder={() => {}}
        onActionClick={(id) => clicks.push(-id)}
        onSubtaskClick={(id) => clicks.push(id)}
      />,
    );
    const list = screen.getByTestId("subtask-list");
    expect(
      within(list)
        .getAllByTestId("card-title")
        .map((e) => e.textContent),
    ).toEqual(["子一", "子二"]);
    fireEvent.click(within(list).getByText("子二"));
    fireEvent.click(screen.getByText("父"));
    expect(clicks).toEqual([subs[1].id, -parent.id]);
    expect(within(list).getByText("子二").closest("[data-selected]")).not.toBeNull();
    fireEvent.click(screen.getByTitle("折叠子任务"));
    expect(screen.queryByTestId("subtask-list")).toBeNull();
    fireEvent.click(screen.getByTitle("展开子任务"));
    expect(screen.getByTestId("subtask-list")).toBeInTheDocument();
  });
});
