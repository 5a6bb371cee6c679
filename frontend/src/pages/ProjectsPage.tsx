import { FolderKanban, Layers, LayoutList, Rows3, type LucideIcon } from "lucide-react";
import { cn } from "../lib/uiHelpers";
import { useUiStore, type ProjectsViewMode } from "../stores/uiStore";

const VIEW_MODES: { mode: ProjectsViewMode; tip: string; icon: LucideIcon }[] = [
  { mode: "grouped", tip: "分组显示", icon: Rows3 },
  { mode: "flat", tip: "平铺显示", icon: LayoutList },
  { mode: "collection", tip: "按项目集分组", icon: Layers },
];

export default function ProjectsPage() {
  const viewMode = useUiStore((s) => s.projectsViewMode);
  const setViewMode = useUiStore((s) => s.setProjectsViewMode);
  return (
    <div className="flex h-full">
      <div className="w-80 shrink-0 border-r border-stone-200 p-4 dark:border-stone-800">
        <div className="flex items-center gap-2">
          <FolderKanban className="h-5 w-5 text-amber-500" />
          <h1 className="text-lg font-semibold">项目</h1>
          <div className="ml-auto flex gap-1" role="group" aria-label="视图">
            {VIEW_MODES.map(({ mode, tip, icon: Icon }) => (
              <button
                key={mode}
                type="button"
                title={tip}
                aria-label={tip}
                aria-pressed={viewMode === mode}
                onClick={() => setViewMode(mode)}
                className={cn(
                  "rounded p-1.5 text-stone-500 hover:bg-stone-200 dark:hover:bg-stone-800",
                  viewMode === mode &&
                    "bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-200",
                )}
              >
                <Icon className="h-4 w-4" />
              </button>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
