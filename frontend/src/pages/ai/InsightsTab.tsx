import { useMemo } from "react";
import { localToday } from "../../lib/dates";
import { EfficiencyPanel, ProjectHealthPanel, RiskPanel } from "./InsightPanels";
import { MarkdownReport } from "./MarkdownReport";
import { monthDayLabel } from "./reportDates";
import { EmptyCard, GenerateButton, HistoryChips } from "./ReportParts";
import { useReportGeneration } from "./useReportGeneration";

export function InsightsTab() {
  const today = localToday();
  const range = useMemo(() => ({ start: today, end: today }), [today]);
  const report = useReportGeneration({
    reportType: "insight",
    range,
    historyLimit: 5,
    clearWhenMissing: false,
  });
  const label = report.saved ? "重新分析" : "生成洞察";
  const data = report.insights;

  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between">
        <span className="text-sm text-stone-500 dark:text-stone-400">数据分析截至 {today}</span>
        <GenerateButton
          generating={report.generating}
          label={label}
          busyLabel="分析中..."
          onClick={() => void report.generate()}
        />
      </div>
      {report.shown && <MarkdownReport content={report.shown} streaming={report.streaming} />}
      {data && (
        <>
          <RiskPanel risks={data.risks} />
          <ProjectHealthPanel projects={data.projectHealth} />
          <EfficiencyPanel efficiency={data.efficiency} />
        </>
      )}
      {!data && !report.generating && report.shown === null && (
        <EmptyCard
          lead="点击"
          action="生成洞察"
          tail="分析工作状态"
          line="AI 将基于你的任务数据识别风险、评估项目健康度、分析效率模式"
        />
      )}
      <HistoryChips
        title="历史洞察"
        chips={report.history.map((r) => ({ key: r.id, label: monthDayLabel(r.startDate) }))}
      />
    </div>
  );
}
