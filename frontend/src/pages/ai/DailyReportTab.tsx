import { useMemo, useState } from "react";
import { localToday } from "../../lib/dates";
import { runningRange } from "../../stores/aiGenerationStore";
import { addDays, monthDayLabel, weekdayLabel } from "./reportDates";
import { PeriodReportView } from "./ReportParts";
import { useReportGeneration } from "./useReportGeneration";

export function DailyReportTab() {
  const today = localToday();
  // A report still being written opens its day again.
  const [day, setDay] = useState(() => runningRange("daily")?.start ?? today);
  const range = useMemo(() => ({ start: day, end: day }), [day]);
  const report = useReportGeneration({
    reportType: "daily",
    range,
    historyLimit: 7,
    clearWhenMissing: true,
  });

  return (
    <PeriodReportView
      report={report}
      stepper={{
        label: `${day} ${weekdayLabel(day)}`,
        unit: "天",
        onPrevious: () => setDay(addDays(day, -1)),
        // Only days up to today.
        onNext: () => setDay((d) => (d < today ? addDays(d, 1) : d)),
        previousDisabled: report.generating,
        nextDisabled: day >= today || report.generating,
      }}
      createLabel="生成日报"
      empty={{ lead: "选择日期后点击", line: "AI 将基于当天的任务数据生成工作复盘报告" }}
      chips={report.history.map((r) => ({
        key: r.id,
        label: monthDayLabel(r.startDate),
        active: r.startDate === day,
        onClick: () => setDay(r.startDate),
      }))}
    />
  );
}
