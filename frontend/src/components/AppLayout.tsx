import { useEffect } from "react";
import { Outlet } from "react-router";
import { useHostEvent } from "../api/useHostEvent";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { Sidebar } from "./Sidebar";

export function AppLayout() {
  const fetchActions = useActionStore((s) => s.fetchActions);
  const fetchProjects = useProjectStore((s) => s.fetchProjects);
  const open = useUiStore((s) => s.quickCaptureOpen);
  const setOpen = useUiStore((s) => s.setQuickCaptureOpen);

  useEffect(() => {
    fetchActions();
    fetchProjects();
  }, [fetchActions, fetchProjects]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() === "n" && (e.metaKey || e.ctrlKey)) {
        e.preventDefault();
        useUiStore.getState().setQuickCaptureOpen(true);
      } else if (
        e.key === "Escape" &&
        !e.defaultPrevented &&
        useUiStore.getState().quickCaptureOpen
      ) {
        // An Escape that an inner layer (a menu or popover of the dialog) handled stays there.
        useUiStore.getState().setQuickCaptureOpen(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  useHostEvent("open-quick-capture", () => useUiStore.getState().setQuickCaptureOpen(true));

  return (
    <div className="flex h-full">
      <Sidebar />
      <main className="min-w-0 flex-1 overflow-y-auto" data-testid="page-area">
        <Outlet />
      </main>
      <QuickCaptureDialog open={open} onOpenChange={setOpen} />
    </div>
  );
}
