import type { ComponentType } from "react";
import { Navigate, type RouteObject } from "react-router";
import { AppLayout } from "./components/AppLayout";
import { lazyComponent } from "./lib/lazyComponent";
// The first route is part of the main bundle, so the first render needs nothing else;
// every other page is a chunk of its own, loaded on its first visit or by preloadPages().
import TodayPage from "./pages/TodayPage";

// The page of each path, by its first segment ("/projects" -> "projects").
const preloads = new Map<string, () => Promise<void>>();

// A page loaded on its first visit or by preloadPage().
function lazyPage(path: string, load: () => Promise<{ default: ComponentType }>) {
  const page = lazyComponent(load);
  preloads.set(path, page.preload);
  return page.Component;
}

const AiAssistantPage = lazyPage("ai", () => import("./pages/AiAssistantPage"));
const BlockedPage = lazyPage("blocked", () => import("./pages/BlockedPage"));
const CollectionsPage = lazyPage("collections", () => import("./pages/CollectionsPage"));
const DonePage = lazyPage("done", () => import("./pages/DonePage"));
const FocusPage = lazyPage("focus", () => import("./pages/FocusPage"));
const HelpPage = lazyPage("help", () => import("./pages/HelpPage"));
const InboxPage = lazyPage("inbox", () => import("./pages/InboxPage"));
const PeoplePage = lazyPage("people", () => import("./pages/PeoplePage"));
const ProjectsPage = lazyPage("projects", () => import("./pages/ProjectsPage"));
const ReminderLogsPage = lazyPage("reminder-logs", () => import("./pages/ReminderLogsPage"));
const SettingsPage = lazyPage("settings", () => import("./pages/SettingsPage"));
const WaitingPage = lazyPage("waiting", () => import("./pages/WaitingPage"));

// Loads the chunk of the page shown at `pathname`, if it is one loaded on its
// first visit (a failure is left to that visit, which loads it again).
export function preloadPage(pathname: string): void {
  const load = preloads.get(pathname.split("/")[1] ?? "");
  if (load) load().catch(() => {});
}

// Loads every page's chunk.
export async function preloadPages(): Promise<void> {
  await Promise.all([...preloads.values()].map((p) => p()));
}

export const routes: RouteObject[] = [
  {
    path: "/",
    element: <AppLayout />,
    children: [
      { index: true, element: <Navigate to="/today" replace /> },
      { path: "today", element: <TodayPage /> },
      { path: "inbox", element: <InboxPage /> },
      { path: "waiting", element: <WaitingPage /> },
      { path: "blocked", element: <BlockedPage /> },
      { path: "done", element: <DonePage /> },
      { path: "reminder-logs", element: <ReminderLogsPage /> },
      { path: "focus", element: <FocusPage /> },
      { path: "projects", element: <ProjectsPage /> },
      { path: "collections", element: <CollectionsPage /> },
      { path: "people", element: <PeoplePage /> },
      { path: "ai", element: <AiAssistantPage /> },
      { path: "help", element: <HelpPage /> },
      { path: "settings", element: <SettingsPage /> },
      // Any other path: the frame with an empty page area.
      { path: "*", element: null },
    ],
  },
];
