import { getHost } from "../api/host";

export type AnalyticsEvent =
  | "app_launched"
  | "action_created"
  | "action_completed"
  | "action_dropped"
  | "blocker_created"
  | "blocker_resolved"
  | "project_created"
  | "focus_mode_started"
  | "focus_mode_completed"
  | "ai_assistant_opened";

// Fire and forget: never awaited, never throws, silent outside the shell.
function track(event: AnalyticsEvent, properties?: Record<string, unknown>): void {
  const host = getHost();
  if (!host) return;
  try {
    const args: Record<string, unknown> = { event };
    if (properties) args.properties = properties;
    void Promise.resolve(host.plugin("analytics", "track", args)).catch(() => {});
  } catch {
    // ignored on purpose
  }
}

export const analytics = { track };
