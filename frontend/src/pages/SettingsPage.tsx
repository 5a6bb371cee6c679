import { Bell, Database, FileText, Info, Settings, Sparkles, type LucideIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import { app } from "../api/plugins";
import { changelogApi, settingsApi } from "../api/settingsApi";
import { cn } from "../lib/uiHelpers";
import type { ChangelogVersion } from "../types/records";
import { AboutTab } from "./settings/AboutTab";
import { AiSettings } from "./settings/AiSettings";
import { BackupSettings } from "./settings/BackupSettings";
import { ChangelogTab } from "./settings/ChangelogTab";
import { NotificationSettings } from "./settings/NotificationSettings";

type Tab = "notification" | "ai" | "backup" | "changelog" | "about";

const TABS: { key: Tab; label: string; icon: LucideIcon }[] = [
  { key: "notification", label: "通知", icon: Bell },
  { key: "ai", label: "AI 配置", icon: Sparkles },
  { key: "backup", label: "数据备份", icon: Database },
  { key: "changelog", label: "更新记录", icon: FileText },
  { key: "about", label: "关于", icon: Info },
];

export default function SettingsPage() {
  const [tab, setTab] = useState<Tab>("notification");
  const [notifications, setNotifications] = useState(true);
  const [loading, setLoading] = useState(true);
  const [version, setVersion] = useState("加载中...");
  const [changelog, setChangelog] = useState<ChangelogVersion[]>([]);
  const [changelogLoading, setChangelogLoading] = useState(false);
  const chosen = useRef<HTMLButtonElement>(null);
  const picked = useRef(false);
  useEffect(() => {
    if (!picked.current) return;
    picked.current = false;
    chosen.current?.focus();
  }, [tab]);

  useEffect(() => {
    let alive = true;
    settingsApi
      .isNotificationEnabled()
      .then(
        (on) => alive && setNotifications(on),
        (e) => console.error("Failed to load settings:", e),
      )
      .finally(() => alive && setLoading(false));
    app.getVersion().then(
      (v) => alive && setVersion(v),
      (e) => {
        console.error("Failed to load app version:", e);
        if (alive) setVersion("未知版本");
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  useEffect(() => {
    if (tab !== "changelog") return;
    let alive = true;
    setChangelogLoading(true);
    changelogApi
      .getChangelog()
      .then(
        (list) => alive && setChangelog(list),
        (e) => {
          console.error("Failed to load changelog:", e);
          toast.error("加载更新记录失败");
        },
      )
      .finally(() => alive && setChangelogLoading(false));
    return () => {
      alive = false;
    };
  }, [tab]);

  // Nothing of the page, not even its tabs, before the switch's setting is known.
  if (loading) return <p className="p-6 text-sm text-stone-500 dark:text-stone-400">加载中...</p>;

  return (
    <div className="flex h-full">
      <nav className="flex w-52 shrink-0 flex-col gap-1 border-r border-stone-200 p-4 dark:border-stone-800">
        <div className="mb-3 flex items-center gap-2">
          <Settings className="h-5 w-5 text-amber-600 dark:text-amber-400" />
          <h1 className="text-lg font-semibold">设置</h1>
        </div>
        {TABS.map(({ key, label, icon: Icon }) => (
          // A screen reader does not say aria-current, nor a name changed in place: the
          // chosen section's button is a new one, named with "当前", and takes the focus.
          <button
            key={`${key}-${tab === key}`}
            ref={tab === key ? chosen : undefined}
            type="button"
            data-testid={`settings-tab-${key}`}
            aria-current={tab === key ? "page" : undefined}
            aria-label={tab === key ? `${label}（当前）` : undefined}
            onClick={() => {
              picked.current = true;
              setTab(key);
            }}
            className={cn(
              "flex items-center gap-2 rounded-md px-3 py-2 text-left text-sm",
              tab === key
                ? "bg-amber-100 text-amber-900 dark:bg-amber-900/40 dark:text-amber-100"
                : "text-stone-600 hover:bg-stone-100 dark:text-stone-300 dark:hover:bg-stone-800",
            )}
          >
            <Icon className="h-4 w-4" />
            {label}
          </button>
        ))}
      </nav>
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        {tab === "notification" && (
          <NotificationSettings enabled={notifications} onChange={setNotifications} />
        )}
        {tab === "ai" && <AiSettings />}
        {tab === "backup" && <BackupSettings />}
        {tab === "changelog" && <ChangelogTab versions={changelog} loading={changelogLoading} />}
        {tab === "about" && <AboutTab version={version} />}
      </div>
    </div>
  );
}
