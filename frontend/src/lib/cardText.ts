// Read-outs shown on an action card.

// "M月D日 HH:MM 完成" from a stored completion time ("2026-01-09T08:05:00",
// "2026-01-09 08:05:00" or a bare date). The stored time of day is shown as written.
export function completionTimeLabel(completedAt: string): string {
  const cut = completedAt.search(/[T\s]/);
  const datePart = cut < 0 ? completedAt : completedAt.slice(0, cut);
  const timePart = cut < 0 ? "" : completedAt.slice(cut + 1).trim();
  const [, month, day] = datePart.split("-");
  const hm = timePart ? timePart.slice(0, 5) : "00:00";
  return `${Number(month)}月${Number(day)}日 ${hm} 完成`;
}

// Reads a stored UTC time ("YYYY-MM-DD HH:MM:SS" or ISO 8601) as an instant.
export function parseUtc(text: string): Date {
  let t = text.trim().replace(" ", "T");
  if (!/[zZ]|[+-]\d\d:?\d\d$/.test(t.slice(10))) t += "Z";
  return new Date(t);
}

// The age of the newest progress entry: "刚刚更新", "N分钟前更新", "N小时前更新",
// "N天前更新", or from seven days on the creation date and " 更新".
export function progressAgeLabel(createdAt: string, now: Date = new Date()): string {
  const created = parseUtc(createdAt);
  const ms = now.getTime() - created.getTime();
  const m = Math.floor(ms / 60000);
  const h = Math.floor(ms / 3600000);
  const d = Math.floor(ms / 86400000);
  if (m < 1) return "刚刚更新";
  if (m < 60) return `${m}分钟前更新`;
  if (h < 24) return `${h}小时前更新`;
  if (d < 7) return `${d}天前更新`;
  return `${created.toLocaleDateString("zh-CN")} 更新`;
}
