import { useEffect, useRef, type CSSProperties } from "react";
import { RouterProvider, type createBrowserRouter } from "react-router";
import { Toaster } from "sonner";
import { FollowUpNotifier } from "./components/reminders/FollowUpNotifier";
import { ReminderToast } from "./components/reminders/ReminderToast";
import { UpdateChecker } from "./components/update/UpdateChecker";
import { analytics } from "./lib/analytics";
import { watchScreenReader } from "./lib/announce";
import { watchTabWrap } from "./lib/tabCycle";
import { useReloadNotice } from "./lib/reloadNotice";
import { useRestoreNotice } from "./lib/restoreNotice";

type Router = ReturnType<typeof createBrowserRouter>;

export function App({ router }: { router: Router }) {
  const launched = useRef(false);
  useEffect(() => {
    if (launched.current) return;
    launched.current = true;
    analytics.track("app_launched");
  }, []);
  useReloadNotice();
  useRestoreNotice();
  useEffect(() => watchScreenReader(), []);
  useEffect(() => watchTabWrap(), []);

  // The root-level listeners live outside the routes and steer the router directly.
  const navigate = (to: string) => router.navigate(to);
  const pathname = () => router.state.location.pathname;

  return (
    <>
      <RouterProvider router={router} />
      <ReminderToast navigate={navigate} pathname={pathname} />
      <FollowUpNotifier navigate={navigate} />
      <UpdateChecker />
      {/* Bottom left of the page's own column: clear of the detail panel (right) and of
          dialogs (centred), and no wider than the column beside an open panel. Toasts
          let clicks through to what lies under them (index.css). */}
      <Toaster
        position="bottom-left"
        offset={{ left: "calc(var(--sidebar-width) + 16px)", bottom: 16 }}
        style={
          {
            "--width":
              "min(356px, calc(100vw - var(--sidebar-width) - var(--detail-width) - 32px))",
          } as CSSProperties
        }
        visibleToasts={3}
        duration={4000}
        theme="light"
        containerAriaLabel="通知"
      />
    </>
  );
}
