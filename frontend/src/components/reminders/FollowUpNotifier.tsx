import { useEffect, useRef } from "react";
import { mainWindow, notification } from "../../api/plugins";
import { settingsApi } from "../../api/settingsApi";
import { subscribe } from "../../api/host";
import { localToday } from "../../lib/dates";
import type { Navigate } from "../../lib/openAction";
import { isNotificationPermitted } from "../../lib/notify";
import { useActionStore } from "../../stores/actionStore";
import { dueWaitingActions } from "./reminderFormat";

export const FOLLOW_UP_INTERVAL_MS = 3_600_000;

export interface FollowUpNotifierProps {
  navigate: Navigate;
}

// At most one "该跟进了" notification per local date in a run; a click on any of
// the program's notifications brings the window forward on the today page.
export function FollowUpNotifier({ navigate }: FollowUpNotifierProps) {
  const notifiedOn = useRef<string | null>(null);
  const nav = useRef(navigate);
  useEffect(() => {
    nav.current = navigate;
  });

  useEffect(() => {
    const check = async () => {
      try {
        if (!(await settingsApi.isNotificationEnabled())) return;
        if (!(await isNotificationPermitted())) return;
        const today = localToday();
        const due = dueWaitingActions(useActionStore.getState().actions, today);
        if (due.length === 0 || notifiedOn.current === today) return;
        notifiedOn.current = today;
        await notification.send("该跟进了", `你有 ${due.length} 个任务需要跟进`);
      } catch (e) {
        console.error("Notification check failed:", e);
      }
    };
    let timer: ReturnType<typeof setInterval> | undefined;
    const run = () => {
      void check();
      clearInterval(timer);
      timer = setInterval(() => void check(), FOLLOW_UP_INTERVAL_MS);
    };
    run();
    const unsubscribe = useActionStore.subscribe((s, prev) => {
      if (s.actions !== prev.actions) run();
    });
    return () => {
      unsubscribe();
      clearInterval(timer);
    };
  }, []);

  useEffect(
    () =>
      subscribe("notification://action", () => {
        void (async () => {
          try {
            await mainWindow.show();
            await mainWindow.setFocus();
          } catch (e) {
            console.error("Failed to bring the window forward:", e);
          }
          await nav.current("/today");
        })();
      }),
    [],
  );

  return null;
}
