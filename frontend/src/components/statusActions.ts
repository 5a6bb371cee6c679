// The status changes offered by the card menu and the panel footer, with their toasts.
import {
  AlertTriangle,
  Ban,
  Check,
  Clock,
  Inbox,
  Pause,
  Play,
  RotateCcw,
  type LucideIcon,
} from "lucide-react";
import { toastError, toastSuccess } from "../lib/toast";
import { useActionStore } from "../stores/actionStore";
import type { Action } from "../types/action";
import type { Transition, TransitionIcon } from "./statusTransitions";

export const TRANSITION_ICONS: Record<TransitionIcon, LucideIcon> = {
  inbox: Inbox,
  play: Play,
  check: Check,
  "rotate-ccw": RotateCcw,
  pause: Pause,
  clock: Clock,
  "alert-triangle": AlertTriangle,
  ban: Ban,
};

// The status change of a menu entry, with its toasts. Shared with the panel footer.
export async function applyTransition(action: Action, t: Transition & { kind: "status" }): Promise<void> {
  try {
    await useActionStore.getState().changeStatus(action.id, { status: t.target });
    toastSuccess(t.toast);
  } catch (e) {
    toastError("操作失败", e);
  }
}

// The waiting and blocked forms' status changes: a failure toasts and rejects, so the form stays.
export async function markWaiting(actionId: number, personId: number): Promise<void> {
  try {
    await useActionStore.getState().changeStatus(actionId, { status: "waiting", waiting_for_person_id: personId });
  } catch (e) {
    toastError("操作失败", e);
    throw e;
  }
  toastSuccess("已标记为等待");
}

export async function markBlocked(actionId: number): Promise<void> {
  try {
    await useActionStore.getState().changeStatus(actionId, { status: "blocked" });
  } catch (e) {
    toastError("操作失败", e);
    throw e;
  }
  toastSuccess("已标记为阻塞");
}

