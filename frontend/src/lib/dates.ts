// The two forms of "today".

// Calendar date in UTC: the date part of the ISO 8601 text of now.
export function utcToday(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

// Local calendar date, "YYYY-MM-DD".
export function localToday(now: Date = new Date()): string {
  const y = now.getFullYear();
  const m = String(now.getMonth() + 1).padStart(2, "0");
  const d = String(now.getDate()).padStart(2, "0");
  return `${y}-${m}-${d}`;
}
