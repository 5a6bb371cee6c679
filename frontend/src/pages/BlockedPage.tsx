import { Clock, Folder, Layers, Shield, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type ReactNode } from "react";
import { blockersApi } from "../api/blockersApi";
import { BlockerNote } from "../components/BlockerNote";
import { blockerLine, newestOpenBlocker } from "../components/blockerTypes";
import { CardDetailContext } from "../components/cardDetail";
import { localToday } from "../lib/dates";
import { cn } from "../lib/uiHelpers";
import { selectBlocked, useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import type { Action } from "../types/action";
import type { Blocker } from "../types/records";
import { DUE_SECTION_HEADINGS } from "./lists/dueSections";
import { EmptyState, ListFrame, PageHeader, PageList, SectionHeading } from "./lists/ListFrame";
import {
  sectionsByBlockerType,
  sectionsByProject,
  sectionsByResolveDate,
  type NewestBlockers,
  type Section,
} from "./lists/grouping";

const BLOCKED_HELP = [
  { label: "作用", content: "集中管理所有被障碍卡住的任务，推动问题解决" },
  {
    label: "逻辑",
    content: "支持按类型/项目/时间三种视图切换，五种阻塞类型：外部因素、时间、资源、决策、依赖任务",
  },
  { label: "操作", content: "可查看阻塞详情、解决阻塞、切换视图聚焦问题" },
];

type View = "type" | "project" | "date";

interface ShownSection extends Section {
  icon: LucideIcon;
  className: string;
}

const VIEWS: { key: View; label: string; icon: LucideIcon }[] = [
  { key: "type", label: "按类型", icon: Layers },
  { key: "project", label: "按项目", icon: Folder },
  { key: "date", label: "按时间", icon: Clock },
];

const idList = (ids: string) => (ids === "" ? [] : ids.split(",").map(Number));

// The newest open blocker of every blocked action, loaded afresh whenever the list
// of blocked ids (in order) changes; the requests run side by side and a failed
// one counts as no blocker (an entry without a blocker). While a new list
// loads, the last answers stay in use for the actions that have been blocked
// all along, so the sections do not blink; an action that left the list loses
// its answer at once, since it may come back blocked by something else. An
// action without an answer is in no section. Answers of a list that changed
// meanwhile are dropped.
function useNewestBlockers(ids: string): NewestBlockers {
  const [answered, setAnswered] = useState<NewestBlockers>(() => new Map());
  const [listed, setListed] = useState(ids);
  if (listed !== ids) {
    setListed(ids);
    const now = new Set(idList(ids));
    setAnswered((m) => new Map([...m].filter(([id]) => now.has(id))));
  }
  useEffect(() => {
    if (ids === "") return;
    let current = true;
    Promise.all(
      idList(ids).map((id) =>
        blockersApi.listBlockersForAction(id).then(
          (b): [number, Blocker | undefined] => [id, newestOpenBlocker(b)],
          (): [number, Blocker | undefined] => [id, undefined],
        ),
      ),
    ).then((pairs) => {
      if (current) setAnswered(new Map(pairs));
    });
    return () => {
      current = false;
    };
  }, [ids]);
  return answered;
}

export default function BlockedPage() {
  const blocked = useActionStore(selectBlocked);
  const projects = useProjectStore((s) => s.projects);
  const [view, setView] = useState<View>("type");
  const ids = useMemo(() => blocked.map((a) => a.id).join(","), [blocked]);
  const newest = useNewestBlockers(ids);
  const answered = blocked.filter((a) => newest.has(a.id));
  // Each blocked card shows what blocks it.
  const blockerOf = useCallback(
    (a: Action) => {
      const b = newest.get(a.id);
      return b ? { node: <BlockerNote blocker={b} />, words: blockerLine(b) } : null;
    },
    [newest],
  );

  let sections: ShownSection[] = [];
  if (view === "project") {
    sections = sectionsByProject(blocked, projects).map((s) => ({
      ...s,
      icon: Folder,
      className: "text-stone-500 dark:text-stone-400",
    }));
  } else if (view === "type") {
    sections = sectionsByBlockerType(answered, newest).map((s) => ({
      ...s,
      icon: Shield,
      className: "text-red-600 dark:text-red-400",
    }));
  } else {
    const lists = sectionsByResolveDate(answered, newest, localToday());
    sections = DUE_SECTION_HEADINGS.map((s) => ({ ...s, actions: lists[s.key] })).filter(
      (s) => s.actions.length > 0,
    );
  }
  const body: ReactNode = sections.map((s) => (
    <section key={s.key} data-testid="blocked-section">
      <SectionHeading
        icon={s.icon}
        className={s.className}
        label={s.label}
        count={s.actions.length}
      />
      <div className="pl-4">
        <PageList actions={s.actions} />
      </div>
    </section>
  ));

  return (
    <ListFrame>
      <PageHeader
        icon={Shield}
        iconClass="text-red-600 dark:text-red-400"
        title="阻塞"
        help={BLOCKED_HELP}
        count={`${blocked.length} 项被阻塞`}
      />
      {blocked.length === 0 ? (
        <EmptyState
          icon={Shield}
          title="没有被阻塞的任务"
          text="当任务被标记为阻塞时，会出现在这里"
        />
      ) : (
        <>
          <div
            role="radiogroup"
            className="mb-5 inline-flex rounded-lg bg-stone-100 p-0.5 text-sm dark:bg-stone-800"
          >
            {VIEWS.map(({ key, label, icon: Icon }) => (
              <button
                key={key}
                type="button"
                role="radio"
                aria-checked={view === key}
                onClick={() => setView(key)}
                className={cn(
                  "flex items-center gap-1.5 rounded-md px-3 py-1",
                  view === key
                    ? "bg-white font-medium shadow-sm dark:bg-stone-700"
                    : "text-stone-600 hover:text-stone-700 dark:hover:text-stone-200 dark:text-stone-400",
                )}
              >
                <Icon className="h-3.5 w-3.5" />
                {label}
              </button>
            ))}
          </div>
          <CardDetailContext.Provider value={blockerOf}>
            <div className="flex flex-col gap-6">{body}</div>
          </CardDetailContext.Provider>
        </>
      )}
    </ListFrame>
  );
}
