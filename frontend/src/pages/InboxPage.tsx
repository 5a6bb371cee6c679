import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { PageTitle } from "../components/PageTitle";
import { SortableActionList } from "../components/SortableActionList";
import { selectInbox, useActionStore } from "../stores/actionStore";
import { useUiStore } from "../stores/uiStore";

// The unsorted actions: no project, status inbox.
export default function InboxPage() {
  const actions = useActionStore(selectInbox);
  const reorder = useActionStore((s) => s.reorderActions);
  const selected = useUiStore((s) => s.detailActionId);
  const openPanel = useUiStore((s) => s.openDetailPanel);
  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto p-6">
        <PageTitle title="收件箱" />
        <SortableActionList
          actions={actions}
          selectedActionId={selected}
          onReorder={reorder}
          onActionClick={openPanel}
          onSubtaskClick={openPanel}
        />
      </div>
      <ActionDetailPanel />
    </div>
  );
}
