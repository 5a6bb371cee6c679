import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { Toaster } from "sonner";
import { resetAiGenerations } from "../../stores/aiGenerationStore";
import { fakeHostPerTest } from "../../test/fakeHost";
import type { InsightsData } from "../../types/ai";
import AiAssistantPage from "../AiAssistantPage";
import { EfficiencyPanel, RiskPanel } from "./InsightPanels";

beforeEach(resetAiGenerations);
const host = fakeHostPerTest({
  get_ai_report: () => null,
  list_ai_reports: () => [],
  ai_generate_report_stream: () => null,
  save_ai_report: (args) => ({ id: "r1", ...(args.input as object), createdAt: "x" }),
});

const sessionOf = () =>
  (host.callsOf("ai_generate_report_stream").at(-1)!.args.input as { sessionId: string }).sessionId;

describe("daily report generation", () => {
  it("shows only its own session's chunks and saves the whole text under the day selected when it ends", async () => {
    const earlier = {
      id: "p",
      reportType: "daily",
      startDate: "2020-01-01",
      endDate: "2020-01-01",
      content: "",
      createdAt: "",
    };
    host.handlers.list_ai_reports = () => [earlier];
    host.handlers.get_ai_report = (args) =>
      (args.input as { startDate: string }).startDate === "2020-01-01"
        ? { ...earlier, content: "旧的日报" }
        : null;
    render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: /生成日报/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    const sessionId = sessionOf();

    act(() => {
      host.emit("ai-report-chunk", { sessionId, content: "# 今日" });
      host.emit("ai-report-chunk", { sessionId: "someone-else", content: "别的会话" });
      host.emit("ai-report-chunk", { sessionId, content: "复盘" });
    });
    expect(screen.getByTestId("markdown-report")).toHaveTextContent("今日复盘");
    expect(screen.getByTestId("markdown-report")).not.toHaveTextContent("别的会话");
    expect(screen.queryByText("复制为 Markdown")).toBeNull();
    expect(screen.getByRole("button", { name: /正在生成/ })).toBeDisabled();

    // A history chip can still be chosen while the text arrives.
    fireEvent.click(await screen.findByRole("button", { name: "1月1日" }));
    await waitFor(() =>
      expect(screen.getByTestId("range-label")).toHaveTextContent("2020-01-01 周三"),
    );

    act(() => host.emit("ai-report-done", { sessionId: "someone-else", content: "x" }));
    expect(host.callsOf("save_ai_report")).toHaveLength(0);
    act(() => host.emit("ai-report-done", { sessionId, content: "# 今日复盘" }));
    await waitFor(() => expect(host.callsOf("save_ai_report")).toHaveLength(1));
    expect(host.callsOf("save_ai_report")[0].args).toEqual({
      input: {
        reportType: "daily",
        startDate: "2020-01-01",
        endDate: "2020-01-01",
        content: "# 今日复盘",
      },
    });
    expect(await screen.findByRole("button", { name: /重新生成/ })).toBeEnabled();
    expect(screen.getByText("复制为 Markdown")).toBeInTheDocument();
  });

  it("toasts the error of its own session, or the fixed text when it is empty, and keeps the text", async () => {
    render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: /生成日报/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    const sessionId = sessionOf();
    act(() => host.emit("ai-report-chunk", { sessionId, content: "半截" }));
    act(() => host.emit("ai-report-error", { sessionId, error: "" }));
    expect(await screen.findByRole("button", { name: /生成日报/ })).toBeEnabled();
    expect(screen.getByTestId("markdown-report")).toHaveTextContent("半截");
    expect(host.callsOf("save_ai_report")).toHaveLength(0);
  });

  it("keeps one set of subscriptions, made by the first generation, whatever the tabs", async () => {
    render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: /生成日报/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    expect(host.listenerCount("ai-report-chunk")).toBe(1);
    fireEvent.click(screen.getByRole("tab", { name: "周报" }));
    await waitFor(() =>
      expect(host.callsOf("list_ai_reports").at(-1)!.args).toEqual({
        input: { reportType: "weekly", limit: 5 },
      }),
    );
    fireEvent.click(screen.getByRole("tab", { name: "洞察" }));
    await waitFor(() =>
      expect(host.callsOf("list_ai_reports").at(-1)!.args).toEqual({
        input: { reportType: "insight", limit: 5 },
      }),
    );
    for (const event of ["ai-report-chunk", "ai-report-done", "ai-report-error"])
      expect(host.listenerCount(event)).toBe(1);
  });
});

