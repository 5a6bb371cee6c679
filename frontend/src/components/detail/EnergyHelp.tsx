import * as Tooltip from "@radix-ui/react-tooltip";
import { HelpCircle } from "lucide-react";

const LINES: [string, string][] = [
  ["高精力", "：复杂任务，如写代码、设计"],
  ["中等精力", "：常规任务，如开会、文档"],
  ["低精力", "：简单任务，如回复邮件"],
];

// The question mark beside the energy label.
export function EnergyHelp() {
  return (
    <Tooltip.Provider delayDuration={200}>
      <Tooltip.Root>
        <Tooltip.Trigger asChild>
          <button
            type="button"
            aria-label="精力等级说明"
            className="text-stone-400 hover:text-stone-600"
          >
            <HelpCircle size={12} />
          </button>
        </Tooltip.Trigger>
        <Tooltip.Portal>
          <Tooltip.Content
            side="top"
            className="z-[70] max-w-xs rounded-md bg-stone-800 px-3 py-2 text-xs text-white shadow-lg"
          >
            <p className="mb-1">根据精力状态选择任务</p>
            {LINES.map(([name, text]) => (
              <p key={name}>
                <strong>{name}</strong>
                {text}
              </p>
            ))}
          </Tooltip.Content>
        </Tooltip.Portal>
      </Tooltip.Root>
    </Tooltip.Provider>
  );
}
