import type { ComponentType } from "react";
import { Navigate, type RouteObject } from "react-router";
import { AppLayout } from "./components/AppLayout";
import { lazyComponent } from "./lib/lazyComponent";
// The first route is part of the main bundle, so the first render needs nothing else;
// every other page is a chunk of its own, loaded on its first visit or by preloadPages().
import TodayPage from "./pages/TodayPage";

const preloads: Array<() => Promise<void>> = [];

// A page loaded on its first visit or by preloadPages().
function lazyPage(load: () => Promise<{ default: ComponentType }>) {
  const page = lazyComponent(load);
  preloads.push(page.preload);
  return page.Component;
}

const AiAssistantPage = lazyPage(() => import("./pages/AiAssistantPage"));
const BlockedPage = lazyPage(() => import("./pages/BlockedPage"));
const CollectionsPage = lazyPage(() => import("./pages/CollectionsPage"));
const DonePage = lazyPage(() => import("./pages/DonePage"));
const FocusPage = lazyPage(() => import("./pages/FocusPage"));
const HelpPage = lazyPage(() => import("./pages/HelpPage"));
const InboxPage = lazyPage(() => import("./pages/InboxPage"));
const PeoplePage = lazyPage(() => import("./pages/PeoplePage"));
const ProjectsPage = lazyPage(() => import("./pages/ProjectsPage"));
const ReminderLogsPage = lazyPage(() => import("./pages/ReminderLogsPage"));
const SettingsPage = lazyPage(() => import("./pages/SettingsPage"));
const WaitingPage = lazyPage(() => import("./pages/WaitingPage"));

// Loads every page's chunk (after the first paint, so that moving between pages
// never waits for one).
export async function preloadPages(): Promise<void> {
  await Promise.all(preloads.map((p) => p()));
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
