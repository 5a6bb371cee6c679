import { localToday } from "../../lib/dates";
import { utcStamp } from "../../test/clock";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { useActionStore } from "../../stores/actionStore";
import { useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import {
  createFakeHost,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";
import { ESTIMATED_ROW_PX } from "../../lib/listWindow";
import type { Action } from "../../types/action";
import type { Blocker } from "../../types/records";
import type { Project } from "../../types/project";
import BlockedPage from "../BlockedPage";
import DonePage from "../DonePage";
import HelpPage from "../HelpPage";
import InboxPage from "../InboxPage";
import WaitingPage from "../WaitingPage";

let host: FakeHost;

function show(element: React.ReactElement, handlers: Parameters<typeof createFakeHost>[0] = {}) {
  host = installHost(createFakeHost(handlers));
  const router = createMemoryRouter([{ path: "/", element }]);
  render(<RouterProvider router={router} />);
}

// Titles of the cards shown, looked up by the cards' action ids.
const titles = (el: HTMLElement) => {
  const byId = new Map(useActionStore.getState().actions.map((a) => [a.id, a.title]));
  return within(el)
    .queryAllByTestId("action-card")
    .map((c) => byId.get(Number(c.getAttribute("data-action-id"))));
};

beforeEach(() => resetStores());
afterEach(removeHost);

describe("inbox page", () => {
  it("lists inbox actions without project and leaves the rest out", () => {
    useActionStore.setState({
      actions: [
        makeAction({ title: "新想法", status: "inbox" }),
        makeAction({ title: "有项目", status: "inbox", project_id: 3 }),
        makeAction({ title: "可行动", status: "ready" }),
      ],
    });
    show(<InboxPage />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("收件箱");
    expect(screen.getByTestId("count-line")).toHaveTextContent("1 项待处理");
    expect(titles(document.body)).toEqual(["新想法"]);
    expect(screen.getByText("选择一项来查看详情")).toBeInTheDocument();
  });

  it("drops an action that gets a project and shows the empty state with the Ctrl hint", async () => {
    const a = makeAction({ title: "新想法", status: "inbox" });
    useActionStore.setState({ actions: [a] });
    show(<InboxPage />, { update_action: () => ({ ...a, project_id: 4 }) });
    await act(() => useActionStore.getState().updateAction(a.id, { project_id: 4 }));
    expect(screen.getByText("收件箱清空！")).toBeInTheDocument();
    expect(screen.getByText("全部处理完了。使用 Ctrl+N 记录新想法。")).toBeInTheDocument();
    expect(screen.getByTestId("count-line")).toHaveTextContent("0 项待处理");
  });

  it("opens the detail panel in the right column on a click", () => {
    useActionStore.setState({ actions: [makeAction({ title: "新想法", status: "inbox" })] });
    show(<InboxPage />);
    fireEvent.click(screen.getByText("新想法"));
    expect(useUiStore.getState().detailPanelOpen).toBe(true);
    expect(screen.queryByText("选择一项来查看详情")).toBeNull();
  });

  it("shows its page help on the 页面说明 button", async () => {
    show(<InboxPage />);
    fireEvent.click(screen.getByRole("button", { name: "页面说明" }));
    const help = await screen.findByTestId("page-help");
    expect(help).toHaveTextContent("作用");
    expect(help).toHaveTextContent("仅显示无项目且状态为 inbox 的任务；分配项目后自动移出");
  });
});

describe("waiting page", () => {
  it("groups each due section by person, known names first", async () => {
    const today = localToday();
    useActionStore.setState({
      actions: [
        makeAction({ title: "无人", status: "waiting", due_date: "2000-01-01" }),
        makeAction({
          title: "归档人",
          status: "waiting",
          due_date: "2000-01-01",
          waiting_for_person_id: 99,
        }),
        makeAction({
          title: "等王",
          status: "waiting",
          due_date: "2000-01-01",
          waiting_for_person_id: 2,
        }),
        makeAction({
          title: "等安",
          status: "waiting",
          due_date: "2000-01-01",
          waiting_for_person_id: 1,
        }),
        makeAction({ title: "今天", status: "waiting", due_date: today, waiting_for_person_id: 2 }),
        makeAction({ title: "以后", status: "waiting", due_date: null }),
      ],
    });
    show(<WaitingPage />, {
      list_persons: () => [
        { id: 1, name: "安娜" },
        { id: 2, name: "王五" },
      ],
    });
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("等待中");
    expect(screen.getByTestId("count-line")).toHaveTextContent("6 项等待跟进");
    const overdue = screen.getByTestId("waiting-overdue");
    await waitFor(() =>
      expect(
        within(overdue)
          .getAllByTestId("person-name")
          .map((e) => e.textContent),
      ).toEqual(["安娜", "王五", "无指定人员", "无指定人员"]),
    );
    expect(within(overdue).getByText("过期 (4)")).toBeInTheDocument();
    expect(
      within(screen.getByTestId("waiting-today")).getByText("今日到期 (1)"),
    ).toBeInTheDocument();
    expect(titles(screen.getByTestId("waiting-future"))).toEqual(["以后"]);
    expect(host.callsOf("list_persons")).toEqual([
      { cmd: "list_persons", args: { includeArchived: false } },
    ]);
  });

  it("shows every group as 无指定人员 when the persons cannot be loaded", async () => {
    useActionStore.setState({
      actions: [makeAction({ status: "waiting", waiting_for_person_id: 1 })],
    });
    show(<WaitingPage />, {
      list_persons: () => {
        throw "Lock error: poisoned lock: another task failed inside";
      },
    });
    await act(async () => {});
    expect(screen.getByTestId("person-name")).toHaveTextContent("无指定人员");
  });

  it("has an empty state", () => {
    show(<WaitingPage />, { list_persons: () => [] });
    expect(screen.getByText("没有等待中的任务")).toBeInTheDocument();
  });
});

describe("blocked page", () => {
  const blocker = (
    action_id: number,
    blocker_type: Blocker["blocker_type"],
    date: string | null = null,
  ) => ({ id: action_id * 10, action_id, blocker_type, expected_resolve_date: date }) as Blocker;

  it("groups by the newest blocker's type and switches to the project and date views", async () => {
    const a = [
      makeAction({ title: "决策", status: "blocked", project_id: 2 }),
      makeAction({ title: "时间", status: "blocked" }),
      makeAction({ title: "失败", status: "blocked", project_id: 3 }),
    ];
    useActionStore.setState({ actions: a });
    useProjectStore.setState({
      projects: [{ id: 3, name: "甲" } as Project, { id: 2, name: "乙" } as Project],
    });
    const byAction: Record<number, () => Blocker[]> = {
      [a[0].id]: () => [blocker(a[0].id, "decision", "2000-01-01")],
      [a[1].id]: () => [blocker(a[1].id, "time"), blocker(a[1].id, "external")],
      [a[2].id]: () => {
        throw "Database error: broken";
      },
    };
    show(<BlockedPage />, {
      list_blockers_for_action: (args) => byAction[args.actionId as number](),
    });
    expect(screen.getByTestId("count-line")).toHaveTextContent("3 项被阻塞");
    await waitFor(() => expect(screen.getAllByTestId("blocked-section")).toHaveLength(3));
    const labels = () =>
      screen.getAllByTestId("blocked-section").map((s) => s.querySelector("h2")!.textContent);
    expect(labels()).toEqual(["时间相关 (1)", "等待决策 (1)", "未分类 (1)"]);
    expect(host.callsOf("list_blockers_for_action")).toHaveLength(3);

    fireEvent.click(screen.getByRole("radio", { name: "按项目" }));
    expect(labels()).toEqual(["甲 (1)", "乙 (1)", "无项目 (1)"]);
    fireEvent.click(screen.getByRole("radio", { name: "按时间" }));
    expect(labels()).toEqual(["过期 (1)", "未来 (2)"]);
  });

  it("places an action only by its latest answer, at every reload", async () => {
    const [a, b, c] = [1, 2, 3].map((n) =>
      makeAction({ title: `阻塞${n}`, status: "blocked", sort_order: n }),
    );
    // Each request is answered when the test says so, with the blocker of the moment it was asked.
    const types: Record<number, Blocker["blocker_type"]> = {
      [a.id]: "external",
      [b.id]: "decision",
      [c.id]: "time",
    };
    const waiting: (() => void)[] = [];
    const answer = () => act(async () => waiting.splice(0).forEach((r) => r()));
    useActionStore.setState({ actions: [a, b] });
    show(<BlockedPage />, {
      list_blockers_for_action: (args) => {
        const id = args.actionId as number;
        const list = [blocker(id, types[id])];
        return new Promise((r) => waiting.push(() => r(list)));
      },
    });
    const labels = () =>
      screen.queryAllByTestId("blocked-section").map((s) => s.querySelector("h2")!.textContent);
    const setBlocked = (list: Action[]) => act(() => useActionStore.setState({ actions: list }));

    expect(labels()).toEqual([]);
    await answer();
    expect(labels()).toEqual(["外部因素 (1)", "等待决策 (1)"]);

    // A newcomer waits for its answer; the others keep their sections meanwhile.
    setBlocked([a, b, c]);
    expect(labels()).toEqual(["外部因素 (1)", "等待决策 (1)"]);
    await answer();
    expect(labels()).toEqual(["外部因素 (1)", "时间相关 (1)", "等待决策 (1)"]);

    // An action that leaves and comes back blocked by something else is not shown
    // under its old blocker while the new answer is on its way.
    setBlocked([b, c]);
    types[a.id] = "resource";
    setBlocked([a, b, c]);
    expect(labels()).toEqual(["时间相关 (1)", "等待决策 (1)"]);
    await answer();
    expect(labels()).toEqual(["时间相关 (1)", "资源不足 (1)", "等待决策 (1)"]);

    // The same after the list was empty for a moment, in the date view too.
    setBlocked([]);
    types[a.id] = "action";
    setBlocked([a]);
    expect(labels()).toEqual([]);
    fireEvent.click(screen.getByRole("radio", { name: "按时间" }));
    expect(labels()).toEqual([]);
    fireEvent.click(screen.getByRole("radio", { name: "按项目" }));
    expect(labels()).toEqual(["无项目 (1)"]);
    fireEvent.click(screen.getByRole("radio", { name: "按类型" }));
    await answer();
    expect(labels()).toEqual(["依赖任务 (1)"]);
  });

  it("asks again when the blocked list is reordered, and shows no switch when empty", async () => {
    const a = [
      makeAction({ status: "blocked", sort_order: 0 }),
      makeAction({ status: "blocked", sort_order: 1 }),
    ];
    useActionStore.setState({ actions: a });
    show(<BlockedPage />, { list_blockers_for_action: () => [], reorder_actions: () => null });
    await waitFor(() => expect(host.callsOf("list_blockers_for_action")).toHaveLength(2));
    await act(() => useActionStore.getState().reorderActions(a[1].id, a[0].id));
    await waitFor(() => expect(host.callsOf("list_blockers_for_action")).toHaveLength(4));
    act(() => useActionStore.setState({ actions: [] }));
    expect(screen.getByText("没有被阻塞的任务")).toBeInTheDocument();
    expect(screen.queryByRole("radio")).toBeNull();
  });
});

describe("done page", () => {
  it("buckets by local completion date, latest first, folds a group, and never reorders", async () => {
    // Stored UTC stamps of local times: just after this local midnight (another UTC
    // date in the zone of the tests), now, and just before this local midnight.
    const now = new Date();
    const midnight = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    const list: Action[] = [
      makeAction({ title: "旧", status: "done", completed_at: "2000-01-01 10:00:00" }),
      makeAction({
        title: "今早",
        status: "done",
        completed_at: utcStamp(new Date(midnight.getTime() + 1000)),
      }),
      makeAction({ title: "没时间", status: "done", completed_at: null }),
      makeAction({ title: "刚刚", status: "done", completed_at: utcStamp(now) }),
      makeAction({
        title: "昨晚",
        status: "done",
        completed_at: utcStamp(new Date(midnight.getTime() - 1000)),
      }),
    ];
    useActionStore.setState({ actions: list });
    show(<DonePage />);
    expect(screen.getByTestId("count-line")).toHaveTextContent("共 5 项已完成");
    const groups = screen.getAllByTestId("done-group");
    expect(groups.map((g) => g.querySelector("button")!.textContent)).toEqual([
      "今天 (2)",
      "昨天 (1)",
      "更早 (2)",
    ]);
    expect(titles(groups[0])).toEqual(["刚刚", "今早"]);
    expect(titles(groups[1])).toEqual(["昨晚"]);
    expect(titles(groups[2])).toEqual(["旧", "没时间"]);
    const pad = (n: number) => String(n).padStart(2, "0");
    expect(
      within(groups[0])
        .getAllByTestId("completed-time")
        .map((e) => e.textContent),
    ).toEqual([
      `${now.getMonth() + 1}月${now.getDate()}日 ${pad(now.getHours())}:${pad(now.getMinutes())} 完成`,
      `${now.getMonth() + 1}月${now.getDate()}日 00:00 完成`,
    ]);
    fireEvent.click(within(groups[0]).getByRole("button", { name: "今天 (2)" }));
    expect(titles(screen.getAllByTestId("done-group")[0])).toEqual([]);
    expect(host.callsOf("reorder_actions")).toHaveLength(0);
  });
});

describe("help page", () => {
  it("explains the seven statuses and the flow", () => {
    show(<HelpPage />);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("帮助中心");
    expect(screen.getByText("Action 状态说明")).toBeInTheDocument();
    expect(screen.getByTestId("status-flow")).toHaveTextContent("InboxReadyDoingDone");
    const cards = screen.getAllByTestId("status-card");
    expect(cards.map((c) => c.querySelector("b")!.textContent)).toEqual([
      "Inbox",
      "Ready",
      "Doing",
      "Blocked",
      "Waiting",
      "Done",
      "Dropped",
    ]);
    expect(cards[6]).toHaveTextContent("决定不再执行的任务，保留记录但不再跟进。");
    expect(screen.getByText("：Ready 后等待他人，收到回复后继续")).toBeInTheDocument();
  });
});

describe("long lists", () => {
  // jsdom lays nothing out: give the scroll container a height and scroll
  // position, and each card row a height, as a window would.
  const VIEW = 800;
  const ROW = 40;
  function layOut() {
    const scrolled = new WeakMap<Element, number>();
    const proto = HTMLElement.prototype;
    const saved = ["clientHeight", "offsetHeight", "scrollTop"].map(
      (name) =>
        [
          name,
          Object.getOwnPropertyDescriptor(Element.prototype, name) ??
            Object.getOwnPropertyDescriptor(proto, name),
        ] as const,
    );
    Object.defineProperty(proto, "clientHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.hasAttribute("data-scroll-root") ? VIEW : 0;
      },
    });
    Object.defineProperty(proto, "offsetHeight", {
      configurable: true,
      get(this: HTMLElement) {
        return this.dataset.testid === "sortable-item" ? ROW : 0;
      },
    });
    Object.defineProperty(proto, "scrollTop", {
      configurable: true,
      get(this: HTMLElement) {
        return scrolled.get(this) ?? 0;
      },
      set(this: HTMLElement, v: number) {
        scrolled.set(this, v);
      },
    });
    // Reports each observed element's height, as a window does once it is laid out.
    class MeasuringObserver {
      constructor(private readonly cb: ResizeObserverCallback) {}
      observe(target: HTMLElement) {
        const size = [{ blockSize: target.offsetHeight, inlineSize: 0 }];
        queueMicrotask(() =>
          this.cb(
            [
              {
                target,
                borderBoxSize: size,
                contentBoxSize: size,
              } as unknown as ResizeObserverEntry,
            ],
            this as unknown as ResizeObserver,
          ),
        );
      }
      unobserve() {}
      disconnect() {}
    }
    const standIn = window.ResizeObserver;
    window.ResizeObserver = MeasuringObserver as unknown as typeof ResizeObserver;
    globalThis.ResizeObserver = window.ResizeObserver;
    onTestFinished(() => {
      window.ResizeObserver = standIn;
      globalThis.ResizeObserver = standIn;
      for (const [name, d] of saved) {
        if (d) Object.defineProperty(proto, name, d);
        else delete (proto as unknown as Record<string, unknown>)[name];
      }
    });
  }

  it("render only the cards on and near the screen, and follow the scroll", async () => {
    layOut();
    const total = 500;
    useActionStore.setState({
      actions: Array.from({ length: total }, (_, i) =>
        makeAction({ title: `想法 ${i}`, status: "inbox", sort_order: i }),
      ),
    });
    show(<InboxPage />);
    await act(async () => {});
    expect(screen.getByTestId("count-line")).toHaveTextContent(`${total} 项待处理`);
    const list = screen.getByTestId("action-list");
    const root = list.closest<HTMLElement>("[data-scroll-root]")!;
    const shown = () => titles(list).map((t) => Number(t!.replace("想法 ", "")));
    const run = (from: number, n: number) => Array.from({ length: n }, (_, k) => from + k);

    let now: number[] = [];
    const look = () => {
      now = shown();
    };
    // The padding stands in for the rows not drawn, each as tall as it was
    // measured or, if never drawn, as estimated: the list keeps the height
    // of all its cards.
    const expectPadding = () => {
      const top = parseFloat(list.style.paddingTop || "0");
      const bottom = parseFloat(list.style.paddingBottom || "0");
      const after = total - 1 - now.at(-1)!;
      expect(top).toBeGreaterThanOrEqual(now[0] * (ROW + 4));
      expect(top).toBeLessThanOrEqual(now[0] * (ESTIMATED_ROW_PX + 4));
      expect(bottom).toBeGreaterThanOrEqual(after * (ROW + 4));
      expect(bottom).toBeLessThanOrEqual(after * (ESTIMATED_ROW_PX + 4));
    };
    const above = (index: number) => index * (ESTIMATED_ROW_PX + 4);

    look();
    expect(now[0]).toBe(0);
    expect(now.length).toBeGreaterThanOrEqual(VIEW / ROW);
    expect(now.length).toBeLessThan(total / 10);
    expect(now).toEqual(run(0, now.length));
    expectPadding();

    // Scrolled to the middle: the cards there, in order, and none of the top.
    await act(async () => {
      root.scrollTop = above(250);
      fireEvent.scroll(root);
    });
    look();
    expect(now).toContain(250);
    expect(now).not.toContain(0);
    expect(now).toEqual(run(now[0], now.length));
    expectPadding();

    // At the end: the last card, and no padding below it.
    await act(async () => {
      root.scrollTop = above(total);
      fireEvent.scroll(root);
    });
    look();
    expect(now.at(-1)).toBe(total - 1);
    expectPadding();

    // A click on a card far down still opens its panel.
    const card = within(list).getAllByTestId("action-card").at(-1)!;
    fireEvent.click(card);
    await waitFor(() =>
      expect(useUiStore.getState().detailActionId).toBe(
        Number(card.getAttribute("data-action-id")),
      ),
    );
  });

  it("render every card where the page lays nothing out", () => {
    useActionStore.setState({
      actions: Array.from({ length: 120 }, (_, i) =>
        makeAction({ title: `想法 ${i}`, status: "inbox", sort_order: i }),
      ),
    });
    show(<InboxPage />);
    expect(screen.getAllByTestId("action-card")).toHaveLength(120);
  });
});