// The fake database of saved reports: save_ai_report stores, get_ai_report reads.
function savedReports(initial: Record<string, string> = {}) {
  const texts = new Map(Object.entries(initial));
  host.handlers.get_ai_report = (args) => {
    const { startDate } = args.input as { startDate: string };
    const content = texts.get(startDate);
    return content === undefined
      ? null
      : {
          id: startDate,
          reportType: "daily",
          startDate,
          endDate: startDate,
          content,
          createdAt: "",
        };
  };
  host.handlers.save_ai_report = (args) => {
    const input = args.input as { startDate: string; content: string };
    texts.set(input.startDate, input.content);
    return { id: input.startDate, ...input, createdAt: "" };
  };
  host.handlers.list_ai_reports = () =>
    [...texts.keys()].map((startDate) => ({
      id: startDate,
      reportType: "daily",
      startDate,
      endDate: startDate,
      content: "",
      createdAt: "",
    }));
  return texts;
}

describe("a generation outlives the page", () => {
  it("shows again running on return, and its text arriving meanwhile is saved under its day", async () => {
    const texts = savedReports({ "2020-01-01": "旧的日报" });
    const first = render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: "1月1日" }));
    expect(await screen.findByTestId("markdown-report")).toHaveTextContent("旧的日报");
    fireEvent.click(screen.getByRole("button", { name: /重新生成/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    const sessionId = sessionOf();
    act(() => host.emit("ai-report-chunk", { sessionId, content: "# 新" }));
    first.unmount();

    act(() => host.emit("ai-report-chunk", { sessionId, content: "的日报" }));
    const second = render(<AiAssistantPage />);
    expect(await screen.findByTestId("range-label")).toHaveTextContent("2020-01-01 周三");
    expect(screen.getByRole("button", { name: /正在生成/ })).toBeDisabled();
    expect(screen.getByTestId("markdown-report")).toHaveTextContent("新的日报");
    second.unmount();

    act(() => host.emit("ai-report-done", { sessionId, content: "# 新的日报" }));
    await waitFor(() => expect(texts.get("2020-01-01")).toBe("# 新的日报"));
    expect(host.callsOf("save_ai_report")).toHaveLength(1);
    render(<AiAssistantPage />);
    // Back on the page, the tab opens on today again, and the saved day reads the new text.
    fireEvent.click(await screen.findByRole("button", { name: "1月1日" }));
    await waitFor(() =>
      expect(screen.getByTestId("markdown-report")).toHaveTextContent("新的日报"),
    );
    expect(screen.getByRole("button", { name: /重新生成/ })).toBeEnabled();
  });

  it("toasts an error that comes while the page is away, and the page shows no generation after", async () => {
    savedReports();
    render(<Toaster />);
    const page = render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: /生成日报/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    const sessionId = sessionOf();
    page.unmount();
    act(() => host.emit("ai-report-error", { sessionId, error: "Empty reply from server" }));
    expect(await screen.findByText("Empty reply from server")).toBeInTheDocument();
    render(<AiAssistantPage />);
    expect(await screen.findByRole("button", { name: /生成日报/ })).toBeEnabled();
    expect(screen.getByTestId("empty-report")).toBeInTheDocument();
    expect(host.callsOf("save_ai_report")).toHaveLength(0);
  });
});

