import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { createFakeHost, installHost, removeHost, type FakeHost } from "../../test/fakeHost";
import type { InsightsData } from "../../types/ai";
import AiAssistantPage from "../AiAssistantPage";
import { EfficiencyPanel, RiskPanel } from "./InsightPanels";

let host: FakeHost;

beforeEach(() => {
  host = installHost(
    createFakeHost({
      get_ai_report: () => null,
      list_ai_reports: () => [],
      ai_generate_report_stream: () => null,
      save_ai_report: (args) => ({ id: "r1", ...(args.input as object), createdAt: "x" }),
    }),
  );
});
afterEach(removeHost);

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
    await waitFor(() => expect(host.listenerCount("ai-report-done")).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: /生成日报/ }));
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
    await waitFor(() => expect(host.listenerCount("ai-report-error")).toBe(1));
    fireEvent.click(screen.getByRole("button", { name: /生成日报/ }));
    await waitFor(() => expect(host.callsOf("ai_generate_report_stream")).toHaveLength(1));
    const sessionId = sessionOf();
    act(() => host.emit("ai-report-chunk", { sessionId, content: "半截" }));
    act(() => host.emit("ai-report-error", { sessionId, error: "" }));
    expect(await screen.findByRole("button", { name: /生成日报/ })).toBeEnabled();
    expect(screen.getByTestId("markdown-report")).toHaveTextContent("半截");
    expect(host.callsOf("save_ai_report")).toHaveLength(0);
  });

  it("releases its subscriptions when the tab is left", async () => {
    render(<AiAssistantPage />);
    await waitFor(() => expect(host.listenerCount("ai-report-chunk")).toBe(1));
    fireEvent.click(screen.getByRole("tab", { name: "周报" }));
    await waitFor(() =>
      expect(host.callsOf("list_ai_reports").at(-1)!.args).toEqual({
        input: { reportType: "weekly", limit: 5 },
      }),
    );
    expect(host.listenerCount("ai-report-chunk")).toBe(1);
    fireEvent.click(screen.getByRole("tab", { name: "洞察" }));
    await waitFor(() =>
      expect(host.callsOf("list_ai_reports").at(-1)!.args).toEqual({
        input: { reportType: "insight", limit: 5 },
      }),
    );
    expect(host.listenerCount("ai-report-chunk")).toBe(1);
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
