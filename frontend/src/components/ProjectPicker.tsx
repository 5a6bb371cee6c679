import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown, Folder } from "lucide-react";
import { useMemo } from "react";
import { fieldName } from "../lib/fieldName";
import { useRedrawnControl } from "../lib/redrawnControl";
import { INBOX_PROJECT_ID, pickableProjects } from "../lib/noProject";
import { cn } from "../lib/uiHelpers";
import type { Project } from "../types/project";
import { getColor } from "./colorKeys";

export interface ProjectPickerProps {
  projects: Project[];
  selectedId: number | null;
  onSelect(projectId: number | null): void;
  nullLabel?: string;
  className?: string;
  /** The field's name: the button is then named "<label> <choice>". */
  label?: string;
}

const itemClass =
  "flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700";

// Chooses a project or none. The seed "Inbox" project is not offered: it stands
// for none, so an action that has it shows none chosen.
export function ProjectPicker({
  projects: all,
  selectedId: given,
  onSelect,
  nullLabel = "无项目",
  className,
  label,
}: ProjectPickerProps) {
  const projects = useMemo(() => pickableProjects(all), [all]);
  const selectedId = given === INBOX_PROJECT_ID ? null : given;
  const chosen = selectedId === null ? undefined : projects.find((p) => p.id === selectedId);
  const shown = chosen ? chosen.name : nullLabel;
  const redrawn = useRedrawnControl<HTMLButtonElement>(shown);
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger key={redrawn.key} asChild>
        <button
          ref={redrawn.ref}
          type="button"
          data-testid="project-picker"
          aria-label={fieldName(label, shown)}
          className={cn(
            "flex w-full items-center gap-2 rounded-md border border-stone-300 bg-white px-3 py-2 text-left text-sm dark:border-stone-700 dark:bg-stone-800",
            className,
          )}
        >
          <Folder className="h-4 w-4 shrink-0 text-stone-500 dark:text-stone-400" />
          <span className={cn("flex-1 truncate", !chosen && "text-stone-500 dark:text-stone-400")}>
            {shown}
          </span>
          <ChevronDown className="h-4 w-4 shrink-0 text-stone-500 dark:text-stone-400" />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="start"
          sideOffset={4}
          onClick={(e) => e.stopPropagation()}
          className="z-[60] max-h-80 min-w-[200px] overflow-y-auto rounded-md border border-stone-200 bg-white p-1 shadow-lg dark:border-stone-700 dark:bg-stone-800"
        >
          <DropdownMenu.Item className={itemClass} onSelect={() => onSelect(null)}>
            <span className="flex-1">{nullLabel}</span>
            {selectedId === null && (
              <Check className="h-4 w-4 text-amber-700 dark:text-amber-400" />
            )}
          </DropdownMenu.Item>
          {projects.length > 0 && (
            <DropdownMenu.Separator className="my-1 h-px bg-stone-200 dark:bg-stone-700" />
          )}
          {projects.map((p) => (
            <DropdownMenu.Item key={p.id} className={itemClass} onSelect={() => onSelect(p.id)}>
              <span className={cn("h-2.5 w-2.5 shrink-0 rounded-full", getColor(p.color).dot)} />
              <span className="flex-1 truncate">{p.name}</span>
              {p.id === selectedId && (
                <Check className="h-4 w-4 text-amber-700 dark:text-amber-400" />
              )}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
