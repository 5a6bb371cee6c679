// Read-outs shown on an action card.
import { localStamp, parseUtc } from "./dates";

// "M月D日 HH:MM 完成": the local date and time of a stored (UTC) completion time
// ("2026-01-09 08:05:00", "2026-01-09T08:05:00Z" or a bare date, shown at 00:00).
export function completionTimeLabel(completedAt: string): string {
  const { date, time } = localStamp(completedAt);
  const [, month, day] = date.split("-");
  return `${Number(month)}月${Number(day)}日 ${time} 完成`;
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
