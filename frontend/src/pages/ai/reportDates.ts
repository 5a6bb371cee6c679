import { localToday } from "../../lib/dates";

// Date arithmetic on the local midnight of "YYYY-MM-DD" dates.
const DAY_MS = 24 * 60 * 60 * 1000;

export function parseLocalDate(date: string): Date {
  return new Date(`${date}T00:00:00`);
}

export function addDays(date: string, days: number): string {
  const d = parseLocalDate(date);
  d.setDate(d.getDate() + days);
  return localToday(d);
}

const weekdayNames = ["周日", "周一", "周二", "周三", "周四", "周五", "周六"];

export function weekdayLabel(date: string): string {
  return weekdayNames[parseLocalDate(date).getDay()];
}

// The Monday of the week that holds `today`: a Sunday belongs to the week that
// began six days earlier.
export function mondayOf(today: string): string {
  const w = parseLocalDate(today).getDay();
  const sinceMonday = w === 0 ? 6 : w - 1;
  return addDays(today, -sinceMonday);
}

export function weekRange(today: string, offset: number): { start: string; end: string } {
  const start = addDays(mondayOf(today), offset * 7);
  return { start, end: addDays(start, 6) };
}

// The week offset of a week starting on `start`, counted from the week of `today`.
export function weekOffsetOf(start: string, today: string): number {
  const diff = parseLocalDate(start).getTime() - parseLocalDate(mondayOf(today)).getTime();
  return Math.round(diff / (7 * DAY_MS));
}

// "12月5日" from "2026-12-05".
export function monthDayLabel(date: string): string {
  const [, m, d] = date.split("-");
  return `${Number(m)}月${Number(d)}日`;
}
