import { ChevronDown, ChevronRight, Users } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { personsApi } from "../api/personsApi";
import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { cn, toggledIn } from "../lib/uiHelpers";
import { selectWaiting, useActionStore } from "../stores/actionStore";
import { useUiStore } from "../stores/uiStore";
import type { Person } from "../types/project";
import { FollowUpCard } from "./people/FollowUpCard";
import { groupByPerson, relativeAge, type PersonGroup } from "./people/followUp";

function GroupCard({
  group,
  folded,
  onToggle,
}: {
  group: PersonGroup;
  folded: boolean;
  onToggle(): void;
}) {
  const selected = useUiStore((s) => s.detailActionId);
  const openPanel = useUiStore((s) => s.openDetailPanel);
  const name = group.person?.name;
  return (
    <section
      className="rounded-xl border border-stone-200 bg-stone-50 dark:border-stone-700 dark:bg-stone-900/50"
      data-testid="person-group"
      data-person-id={group.person?.id ?? ""}
    >
      {/* Drawn anew when the person's name arrives (the persons load after the
          actions): a screen reader keeps the name of an element it knows. */}
      <button
        key={name ?? ""}
        type="button"
        onClick={onToggle}
        aria-expanded={!folded}
        className="flex w-full items-center gap-2 px-4 py-3 text-left"
      >
        {folded ? (
          <ChevronRight className="h-4 w-4 text-stone-500 dark:text-stone-400" />
        ) : (
          <ChevronDown className="h-4 w-4 text-stone-500 dark:text-stone-400" />
        )}
        <span
          className={cn(
            "flex h-8 w-8 items-center justify-center rounded-full bg-stone-200 text-sm font-medium text-stone-700 dark:bg-stone-700 dark:text-stone-300",
            group.hasOverdue &&
              "bg-red-50 text-red-700 ring-2 ring-red-400 dark:bg-red-950/40 dark:text-red-300",
          )}
          data-testid="person-avatar"
          aria-hidden="true"
        >
          {name ? name.charAt(0).toUpperCase() : "?"}
        </span>
        <span className="font-medium text-stone-800 dark:text-stone-100" data-testid="person-name">
          {name ?? "无指定人员"}
        </span>
        <span className="text-sm text-stone-500 dark:text-stone-400">({group.actions.length})</span>
        {group.person?.updated_at && (
          <span className="ml-auto text-xs text-stone-500 dark:text-stone-400">
            最近: {relativeAge(group.person.updated_at)}
          </span>
        )}
      </button>
      {!folded && (
        <div className="flex flex-col gap-2 px-4 pb-4">
          {group.actions.map((a) => (
            <FollowUpCard
              key={a.id}
              action={a}
              person={group.person}
              selected={a.id === selected}
              onClick={() => openPanel(a.id)}
            />
          ))}
        </div>
      )}
    </section>
  );
}

// The waiting actions grouped by the person waited for.
export default function PeoplePage() {
  const waiting = useActionStore(selectWaiting);
  const panelOpen = useUiStore((s) => s.detailPanelOpen);
  const [persons, setPersons] = useState<Person[]>([]);
  const [folded, setFolded] = useState<Set<string>>(() => new Set());

  useEffect(() => {
    let live = true;
    personsApi
      .listPersons(false)
      .then((list) => live && setPersons(list))
      .catch((e) => console.error("Failed to load persons:", e));
    return () => {
      live = false;
    };
  }, []);

  const groups = useMemo(() => groupByPerson(waiting, persons), [waiting, persons]);
  const groupKeys = groups.map((g) => g.key).join(",");
  // Every group unfolds again whenever the set of groups changes.
  useEffect(() => setFolded(new Set()), [groupKeys]);

  const withPerson = groups.filter((g) => g.person).length;
  const toggle = (key: string) => setFolded((f) => toggledIn(f, key));

  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto">
        <div className="mx-auto max-w-3xl px-5 py-6 lg:px-8">
          <div className="mb-6 flex items-center gap-3">
            <Users className="h-6 w-6 text-amber-700 dark:text-amber-400" />
            <div>
              <h1 className="text-2xl font-semibold">人员</h1>
              <p
                className="text-sm text-stone-500 dark:text-stone-400"
                data-testid="people-subtitle"
              >
                {withPerson > 0 ? `${withPerson} 人有待跟进任务` : "按人员查看等待中的任务"}
              </p>
            </div>
          </div>
          {waiting.length === 0 ? (
            <div className="py-16 text-center text-stone-500 dark:text-stone-400">
              <p className="text-base">没有等待中的任务</p>
              <p className="mt-1 text-sm text-stone-500 dark:text-stone-400">
                当你在等待他人回复时，可以从这里按人员查看
              </p>
            </div>
          ) : (
            <div className="flex flex-col gap-4">
              {groups.map((g) => (
                <GroupCard
                  key={g.key}
                  group={g}
                  folded={folded.has(g.key)}
                  onToggle={() => toggle(g.key)}
                />
              ))}
            </div>
          )}
        </div>
      </div>
      {panelOpen && (
        <div className="h-full w-[var(--detail-width)] shrink-0 border-l border-stone-200 dark:border-stone-800">
          <ActionDetailPanel />
        </div>
      )}
    </div>
  );
}
