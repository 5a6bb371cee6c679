import { format, parseISO } from "date-fns";
import { zhCN } from "date-fns/locale";

// Formats a "YYYY-MM-DD" date (or a date-time text) with Chinese month and
// weekday names; an empty or unreadable text gives "".
export function formatDate(text: string | null | undefined, pattern = "M月d日 EEE"): string {
  if (!text) return "";
  const d = parseISO(text.replace(" ", "T"));
  return Number.isNaN(d.getTime()) ? "" : format(d, pattern, { locale: zhCN });
}
