import type { ChangelogVersion } from "../../types/records";
import { SettingsCard } from "./SettingsCard";

const CATEGORY_LABELS: Record<string, string> = {
  Added: "新增",
  Changed: "变更",
  Fixed: "修复",
  Removed: "移除",
  Deprecated: "弃用",
  Security: "安全",
};

export function ChangelogTab({
  versions,
  loading,
}: {
  versions: ChangelogVersion[];
  loading: boolean;
}) {
  return (
    <div className="flex flex-col gap-4">
      <h2 className="text-lg font-semibold">更新记录</h2>
      {loading ? (
        <p className="text-sm text-stone-500 dark:text-stone-400">加载中...</p>
      ) : versions.length === 0 ? (
        <p className="text-sm text-stone-500 dark:text-stone-400">暂无更新记录</p>
      ) : (
        versions.map((v, i) => (
          <SettingsCard key={`${v.version}-${i}`} className="flex flex-col gap-3">
            <div className="flex items-center gap-2" data-testid="changelog-version">
              <span className="font-semibold">v{v.version}</span>
              {i === 0 && (
                <span className="rounded bg-amber-100 px-1.5 text-xs text-amber-700 dark:bg-amber-950/40 dark:text-amber-400">
                  最新版本
                </span>
              )}
              <span className="ml-auto text-sm text-stone-500 dark:text-stone-400">{v.date}</span>
            </div>
            {v.sections.map((s, j) => (
              <div key={`${s.category}-${j}`}>
                <h3 className="mb-1 text-sm font-medium">
                  {CATEGORY_LABELS[s.category] ?? s.category}
                </h3>
                <ul className="list-disc pl-5 text-sm text-stone-600 dark:text-stone-300">
                  {s.items.map((item, k) => (
                    <li key={k}>{item}</li>
                  ))}
                </ul>
              </div>
            ))}
          </SettingsCard>
        ))
      )}
    </div>
  );
}
