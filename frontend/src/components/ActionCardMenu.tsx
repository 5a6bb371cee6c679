import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronRight, Ellipsis, Folder, Pencil, Trash2 } from "lucide-react";
import {
  forwardRef,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ButtonHTMLAttributes,
  type ReactNode,
  type SyntheticEvent,
} from "react";
import { pickableProjects, shownProjectId } from "../lib/noProject";
import { toastError, toastSuccess } from "../lib/toast";
import { cn } from "../lib/uiHelpers";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { useUiStore } from "../stores/uiStore";
import type { Action } from "../types/action";
import { BlockerDialog } from "./BlockerDialog";
import { getColor } from "./colorKeys";
import { ConfirmDialog } from "./ConfirmDialog";
import { ModalDialog } from "./ModalDialog";
import { focusAfterRow } from "./rowFocus";
import { applyTransition, markBlocked, markWaiting, TRANSITION_ICONS } from "./statusActions";
import { transitionsFor, type Transition } from "./statusTransitions";
import { WaitingForDialog } from "./WaitingForDialog";

const itemClass =
  "flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm text-stone-700 outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700 dark:text-stone-300";
const stop = (e: SyntheticEvent) => e.stopPropagation();

type Form = "waiting" | "blocker" | null;

// The menu's trigger (also drawn by cards before their menu mounts).
// Named with the title of the action it acts on.
export const MoreButton = forwardRef<
  HTMLButtonElement,
  ButtonHTMLAttributes<HTMLButtonElement> & { subject: string }
>(function MoreButton({ subject, ...props }, ref) {
  return (
    <button
      ref={ref}
      type="button"
      title="更多操作"
      aria-label={`更多操作：${subject}`}
      className="rounded p-1 text-stone-500 opacity-60 hover:bg-stone-200 hover:text-stone-700 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100 dark:text-stone-400 dark:hover:bg-stone-700 dark:hover:text-stone-200"
      {...props}
    >
      <Ellipsis className="h-4 w-4" />
    </button>
  );
});

// The frame the trigger and the menu's dialogs sit in.
export function MenuFrame({ children }: { children: ReactNode }) {
  return (
    <span
      onClick={stop}
      onDoubleClick={stop}
      className="inline-flex"
      data-testid="action-card-menu"
    >
      {children}
    </span>
  );
}

