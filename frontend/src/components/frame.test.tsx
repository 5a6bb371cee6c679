import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { App } from "../App";
import { localToday } from "../lib/dates";
import { routes } from "../routes";
import { useUiStore } from "../stores/uiStore";
import {
  createFakeHost,
  flush,
  installHost,
  listLoads,
  makeAction,
  removeHost,
  type FakeHost,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Action } from "../types/action";

let host: FakeHost;

function start(actions: Action[] = [], path = "/") {
  host = installHost(createFakeHost({ list_actions: () => actions }));
  const router = createMemoryRouter(routes, { initialEntries: [path] });
  const view = render(<App router={router} />);
  return { router, view };
}

const heading = () => screen.getByRole("heading", { level: 1 }).textContent;

beforeEach(() => {
  resetStores();
  localStorage.clear();
});
afterEach(removeHost);

describe("routes and navigation", () => {
  it('lands on the today page from "/" and "back" does not return to "/"', async () => {
    const { router } = start();
    await waitFor(() => expect(router.state.location.pathname).toBe("/today"));
    expect(heading()).toBe("今天");

    fireEvent.click(screen.getByRole("link", { name: /收件箱/ }));
    expect(router.state.location.pathname).toBe("/inbox");
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/today");
    await act(() => router.navigate(-1));
    expect(router.state.location.pathname).toBe("/today");
  });

  it.each([
    ["今天", "/today", "今天"],
    ["收件箱", "/inbox", "收件箱"],
    ["等待", "/waiting", "等待中"],
    ["阻塞", "/blocked", "阻塞"],
    ["已完成", "/done", "已完成"],
    ["提醒记录", "/reminder-logs", "提醒记录"],
    ["项目", "/projects", "项目"],
    ["项目集", "/collections", "项目集"],
    ["人员", "/people", "人员"],
    ["AI 助手", "/ai", "AI 助手"],
    ["帮助", "/help", "帮助中心"],
    ["设置", "/settings", "设置"],
  ])("the sidebar entry %s opens %s", async (label, path, title) => {
    const { router } = start([], "/settings");
    fireEvent.click(
      screen.getByRole("link", { name: new RegExp(`^${label}\\d*(\\s*（当前页）)?$`) }),
    );
    expect(router.state.location.pathname).toBe(path);
    // Some pages show only "加载中..." until their first read ends.
    await waitFor(() => expect(heading()).toBe(title));
    // The current page's link says so in its name too.
    expect(
      screen.getByRole("link", { name: new RegExp(`^${label}\\d*\\s*（当前页）$`) }),
    ).toHaveAttribute("aria-current", "page");
  });

  it("switches the projects view mode from the projects page header", () => {
    start([], "/projects");
    const flat = screen.getByRole("button", { name: "平铺显示" });
    expect(screen.getByRole("button", { name: "分组显示" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    fireEvent.click(flat);
    expect(flat).toHaveAttribute("aria-pressed", "true");
    expect(JSON.parse(localStorage.getItem("orvanta-ui")!).state.projectsViewMode).toBe("flat");
  });

  it("sends /focus to the today page while no focus timer runs", async () => {
    const { router } = start([], "/focus");
    await waitFor(() => expect(router.state.location.pathname).toBe("/today"));
    expect(heading()).toBe("今天");
  });

  it("shows the frame with an empty page area for an unknown path", () => {
    start([], "/nowhere");
    expect(screen.getByText("Orvanta")).toBeInTheDocument();
    expect(screen.getByTestId("page-area")).toBeEmptyDOMElement();
  });
});

describe("sidebar badges", () => {
  it("counts the store's top-level actions", async () => {
    start([
      makeAction({ status: "inbox" }),
      makeAction({ status: "inbox", project_id: 4 }),
      makeAction({ status: "waiting", waiting_for_person_id: 7 }),
      makeAction({ status: "waiting", waiting_for_person_id: 7 }),
      makeAction({ status: "waiting" }),
      makeAction({ status: "blocked" }),
      makeAction({ status: "blocked" }),
    ]);
    await waitFor(() => expect(screen.getByTestId("badge-inbox")).toHaveTextContent("1"));
    expect(screen.getByTestId("badge-waiting")).toHaveTextContent("3");
    expect(screen.getByTestId("badge-blocked")).toHaveTextContent("2");
    expect(screen.getByTestId("badge-people")).toHaveTextContent("1");
  });

  it("are absent at zero", async () => {
    start([makeAction({ status: "ready" }), makeAction({ status: "done" })]);
    await flush();
    await waitFor(() => expect(listLoads(host)).toBe(1));
    for (const id of ["inbox", "waiting", "blocked", "people"]) {
      expect(screen.queryByTestId(`badge-${id}`)).toBeNull();
    }
  });
});

describe("finished actions", () => {
  // A host that answers each filter with its part of one list, as the database does.
  function startFiltering(actions: Action[], path: string) {
    host = installHost(
      createFakeHost({
        list_actions: ({ filter }) => {
          const f = filter as { status?: string; focus_date?: string } | null;
          return actions.filter(
            (a) =>
              (!f?.status || a.status === f.status) &&
              (!f?.focus_date || a.focus_date === f.focus_date),
          );
        },
      }),
    );
    render(<App router={createMemoryRouter(routes, { initialEntries: [path] })} />);
  }
  const finished = () =>
    host.callsOf("list_actions").filter((c) => {
      const status = (c.args.filter as { status?: string } | null)?.status;
      return status === "done" || status === "dropped";
    });

  it("load on the first visit to the done page, and the today page does without them", async () => {
    startFiltering(
      [
        makeAction({ title: "开着", status: "ready" }),
        makeAction({ title: "做完了", status: "done" }),
      ],
      "/today",
    );
    await screen.findByText("开着");
    await waitFor(() => expect(host.callsOf("list_all_subtasks")).toHaveLength(1));
    expect(finished()).toEqual([]);
    expect(screen.queryByText("做完了")).toBeNull();

    fireEvent.click(screen.getByRole("link", { name: /已完成/ }));
    expect(await screen.findByText("做完了")).toBeInTheDocument();
    expect(screen.getByTestId("count-line")).toHaveTextContent("共 1 项已完成");
    fireEvent.click(screen.getByRole("link", { name: /今天/ }));
    fireEvent.click(screen.getByRole("link", { name: /已完成/ }));
    await screen.findByText("做完了");
    expect(finished()).toHaveLength(2);
  });

  it("load when the detail panel shows one that is not loaded", async () => {
    const done = makeAction({ title: "早已完成", status: "done" });
    useUiStore.setState({ detailActionId: done.id, detailPanelOpen: true });
    startFiltering([makeAction({ status: "ready" }), done], "/today");
    const panel = await screen.findByRole("complementary", { name: "任务详情" });
    expect(panel).toHaveAttribute("data-action-id", String(done.id));
  });
});

describe("start and quick capture", () => {
  it("loads actions, then subtasks, and projects once; sends app_launched once", async () => {
    start();
    await waitFor(() => expect(host.callsOf("list_all_subtasks")).toHaveLength(1));
    // The unfinished actions and today's focus actions; the finished ones wait for a page
    // that shows them.
    expect(host.callsOf("list_actions").map((c) => c.args.filter)).toEqual([
      ...["inbox", "ready", "doing", "blocked", "waiting"].map((status) => ({ status })),
      { focus_date: localToday() },
    ]);
    expect(host.callsOf("list_projects")).toEqual([
      { cmd: "list_projects", args: { includeArchived: false } },
    ]);
    fireEvent.click(screen.getByRole("link", { name: /^项目$/ }));
    const launched = host.pluginCalls.filter((c) => c.name === "analytics");
    expect(launched).toEqual([
      { name: "analytics", method: "track", args: { event: "app_launched" } },
    ]);
  });

  it("Ctrl+N opens quick capture, again keeps it open, Escape closes it", async () => {
    start();
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(useUiStore.getState().quickCaptureOpen).toBe(false);
    fireEvent.keyDown(window, { key: "n", ctrlKey: true });
    expect(await screen.findByRole("dialog")).toHaveTextContent("快速记录");
    fireEvent.keyDown(window, { key: "n", ctrlKey: true });
    expect(useUiStore.getState().quickCaptureOpen).toBe(true);
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
  });

  it('the "open-quick-capture" event opens it', async () => {
    start();
    await waitFor(() => expect(host.listenerCount("open-quick-capture")).toBe(1));
    act(() => host.emit("open-quick-capture", null));
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("the sidebar button opens it and shows the Ctrl hint on Linux", async () => {
    start();
    const button = screen.getByRole("button", { name: /快速记录/ });
    expect(button).toHaveTextContent("Ctrl+N");
    fireEvent.click(button);
    expect(await screen.findByRole("dialog")).toBeInTheDocument();
  });

  it("releases the frame's subscription when it goes away", async () => {
    const { view } = start();
    await waitFor(() => expect(host.listenerCount("open-quick-capture")).toBe(1));
    view.unmount();
    expect(host.listenerCount("open-quick-capture")).toBe(0);
  });
});