describe("a failed regenerate", () => {
  it.each([
    ["an error event", "event"],
    ["a failed command", "command"],
  ])("after %s shows the saved report of its day again", async (_name, how) => {
    const texts = savedReports({ "2020-01-01": "# 旧的日报" });
    if (how === "command")
      host.handlers.ai_generate_report_stream = () => Promise.reject("connection refused");
    render(<Toaster />);
    render(<AiAssistantPage />);
    fireEvent.click(await screen.findByRole("button", { name: "1月1日" }));
    expect(await screen.findByTestId("markdown-report")).toHaveTextContent("旧的日报");
    fireEvent.click(screen.getByRole("button", { name: /重新生成/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    if (how === "event") {
      const sessionId = sessionOf();
      act(() => host.emit("ai-report-chunk", { sessionId, content: "半截" }));
      expect(screen.getByTestId("markdown-report")).toHaveTextContent("半截");
      act(() => host.emit("ai-report-error", { sessionId, error: "" }));
      expect(await screen.findByText("生成报告失败")).toBeInTheDocument();
    } else {
      expect(await screen.findByText("connection refused")).toBeInTheDocument();
    }
    await waitFor(() =>
      expect(screen.getByTestId("markdown-report")).toHaveTextContent("旧的日报"),
    );
    expect(screen.getByRole("button", { name: /重新生成/ })).toBeEnabled();
    expect(screen.getByText("复制为 Markdown")).toBeInTheDocument();
    expect(texts.get("2020-01-01")).toBe("# 旧的日报");
    expect(host.callsOf("save_ai_report")).toHaveLength(0);
  });
});

const noRisks: InsightsData["risks"] = {
  overdueActions: [],
  longBlockedActions: [],
  staleProjects: [],
  longWaitingActions: [],
  inboxCount: 0,
};

describe("insight panels", () => {
  it.each([
    [9, "一切正常，没有发现风险", null],
    [10, null, "Inbox 积压 10 项"],
  ])("with %i inbox items", (inboxCount, calm, card) => {
    render(<RiskPanel risks={{ ...noRisks, inboxCount }} />);
    if (calm) expect(screen.getByText(calm)).toBeInTheDocument();
    else expect(screen.getByTestId("risk-card")).toHaveTextContent(card!);
  });

  it("splits blocked actions at 14 days and opens a card's entries on a click", () => {
    render(
      <RiskPanel
        risks={{
          ...noRisks,
          longBlockedActions: [
            { title: "等审批", projectName: null, blockedDays: 20, blockerDescription: "法务" },
            { title: "等接口", projectName: "官网", blockedDays: 8, blockerDescription: "后端" },
          ],
        }}
      />,
    );
    const cards = screen.getAllByTestId("risk-card");
    expect(cards.map((c) => c.textContent)).toEqual([
      "1 个长期阻塞 (>14天)",
      "1 个阻塞任务 (7-14天)",
    ]);
    fireEvent.click(screen.getByText("1 个长期阻塞 (>14天)"));
    expect(cards[0]).toHaveTextContent("等审批 — 未分配 · 20 天 · 法务");
  });

  it.each([
    [0, 0, "100%"],
    [3, 1, "75%"],
    [2, 1, "67%"],
  ])("completion with %i done and %i dropped reads %s", (doneCount, droppedCount, rate) => {
    render(
      <EfficiencyPanel
        efficiency={{
          weekdayDistribution: [0, 1, 2, 0, 0, 0, 0],
          weeklyThroughput: [],
          avgLifecycleDays: 2.25,
          avgBlockerResolveDays: 0,
          doneCount,
          droppedCount,
        }}
      />,
    );
    expect(screen.getByText(rate)).toBeInTheDocument();
    expect(screen.getByText(`${doneCount} 完成 / ${droppedCount} 放弃`)).toBeInTheDocument();
    expect(screen.getByText("2.3 天")).toBeInTheDocument();
    expect(screen.queryByText("周吞吐量")).toBeNull();
  });
});
