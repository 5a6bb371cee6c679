// The status transitions of an action: one primary entry per status, then the
// further entries in menu order. The card menu and the detail panel's footer
// both read this table.
import type { ActionStatus } from "../types/action";
import { STATUS_LABELS } from "./statusLabels";

export type TransitionIcon =
  "inbox" | "play" | "check" | "rotate-ccw" | "pause" | "clock" | "alert-triangle" | "ban";

export type Transition =
  | { kind: "status"; label: string; target: ActionStatus; toast: string; icon: TransitionIcon }
  | { kind: "waiting-form"; label: "标记等待某人"; icon: "clock" }
  | { kind: "blocker-form"; label: "标记为阻塞"; icon: "alert-triangle" };

const waitingForm: Transition = { kind: "waiting-form", label: "标记等待某人", icon: "clock" };
const blockerForm: Transition = {
  kind: "blocker-form",
  label: "标记为阻塞",
  icon: "alert-triangle",
};
const markDone: Transition = {
  kind: "status",
  label: "标记完成",
  target: "done",
  toast: "已标记完成",
  icon: "check",
};
const backToInbox: Transition = {
  kind: "status",
  label: "退回收件箱",
  target: "inbox",
  toast: "已退回收件箱",
  icon: "inbox",
};
const drop: Transition = {
  kind: "status",
  label: "放弃",
  target: "dropped",
  toast: "已放弃",
  icon: "ban",
};
const resume: Transition = {
  kind: "status",
  label: "恢复可行动",
  target: "ready",
  toast: "已恢复为可行动",
  icon: "rotate-ccw",
};
const reopen: Transition = {
  kind: "status",
  label: "重新打开",
  target: "ready",
  toast: "已重新打开",
  icon: "rotate-ccw",
};

export interface StatusTransitions {
  primary: Transition;
  more: Transition[];
}

export const STATUS_TRANSITIONS: Readonly<Record<ActionStatus, StatusTransitions>> = {
  inbox: {
    primary: {
      kind: "status",
      label: "标记可行动",
      target: "ready",
      toast: "已标记为可行动",
      icon: "inbox",
    },
    more: [waitingForm, blockerForm, drop],
  },
  ready: {
    primary: {
      kind: "status",
      label: "开始执行",
      target: "doing",
      toast: `已标记为${STATUS_LABELS.doing}`,
      icon: "play",
    },
    more: [markDone, waitingForm, blockerForm, backToInbox, drop],
  },
  doing: {
    primary: { kind: "status", label: "标记完成", target: "done", toast: "已完成", icon: "check" },
    more: [
      { kind: "status", label: "暂停", target: "ready", toast: "已暂停", icon: "pause" },
      waitingForm,
      blockerForm,
      backToInbox,
    ],
  },
  blocked: { primary: resume, more: [markDone, waitingForm, backToInbox, drop] },
  waiting: { primary: resume, more: [markDone, blockerForm, backToInbox, drop] },
  done: { primary: reopen, more: [backToInbox] },
  dropped: { primary: reopen, more: [backToInbox] },
};

// Every entry of a status in menu order: the primary one first.
export function transitionsFor(status: ActionStatus): Transition[] {
  const t = STATUS_TRANSITIONS[status];
  return [t.primary, ...t.more];
}

// What a status change chosen from a menu says: the new status by its name.
export const statusChangedText = (status: ActionStatus): string =>
  `状态已更新：${STATUS_LABELS[status]}`;
