import { Bot } from "lucide-react";
import { useEffect, useState } from "react";
import { PageHelp } from "../components/PageHelp";
import { analytics } from "../lib/analytics";
import { cn } from "../lib/uiHelpers";
import { DailyReportTab } from "./ai/DailyReportTab";
import { InsightsTab } from "./ai/InsightsTab";
import { WeeklyReportTab } from "./ai/WeeklyReportTab";

const helpSections = [
  { label: "作用", content: "利用 AI 生成工作日报、周报和智能洞察，帮助你复盘、总结和发现风险" },
  { label: "前提", content: "需要先在设置中配置 AI（API URL、Key、模型）" },
  {
    label: "操作",
    content: "选择日期/周次，点击生成按钮，AI 会基于任务数据自动生成报告或洞察分析",
  },
  { label: "洞察", content: "智能洞察会分析风险瓶颈、项目健康度和效率模式，帮助你识别潜在问题" },
];

type Tab = "daily" | "weekly" | "insights";
const tabs: [Tab, string][] = [
  ["daily", "日报"],
  ["weekly", "周报"],
  ["insights", "洞察"],
];

export default function AiAssistantPage() {
  const [tab, setTab] = useState<Tab>("daily");

  useEffect(() => {
    analytics.track("ai_assistant_opened");
  }, []);

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5 px-8 py-6">
      <header className="flex items-start gap-3">
        <div className="rounded-lg bg-purple-100 p-2 text-purple-600 dark:bg-purple-900/40 dark:text-purple-300">
          <Bot className="h-5 w-5" />
        </div>
        <div>
          <div className="flex items-center gap-2">
            <h1 className="text-xl font-semibold">AI 助手</h1>
            <PageHelp sections={helpSections} />
          </div>
          <p className="text-sm text-stone-500 dark:text-stone-400">
            基于任务数据生成工作报告和智能洞察
          </p>
        </div>
      </header>
      <div
        className="flex self-start rounded-lg bg-stone-100 p-1 text-sm dark:bg-stone-800"
        role="tablist"
      >
        {tabs.map(([value, label], i) => (
          <button
            key={value}
            type="button"
            role="tab"
            aria-selected={tab === value}
            tabIndex={tab === value ? 0 : -1}
            onClick={() => setTab(value)}
            onKeyDown={(e) => {
              // The arrows, Home and End go to another tab and show it.
              const next = { ArrowRight: i + 1, ArrowLeft: i - 1, Home: 0, End: tabs.length - 1 }[
                e.key
              ];
              if (next === undefined) return;
              e.preventDefault();
              const to = (next + tabs.length) % tabs.length;
              setTab(tabs[to][0]);
              (e.currentTarget.parentElement?.children[to] as HTMLElement | undefined)?.focus();
            }}
            className={cn(
              "rounded-md px-4 py-1",
              tab === value
                ? "bg-white font-medium shadow-sm dark:bg-stone-700"
                : "text-stone-600 dark:text-stone-400",
            )}
          >
            {label}
          </button>
        ))}
      </div>
      {tab === "daily" && <DailyReportTab />}
      {tab === "weekly" && <WeeklyReportTab />}
      {tab === "insights" && <InsightsTab />}
    </div>
  );
}
