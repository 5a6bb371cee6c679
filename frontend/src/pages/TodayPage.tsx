import { useEffect, useState } from "react";
import { FocusSlots } from "../components/FocusSlots";
import { FocusStartButton } from "../components/focus/FocusStartButton";
import { ActionableByCollection } from "../components/today/ActionableByCollection";
import { localToday, todayHeading } from "../lib/dates";
import {
  selectActionable,
  selectTodayFocus,
  selectWaitingDueToday,
  useActionStore,
} from "../stores/actionStore";
import { useCollectionStore } from "../stores/collectionStore";
import { useUiStore } from "../stores/uiStore";
import { DetailColumn, PageList } from "./lists/ListFrame";

// The local date of the last visit of the today page that began a new day.
export const LAST_VISIT_KEY = "orvanta_last_visit_date";

function readLastVisit(): string | null {
  try {
    return localStorage.getItem(LAST_VISIT_KEY);
  } catch {
    return null;
  }
}

function writeLastVisit(date: string): void {
  try {
    localStorage.setItem(LAST_VISIT_KEY, date);
  } catch (e) {
    console.error("Failed to store the last visit date:", e);
  }
}

// On a render in a new local day: flag the page, remember the day (before the
// answer, so that a failed carry-over is not retried that day) and carry the
// unfinished focus actions of earlier days over to today.
function useNewDay(): boolean {
  const [newDay, setNewDay] = useState(false);
  const carryOver = useActionStore((s) => s.carryOverFocusActions);
  // Runs after every render: the day may have changed since the last one. It
  // sets state only when the stored day differs, and stores the day at once.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => {
    const today = localToday();
    if (readLastVisit() === today) return;
    setNewDay(true);
    writeLastVisit(today);
    carryOver(today).catch((e) => console.error("Failed to carry over focus actions:", e));
  });
  return newDay;
}

export default function TodayPage() {
  const fetchCollections = useCollectionStore((s) => s.fetchCollections);
  const focusActions = useActionStore(selectTodayFocus);
  const dueToday = useActionStore(selectWaitingDueToday);
  const actionable = useActionStore(selectActionable);
  const reorder = useActionStore((s) => s.reorderActions);
  const selected = useUiStore((s) => s.detailActionId);
  const open = useUiStore((s) => s.openDetailPanel);
  const newDay = useNewDay();

  useEffect(() => {
    fetchCollections();
  }, [fetchCollections]);

  const heading = todayHeading();

  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto" data-scroll-root>
        <div className="mx-auto max-w-3xl px-5 py-6 lg:px-8">
          <header className="mb-5">
            <h1 className="text-2xl font-semibold">今天</h1>
            <p className="mt-1 text-sm text-stone-500 dark:text-stone-400" data-testid="today-date">
              {heading}
            </p>
          </header>
          <div className="mb-6 empty:hidden">
            <FocusStartButton />
          </div>

          <section className="mb-8">
            <h2 className="mb-3 text-sm font-semibold text-amber-700 dark:text-amber-400">
              最重要的事
            </h2>
            {newDay && focusActions.length === 0 && (
              <div
                className="mb-3 rounded-lg border border-amber-200 bg-amber-50 px-4 py-2.5 text-sm text-amber-800 dark:border-amber-900 dark:bg-amber-950/40 dark:text-amber-200"
                data-testid="new-day-banner"
              >
                新的一天，选择今日最重要的 3 件事
              </div>
            )}
            <FocusSlots focusActions={focusActions} onActionClick={open} />
          </section>

          {dueToday.length > 0 && (
            <section className="mb-8" data-testid="waiting-due-today">
              <h2 className="mb-3 text-sm font-semibold text-yellow-700 dark:text-yellow-400">
                等待中 - 今日到期 ({dueToday.length})
              </h2>
              <PageList actions={dueToday} />
            </section>
          )}

          <section data-testid="actionable">
            <h2 className="mb-3 text-sm font-semibold text-stone-600 dark:text-stone-300">
              可行动 ({actionable.length})
            </h2>
            <ActionableByCollection
              actions={actionable}
              selectedActionId={selected}
              onReorder={reorder}
              onActionClick={open}
              onSubtaskClick={open}
            />
          </section>
        </div>
      </div>
      <DetailColumn />
    </div>
  );
}
