import type { Action } from "../../types/action";
import { ActionSections } from "./ActionSections";
import { SingleCapture } from "../../components/capture/SingleCapture";
import { useFinishedActions } from "../../stores/actionStore";
import { countOpen } from "./projectMeta";

export function NoProjectView({ actions }: { actions: Action[] }) {
  useFinishedActions();
  return (
    <div className="flex flex-col gap-4 p-6" data-testid="no-project-view">
      <div>
        <h2 className="text-xl font-semibold">无项目</h2>
        <p className="text-sm text-stone-500 dark:text-stone-400">
          {countOpen(actions)} 个活跃任务
        </p>
      </div>
      <SingleCapture
        placeholder="添加无项目任务..."
        defaultProjectId={null}
        defaultStatus="ready"
      />
      <ActionSections actions={actions} />
    </div>
  );
}
