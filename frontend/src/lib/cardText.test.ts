import { completionTimeLabel, progressAgeLabel } from "./cardText";
import { oneMonthLater, quickPicks } from "./datePicks";
import { splitDayInstant, utcStamp } from "../test/clock";
import { localToday } from "./dates";

describe("completion time", () => {
  // Stored as UTC, shown as the local date and time of day.
  const local = (mo: number, d: number, h: number, mi: number, s = 0) =>
    new Date(2026, mo - 1, d, h, mi, s);
  it.each([
    [utcStamp(local(1, 9, 8, 5)), "1月9日 08:05 完成"],
    [utcStamp(local(3, 5, 9, 7, 30)), "3月5日 09:07 完成"],
    [local(12, 31, 23, 59, 59).toISOString(), "12月31日 23:59 完成"],
    [local(1, 9, 8, 5).toISOString().slice(0, 19), "1月9日 08:05 完成"],
    [utcStamp(splitDayInstant(2026, 12, 18)), /^12月18日 (00|23):30 完成$/],
    ["2026-01-09", "1月9日 00:00 完成"],
  ])("%s reads %s", (stored, shown) => {
    if (typeof shown === "string") expect(completionTimeLabel(stored)).toBe(shown);
    else expect(completionTimeLabel(stored)).toMatch(shown);
  });
});

describe("progress age", () => {
  const now = new Date("2026-01-20T12:00:00Z");
  const ago = (ms: number) =>
    new Date(now.getTime() - ms).toISOString().replace("T", " ").slice(0, 19);
  const MIN = 60_000;
  it.each([
    [59_000, "刚刚更新"],
    [MIN, "1分钟前更新"],
    [59 * MIN, "59分钟前更新"],
    [60 * MIN, "1小时前更新"],
    [23 * 60 * MIN + 59 * MIN, "23小时前更新"],
    [24 * 60 * MIN, "1天前更新"],
    [7 * 24 * 60 * MIN - 1000, "6天前更新"],
  ])("%i ms ago reads %s", (ms, label) => {
    expect(progressAgeLabel(ago(ms), now)).toBe(label);
  });

  it("shows the date from seven days on", () => {
    const created = ago(7 * 24 * 60 * MIN);
    const expected = new Date(created.replace(" ", "T") + "Z").toLocaleDateString("zh-CN");
    expect(progressAgeLabel(created, now)).toBe(`${expected} 更新`);
  });

  it("reads ISO times with a zone as they are", () => {
    expect(progressAgeLabel("2026-01-20T11:30:00Z", now)).toBe("30分钟前更新");
  });
});

describe("quick picks", () => {
  const pick = (now: Date, label: string) => quickPicks(now).find((p) => p.label === label)!.date;
  // Local dates: 2026-01-05 is a Monday.
  it.each([
    ["Monday", new Date(2026, 0, 5, 10), "下周一", "2026-01-12"],
    ["Sunday", new Date(2026, 0, 11, 10), "下周一", "2026-01-12"],
    ["Wednesday", new Date(2026, 0, 7, 10), "下周一", "2026-01-12"],
    ["Saturday", new Date(2026, 0, 10, 10), "本周末", "2026-01-17"],
    ["Sunday", new Date(2026, 0, 11, 10), "本周末", "2026-01-17"],
    ["Friday", new Date(2026, 0, 9, 23, 30), "本周末", "2026-01-10"],
    ["31 January", new Date(2026, 0, 31, 9), "一个月后", "2026-02-28"],
    ["31 January, leap year", new Date(2028, 0, 31, 9), "一个月后", "2028-02-29"],
    ["15 December", new Date(2026, 11, 15, 9), "一个月后", "2027-01-15"],
    ["31 December", new Date(2026, 11, 31, 9), "明天", "2027-01-01"],
    ["28 February", new Date(2026, 1, 28, 9), "一周后", "2026-03-07"],
  ])("%s: %s gives %s", (_name, now, label, date) => {
    expect(pick(now, label)).toBe(date);
  });

  it("lists the six picks in order, today first", () => {
    const now = new Date(2026, 4, 20, 8);
    expect(quickPicks(now).map((p) => p.label)).toEqual([
      "今天",
      "明天",
      "下周一",
      "本周末",
      "一周后",
      "一个月后",
    ]);
    expect(pick(now, "今天")).toBe(localToday(now));
  });

  it("clamps at the end of every shorter month", () => {
    expect(localToday(oneMonthLater(new Date(2026, 2, 31)))).toBe("2026-04-30");
    expect(localToday(oneMonthLater(new Date(2026, 7, 31)))).toBe("2026-09-30");
  });
});
