import { localDaysBefore, localMidnight, localToday, localWeekStart } from "../../lib/dates";

// Date arithmetic on "YYYY-MM-DD" calendar dates, through their local midnights.
const DAY_MS = 24 * 60 * 60 * 1000;

const midnightOf = (date: string): Date => localMidnight(date) ?? new Date(Number.NaN);

export function addDays(date: string, days: number): string {
  return localToday(localDaysBefore(midnightOf(date), -days));
}

const weekdayNames = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

export function weekdayLabel(date: string): string {
  return weekdayNames[midnightOf(date).getDay()];
}

// The Monday of the week that holds `today` (a Sunday ends its week).
export const mondayOf = (today: string): string => localWeekStart(midnightOf(today));

export function weekRange(today: string, offset: number): { start: string; end: string } {
  const start = addDays(mondayOf(today), offset * 7);
  return { start, end: addDays(start, 6) };
}

// The week offset of a week starting on `start`, counted from the week of `today`.
export function weekOffsetOf(start: string, today: string): number {
  const diff = midnightOf(start).getTime() - midnightOf(mondayOf(today)).getTime();
  return Math.round(diff / (7 * DAY_MS));
}

// "12月5日" from "2026-12-05".
export function monthDayLabel(date: string): string {
  const [, m, d] = date.split("-");
  return `${Number(m)}月${Number(d)}日`;
}
