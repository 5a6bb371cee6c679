import { toast } from "sonner";
import { useHostEvent } from "../../api/useHostEvent";
import { sayNotice } from "../../lib/notice";
import { openActionAnywhere, type Navigate } from "../../lib/openAction";
import type { ReminderTriggeredPayload } from "../../types/records";

export const REMINDER_TOAST_DURATION = 10_000;

export interface ReminderToastProps {
  // The root's router: this listener lives outside the routes.
  navigate: Navigate;
  pathname(): string;
}

// An in-app toast for every reminder the scheduler fires.
export function ReminderToast({ navigate, pathname }: ReminderToastProps) {
  useHostEvent<ReminderTriggeredPayload>("reminder-triggered", (p) => {
    const custom = p.custom_title ?? "";
    const text = custom !== "" ? custom : p.action_title;
    toast("提醒", {
      description: text,
      duration: REMINDER_TOAST_DURATION,
      action: {
        label: "查看",
        onClick: () => void openActionAnywhere(p.action_id, pathname(), navigate),
      },
    });
    sayNotice(`提醒：${text}`);
  });
  return null;
}
