import { invoke } from "./host";
import type { ChangelogVersion } from "../types/records";

export const NOTIFICATION_ENABLED_KEY = "notification_enabled";

export const settingsApi = {
  getSetting: (key: string) => invoke<string | null>("get_setting", { key }),
  setSetting: (key: string, value: string) => invoke<null>("set_setting", { key, value }),
  // No stored value counts as on.
  isNotificationEnabled: async () =>
    (await invoke<string | null>("get_setting", { key: NOTIFICATION_ENABLED_KEY })) !== "false",
};

export const changelogApi = {
  getChangelog: () => invoke<ChangelogVersion[]>("get_changelog"),
};
