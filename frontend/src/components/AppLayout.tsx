import { useEffect, useRef, useState } from "react";
import { Outlet, useLocation } from "react-router";
import { useHostEvent } from "../api/useHostEvent";
import { watchCaretTab } from "../lib/caretTab";
import { imageTypeOfName } from "../lib/imageFiles";
import { useToastAnnouncer } from "../lib/toast";
import { watchWindowDrops } from "../lib/windowDrops";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import { QuickCaptureDialog } from "./QuickCaptureDialog";
import { Sidebar } from "./Sidebar";

// How long a page that loads its code on first visit may take to show its heading.
const HEADING_WAIT_MS = 5000;

// Waits for the heading of the page just shown; answers a cancel.
function onHeading(area: HTMLElement, found: (heading: HTMLElement) => void): () => void {
  const start = Date.now();
  let frame = 0;
  const attempt = () => {
    const heading = area.querySelector<HTMLElement>("h1");
    if (heading) found(heading);
    else if (Date.now() - start < HEADING_WAIT_MS) frame = requestAnimationFrame(attempt);
  };
  frame = requestAnimationFrame(attempt);
  return () => cancelAnimationFrame(frame);
}

// The page just shown is said by a new element named by its heading that takes the
// focus, right before the page: a screen reader over WebKitGTK speaks neither a focused
// heading nor a route change. Its reading position moves there too, so that its
// heading keys start from the top of the new page (the place it read before may be
// gone with the old page). Not while a dialog or the detail panel holds the focus.
//
// The reading position is a caret in the line inside the element, placed before the
// focus moves. Placed in the focused element itself, the caret would make the screen
// reader take the focus as already known and say nothing; placed after the focus, it
// would, with caret browsing on (while a screen reader runs), take the focus off the
// element again, and the next Tab would start at the top of the document.
function PageArrival({ title }: { title: string }) {
  const box = useRef<HTMLDivElement>(null);
  const line = useRef<HTMLParagraphElement>(null);
  // Once, as it appears (not again when the frame draws anew).
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    const active = document.activeElement;
    if (
      active &&
      active !== document.body &&
      active.closest('[role="dialog"], .action-detail-panel')
    )
      return;
    const text = line.current?.firstChild;
    if (text) window.getSelection()?.collapse(text, 0);
    el.focus({ preventScroll: true });
  }, []);
  return (
    <div ref={box} role="region" aria-label={title} tabIndex={-1} className="sr-only">
      <p ref={line}>{title}</p>
    </div>
  );
}

export function AppLayout() {
  const { pathname } = useLocation();
  const area = useRef<HTMLElement>(null);
  const [arrival, setArrival] = useState<{ path: string; title: string } | null>(null);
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

  useToastAnnouncer();
  useEffect(() => {
    if (!area.current) return;
    return onHeading(area.current, (heading) => {
      heading.tabIndex = -1;
      setArrival({ path: pathname, title: heading.textContent?.trim() ?? "" });
    });
  }, [pathname]);

  useHostEvent("open-quick-capture", () => useUiStore.getState().setQuickCaptureOpen(true));
  useEffect(() => watchWindowDrops(imageTypeOfName), []);
  useEffect(() => watchCaretTab(), []);

  return (
    <div className="flex h-full">
      <Sidebar />
      <main ref={area} className="min-w-0 flex-1 overflow-y-auto">
        {/* Each page is a document of its own to a screen reader: the one over WebKitGTK
            keeps the headings it found in a document for as long as that lives. */}
        <div key={pathname} role="document" className="h-full" data-testid="page-area">
          {arrival?.path === pathname && arrival.title !== "" && (
            <PageArrival title={arrival.title} />
          )}
          <Outlet />
        </div>
      </main>
      <QuickCaptureDialog open={open} onOpenChange={setOpen} />
    </div>
  );
}
