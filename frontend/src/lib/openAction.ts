import { useUiStore } from "../stores/uiStore";

// The pages that host the action detail panel (each list of actions has one).
const PANEL_PAGES = [
  "/today",
  "/focus",
  "/inbox",
  "/waiting",
  "/blocked",
  "/done",
  "/projects",
  "/people",
  "/reminder-logs",
];

export function pageHostsDetailPanel(pathname: string): boolean {
  return PANEL_PAGES.some((p) => pathname === p || pathname.startsWith(`${p}/`));
}

export type Navigate = (to: string) => Promise<void> | void;

// Opens the detail panel for an action from outside the pages: on the current
// page when it hosts a panel, else on the today page.
export async function openActionAnywhere(
  actionId: number,
  pathname: string,
  navigate: Navigate,
): Promise<void> {
  if (!pageHostsDetailPanel(pathname)) await navigate("/today");
  useUiStore.getState().openDetailPanel(actionId);
}
