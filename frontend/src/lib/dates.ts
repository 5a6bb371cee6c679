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

// The local date as the today page heads it, e.g. "12月17日星期四": the form of
// toLocaleDateString("zh-CN", { weekday: "long", month: "long", day: "numeric" }),
// written out so that the first page loads no locale data for it.
export function todayHeading(now: Date = new Date()): string {
  return `${now.getMonth() + 1}月${now.getDate()}日星期${"日一二三四五六"[now.getDay()]}`;
}
