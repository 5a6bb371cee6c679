import {
  Ban,
  ChevronRight,
  Circle,
  CircleCheck,
  CirclePlay,
  CircleX,
  Clock,
  HelpCircle,
  Inbox,
  type LucideIcon,
} from "lucide-react";
import { STATUS_LABELS } from "../components/statusLabels";
import { cn } from "../lib/uiHelpers";

interface StatusCard {
  icon: LucideIcon;
  name: string;
  label: string;
  description: string;
  band: string;
}

const STATUS_CARDS: StatusCard[] = [
  {
    icon: Inbox,
    name: "Inbox",
    label: STATUS_LABELS.inbox,
    description: "新捕获的想法或任务，尚未整理。需要定期清理，决定下一步行动。",
    band: "bg-stone-100 text-stone-700 dark:bg-stone-800 dark:text-stone-200",
  },
  {
    icon: Circle,
    name: "Ready",
    label: STATUS_LABELS.ready,
    description: "已明确的下一步行动，随时可以开始执行。",
    band: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200",
  },
  {
    icon: CirclePlay,
    name: "Doing",
    label: STATUS_LABELS.doing,
    description: "当前正在处理的任务。建议同时只保持少量进行中的任务。",
    band: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
  },
  {
    icon: Ban,
    name: "Blocked",
    label: STATUS_LABELS.blocked,
    description: "遇到障碍无法继续，需要先解决阻塞问题。",
    band: "bg-yellow-100 text-yellow-700 dark:bg-yellow-900/40 dark:text-yellow-200",
  },
  {
    icon: Clock,
    name: "Waiting",
    label: STATUS_LABELS.waiting,
    description: "需要等待他人回复或外部条件满足后才能继续。",
    band: "bg-purple-100 text-purple-700 dark:bg-purple-900/40 dark:text-purple-200",
  },
  {
    icon: CircleCheck,
    name: "Done",
    label: STATUS_LABELS.done,
    description: "任务已完成。",
    band: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-200",
  },
  {
    icon: CircleX,
    name: "Dropped",
    label: STATUS_LABELS.dropped,
    description: "决定不再执行的任务，保留记录但不再跟进。",
    band: "bg-stone-100 text-stone-600 dark:bg-stone-800 dark:text-stone-400",
  },
];

const FLOW = [
  { name: "Inbox", chip: "bg-stone-100 text-stone-700 dark:bg-stone-800 dark:text-stone-200" },
  { name: "Ready", chip: "bg-blue-100 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200" },
  { name: "Doing", chip: "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200" },
  { name: "Done", chip: "bg-green-100 text-green-700 dark:bg-green-900/40 dark:text-green-200" },
];

const SIDE_PATHS = [
  { name: "Blocked", text: "：Doing 中遇到阻塞，解决后继续或完成", square: "bg-yellow-400" },
  { name: "Waiting", text: "：Ready 后等待他人，收到回复后继续", square: "bg-purple-400" },
  { name: "Dropped", text: "：任意状态可放弃，保留记录", square: "bg-stone-400" },
];

export default function HelpPage() {
  return (
    <div className="flex h-full">
      <nav className="w-52 shrink-0 border-r border-stone-200 p-4 dark:border-stone-800">
        <div className="mb-4 flex items-center gap-2">
          <HelpCircle className="h-5 w-5 text-amber-700 dark:text-amber-400" />
          <h1 className="text-lg font-semibold">帮助中心</h1>
        </div>
        <ul role="list">
          <li aria-label="Action 状态">
            <button
              type="button"
              aria-current="true"
              className="w-full rounded-md bg-amber-100 px-3 py-1.5 text-left text-sm font-medium text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
            >
              Action 状态
            </button>
          </li>
        </ul>
      </nav>
      <div className="min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-5xl px-8 py-6">
          <h2 className="mb-4 text-xl font-semibold">Action 状态说明</h2>
          <div className="mb-8 rounded-xl border border-stone-200 bg-white p-5 dark:border-stone-700 dark:bg-stone-900">
            <h3 className="mb-3 font-medium">状态流转</h3>
            <p className="flex flex-wrap items-center gap-2" data-testid="status-flow">
              {FLOW.map((f, i) => (
                <span key={f.name} className="flex items-center gap-2">
                  {i > 0 && <ChevronRight className="h-4 w-4 text-stone-500 dark:text-stone-400" />}
                  <span className={cn("rounded-full px-3 py-1 text-sm font-medium", f.chip)}>
                    {f.name}
                  </span>
                </span>
              ))}
            </p>
            <div className="mt-4 flex flex-col gap-1.5 text-sm">
              {SIDE_PATHS.map((p) => (
                <p key={p.name} className="flex items-center gap-2">
                  <span className={cn("h-2.5 w-2.5 rounded-sm", p.square)} />
                  <span>
                    <b>{p.name}</b>
                    {p.text}
                  </span>
                </p>
              ))}
            </div>
          </div>
          <h2 className="mb-4 text-xl font-semibold">状态详情</h2>
          <div className="grid grid-cols-1 gap-4 md:grid-cols-2 lg:grid-cols-3">
            {STATUS_CARDS.map((c) => {
              const Icon = c.icon;
              return (
                <div
                  key={c.name}
                  data-testid="status-card"
                  className="overflow-hidden rounded-xl border border-stone-200 bg-white dark:border-stone-700 dark:bg-stone-900"
                >
                  <h3 className={cn("flex items-center gap-2 px-4 py-3", c.band)}>
                    <Icon className="h-5 w-5" />
                    <b>{c.name}</b>
                    <span className="text-sm">{c.label}</span>
                  </h3>
                  <p className="px-4 py-3 text-sm text-stone-600 dark:text-stone-300">
                    {c.description}
                  </p>
                </div>
              );
            })}
          </div>
        </div>
      </div>
    </div>
  );
}
