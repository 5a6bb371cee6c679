import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { Check, ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { fieldName } from "../lib/fieldName";
import { useRedrawnControl } from "../lib/redrawnControl";
import { cn } from "../lib/uiHelpers";

export interface SelectOption<V extends string = string> {
  value: V;
  label: string;
  description?: string;
}

export interface SelectProps<V extends string = string> {
  value: V;
  onChange(value: V): void;
  options: SelectOption<V>[];
  placeholder?: string;
  variant?: "default" | "danger";
  emptyValue?: V;
  className?: string;
  /** The field's name: the button is then named "<label> <choice>". */
  label?: string;
}

const optionText = (o: SelectOption<string>) =>
  o.description ? `${o.label} - ${o.description}` : o.label;

// A drop-down of labelled options.
export function Select<V extends string = string>({
  value,
  onChange,
  options,
  placeholder = "请选择",
  variant = "default",
  emptyValue,
  className,
  label,
}: SelectProps<V>) {
  const [open, setOpen] = useState(false);
  const content = useRef<HTMLDivElement>(null);
  // A menu opened by a key starts on its first entry: it starts on the chosen one.
  useEffect(() => {
    if (!open) return;
    const frame = requestAnimationFrame(() => {
      const menu = content.current;
      if (!menu || !menu.contains(document.activeElement)) return;
      const at = [...menu.querySelectorAll<HTMLElement>("[data-value]")].find(
        (el) => el.dataset.value === value,
      );
      at?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, [open, value]);
  const chosen = options.find((o) => o.value === value);
  const muted = !chosen || (emptyValue !== undefined && value === emptyValue);
  const danger = variant === "danger";
  const shown = chosen ? optionText(chosen) : placeholder;
  const redrawn = useRedrawnControl<HTMLButtonElement>(shown);
  return (
    <DropdownMenu.Root open={open} onOpenChange={setOpen} modal={false}>
      <DropdownMenu.Trigger key={redrawn.key} asChild>
        <button
          ref={redrawn.ref}
          type="button"
          data-testid="select"
          aria-label={fieldName(label, shown)}
          className={cn(
            "flex w-full items-center justify-between gap-2 rounded-md border bg-white px-3 py-2 text-left text-sm dark:bg-stone-800",
            danger
              ? "border-red-300 focus:ring-red-400"
              : "border-stone-300 focus:ring-amber-400 dark:border-stone-700",
            muted ? "text-stone-500 dark:text-stone-400" : "text-stone-800 dark:text-stone-200",
            className,
          )}
        >
          <span className="truncate">{shown}</span>
          <ChevronDown
            className={cn("h-4 w-4 shrink-0 transition-transform", open && "rotate-180")}
          />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          ref={content}
          align="start"
          sideOffset={4}
          onClick={(e) => e.stopPropagation()}
          className={cn(
            "z-[60] max-h-60 min-w-[var(--radix-dropdown-menu-trigger-width)] overflow-y-auto rounded-md border bg-white p-1 text-sm shadow-lg dark:bg-stone-800",
            danger ? "border-red-200" : "border-stone-200 dark:border-stone-700",
          )}
        >
          {options.map((o) => (
            <DropdownMenu.Item
              key={o.value}
              data-value={o.value}
              onSelect={() => onChange(o.value)}
              className="flex cursor-pointer items-start gap-2 rounded px-2 py-1.5 outline-none data-[highlighted]:bg-stone-100 dark:data-[highlighted]:bg-stone-700"
            >
              <span className="flex-1">
                <span className="block text-stone-800 dark:text-stone-200">{o.label}</span>
                {o.description && (
                  <span className="block text-xs text-stone-500 dark:text-stone-400">
                    {o.description}
                  </span>
                )}
              </span>
              {o.value === value && (
                <Check
                  className={cn(
                    "mt-0.5 h-4 w-4 shrink-0",
                    danger
                      ? "text-red-600 dark:text-red-400"
                      : "text-amber-700 dark:text-amber-400",
                  )}
                />
              )}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
