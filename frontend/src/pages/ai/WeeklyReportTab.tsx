import { useMemo, useState } from "react";
import { localToday } from "../../lib/dates";
import { runningRange } from "../../stores/aiGenerationStore";
import { weekOffsetOf, weekRange } from "./reportDates";
import { PeriodReportView } from "./ReportParts";
import { useReportGeneration } from "./useReportGeneration";

export function WeeklyReportTab() {
  const today = localToday();
  // 0 is the current week, negative ones are earlier weeks.
  // A report still being written opens its week again.
  const [offset, setOffset] = useState(() => {
    const running = runningRange("weekly");
    return running ? Math.min(weekOffsetOf(running.start, today), 0) : 0;
  });
  const { start, end } = weekRange(today, offset);
  const range = useMemo(() => ({ start, end }), [start, end]);
  const report = useReportGeneration({
    reportType: "weekly",
    range,
    historyLimit: 5,
    clearWhenMissing: true,
  });

  return (
    <PeriodReportView
      report={report}
      stepper={{
        label: `${start} ~ ${end}`,
        unit: "周",
        onPrevious: () => setOffset((o) => o - 1),
        onNext: () => setOffset((o) => Math.min(o + 1, 0)),
        previousDisabled: report.generating,
        nextDisabled: offset >= 0 || report.generating,
      }}
      createLabel="生成周报"
      empty={{ lead: "选择周次后点击", line: "AI 将基于本周的任务数据生成工作复盘报告" }}
      chips={report.history.map((r) => ({
        key: r.id,
        label: `${r.startDate.slice(5)} ~ ${r.endDate.slice(5)}`,
        active: r.startDate === start,
        onClick: () => setOffset(weekOffsetOf(r.startDate, today)),
      }))}
    />
  );
}
