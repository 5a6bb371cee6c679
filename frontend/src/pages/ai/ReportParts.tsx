import { ChevronLeft, ChevronRight, Clock, Loader2, Sparkles } from "lucide-react";
import { useEffect, useRef, type ReactNode } from "react";
import { announce } from "../../lib/announce";
import { cn } from "../../lib/uiHelpers";
import { MarkdownReport } from "./MarkdownReport";
import type { ReportGeneration } from "./useReportGeneration";

export function GenerateButton({
  generating,
  label,
  busyLabel,
  onClick,
}: {
  generating: boolean;
  label: string;
  busyLabel: string;
  onClick(): void;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      disabled={generating}
      data-testid="generate-report"
      className="flex items-center gap-1.5 rounded-lg bg-purple-600 px-3 py-1.5 text-sm text-white hover:bg-purple-700 disabled:opacity-60"
    >
      {generating ? <Loader2 className="h-4 w-4 animate-spin" /> : <Sparkles className="h-4 w-4" />}
      {generating ? busyLabel : label}
    </button>
  );
}

interface StepperProps {
  label: string;
  // What one step moves by ("天", "周"): the buttons are named "上一天", "下一周"...
  unit: string;
  onPrevious(): void;
  onNext(): void;
  previousDisabled: boolean;
  nextDisabled: boolean;
}

export function Stepper({
  label,
  unit,
  onPrevious,
  onNext,
  previousDisabled,
  nextDisabled,
}: StepperProps) {
  // The new period is said after a step (the status next to the buttons is not read).
  const stepped = useRef<HTMLElement | null>(null);
  useEffect(() => {
    const from = stepped.current;
    stepped.current = null;
    if (from) announce(label, from);
  }, [label]);
  const step = (go: () => void) => (e: { currentTarget: HTMLElement }) => {
    stepped.current = e.currentTarget;
    go();
  };
  const button =
    "rounded-md p-1.5 text-stone-500 hover:bg-stone-100 disabled:opacity-30 disabled:hover:bg-transparent dark:hover:bg-stone-700 dark:text-stone-400";
  return (
    <div className="flex items-center gap-1">
      <button
        type="button"
        aria-label={`上一${unit}`}
        className={button}
        onClick={step(onPrevious)}
        disabled={previousDisabled}
      >
        <ChevronLeft className="h-4 w-4" />
      </button>
      {/* A status: the new period is read out after a step. */}
      <output
        className="min-w-36 text-center text-sm font-medium tabular-nums"
        data-testid="range-label"
      >
        {label}
      </output>
      <button
        type="button"
        aria-label={`下一${unit}`}
        className={button}
        onClick={step(onNext)}
        disabled={nextDisabled}
      >
        <ChevronRight className="h-4 w-4" />
      </button>
    </div>
  );
}

export function EmptyCard({
  lead,
  action,
  tail = "",
  line,
}: {
  lead: string;
  action: string;
  tail?: string;
  line: string;
}) {
  return (
    <div
      className="rounded-xl border border-dashed border-stone-300 px-6 py-10 text-center text-sm text-stone-500 dark:border-stone-600 dark:text-stone-400"
      data-testid="empty-report"
    >
      <p>
        {lead}"{action}"{tail}
      </p>
      <p className="mt-1 text-xs text-stone-500 dark:text-stone-400">{line}</p>
    </div>
  );
}

export interface Chip {
  key: string;
  label: string;
  active?: boolean;
  onClick?(): void;
}

export function HistoryChips({ title, chips }: { title: string; chips: Chip[] }): ReactNode {
  if (chips.length === 0) return null;
  return (
    <div className="flex flex-col gap-2" data-testid="report-history">
      <div className="flex items-center gap-1.5 text-xs font-medium text-stone-500 dark:text-stone-400">
        <Clock className="h-3.5 w-3.5" />
        {title}
      </div>
      <div className="flex flex-wrap gap-1.5">
        {chips.map((c) =>
          c.onClick ? (
            <button
              key={c.key}
              type="button"
              onClick={c.onClick}
              aria-pressed={!!c.active}
              className={cn(
                "rounded-full border px-2.5 py-0.5 text-xs",
                c.active
                  ? "border-purple-400 bg-purple-50 text-purple-700 dark:bg-purple-900/30 dark:text-purple-300"
                  : "border-stone-200 text-stone-600 hover:bg-stone-50 dark:border-stone-600 dark:text-stone-300 dark:hover:bg-stone-800",
              )}
            >
              {c.label}
            </button>
          ) : (
            <span
              key={c.key}
              className="rounded-full border border-stone-200 px-2.5 py-0.5 text-xs text-stone-600 dark:border-stone-600 dark:text-stone-300"
            >
              {c.label}
            </span>
          ),
        )}
      </div>
    </div>
  );
}

interface PeriodReportViewProps {
  report: ReportGeneration;
  stepper: StepperProps;
  createLabel: string;
  empty: { lead: string; line: string };
  chips: Chip[];
}

// The daily and weekly tabs: a stepper over the periods, the generate button,
// the report or an empty card, and the history chips.
export function PeriodReportView({
  report,
  stepper,
  createLabel,
  empty,
  chips,
}: PeriodReportViewProps) {
  return (
    <div className="flex flex-col gap-4">
      <div className="flex items-center justify-between">
        <Stepper {...stepper} />
        <GenerateButton
          generating={report.generating}
          label={report.saved ? "重新生成" : createLabel}
          busyLabel="正在生成..."
          onClick={() => void report.generate()}
        />
      </div>
      {report.shown ? (
        <MarkdownReport content={report.shown} streaming={report.streaming} />
      ) : report.shown === "" && report.generating ? null : (
        <EmptyCard lead={empty.lead} action={createLabel} line={empty.line} />
      )}
      <HistoryChips title="历史报告" chips={chips} />
    </div>
  );
}
