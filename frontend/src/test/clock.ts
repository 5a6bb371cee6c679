// Instants and stored stamps for tests of local days. The unit tests run in a zone
// many hours off UTC (vite.config.ts), east or west depending on the hour.

// The stamp the database writes for an instant: its UTC time "YYYY-MM-DD HH:MM:SS".
export function utcStamp(at: Date): string {
  return at.toISOString().replace("T", " ").slice(0, 19);
}

// The UTC calendar date of an instant.
export function utcDate(at: Date): string {
  return at.toISOString().slice(0, 10);
}

// An instant on the local day (year, month 1-12, day) whose UTC date is another day:
// half past midnight local time east of UTC, half past eleven at night west of it.
export function splitDayInstant(year: number, month: number, day: number): Date {
  const east = new Date(year, month - 1, day, 12).getTimezoneOffset() < 0;
  return east ? new Date(year, month - 1, day, 0, 30) : new Date(year, month - 1, day, 23, 30);
}
