import type { Blocker, BlockerType } from "../types/records";
import { slashDate } from "../lib/datePicks";
import type { SelectOption } from "./Select";

// The kinds of blocker, in the order the blocker form offers them.
export const BLOCKER_TYPES: readonly SelectOption<BlockerType>[] = [
  { value: "external", label: "外部因素", description: "等待外部的东西" },
  { value: "time", label: "时间相关", description: "需要等到某个日期" },
  { value: "resource", label: "资源不足", description: "缺少工具或权限" },
  { value: "decision", label: "等待决策", description: "需要先做一个决定" },
  { value: "action", label: "依赖其他任务", description: "依赖另一个行动" },
];

// The label of a blocker's kind as the form offers it.
export function blockerTypeLabel(type: BlockerType): string {
  return BLOCKER_TYPES.find((t) => t.value === type)?.label ?? type;
}

// The blocker that holds an action up now: the newest one not yet resolved, of
// a list ordered newest first.
export function newestOpenBlocker(list: readonly Blocker[]): Blocker | undefined {
  return list.find((b) => !b.resolved_at);
}

export const resolveDateText = (blocker: Blocker) => {
  const date = blocker.expected_resolve_date;
  return date ? `预期解决日期 ${slashDate(date)}` : null;
};

// The card's line: kind, description and the expected resolve date.
export function blockerLine(blocker: Blocker): string {
  return [blockerTypeLabel(blocker.blocker_type), blocker.description, resolveDateText(blocker)]
    .filter(Boolean)
    .join(" · ");
}
