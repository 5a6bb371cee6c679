// The frame the list pages share: a header with icon, title, page help and a
// count line, a centred column of sections, and the detail panel as a
// right-hand column while it is open.
import type { LucideIcon } from "lucide-react";
import type { ReactNode } from "react";
import { ActionDetailPanel } from "../../components/ActionDetailPanel";
import { PageHelp, type PageHelpSection } from "../../components/PageHelp";
import { SortableActionList } from "../../components/SortableActionList";
import { useActionStore } from "../../stores/actionStore";
import { useUiStore } from "../../stores/uiStore";
import { cn } from "../../lib/uiHelpers";
import type { Action } from "../../types/action";

export function PageHeader({
  icon: Icon,
  iconClass,
  title,
  help,
  count,
}: {
  icon: LucideIcon;
  iconClass: string;
  title: string;
  help: PageHelpSection[];
  count: string;
}) {
  return (
    <header className="mb-6">
      <div className="flex items-center gap-2.5">
        <Icon className={cn("h-6 w-6", iconClass)} />
        <h1 className="text-2xl font-semibold">{title}</h1>
        <PageHelp sections={help} />
      </div>
      <p className="mt-1 text-sm text-stone-500 dark:text-stone-400" data-testid="count-line">
        {count}
      </p>
    </header>
  );
}

export function EmptyState({
  icon: Icon,
  title,
  text,
}: {
  icon: LucideIcon;
  title: string;
  text: string;
}) {
  return (
    <div className="flex flex-col items-center py-16 text-center" data-testid="empty-state">
      <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-full bg-stone-100 dark:bg-stone-800">
        <Icon className="h-7 w-7 text-stone-500 dark:text-stone-400" />
      </div>
      <p className="font-medium text-stone-700 dark:text-stone-200">{title}</p>
      <p className="mt-1 text-sm text-stone-500 dark:text-stone-400">{text}</p>
    </div>
  );
}

// The detail panel's column, present only while the panel is open.
export function DetailColumn() {
  const open = useUiStore((s) => s.detailPanelOpen);
  if (!open) return null;
  return (
    <div
      className="h-full w-[var(--detail-width)] shrink-0 overflow-hidden"
      data-testid="detail-column"
    >
      <ActionDetailPanel />
    </div>
  );
}

// Page body beside the detail column; the page scrolls on its own.
export function ListFrame({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full">
      <div className="min-w-0 flex-1 overflow-y-auto" data-scroll-root>
        <div className="mx-auto max-w-3xl px-5 py-6 lg:px-8">{children}</div>
      </div>
      <DetailColumn />
    </div>
  );
}

const noReorder = () => {};

// A list of one page section: projects shown, the open action marked, clicks
// opening the panel, reordering through the store unless `fixedOrder`. A long
// list renders only the cards on or near the screen.
export function PageList({
  actions,
  fixedOrder = false,
  showCompletedTime = false,
}: {
  actions: Action[];
  fixedOrder?: boolean;
  showCompletedTime?: boolean;
}) {
  const selected = useUiStore((s) => s.detailActionId);
  const open = useUiStore((s) => s.openDetailPanel);
  const reorder = useActionStore((s) => s.reorderActions);
  return (
    <SortableActionList
      actions={actions}
      selectedActionId={selected}
      showProject
      showCompletedTime={showCompletedTime}
      onReorder={fixedOrder ? noReorder : reorder}
      onActionClick={open}
      onSubtaskClick={open}
    />
  );
}

export function SectionHeading({
  icon: Icon,
  className,
  label,
  count,
}: {
  icon: LucideIcon;
  className: string;
  label: string;
  count: number;
}) {
  return (
    <h2 className={cn("mb-2 flex items-center gap-1.5 text-sm font-semibold", className)}>
      <Icon className="h-4 w-4" />
      <span>
        {label} ({count})
      </span>
    </h2>
  );
}
