import { useEffect, useRef } from "react";
import { RouterProvider, type createBrowserRouter } from "react-router";
import { Toaster } from "sonner";
import { UpdateChecker } from "./components/update/UpdateChecker";
import { analytics } from "./lib/analytics";

type Router = ReturnType<typeof createBrowserRouter>;

export function App({ router }: { router: Router }) {
  const launched = useRef(false);
  useEffect(() => {
    if (launched.current) return;
    launched.current = true;
    analytics.track("app_launched");
  }, []);

  return (
    <>
      <RouterProvider router={router} />
      <UpdateChecker />
      <Toaster position="bottom-right" visibleToasts={3} duration={4000} theme="light" />
    </>
  );
}
