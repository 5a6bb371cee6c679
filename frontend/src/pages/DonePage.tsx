import { CheckCircle2, ChevronDown, ChevronRight } from "lucide-react";
import { useMemo, useState } from "react";
import { toggledIn } from "../lib/uiHelpers";
import { selectDone, useActionStore, useFinishedActions } from "../stores/actionStore";
import { EmptyState, ListFrame, PageHeader, PageList } from "./lists/ListFrame";
import { doneBoundaries, doneBuckets } from "./lists/grouping";

const DONE_HELP = [
  { label: "作用", content: "查看所有已完成的任务，回顾工作成果" },
  { label: "逻辑", content: "按完成时间分组：今天、昨天、本周、本月、更早，最近完成的排在前面" },
  { label: "操作", content: "点击任务查看详情，可重新打开已完成的任务" },
];

export default function DonePage() {
  const loaded = useFinishedActions();
  const done = useActionStore(selectDone);
  const [folded, setFolded] = useState<ReadonlySet<string>>(() => new Set());
  const buckets = useMemo(() => doneBuckets(done, doneBoundaries()), [done]);

  const toggle = (key: string) => setFolded((old) => toggledIn(old, key));

  return (
    <ListFrame>
      <PageHeader
        icon={CheckCircle2}
        iconClass="text-green-700 dark:text-green-400"
        title="已完成"
        help={DONE_HELP}
        count={`共 ${done.length} 项已完成`}
      />
      {done.length === 0 ? (
        loaded && (
          <EmptyState
            icon={CheckCircle2}
            title="还没有已完成的任务"
            text="当任务被标记为完成时，会出现在这里"
          />
        )
      ) : (
        <div className="flex flex-col gap-5">
          {buckets.map((b) => {
            const open = !folded.has(b.key);
            const Chevron = open ? ChevronDown : ChevronRight;
            return (
              <section key={b.key} data-testid="done-group">
                <button
                  type="button"
                  aria-expanded={open}
                  onClick={() => toggle(b.key)}
                  className="mb-2 flex items-center gap-1 text-sm font-semibold text-green-700 dark:text-green-400"
                >
                  <Chevron className="h-4 w-4" />
                  <span>
                    {b.label} ({b.actions.length})
                  </span>
                </button>
                {open && (
                  <div className="pl-5">
                    <PageList actions={b.actions} fixedOrder showCompletedTime />
                  </div>
                )}
              </section>
            );
          })}
        </div>
      )}
    </ListFrame>
  );
}