// The card's "more" menu: status changes, project, edit and delete.
export function ActionCardMenu({
  action,
  defaultOpen = false,
  openedByKey = false,
}: {
  action: Action;
  /** Open the menu as soon as it mounts (the list card mounts it on first press). */
  defaultOpen?: boolean;
  /** That first press was a key: the menu opens with its first entry focused, as a key opens it later. */
  openedByKey?: boolean;
}) {
  const content = useRef<HTMLDivElement>(null);
  const trigger = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!defaultOpen || !openedByKey) return;
    // After the menu has placed the focus on itself.
    const frame = requestAnimationFrame(() =>
      content.current?.querySelector<HTMLElement>('[role="menuitem"]')?.focus(),
    );
    return () => cancelAnimationFrame(frame);
    // Only the open that mounted the menu.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const [form, setForm] = useState<Form>(null);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const allProjects = useProjectStore((s) => s.projects);
  const projects = useMemo(() => pickableProjects(allProjects), [allProjects]);
  const current = shownProjectId(action);

  const chooseProject = async (projectId: number | null) => {
    if (projectId === current) return;
    try {
      await useActionStore.getState().updateAction(action.id, { project_id: projectId });
      toastSuccess("已更新项目");
    } catch (e) {
      toastError("操作失败", e);
    }
  };

  const remove = async () => {
    if (deleting) return;
    setDeleting(true);
    // The card goes with the action: the focus goes to its neighbour in the list.
    const keep = trigger.current ? focusAfterRow(trigger.current) : null;
    try {
      await useActionStore.getState().deleteAction(action.id);
      keep?.();
      toastSuccess("已删除");
      setConfirmDelete(false);
    } catch (e) {
      toastError("删除失败", e);
    } finally {
      setDeleting(false);
    }
  };

  const entry = (t: Transition) => {
    const Icon = TRANSITION_ICONS[t.icon];
    const choose = () => {
      if (t.kind === "status") void applyTransition(action, t);
      else setForm(t.kind === "waiting-form" ? "waiting" : "blocker");
    };
    return (
      <DropdownMenu.Item
        key={t.label}
        className={itemClass}
        onSelect={choose}
        data-testid="menu-transition"
      >
        <Icon className="h-4 w-4 text-stone-500 dark:text-stone-400" />
        {t.label}
      </DropdownMenu.Item>
    );
  };

  return (
    <MenuFrame>
      <DropdownMenu.Root modal={false} defaultOpen={defaultOpen}>
        <DropdownMenu.Trigger asChild>
          <MoreButton ref={trigger} subject={action.title} />
        </DropdownMenu.Trigger>
        <DropdownMenu.Portal>
          <DropdownMenu.Content
            align="end"
            sideOffset={4}
            onClick={stop}
            ref={content}
            data-testid="action-menu"
            className="z-50 min-w-[160px] rounded-md border border-stone-200 bg-white p-1 shadow-lg dark:border-stone-700 dark:bg-stone-800"
          >
            {transitionsFor(action.status).map(entry)}
            <DropdownMenu.Separator className="my-1 h-px bg-stone-200 dark:bg-stone-700" />
            <DropdownMenu.Sub>
              <DropdownMenu.SubTrigger className={itemClass} data-testid="menu-set-project">
                <Folder className="h-4 w-4 text-stone-500 dark:text-stone-400" />
                <span className="flex-1">设置项目</span>
                <ChevronRight className="h-4 w-4 text-stone-500 dark:text-stone-400" />
              </DropdownMenu.SubTrigger>
              <DropdownMenu.Portal>
                <DropdownMenu.SubContent
                  onClick={stop}
                  data-testid="project-submenu"
                  className="z-50 max-h-80 min-w-[160px] overflow-y-auto rounded-md border border-stone-200 bg-white p-1 shadow-lg dark:border-stone-700 dark:bg-stone-800"
                >
                  <DropdownMenu.Item
                    className={itemClass}
                    onSelect={() => void chooseProject(null)}
                  >
                    <span className="flex-1">无项目</span>
                    {current === null && (
                      <Check className="h-4 w-4 text-amber-700 dark:text-amber-400" />
                    )}
                  </DropdownMenu.Item>
                  {projects.length > 0 && (
                    <DropdownMenu.Separator className="my-1 h-px bg-stone-200 dark:bg-stone-700" />
                  )}
                  {projects.map((p) => (
                    <DropdownMenu.Item
                      key={p.id}
                      className={itemClass}
                      onSelect={() => void chooseProject(p.id)}
                    >
                      <span
                        className={cn("h-2.5 w-2.5 shrink-0 rounded-full", getColor(p.color).dot)}
                      />
                      <span className="flex-1 truncate">{p.name}</span>
                      {p.id === current && (
                        <Check className="h-4 w-4 text-amber-700 dark:text-amber-400" />
                      )}
                    </DropdownMenu.Item>
                  ))}
                </DropdownMenu.SubContent>
              </DropdownMenu.Portal>
            </DropdownMenu.Sub>
            <DropdownMenu.Item
              className={itemClass}
              onSelect={() => useUiStore.getState().openDetailPanel(action.id)}
            >
              <Pencil className="h-4 w-4 text-stone-500 dark:text-stone-400" />
              编辑任务
            </DropdownMenu.Item>
            <DropdownMenu.Item
              className={cn(
                itemClass,
                "text-red-600 data-[highlighted]:bg-red-50 dark:text-red-400 dark:data-[highlighted]:bg-red-950/40",
              )}
              onSelect={() => setConfirmDelete(true)}
            >
              <Trash2 className="h-4 w-4" />
              删除任务
            </DropdownMenu.Item>
          </DropdownMenu.Content>
        </DropdownMenu.Portal>
      </DropdownMenu.Root>

      {form === "waiting" && (
        <ModalDialog open onClose={() => setForm(null)} title="标记等待某人">
          <WaitingForDialog
            onSubmit={async (personId) => {
              await markWaiting(action.id, personId);
              setForm(null);
            }}
            onCancel={() => setForm(null)}
          />
        </ModalDialog>
      )}
      {form === "blocker" && (
        <ModalDialog open onClose={() => setForm(null)} title="标记为阻塞">
          <BlockerDialog
            actionId={action.id}
            onSubmit={async () => {
              await markBlocked(action.id);
              setForm(null);
            }}
            onCancel={() => setForm(null)}
          />
        </ModalDialog>
      )}
      {confirmDelete && (
        <ConfirmDialog
          title="确认删除"
          text={`确定要删除任务"${action.title}"吗？此操作无法撤销。`}
          confirmLabel="删除"
          tone="bg-red-600 text-white hover:bg-red-700"
          onConfirm={() => void remove()}
          onCancel={() => setConfirmDelete(false)}
          confirmDisabled={deleting}
        />
      )}
    </MenuFrame>
  );
}
