import { Inbox } from "lucide-react";
import { ActionDetailPanel } from "../components/ActionDetailPanel";
import { SingleCapture } from "../components/capture/SingleCapture";
import { cn, primaryModifierLabel } from "../lib/uiHelpers";
import { selectInbox, useActionStore } from "../stores/actionStore";
import { useUiStore } from "../stores/uiStore";
import { EmptyState, PageHeader, PageList } from "./lists/ListFrame";

const INBOX_HELP = [
  { label: "作用", content: "收集所有尚未分配项目的新任务，统一在此处理" },
  { label: "逻辑", content: "仅显示无项目且状态为 inbox 的任务；分配项目后自动移出" },
  { label: "操作", content: "可快速添加任务、分配到项目、或直接标记为可行动" },
];

export default function InboxPage() {
  const inbox = useActionStore(selectInbox);
  const panelOpen = useUiStore((s) => s.detailPanelOpen);

  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto" data-scroll-root>
        <div className="mx-auto max-w-3xl px-5 py-6 lg:px-8">
          <PageHeader
            icon={Inbox}
            iconClass="text-amber-700 dark:text-amber-400"
            title="收件箱"
            help={INBOX_HELP}
            count={`${inbox.length} 项待处理`}
          />
          <div className="mb-5">
            <SingleCapture placeholder="添加到收件箱..." showFullCreateButton />
          </div>
          {inbox.length > 0 ? (
            <PageList actions={inbox} />
          ) : (
            <EmptyState
              icon={Inbox}
              title="收件箱清空！"
              text={`全部处理完了。使用 ${primaryModifierLabel()}+N 记录新想法。`}
            />
          )}
        </div>
      </div>
      {/* The panel draws its own left border; the hint gets the same one. */}
      <div
        className={cn(
          "h-full w-[var(--detail-width)] shrink-0 overflow-hidden",
          !panelOpen && "border-l border-stone-200 dark:border-stone-700",
        )}
        data-testid="inbox-right-column"
      >
        {panelOpen ? (
          <ActionDetailPanel />
        ) : (
          <div className="flex h-full items-center justify-center text-sm text-stone-500 dark:text-stone-400">
            选择一项来查看详情
          </div>
        )}
      </div>
    </div>
  );
}
