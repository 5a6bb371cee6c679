import {
  AlertCircle,
  CheckCircle2,
  ChevronDown,
  ChevronRight,
  Circle,
  Clock,
  Flame,
  Folder,
  Play,
} from "lucide-react";
import { memo, useContext, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { completionTimeLabel } from "../lib/cardText";
import { formatDate } from "../lib/format";
import { localToday } from "../lib/dates";
import { shownProjectId } from "../lib/noProject";
import { useSeen } from "../lib/useSeen";
import { cn, stripMarkdown } from "../lib/uiHelpers";
import { selectTodayFocus, useActionStore, useFinishedActions } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import type { Action, FocusSlot } from "../types/action";
import { FOCUS_SLOTS } from "../types/action";
import { ActionCardMenu, MenuFrame, MoreButton } from "./ActionCardMenu";
import { CardDetailContext } from "./cardDetail";
import { CompactDateButton, DatePicker, DatePickerFrame } from "./DatePicker";
import { FocusSlotReplacePopover } from "./FocusSlotReplacePopover";
import { LatestProgressHint } from "./LatestProgressHint";
import { focusAfterRow } from "./rowFocus";
import { STATUS_LABELS } from "./statusLabels";
import { SubtaskCountBadge } from "./SubtaskCountBadge";

export interface ActionCardProps {
  action: Action;
  showMenu?: boolean;
  showProject?: boolean;
  showCompletedTime?: boolean;
  isCollapsed?: boolean;
  onToggleCollapse?: () => void;
  onClick?: () => void;
}

const stopClick = (e: MouseEvent) => e.stopPropagation();

function StatusIcon({ action }: { action: Action }) {
  switch (action.status) {
    case "done":
      return (
        <CheckCircle2
          role="img"
          aria-label="已完成"
          className="h-5 w-5 shrink-0 text-green-600 dark:text-green-400"
          data-testid="status-icon"
        />
      );
    case "doing":
      return (
        <Play
          role="img"
          aria-label="进行中"
          className="h-5 w-5 shrink-0 text-green-600 dark:text-green-400"
          data-testid="status-icon"
        />
      );
    case "waiting":
      return (
        <Clock
          role="img"
          aria-label="等待中"
          className="h-5 w-5 shrink-0 text-yellow-700 dark:text-yellow-400"
          data-testid="status-icon"
        />
      );
    case "blocked":
      return (
        <AlertCircle
          role="img"
          aria-label="已阻塞"
          className="h-5 w-5 shrink-0 text-red-600 dark:text-red-400"
          data-testid="status-icon"
        />
      );
    default:
      return (
        <button
          type="button"
          title="标记为完成"
          aria-label={`标记为完成：${action.title}`}
          data-testid="status-circle"
          className="shrink-0 text-stone-500 hover:text-green-600 dark:text-stone-400 dark:hover:text-green-400"
          onClick={(e) => {
            e.stopPropagation();
            const keep = focusAfterRow(e.currentTarget, `已完成：${action.title}`);
            useActionStore
              .getState()
              .changeStatus(action.id, { status: "done" })
              .then(keep, () => {});
          }}
        >
          <Circle className="h-5 w-5" />
        </button>
      );
  }
}

// A card's menu and due-date picker are Radix roots, each costing more to mount than the rest of
// the card; a long list mounts thousands of cards. Until one is first used the card draws a plain
// copy of its trigger, and the first press mounts the real one already open.
// The keys that open a menu from its trigger; a popover opens on the button's own click.
const MENU_KEYS = ["Enter", " ", "ArrowDown"];

function usePressToMount(popup: "menu" | "dialog") {
  // How the first press came: by the pointer or by a key.
  const [mounted, setMounted] = useState<false | "pointer" | "key">(false);
  const press = (e: MouseEvent | KeyboardEvent) => {
    e.stopPropagation();
    setMounted(e.type === "keydown" ? "key" : "pointer");
  };
  const triggerProps = {
    "aria-haspopup": popup,
    "aria-expanded": false,
    "data-state": "closed",
    onClick: press,
    onKeyDown: (e: KeyboardEvent) => {
      if (popup !== "menu" || !MENU_KEYS.includes(e.key)) return;
      e.preventDefault();
      press(e);
    },
  };
  return { mounted, triggerProps };
}

function CardMenu({ action }: { action: Action }) {
  const { mounted, triggerProps } = usePressToMount("menu");
  if (mounted)
    return <ActionCardMenu action={action} defaultOpen openedByKey={mounted === "key"} />;
  return (
    <MenuFrame>
      <MoreButton subject={action.title} {...triggerProps} />
    </MenuFrame>
  );
}

function CardDueDate({ action }: { action: Action }) {
  const { mounted, triggerProps } = usePressToMount("dialog");
  const value = action.due_date || null;
  if (!mounted) {
    return (
      <DatePickerFrame compact>
        <CompactDateButton value={value} placeholder="" subject={action.title} {...triggerProps} />
      </DatePickerFrame>
    );
  }
  return (
    <DatePicker
      compact
      placeholder=""
      subject={action.title}
      defaultOpen
      value={value}
      onChange={(date) =>
        void useActionStore
          .getState()
          .updateAction(action.id, { due_date: date ?? "" })
          .catch(() => {})
      }
    />
  );
}

// The first of today's focus slots nobody holds (a string, so cards re-render only when it changes).
const selectFreeSlot = (s: Parameters<typeof selectTodayFocus>[0]): FocusSlot | null => {
  const taken = new Set(selectTodayFocus(s).map((a) => a.focus_slot));
  return FOCUS_SLOTS.find((slot) => !taken.has(slot)) ?? null;
};

// The flame while all three slots are held: it asks which one to give up.
function ReplaceFlame({
  targetId,
  targetTitle,
  today,
}: {
  targetId: number;
  targetTitle: string;
  today: string;
}) {
  const [replacing, setReplacing] = useState(false);
  const mit = useActionStore(selectTodayFocus);
  return (
    <FocusSlotReplacePopover
      open={replacing}
      onOpenChange={setReplacing}
      mitActions={mit}
      onReplace={(slot) =>
        void useActionStore
          .getState()
          .setFocusSlot(targetId, { slot, date: today })
          .catch(() => {})
      }
    >
      <button
        type="button"
        title="设为最重要的事"
        aria-label={`设为最重要的事：${targetTitle}`}
        data-testid="focus-marker"
        onClick={stopClick}
        className={cn(
          "shrink-0 text-amber-600 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 dark:text-amber-400",
          replacing && "opacity-100",
        )}
      >
        <Flame className="h-4 w-4" />
      </button>
    </FocusSlotReplacePopover>
  );
}

// The flame of today's focus slots, for the action or (for a subtask) its parent: its
// name says which of the two it acts on.
function FocusMarker({ action }: { action: Action }) {
  const parent = useActionStore((s) =>
    action.parent_id === null ? null : s.actions.find((a) => a.id === action.parent_id),
  );
  const free = useActionStore(selectFreeSlot);
  // The parent of a subtask may be a finished action that is not loaded yet.
  useFinishedActions(action.parent_id !== null && !parent);
  const target = action.parent_id === null ? action : parent;
  if (!target) return null;
  const today = localToday();
  const holds = target.focus_slot !== null && target.focus_date === today;

  if (!free && !holds)
    return <ReplaceFlame targetId={target.id} targetTitle={target.title} today={today} />;
  const title = holds ? "取消最重要的事" : "设为最重要的事";
  return (
    <button
      type="button"
      title={title}
      aria-label={`${title}：${target.title}`}
      aria-pressed={holds}
      data-testid="focus-marker"
      className={cn(
        "shrink-0 text-amber-600 dark:text-amber-400",
        !holds && "opacity-0 group-hover:opacity-100 focus-visible:opacity-100",
      )}
      onClick={(e) => {
        e.stopPropagation();
        const store = useActionStore.getState();
        const done = holds
          ? store.clearFocusSlot(target.id)
          : store.setFocusSlot(target.id, { slot: free!, date: today });
        done.catch(() => {});
      }}
    >
      <Flame className="h-4 w-4" fill={holds ? "currentColor" : "none"} />
    </button>
  );
}

// The name of the action's project as its card shows it; undefined for an action without
// a project (or whose project is not loaded).
const useProjectName = (action: Action) => {
  const projectId = shownProjectId(action);
  return useProjectStore((s) =>
    projectId === null ? undefined : s.projects.find((p) => p.id === projectId)?.name,
  );
};

function ProjectLine({ name }: { name: string | undefined }) {
  if (name === undefined) return null;
  return (
    <span
      className="flex items-center gap-1 truncate text-xs text-stone-600 dark:text-stone-400"
      data-testid="card-project"
    >
      <Folder className="h-3 w-3 shrink-0" />
      {name}
    </span>
  );
}

export interface CardShows {
  showProject?: boolean;
  showCompletedTime?: boolean;
}

// What a screen reader says of a card after its title: its status, then what the card
// shows besides (the project, the page's own detail, the dates, the completion time).
export function CardWords({
  action,
  showProject,
  showCompletedTime,
}: { action: Action } & CardShows) {
  const project = useProjectName(action);
  const detail = useContext(CardDetailContext)?.(action);
  const parts = [STATUS_LABELS[action.status]];
  if (showProject && project !== undefined) parts.push(`项目 ${project}`);
  if (detail?.words) parts.push(detail.words);
  if (action.due_date) parts.push(`截止 ${formatDate(action.due_date)}`);
  if (action.scheduled_date) parts.push(`计划 ${formatDate(action.scheduled_date)}`);
  if (showCompletedTime && action.completed_at)
    parts.push(completionTimeLabel(action.completed_at));
  return <>{parts.join("，")}</>;
}

// One row of an action list.
export const ActionCard = memo(function ActionCard({
  action,
  showMenu = true,
  showProject = false,
  showCompletedTime = false,
  isCollapsed,
  onToggleCollapse,
  onClick,
}: ActionCardProps) {
  const root = useRef<HTMLDivElement>(null);
  const seen = useSeen(root);
  const open = () => (onClick ? onClick() : useUiStore.getState().openDetailPanel(action.id));
  const notes = action.notes ? stripMarkdown(action.notes) : "";
  const topLevel = action.parent_id === null;
  const detail = useContext(CardDetailContext)?.(action)?.node;
  const project = useProjectName(action);

  return (
    <div
      ref={root}
      className="action-card group relative flex cursor-pointer items-start gap-2 rounded-lg px-3 py-2 hover:bg-stone-100 dark:hover:bg-stone-800"
      data-testid="action-card"
      data-action-id={action.id}
      data-status={action.status}
      onClick={open}
    >
      {/* The first button of a list item is the one a screen reader's action on the
          item presses: this one opens the card, as a click on it does. Only assistive
          technology meets it; the row itself is the tab stop. */}
      <button
        type="button"
        tabIndex={-1}
        className="sr-only"
        onClick={(e) => {
          e.stopPropagation();
          open();
        }}
      >
        打开详情
      </button>
      <span className="mt-0.5 flex">
        <StatusIcon action={action} />
      </span>
      <div className="flex min-w-0 flex-1 flex-col gap-0.5">
        <span
          className={cn(
            "truncate text-sm text-stone-800 dark:text-stone-200",
            action.status === "done" && "text-stone-600 line-through dark:text-stone-400",
          )}
          data-testid="card-title"
        >
          {action.title}
        </span>
        {showProject && <ProjectLine name={project} />}
        {notes && (
          <span className="truncate text-xs text-stone-600 dark:text-stone-400">{notes}</span>
        )}
        {detail}
        {seen && <LatestProgressHint actionId={action.id} />}
        {showCompletedTime && action.completed_at && (
          <span className="text-xs text-stone-600 dark:text-stone-400" data-testid="completed-time">
            {completionTimeLabel(action.completed_at)}
          </span>
        )}
      </div>
      <div className="flex shrink-0 items-center gap-1.5">
        {onToggleCollapse && (
          <button
            type="button"
            title={isCollapsed ? "展开子任务" : "折叠子任务"}
            aria-label={`${isCollapsed ? "展开子任务" : "折叠子任务"}：${action.title}`}
            data-testid="fold-toggle"
            className="rounded p-0.5 text-stone-500 hover:bg-stone-200 dark:text-stone-400 dark:hover:bg-stone-700"
            onClick={(e) => {
              e.stopPropagation();
              onToggleCollapse();
            }}
          >
            {isCollapsed ? (
              <ChevronRight className="h-4 w-4" />
            ) : (
              <ChevronDown className="h-4 w-4" />
            )}
          </button>
        )}
        {topLevel && seen && <SubtaskCountBadge parentId={action.id} />}
        {(action.status === "ready" || action.status === "doing") && (
          <FocusMarker action={action} />
        )}
        <CardDueDate action={action} />
        {showMenu && <CardMenu action={action} />}
      </div>
    </div>
  );
});
