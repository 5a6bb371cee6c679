// The pages at a fixed instant of local Friday 2026-12-18 whose UTC date is another
// day (the 17th east of UTC, the 19th west of it): every "today" is the local one.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { ProgressLog } from "../components/detail/ProgressLog";
import { useActionStore } from "../stores/actionStore";
import { useProgressStore } from "../stores/progressStore";
import { splitDayInstant, utcDate, utcStamp } from "../test/clock";
import {
  createFakeHost,
  installHost,
  makeAction,
  removeHost,
  type FakeHost,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import DonePage from "./DonePage";
import TodayPage, { LAST_VISIT_KEY } from "./TodayPage";
import WaitingPage from "./WaitingPage";

const NOW = splitDayInstant(2026, 12, 18);
const TODAY = "2026-12-18";
const UTC_TODAY = utcDate(NOW);
const hm = `${String(NOW.getHours()).padStart(2, "0")}:${String(NOW.getMinutes()).padStart(2, "0")}`;

let host: FakeHost;

function show(element: React.ReactElement, handlers: Parameters<typeof createFakeHost>[0] = {}) {
  host = installHost(createFakeHost(handlers));
  render(<RouterProvider router={createMemoryRouter([{ path: "/", element }])} />);
}

const titlesIn = (el: HTMLElement) => {
  const byId = new Map(useActionStore.getState().actions.map((a) => [a.id, a.title]));
  return within(el)
    .queryAllByTestId("action-card")
    .map((c) => byId.get(Number(c.getAttribute("data-action-id"))));
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  resetStores();
  localStorage.clear();
});
afterEach(() => {
  removeHost();
  vi.useRealTimers();
});

it("runs at an instant whose UTC date is another day", () => {
  expect(UTC_TODAY).not.toBe(TODAY);
  expect(new Date().getDate()).toBe(18);
});

describe("today page", () => {
  it("carries over on the new local day and shows the local day's slots and due actions", async () => {
    // The last visit was on the UTC date of now: still a new local day.
    localStorage.setItem(LAST_VISIT_KEY, UTC_TODAY);
    useActionStore.setState({
      actions: [
        makeAction({ title: "本地今天", status: "ready", focus_slot: "mit1", focus_date: TODAY }),
        makeAction({
          title: "UTC 那天",
          status: "ready",
          focus_slot: "mit2",
          focus_date: UTC_TODAY,
        }),
        makeAction({ title: "今天到期", status: "waiting", due_date: TODAY }),
        makeAction({ title: "UTC 那天到期", status: "waiting", due_date: UTC_TODAY }),
      ],
    });
    show(<TodayPage />, { carry_over_focus_actions: () => [], list_subtasks: () => [] });
    await waitFor(() => expect(host.callsOf("carry_over_focus_actions")).toHaveLength(1));
    expect(host.callsOf("carry_over_focus_actions")[0].args).toEqual({ today: TODAY });
    expect(localStorage.getItem(LAST_VISIT_KEY)).toBe(TODAY);
    expect(screen.getByTestId("today-date")).toHaveTextContent("12月18日星期五");
    expect(within(screen.getByTestId("slot-mit1")).getByText("本地今天")).toBeInTheDocument();
    expect(screen.getByText("点击选择第 2 件重要的事")).toBeInTheDocument();
    expect(within(screen.getByTestId("focus-slots")).queryByText("UTC 那天")).toBeNull();
    const due = screen.getByTestId("waiting-due-today");
    expect(within(due).getByText("等待中 - 今日到期 (1)")).toBeInTheDocument();
    expect(titlesIn(due)).toEqual(["今天到期"]);
  });

  it("does not carry over again on the same local day", async () => {
    localStorage.setItem(LAST_VISIT_KEY, TODAY);
    show(<TodayPage />);
    await screen.findByText("可行动 (0)");
    expect(host.callsOf("carry_over_focus_actions")).toHaveLength(0);
    expect(screen.queryByTestId("new-day-banner")).toBeNull();
  });
});

describe("progress composer", () => {
  it("dates a new entry on the local day", async () => {
    useProgressStore.setState(useProgressStore.getInitialState(), true);
    host = installHost(
      createFakeHost({
        get_ai_config: () => null,
        list_progress: () => [],
        list_subtask_progress: () => [],
        create_progress: ({ input }) => ({
          id: 1,
          action_id: 7,
          images: [],
          created_at: utcStamp(NOW),
          ...(input as { content: string; occurred_at: string }),
        }),
      }),
    );
    render(
      <ProgressLog
        actionId={7}
        actionTitle="写周报"
        actionNotes={null}
        projectName={null}
        isParentAction={false}
      />,
    );
    expect(await screen.findByText("2026/12/18")).toBeInTheDocument();
    fireEvent.change(screen.getByPlaceholderText("添加进度更新..."), { target: { value: "初稿" } });
    fireEvent.click(screen.getByRole("button", { name: "添加更新" }));
    await waitFor(() => expect(host.callsOf("create_progress")).toHaveLength(1));
    expect(host.callsOf("create_progress")[0].args).toEqual({
      actionId: 7,
      input: { content: "初稿", occurred_at: TODAY },
    });
  });
});

describe("done page", () => {
  it("groups and shows stored UTC completion times by their local day and time", () => {
    const local = (d: number, h: number, mi: number, mo = 12) =>
      utcStamp(new Date(2026, mo - 1, d, h, mi));
    useActionStore.setState({
      actions: [
        makeAction({ title: "刚才", status: "done", completed_at: utcStamp(NOW) }),
        makeAction({ title: "昨晚", status: "done", completed_at: local(17, 23, 10) }),
        makeAction({ title: "周一", status: "done", completed_at: local(14, 0, 5) }),
        makeAction({ title: "月初", status: "done", completed_at: local(1, 9, 0) }),
        makeAction({ title: "上月", status: "done", completed_at: local(30, 23, 50, 11) }),
      ],
    });
    show(<DonePage />);
    const groups = screen.getAllByTestId("done-group");
    expect(groups.map((g) => [g.querySelector("button")!.textContent, titlesIn(g)])).toEqual([
      ["今天 (1)", ["刚才"]],
      ["昨天 (1)", ["昨晚"]],
      ["本周 (1)", ["周一"]],
      ["本月 (1)", ["月初"]],
      ["更早 (1)", ["上月"]],
    ]);
    expect(screen.getAllByTestId("completed-time").map((e) => e.textContent)).toEqual([
      `12月18日 ${hm} 完成`,
      "12月17日 23:10 完成",
      "12月14日 00:05 完成",
      "12月1日 09:00 完成",
      "11月30日 23:50 完成",
    ]);
  });
});

describe("waiting page", () => {
  it("splits the waiting actions at the local day", async () => {
    useActionStore.setState({
      actions: [
        makeAction({ title: "昨天到期", status: "waiting", due_date: "2026-12-17" }),
        makeAction({ title: "今天到期", status: "waiting", due_date: TODAY }),
        makeAction({ title: "明天到期", status: "waiting", due_date: "2026-12-19" }),
      ],
    });
    show(<WaitingPage />, { list_persons: () => [] });
    await waitFor(() => expect(host.callsOf("list_persons")).toHaveLength(1));
    expect(titlesIn(screen.getByTestId("waiting-overdue"))).toEqual(["昨天到期"]);
    expect(titlesIn(screen.getByTestId("waiting-today"))).toEqual(["今天到期"]);
    expect(titlesIn(screen.getByTestId("waiting-future"))).toEqual(["明天到期"]);
  });
});
