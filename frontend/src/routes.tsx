import { Navigate, type RouteObject } from "react-router";
import { AppLayout } from "./components/AppLayout";
import AiAssistantPage from "./pages/AiAssistantPage";
import BlockedPage from "./pages/BlockedPage";
import CollectionsPage from "./pages/CollectionsPage";
import DonePage from "./pages/DonePage";
import FocusPage from "./pages/FocusPage";
import HelpPage from "./pages/HelpPage";
import InboxPage from "./pages/InboxPage";
import PeoplePage from "./pages/PeoplePage";
import ProjectsPage from "./pages/ProjectsPage";
import ReminderLogsPage from "./pages/ReminderLogsPage";
import SettingsPage from "./pages/SettingsPage";
import TodayPage from "./pages/TodayPage";
import WaitingPage from "./pages/WaitingPage";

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
