import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown } from "lucide-react";
import { useState } from "react";
import { cn } from "../../lib/uiHelpers";
import type { ProjectStatus } from "../../types/project";
import { PROJECT_STATUS_ORDER, PROJECT_STATUS_STYLES } from "./projectMeta";

export interface ProjectStatusMenuProps {
  value: ProjectStatus;
  onChange(status: ProjectStatus): void;
}

export function ProjectStatusMenu({ value, onChange }: ProjectStatusMenuProps) {
  const [open, setOpen] = useState(false);
  const current = PROJECT_STATUS_STYLES[value];
  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen}>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          data-testid="project-status-menu"
          className={cn(
            "inline-flex items-center gap-1.5 rounded-full px-2.5 py-0.5 text-xs font-medium",
            current.pill,
          )}
        >
          <span className={cn("h-2 w-2 rounded-full", current.dot)} />
          {current.label}
          <ChevronDown className={cn("h-3 w-3 transition-transform", open && "rotate-180")} />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="start"
          sideOffset={4}
          className="z-50 min-w-32 rounded-md border border-stone-200 bg-white p-1 shadow-lg dark:border-stone-700 dark:bg-stone-800"
        >
          {PROJECT_STATUS_ORDER.map((status) => {
            const s = PROJECT_STATUS_STYLES[status];
            return (
              <DropdownMenu.Item
                key={status}
                onSelect={() => onChange(status)}
                className="flex cursor-pointer items-center gap-2 rounded px-2 py-1.5 text-sm outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700"
              >
                <span className={cn("h-2 w-2 rounded-full", s.dot)} />
                <span className="flex-1">{s.label}</span>
                {status === value && <Check className="h-3.5 w-3.5" />}
              </DropdownMenu.Item>
            );
          })}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
