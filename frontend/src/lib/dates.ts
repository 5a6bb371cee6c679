// Days as the user lives them. A calendar date ("YYYY-MM-DD": due dates, focus
// dates, progress dates, report periods) is a day in the user's own time zone, and
// so is every "today", "yesterday", "this week" and "this month" of the page.
// Record stamps (created_at, completed_at, updated_at, waiting_since) are stored as
// UTC times; they are read as instants and shown and grouped in local time.

const pad = (n: number) => String(n).padStart(2, "0");

// The local calendar date of an instant, "YYYY-MM-DD".
export function localToday(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// The instant `days` local calendar days before `now`, at the same local time of
// day (a day across a daylight-saving change is still one day).
export function localDaysBefore(now: Date, days: number): Date {
  const d = new Date(now.getTime());
  d.setDate(d.getDate() - days);
  return d;
}

export function localYesterday(now: Date = new Date()): string {
  return localToday(localDaysBefore(now, 1));
}

// The Monday of the local week that holds `now` (a Sunday ends its week).
export function localWeekStart(now: Date = new Date()): string {
  return localToday(localDaysBefore(now, (now.getDay() + 6) % 7));
}

export function localMonthStart(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-01`;
}

// The local midnight that starts a "YYYY-MM-DD" calendar date (also the date part
// of a "YYYY-MM-DD HH:MM:SS" time); null for other text and for a day the calendar
// does not have ("2026-02-30").
export function localMidnight(date: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:$|[T ])/.exec(date ?? "");
  if (!m) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const day = new Date(y, mo - 1, d);
  return day.getFullYear() === y && day.getMonth() === mo - 1 && day.getDate() === d ? day : null;
}

// Reads a stored UTC time ("YYYY-MM-DD HH:MM:SS" as the database writes it, or ISO
// 8601 with or without a zone) as an instant.
export function parseUtc(text: string): Date {
  let t = text.trim().replace(" ", "T");
  if (!/[zZ]|[+-]\d\d:?\d\d$/.test(t.slice(10))) t += "Z";
  return new Date(t);
}

// A stored UTC time as the local date and time of day it names: {date "YYYY-MM-DD",
// time "HH:MM"}. A bare calendar date has no instant to convert and is its own day
// (time "00:00"); text that does not read as a time keeps its date part as written.
export function localStamp(stored: string): { date: string; time: string } {
  const cut = stored.search(/[T\s]/);
  const datePart = cut < 0 ? stored : stored.slice(0, cut);
  if (cut < 0 || stored.slice(cut + 1).trim() === "") return { date: datePart, time: "00:00" };
  const at = parseUtc(stored);
  if (Number.isNaN(at.getTime())) return { date: datePart, time: stored.slice(cut + 1, cut + 6) };
  return { date: localToday(at), time: `${pad(at.getHours())}:${pad(at.getMinutes())}` };
}

// The local date as the today page heads it, e.g. "12月17日星期四": the form of
// toLocaleDateString("zh-CN", { weekday: "long", month: "long", day: "numeric" }),
// written out so that the first page loads no locale data for it.
export function todayHeading(now: Date = new Date()): string {
  return `${now.getMonth() + 1}月${now.getDate()}日星期${"日一二三四五六"[now.getDay()]}`;
}
