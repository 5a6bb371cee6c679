import {
  Ban,
  Bell,
  Bot,
  CalendarCheck,
  CheckCircle2,
  Clock,
  Flame,
  FolderKanban,
  HelpCircle,
  Inbox,
  Layers,
  Plus,
  Settings,
  Users,
  type LucideIcon,
} from "lucide-react";
import { NavLink, useMatch } from "react-router";
import { cn, primaryModifierLabel } from "../lib/uiHelpers";
import {
  selectBlockedCount,
  selectInboxCount,
  selectPeopleCount,
  selectWaitingCount,
  useActionStore,
  type ActionState,
} from "../stores/actionStore";
import { useUiStore } from "../stores/uiStore";
import { PomodoroBadge } from "./PomodoroBadge";

interface NavEntry {
  label: string;
  to: string;
  icon: LucideIcon;
  badge?: (s: ActionState) => number;
  badgeClass?: string;
}

const MAIN_NAV: NavEntry[] = [
  { label: "今天", to: "/today", icon: CalendarCheck },
  {
    label: "收件箱",
    to: "/inbox",
    icon: Inbox,
    badge: selectInboxCount,
    badgeClass: "bg-amber-100 text-amber-800 dark:bg-amber-900/50 dark:text-amber-200",
  },
  {
    label: "等待",
    to: "/waiting",
    icon: Clock,
    badge: selectWaitingCount,
    badgeClass: "bg-yellow-100 text-yellow-800 dark:bg-yellow-900/50 dark:text-yellow-200",
  },
  {
    label: "阻塞",
    to: "/blocked",
    icon: Ban,
    badge: selectBlockedCount,
    badgeClass: "bg-red-100 text-red-700 dark:bg-red-900/50 dark:text-red-200",
  },
  { label: "已完成", to: "/done", icon: CheckCircle2 },
  { label: "提醒记录", to: "/reminder-logs", icon: Bell },
  { label: "项目", to: "/projects", icon: FolderKanban },
  { label: "项目集", to: "/collections", icon: Layers },
  {
    label: "人员",
    to: "/people",
    icon: Users,
    badge: selectPeopleCount,
    badgeClass: "bg-blue-100 text-blue-700 dark:bg-blue-900/50 dark:text-blue-200",
  },
  { label: "AI 助手", to: "/ai", icon: Bot },
];

const FOOT_NAV: NavEntry[] = [
  { label: "帮助", to: "/help", icon: HelpCircle },
  { label: "设置", to: "/settings", icon: Settings },
];

function Badge({ entry }: { entry: NavEntry }) {
  const count = useActionStore((s) => (entry.badge ? entry.badge(s) : 0));
  if (count <= 0) return null;
  return (
    <span
      data-testid={`badge-${entry.to.slice(1)}`}
      className={cn(
        "ml-auto rounded-full px-1.5 text-xs font-medium tabular-nums",
        entry.badgeClass,
      )}
    >
      {count}
    </span>
  );
}

// The current page's link says so in its name (a screen reader does not say
// aria-current), and is a new element when that changes (nor a name changed in place).
function NavItem({ entry }: { entry: NavEntry }) {
  const Icon = entry.icon;
  const current = useMatch({ path: entry.to, end: false }) !== null;
  return (
    <NavLink
      key={String(current)}
      to={entry.to}
      className={({ isActive }) =>
        cn(
          "flex items-center gap-2.5 rounded-md px-3 py-1.5 text-sm",
          isActive
            ? "bg-amber-100 font-medium text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
            : "text-stone-600 hover:bg-stone-200/60 dark:text-stone-300 dark:hover:bg-stone-800",
        )
      }
    >
      <Icon className="h-4 w-4 shrink-0" />
      <span>{entry.label}</span>
      {entry.badge && <Badge entry={entry} />}
      {current && <span className="sr-only">（当前页）</span>}
    </NavLink>
  );
}

export function Sidebar() {
  const setQuickCaptureOpen = useUiStore((s) => s.setQuickCaptureOpen);
  return (
    <aside
      aria-label="侧边栏"
      className="flex h-full w-[var(--sidebar-width)] shrink-0 flex-col border-r border-stone-200 bg-stone-100 dark:border-stone-800 dark:bg-stone-950"
    >
      <div className="flex items-center gap-2 px-4 py-4 text-lg font-semibold">
        <Flame className="h-5 w-5 text-amber-600 dark:text-amber-400" />
        <span>Orvanta</span>
      </div>
      <PomodoroBadge />
      <button
        type="button"
        onClick={() => setQuickCaptureOpen(true)}
        className="mx-3 mb-3 flex items-center gap-2 rounded-md bg-amber-500 px-3 py-1.5 text-sm font-medium text-amber-950 hover:bg-amber-400"
      >
        <Plus className="h-4 w-4" />
        <span>快速记录</span>
        <span className="ml-auto text-xs">{primaryModifierLabel()}+N</span>
      </button>
      <nav aria-label="主导航" className="flex flex-1 flex-col gap-0.5 overflow-y-auto px-2">
        {MAIN_NAV.map((e) => (
          <NavItem key={e.to} entry={e} />
        ))}
      </nav>
      <div className="mx-3 border-t border-stone-200 dark:border-stone-800" />
      <nav aria-label="帮助与设置" className="flex flex-col gap-0.5 px-2 py-2">
        {FOOT_NAV.map((e) => (
          <NavItem key={e.to} entry={e} />
        ))}
      </nav>
    </aside>
  );
}
