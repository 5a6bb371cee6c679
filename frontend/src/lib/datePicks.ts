// Calendar dates of the date picker: local dates written "YYYY-MM-DD".
import { localToday } from "./dates";

export interface QuickPick {
  label: string;
  date: string;
}

function addDays(base: Date, days: number): Date {
  return new Date(base.getFullYear(), base.getMonth(), base.getDate() + days);
}

// The same day of the next month, or that month's last day when it is shorter.
export function oneMonthLater(base: Date): Date {
  const y = base.getFullYear();
  const m = base.getMonth() + 1;
  const last = new Date(y, m + 1, 0).getDate();
  return new Date(y, m, Math.min(base.getDate(), last));
}

export function quickPicks(now: Date = new Date()): QuickPick[] {
  const wd = now.getDay();
  const toMonday = wd === 0 ? 1 : wd === 1 ? 7 : 8 - wd;
  const toSaturday = wd === 6 ? 7 : 6 - wd;
  return [
    { label: "今天", date: localToday(now) },
    { label: "明天", date: localToday(addDays(now, 1)) },
    { label: "下周一", date: localToday(addDays(now, toMonday)) },
    { label: "本周末", date: localToday(addDays(now, toSaturday)) },
    { label: "一周后", date: localToday(addDays(now, 7)) },
    { label: "一个月后", date: localToday(oneMonthLater(now)) },
  ];
}

// "YYYY-MM-DD" shown as "YYYY/MM/DD".
export function slashDate(text: string): string {
  return text.replaceAll("-", "/");
}
