import { AlertCircle, AlertTriangle, Calendar, type LucideIcon } from "lucide-react";
import type { DueSection } from "./grouping";

// The sections by due date of the waiting page and the blocked page's date view.
export const DUE_SECTION_HEADINGS: readonly {
  key: DueSection;
  label: string;
  icon: LucideIcon;
  className: string;
}[] = [
  { key: "overdue", label: "过期", icon: AlertCircle, className: "text-red-600 dark:text-red-400" },
  {
    key: "today",
    label: "今日到期",
    icon: AlertTriangle,
    className: "text-yellow-700 dark:text-yellow-400",
  },
  { key: "future", label: "未来", icon: Calendar, className: "text-stone-500 dark:text-stone-400" },
];
