import { Clock } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { personsApi } from "../api/personsApi";
import { CardDetailContext } from "../components/cardDetail";
import {
  selectWaiting,
  selectWaitingDueToday,
  selectWaitingOverdue,
  selectWaitingUpcoming,
  useActionStore,
} from "../stores/actionStore";
import type { Action } from "../types/action";
import type { Person } from "../types/project";
import { DUE_SECTION_HEADINGS } from "./lists/dueSections";
import { EmptyState, ListFrame, PageHeader, PageList, SectionHeading } from "./lists/ListFrame";
import { groupByPerson, type DueSection } from "./lists/grouping";

const WAITING_HELP = [
  { label: "作用", content: "追踪所有等待他人回复的任务，避免事项被遗忘" },
  { label: "逻辑", content: "按联系人分组，按截止日期标记过期（红）、今日到期（黄）、未来（灰）" },
  { label: "操作", content: "可延后截止日期、复制跟进话术、确认对方已回复" },
];

const NO_PERSON = "无指定人员";

// The cards of one person's group: each says whom it waits for, as the group's heading shows.
function PersonCards({ name, actions }: { name: string | null; actions: Action[] }) {
  const words = useCallback(() => ({ words: name ? `等待 ${name}` : NO_PERSON }), [name]);
  return (
    <CardDetailContext.Provider value={words}>
      <PageList actions={actions} />
    </CardDetailContext.Provider>
  );
}

function PersonGroups({ actions, persons }: { actions: Action[]; persons: Person[] }) {
  return (
    <div className="flex flex-col gap-4">
      {groupByPerson(actions, persons).map((g) => (
        <div key={g.key} data-testid="person-group">
          <p className="mb-1.5 flex items-center gap-2 text-sm">
            <span className="flex h-6 w-6 items-center justify-center rounded-full bg-stone-200 text-xs font-medium text-stone-600 dark:bg-stone-700 dark:text-stone-200">
              {g.name ? g.name.charAt(0).toUpperCase() : "?"}
            </span>
            <span className="font-medium" data-testid="person-name">
              {g.name ?? NO_PERSON}
            </span>
            <span className="text-stone-500 dark:text-stone-400">({g.actions.length})</span>
          </p>
          <div className="pl-8">
            <PersonCards name={g.name} actions={g.actions} />
          </div>
        </div>
      ))}
    </div>
  );
}

export default function WaitingPage() {
  const all = useActionStore(selectWaiting);
  const overdue = useActionStore(selectWaitingOverdue);
  const dueToday = useActionStore(selectWaitingDueToday);
  const future = useActionStore(selectWaitingUpcoming);
  const [persons, setPersons] = useState<Person[]>([]);

  useEffect(() => {
    let alive = true;
    personsApi.listPersons(false).then(
      (list) => alive && setPersons(list),
      (e) => console.error("Failed to load persons:", e),
    );
    return () => {
      alive = false;
    };
  }, []);

  const lists: Record<DueSection, Action[]> = { overdue, today: dueToday, future };

  return (
    <ListFrame>
      <PageHeader
        icon={Clock}
        iconClass="text-yellow-700 dark:text-yellow-400"
        title="等待中"
        help={WAITING_HELP}
        count={`${all.length} 项等待跟进`}
      />
      {all.length === 0 ? (
        <EmptyState
          icon={Clock}
          title="没有等待中的任务"
          text="当你在等待他人回复时，任务会出现在这里"
        />
      ) : (
        <div className="flex flex-col gap-6">
          {DUE_SECTION_HEADINGS.filter((s) => lists[s.key].length > 0).map((s) => (
            <section key={s.key} data-testid={`waiting-${s.key}`}>
              <SectionHeading
                icon={s.icon}
                className={s.className}
                label={s.label}
                count={lists[s.key].length}
              />
              <PersonGroups actions={lists[s.key]} persons={persons} />
            </section>
          ))}
        </div>
      )}
    </ListFrame>
  );
}
