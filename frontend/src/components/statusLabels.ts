import type { ActionStatus } from "../types/action";

// Each status's name as the status help shows it; what cards and outcomes say of a status.
export const STATUS_LABELS: Readonly<Record<ActionStatus, string>> = {
  inbox: "收件箱",
  ready: "待办",
  doing: "进行中",
  blocked: "已阻塞",
  waiting: "等待中",
  done: "已完成",
  dropped: "已放弃",
};
