import * as Tooltip from "@radix-ui/react-tooltip";
import {
  AlertCircle,
  AlertTriangle,
  CheckCircle2,
  ChevronDown,
  ChevronRight,
  Minus,
  TrendingDown,
  TrendingUp,
} from "lucide-react";
import { useState, type ReactNode } from "react";
import { HelpTip } from "../../components/HelpTip";
import { getColor } from "../../components/colorKeys";
import { cn } from "../../lib/uiHelpers";
import type { InsightsData } from "../../types/ai";

function Panel({
  title,
  note,
  tip,
  children,
}: {
  title: string;
  note?: string;
  tip: string;
  children: ReactNode;
}) {
  return (
    <section className="rounded-xl border border-stone-200 bg-white p-4 dark:border-stone-700 dark:bg-stone-800">
      <h3 className="mb-3 flex items-center gap-1.5 text-sm font-semibold">
        {title}
        {note && <span className="font-normal text-stone-500 dark:text-stone-400">{note}</span>}
        <HelpTip text={tip} />
      </h3>
      {children}
    </section>
  );
}

interface RiskCardProps {
  severity: "high" | "medium";
  title: string;
  entries: { label: string; detail: string }[];
}

function RiskCard({ severity, title, entries }: RiskCardProps) {
  const [open, setOpen] = useState(false);
  const high = severity === "high";
  const Icon = high ? AlertCircle : AlertTriangle;
  const hasEntries = entries.length > 0;
  return (
    <div
      className={cn(
        "rounded-lg border px-3 py-2 text-sm",
        high
          ? "border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300"
          : "border-amber-200 bg-amber-50 text-amber-700 dark:border-amber-900 dark:bg-amber-950/40 dark:text-amber-300",
      )}
      data-testid="risk-card"
    >
      <button
        type="button"
        className="flex w-full items-center gap-2 text-left"
        onClick={() => hasEntries && setOpen((o) => !o)}
        aria-expanded={hasEntries ? open : undefined}
      >
        <Icon className="h-4 w-4 shrink-0" />
        <span className="flex-1 font-medium">{title}</span>
        {hasEntries &&
          (open ? <ChevronDown className="h-4 w-4" /> : <ChevronRight className="h-4 w-4" />)}
      </button>
      {open && (
        <ul role="list" className="mt-2 flex flex-col gap-1 pl-6 text-xs">
          {entries.map((e, i) => (
            <li key={i}>
              {e.label} — {e.detail}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function RiskPanel({ risks }: { risks: InsightsData["risks"] }) {
  const longBlocked = risks.longBlockedActions.filter((a) => a.blockedDays >= 14);
  const blocked = risks.longBlockedActions.filter((a) => a.blockedDays < 14);
  const project = (name?: string | null) => name || "未分配";
  const cards: RiskCardProps[] = [];
  if (risks.overdueActions.length > 0)
    cards.push({
      severity: "high",
      title: `${risks.overdueActions.length} 个过期任务`,
      entries: risks.overdueActions.map((a) => ({
        label: a.title,
        detail: `${project(a.projectName)} · 过期 ${a.overdueDays} 天`,
      })),
    });
  if (longBlocked.length > 0)
    cards.push({
      severity: "high",
      title: `${longBlocked.length} 个长期阻塞 (>14天)`,
      entries: longBlocked.map((a) => ({
        label: a.title,
        detail: `${project(a.projectName)} · ${a.blockedDays} 天 · ${a.blockerDescription}`,
      })),
    });
  if (blocked.length > 0)
    cards.push({
      severity: "medium",
      title: `${blocked.length} 个阻塞任务 (7-14天)`,
      entries: blocked.map((a) => ({
        label: a.title,
        detail: `${project(a.projectName)} · ${a.blockedDays} 天`,
      })),
    });
  if (risks.staleProjects.length > 0)
    cards.push({
      severity: "medium",
      title: `${risks.staleProjects.length} 个停滞项目`,
      entries: risks.staleProjects.map((p) => ({
        label: p.projectName,
        detail: `${p.daysSinceActivity} 天无活动`,
      })),
    });
  if (risks.inboxCount >= 10)
    cards.push({ severity: "medium", title: `Inbox 积压 ${risks.inboxCount} 项`, entries: [] });
  if (risks.longWaitingActions.length > 0)
    cards.push({
      severity: "medium",
      title: `${risks.longWaitingActions.length} 个长期等待 (>7天)`,
      entries: risks.longWaitingActions.map((a) => ({
        label: a.title,
        detail: `等待 ${a.personName || "未知"} · ${a.waitingDays} 天`,
      })),
    });

  return (
    <Panel
      title="风险与瓶颈"
      tip="检测过期任务、阻塞超 7 天、停滞项目、Inbox 积压超 10 项、等待超 7 天等风险。红色为严重，橙色为警告。"
    >
      {cards.length === 0 ? (
        <p className="flex items-center gap-1.5 text-sm text-green-700 dark:text-green-400">
          <CheckCircle2 className="h-4 w-4" />
          一切正常，没有发现风险
        </p>
      ) : (
        <div className="flex flex-col gap-2">
          {cards.map((c) => (
            <RiskCard key={c.title} {...c} />
          ))}
        </div>
      )}
    </Panel>
  );
}

const healthBadges: Record<string, { label: string; className: string }> = {
  active: {
    label: "活跃",
    className: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-300",
  },
  slowing: {
    label: "放缓",
    className: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300",
  },
  stale: {
    label: "停滞",
    className: "bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300",
  },
};

const trends: Record<string, { icon: ReactNode; tip: string }> = {
  up: {
    icon: <TrendingUp className="h-4 w-4 text-green-700 dark:text-green-400" />,
    tip: "完成数高于前 14 天",
  },
  down: {
    icon: <TrendingDown className="h-4 w-4 text-red-600 dark:text-red-400" />,
    tip: "完成数低于前 14 天",
  },
};
const flatTrend = {
  icon: <Minus className="h-4 w-4 text-stone-500 dark:text-stone-400" />,
  tip: "完成数与前 14 天持平",
};

export function ProjectHealthPanel({ projects }: { projects: InsightsData["projectHealth"] }) {
  if (projects.length === 0) return null;
  return (
    <Panel
      title="项目健康度"
      note="· 最近 14 天"
      tip="基于 14 天内的任务完成数和进度记录评估项目状态。活跃=有任务完成，放缓=有进度但无完成，停滞=无任何活动。"
    >
      <Tooltip.Provider delayDuration={200}>
        <ul role="list" className="flex flex-col gap-2">
          {projects.map((p) => {
            const badge = healthBadges[p.healthStatus] ?? {
              label: p.healthStatus,
              className: "bg-stone-100 text-stone-600 dark:bg-stone-700 dark:text-stone-300",
            };
            const trend = trends[p.trend] ?? flatTrend;
            return (
              <li
                key={p.projectId}
                className="flex items-center gap-2 text-sm"
                data-testid="project-health-row"
              >
                <span
                  className={cn(
                    "h-2.5 w-2.5 shrink-0 rounded-full",
                    p.projectColor ? getColor(p.projectColor).dot : "bg-stone-400",
                  )}
                />
                <span className="min-w-0 truncate font-medium">{p.projectName}</span>
                <span className={cn("rounded px-1.5 py-px text-[11px]", badge.className)}>
                  {badge.label}
                </span>
                <span className="ml-2 flex flex-1 flex-wrap items-center gap-x-3 text-xs text-stone-500 dark:text-stone-400">
                  <span>完成 {p.completedCount}</span>
                  <span>新增 {p.createdCount}</span>
                  {p.blockedCount > 0 && (
                    <span className="text-red-600 dark:text-red-400">阻塞 {p.blockedCount}</span>
                  )}
                  <span className="flex items-center gap-0.5">
                    进度 {p.progressCount}
                    <HelpTip text="14 天内的进度记录条数，反映日常工作的过程追踪情况。" />
                  </span>
                </span>
                <Tooltip.Root>
                  <Tooltip.Trigger asChild>
                    <span aria-label={trend.tip}>{trend.icon}</span>
                  </Tooltip.Trigger>
                  <Tooltip.Portal>
                    <Tooltip.Content
                      sideOffset={4}
                      className="z-50 rounded bg-stone-800 px-2 py-1 text-xs text-white"
                    >
                      {trend.tip}
                    </Tooltip.Content>
                  </Tooltip.Portal>
                </Tooltip.Root>
              </li>
            );
          })}
        </ul>
      </Tooltip.Provider>
    </Panel>
  );
}

function Tile({
  label,
  value,
  line,
  tip,
}: {
  label: string;
  value: string;
  line?: string;
  tip: string;
}) {
  return (
    <div className="rounded-lg bg-stone-50 p-3 dark:bg-stone-900/40">
      <div className="flex items-center gap-1 text-xs text-stone-500 dark:text-stone-400">
        {label}
        <HelpTip text={tip} />
      </div>
      <div className="mt-1 text-lg font-semibold tabular-nums">{value}</div>
      {line && <div className="text-xs text-stone-500 dark:text-stone-400">{line}</div>}
    </div>
  );
}

const weekdayLetters = ["一", "二", "三", "四", "五", "六", "日"];

function completionRate(done: number, dropped: number): string {
  return done + dropped === 0 ? "100%" : `${Math.round((done / (done + dropped)) * 100)}%`;
}

export function EfficiencyPanel({ efficiency }: { efficiency: InsightsData["efficiency"] }) {
  const e = efficiency;
  const largest = Math.max(...e.weekdayDistribution, 1);
  return (
    <Panel
      title="效率模式"
      note="· 最近 4 周"
      tip="分析最近 4 周的任务完成模式，帮助你了解工作节奏和执行效率。"
    >
      <div className="grid grid-cols-3 gap-3">
        <Tile
          label="平均生命周期"
          value={`${e.avgLifecycleDays.toFixed(1)} 天`}
          tip="任务从创建到完成的平均天数，数值越小说明执行越快。"
        />
        <Tile
          label="阻塞解决时间"
          value={`${e.avgBlockerResolveDays.toFixed(1)} 天`}
          tip="阻塞器从创建到解决的平均天数，反映障碍清除效率。"
        />
        <Tile
          label="完成率"
          value={completionRate(e.doneCount, e.droppedCount)}
          line={`${e.doneCount} 完成 / ${e.droppedCount} 放弃`}
          tip="完成任务数占完成+放弃总数的比例，100% 表示没有放弃任何任务。"
        />
      </div>
      <div className="mt-4">
        <div className="flex items-center gap-1 text-xs font-medium text-stone-500 dark:text-stone-400">
          每周完成分布
          <HelpTip text="统计周一到周日各天完成的任务数，帮助发现你最高产的工作日。" />
        </div>
        <div className="mt-2 flex h-28 items-end gap-2">
          {e.weekdayDistribution.slice(0, 7).map((v, i) => (
            <div key={i} className="flex h-full flex-1 flex-col items-center justify-end gap-1">
              <span className="text-[11px] tabular-nums text-stone-500 dark:text-stone-400">
                {v}
              </span>
              <div
                className={cn("w-full rounded-t bg-purple-400", v === 0 && "opacity-30")}
                style={
                  v === 0
                    ? { height: "2px" }
                    : { height: `${Math.max((v / largest) * 100, 4)}%`, minHeight: "4px" }
                }
              />
              <span className="text-[11px] text-stone-500 dark:text-stone-400">
                {weekdayLetters[i]}
              </span>
            </div>
          ))}
        </div>
      </div>
      {e.weeklyThroughput.length > 0 && (
        <div className="mt-4">
          <div className="flex items-center gap-1 text-xs font-medium text-stone-500 dark:text-stone-400">
            周吞吐量
            <HelpTip text="最近 4 周每周完成的任务总数，观察产出趋势是上升还是下降。" />
          </div>
          <div className="mt-2 flex gap-2">
            {e.weeklyThroughput.map((w, i) => (
              <div
                key={i}
                className="flex flex-1 flex-col items-center rounded-lg bg-stone-50 py-2 dark:bg-stone-900/40"
              >
                <span className="text-base font-semibold tabular-nums">{w.count}</span>
                <span className="text-[11px] text-stone-500 dark:text-stone-400">
                  {w.weekLabel}
                </span>
              </div>
            ))}
          </div>
        </div>
      )}
    </Panel>
  );
}
