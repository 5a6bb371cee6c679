import * as Popover from "@radix-ui/react-popover";
import { Calendar, X } from "lucide-react";
import {
  forwardRef,
  useState,
  type ButtonHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type SyntheticEvent,
} from "react";
import { announce } from "../lib/announce";
import { localMidnight, localToday } from "../lib/dates";
import { quickPicks, slashDate } from "../lib/datePicks";
import { fieldName } from "../lib/fieldName";
import { focusNearWhenGone } from "../lib/focusNear";
import { useRedrawnControl } from "../lib/redrawnControl";
import { cn } from "../lib/uiHelpers";
import { calendar } from "./dayCalendarLoader";

export interface DatePickerProps {
  value: string | null;
  onChange(value: string | null): void;
  placeholder?: string;
  disabled?: boolean;
  compact?: boolean;
  className?: string;
  /** Open the calendar as soon as the picker mounts (the list card mounts it on first press). */
  defaultOpen?: boolean;
  /** The field's name: the button is then named "<label> <date>". */
  label?: string;
  /** What a compact picker's date belongs to (see CompactDateButton). */
  subject?: string;
}

const stop = (e: SyntheticEvent) => e.stopPropagation();
// The calendar's code loads when a picker is first pointed at, focused or opened.
const warmCalendar = () => void calendar.preload().catch(() => undefined);

type CompactDateButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "value"> & {
  value: string | null;
  placeholder: string;
  // What the date belongs to (a card's action): the button is then named by it too.
  subject?: string;
  // The field's name, said before the date (when there is no subject).
  label?: string;
};

// "截止日期 12/18：<subject>", or "设置截止日期：<subject>" while there is none.
const subjectName = (value: string | null, subject: string) =>
  value ? `截止日期 ${slashDate(value)}：${subject}` : `设置截止日期：${subject}`;

// The small calendar button of a compact picker (also drawn by cards before their picker mounts).
export const CompactDateButton = forwardRef<HTMLButtonElement, CompactDateButtonProps>(
  function CompactDateButton({ value, placeholder, subject, label, ...rest }, ref) {
    const shown = value ? slashDate(value) : placeholder || "选择日期";
    const plain = fieldName(label, shown) ?? shown;
    return (
      <button
        ref={ref}
        type="button"
        aria-label={subject ? subjectName(value, subject) : plain}
        className="inline-flex items-center gap-1 rounded px-1 py-0.5 text-xs text-stone-600 hover:bg-stone-100 disabled:opacity-50 dark:text-stone-400 dark:hover:bg-stone-800"
        {...rest}
      >
        <Calendar className="h-3.5 w-3.5" />
        {value ? <span>{slashDate(value)}</span> : placeholder && <span>{placeholder}</span>}
      </button>
    );
  },
);

// The frame every picker's trigger sits in.
export function DatePickerFrame({
  compact,
  className,
  children,
}: {
  compact: boolean;
  className?: string;
  children: ReactNode;
}) {
  return (
    <span
      className={cn("relative inline-flex items-center", !compact && "w-full", className)}
      onClick={stop}
      onPointerEnter={warmCalendar}
      onFocus={warmCalendar}
      data-testid="date-picker"
    >
      {children}
    </span>
  );
}

// A calendar date ("YYYY-MM-DD", local) with quick picks.
export function DatePicker({
  value,
  onChange,
  placeholder = "选择日期",
  disabled = false,
  compact = false,
  className,
  defaultOpen = false,
  label,
  subject,
}: DatePickerProps) {
  const [open, setOpen] = useState(defaultOpen);
  const redrawn = useRedrawnControl<HTMLButtonElement>(value ?? "");
  const date = value ? localMidnight(value) : null;
  const choose = (next: string | null) => {
    onChange(next);
    setOpen(false);
  };
  // The clear button goes with the date: the focus goes to the picker, now without a
  // date (or, when the picker goes too, to the control next to it), and the outcome is said.
  const clear = () => {
    const trigger = redrawn.element();
    if (trigger) focusNearWhenGone(trigger, redrawn.element);
    redrawn.focusNext();
    onChange(null);
    announce(label ? `已清除${label}` : "已清除日期");
  };
  const clearKey = (e: KeyboardEvent) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      e.stopPropagation();
      clear();
    }
  };

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <DatePickerFrame compact={compact} className={className}>
        <Popover.Trigger key={redrawn.key} asChild disabled={disabled}>
          {compact ? (
            <CompactDateButton
              ref={redrawn.ref}
              value={value}
              placeholder={placeholder}
              subject={subject}
              label={label}
            />
          ) : (
            <button
              ref={redrawn.ref}
              type="button"
              aria-label={fieldName(label, value ? slashDate(value) : placeholder)}
              className={cn(
                "flex w-full items-center gap-2 rounded-md border border-stone-300 bg-white px-3 py-2 pr-8 text-left text-sm disabled:opacity-50 dark:border-stone-700 dark:bg-stone-800",
                !value && "text-stone-500 dark:text-stone-400",
              )}
            >
              <Calendar className="h-4 w-4 shrink-0 text-stone-500 dark:text-stone-400" />
              <span className="truncate">{value ? slashDate(value) : placeholder}</span>
            </button>
          )}
        </Popover.Trigger>
        {!compact && value && !disabled && (
          <span
            role="button"
            tabIndex={0}
            aria-label="清除日期"
            data-testid="date-clear"
            className="absolute right-2 rounded p-0.5 text-stone-500 hover:bg-stone-100 hover:text-stone-600 dark:text-stone-400 dark:hover:bg-stone-800 dark:hover:text-stone-200"
            onClick={(e) => {
              // A <label> around the picker would pass the click on to the
              // trigger and open the calendar: the click ends here.
              e.preventDefault();
              e.stopPropagation();
              clear();
            }}
            onKeyDown={clearKey}
          >
            <X className="h-3.5 w-3.5" />
          </span>
        )}
      </DatePickerFrame>
      <Popover.Portal>
        <Popover.Content
          aria-label="选择日期"
          align="start"
          sideOffset={4}
          onClick={stop}
          data-testid="date-popover"
          className="z-[60] rounded-lg border border-stone-200 bg-white p-3 text-sm shadow-lg dark:border-stone-700 dark:bg-stone-800"
        >
          <div className="mb-2 flex flex-wrap gap-1">
            {quickPicks().map((p) => (
              <button
                key={p.label}
                type="button"
                data-date={p.date}
                className="rounded-md border border-stone-200 px-2 py-0.5 text-xs hover:border-amber-400 hover:bg-amber-50 dark:border-stone-700"
                onClick={() => choose(p.date)}
              >
                {p.label}
              </button>
            ))}
          </div>
          <calendar.Component
            month={date ?? localMidnight(localToday()) ?? undefined}
            selected={date ?? undefined}
            onSelect={(d) => choose(d ? localToday(d) : null)}
          />
          {value && (
            <div className="mt-2 border-t border-stone-100 pt-2 text-right dark:border-stone-700">
              <button
                type="button"
                className="text-xs text-stone-500 hover:text-red-600 dark:text-stone-400 dark:hover:text-red-400"
                onClick={() => {
                  setOpen(false);
                  clear();
                }}
              >
                清除日期
              </button>
            </div>
          )}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
