import type { BlockerType } from "../types/records";
import type { SelectOption } from "./Select";

// The kinds of blocker, in the order the blocker form offers them.
export const BLOCKER_TYPES: readonly SelectOption<BlockerType>[] = [
  { value: "external", label: "外部因素", description: "等待外部的东西" },
  { value: "time", label: "时间相关", description: "需要等到某个日期" },
  { value: "resource", label: "资源不足", description: "缺少工具或权限" },
  { value: "decision", label: "等待决策", description: "需要先做一个决定" },
  { value: "action", label: "依赖其他任务", description: "依赖另一个行动" },
];
