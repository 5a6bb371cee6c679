import { Bell, BellOff } from "lucide-react";
import { useEffect, useMemo, type UIEvent } from "react";
import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { PageHelp } from "../components/PageHelp";
import { ProjectPicker } from "../components/ProjectPicker";
import { localToday } from "../lib/dates";
import { groupLogsByDate } from "../components/reminders/reminderFormat";
import { cn } from "../lib/uiHelpers";
import { useProjectStore } from "../stores/projectStore";
import { useReminderLogStore } from "../stores/reminderLogStore";
import { useUiStore } from "../stores/uiStore";

const HELP = [
  { label: "作用", content: "查看所有提醒的触发历史记录" },
  { label: "逻辑", content: "按触发时间倒序排列，按日期分组显示" },
  { label: "操作", content: "点击记录查看对应任务详情，支持按项目筛选" },
];

// Loads the next page when the visible bottom is this close to the end.
const LOAD_MORE_DISTANCE_PX = 100;

function dateLabel(date: string): string {
  const now = new Date();
  if (date === localToday(now)) return "今天";
  const y = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (date === localToday(y)) return "昨天";
  return date;
}

export default function ReminderLogsPage() {
  const logs = useReminderLogStore((s) => s.logs);
  const total = useReminderLogStore((s) => s.total);
  const loading = useReminderLogStore((s) => s.loading);
  const projectFilter = useReminderLogStore((s) => s.projectFilter);
  const projects = useProjectStore((s) => s.projects);
  const panelOpen = useUiStore((s) => s.detailPanelOpen);
  const shownId = useUiStore((s) => s.detailActionId);
  const openDetailPanel = useUiStore((s) => s.openDetailPanel);

  useEffect(() => {
    void useReminderLogStore.getState().fetchLogs(true);
  }, []);

  const groups = useMemo(() => groupLogsByDate(logs), [logs]);
  const openProjects = useMemo(() => projects.filter((p) => p.status !== "archived"), [projects]);
  const projectName = (id: number | null) =>
    id === null ? null : (projects.find((p) => p.id === id)?.name ?? null);

  const onScroll = (e: UIEvent<HTMLDivElement>) => {
    const el = e.currentTarget;
    const s = useReminderLogStore.getState();
    if (s.loading || !s.hasMore) return;
    if (el.scrollHeight - el.scrollTop - el.clientHeight < LOAD_MORE_DISTANCE_PX) void s.loadMore();
  };

  return (
    <div className="flex h-full">
      <div
        className="min-w-0 flex-1 overflow-y-auto"
        data-testid="reminder-logs-scroll"
        onScroll={onScroll}
      >
        <div className="mx-auto max-w-3xl px-5 py-6 lg:px-8">
          <header className="mb-6 flex items-start justify-between gap-4">
            <div>
              <div className="flex items-center gap-2">
                <Bell className="h-6 w-6 text-amber-600 dark:text-amber-400" />
                <h1 className="text-2xl font-semibold">提醒记录</h1>
                <PageHelp sections={HELP} />
              </div>
              <p
                className="mt-1 text-sm text-stone-500 dark:text-stone-400"
                data-testid="reminder-logs-total"
              >
                共 {total} 条记录
              </p>
            </div>
            <ProjectPicker
              projects={openProjects}
              selectedId={projectFilter ?? null}
              nullLabel="全部项目"
              onSelect={(id) =>
                void useReminderLogStore.getState().setProjectFilter(id ?? undefined)
              }
            />
          </header>

          {!loading && logs.length === 0 ? (
            <div className="flex flex-col items-center gap-2 py-16 text-stone-500 dark:text-stone-400">
              <BellOff className="h-10 w-10" />
              <p className="text-base text-stone-600 dark:text-stone-400">暂无提醒记录</p>
              <p className="text-sm">当提醒触发时，会记录在这里</p>
            </div>
          ) : (
            <div className="space-y-5">
              {groups.map((g) => (
                <section key={g.date}>
                  <h2 className="mb-1.5 text-sm font-medium text-stone-500 dark:text-stone-400">
                    {dateLabel(g.date)}
                  </h2>
                  <div className="space-y-1">
                    {g.logs.map((log) => {
                      const name = projectName(log.project_id);
                      const title = log.custom_title ? log.custom_title : log.action_title;
                      return (
                        <button
                          key={log.id}
                          type="button"
                          data-testid="reminder-log-row"
                          onClick={() => openDetailPanel(log.action_id)}
                          className={cn(
                            "flex w-full items-center gap-3 rounded-md px-3 py-2 text-left text-sm hover:bg-stone-100 dark:hover:bg-stone-800",
                            panelOpen &&
                              shownId === log.action_id &&
                              "bg-amber-50 dark:bg-amber-900/30",
                          )}
                        >
                          <span className="font-mono text-xs text-stone-500 tabular-nums dark:text-stone-400">
                            {(log.triggered_at.split(" ")[1] ?? "").slice(0, 5)}
                          </span>
                          <span className="min-w-0 flex-1 truncate">{title}</span>
                          {name && (
                            <span className="text-xs text-stone-500 dark:text-stone-400">
                              {name}
                            </span>
                          )}
                        </button>
                      );
                    })}
                  </div>
                </section>
              ))}
            </div>
          )}
          {loading && (
            <p className="py-4 text-center text-sm text-stone-500 dark:text-stone-400">加载中...</p>
          )}
        </div>
      </div>
      {panelOpen && <ActionDetailPanel />}
    </div>
  );
}
