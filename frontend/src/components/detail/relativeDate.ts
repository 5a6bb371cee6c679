// The relative label of a progress entry's date ("YYYY-MM-DD"), counted in
// whole local days up to today.
import { localMidnight } from "../../lib/dates";

export function relativeDateLabel(date: string, now: Date = new Date()): string {
  const day = localMidnight(date);
  if (!day) return date;
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const n = Math.round((today.getTime() - day.getTime()) / 86_400_000);
  // A date still to come is shown as it is written.
  if (n < 0) return date;
  if (n === 0) return "今天";
  if (n === 1) return "昨天";
  if (n === 2) return "前天";
  if (n < 7) return `${n}天前`;
  if (n < 30) return `${Math.floor(n / 7)}周前`;
  if (n < 365) return `${Math.floor(n / 30)}个月前`;
  return `${Math.floor(n / 365)}年前`;
}
