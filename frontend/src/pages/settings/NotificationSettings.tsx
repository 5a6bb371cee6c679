import { Bell } from "lucide-react";
import { toast } from "sonner";
import { NOTIFICATION_ENABLED_KEY, settingsApi } from "../../api/settingsApi";
import { requestNotificationPermission } from "../../lib/notify";
import { SettingsCard, Switch } from "./SettingsCard";

export function NotificationSettings({
  enabled,
  onChange,
}: {
  enabled: boolean;
  onChange(on: boolean): void;
}) {
  const toggle = async () => {
    const next = !enabled;
    if (next && !(await requestNotificationPermission())) {
      toast.error("无法获取通知权限，请在系统设置中允许");
      return;
    }
    try {
      await settingsApi.setSetting(NOTIFICATION_ENABLED_KEY, next ? "true" : "false");
    } catch (e) {
      console.error("Failed to save setting:", e);
      toast.error("保存设置失败");
      return;
    }
    onChange(next);
    toast.success(next ? "已开启通知" : "已关闭通知");
  };

  return (
    <div className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">通知设置</h2>
      <SettingsCard className="flex items-center gap-3">
        <Bell className="h-5 w-5 text-amber-600 dark:text-amber-400" />
        <div className="flex-1">
          <p className="font-medium">启用通知提醒</p>
          <p className="text-sm text-stone-500 dark:text-stone-400">
            当 Waiting 任务到期时发送系统通知
          </p>
        </div>
        <Switch checked={enabled} label="启用通知提醒" onChange={() => void toggle()} />
      </SettingsCard>
    </div>
  );
}
