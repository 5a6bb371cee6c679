import { useEffect, useRef } from "react";
import { RouterProvider, type createBrowserRouter } from "react-router";
import { Toaster } from "sonner";
import { FollowUpNotifier } from "./components/reminders/FollowUpNotifier";
import { ReminderToast } from "./components/reminders/ReminderToast";
import { UpdateChecker } from "./components/update/UpdateChecker";
import { analytics } from "./lib/analytics";
import { useReloadNotice } from "./lib/reloadNotice";

type Router = ReturnType<typeof createBrowserRouter>;

export function App({ router }: { router: Router }) {
  const launched = useRef(false);
  useEffect(() => {
    if (launched.current) return;
    launched.current = true;
    analytics.track("app_launched");
  }, []);
  useReloadNotice();

  // The root-level listeners live outside the routes and steer the router directly.
  const navigate = (to: string) => router.navigate(to);
  const pathname = () => router.state.location.pathname;

  return (
    <>
      <RouterProvider router={router} />
      <ReminderToast navigate={navigate} pathname={pathname} />
      <FollowUpNotifier navigate={navigate} />
      <UpdateChecker />
      <Toaster
        position="bottom-right"
        visibleToasts={3}
        duration={4000}
        theme="light"
        containerAriaLabel="通知"
      />
    </>
  );
}
