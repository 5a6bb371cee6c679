import { splitDayInstant, utcDate, utcStamp } from "../test/clock";
import {
  localMidnight,
  localMonthStart,
  localStamp,
  localToday,
  localWeekStart,
  localYesterday,
  parseUtc,
  todayHeading,
} from "./dates";

describe("the zone of the test run", () => {
  it("puts the local calendar date on another day than the UTC date right now", () => {
    const now = new Date();
    expect(localToday(now)).not.toBe(utcDate(now));
  });
});

describe("local days", () => {
  // Every case at an instant whose UTC date is another day than its local one.
  it.each([
    // local day, yesterday, Monday of its week, first of its month
    [[2026, 12, 18], "2026-12-17", "2026-12-14", "2026-12-01"], // a Friday
    [[2026, 12, 14], "2026-12-13", "2026-12-14", "2026-12-01"], // a Monday
    [[2026, 12, 20], "2026-12-19", "2026-12-14", "2026-12-01"], // a Sunday ends its week
    [[2027, 1, 1], "2026-12-31", "2026-12-28", "2027-01-01"], // across the year
    [[2026, 3, 1], "2026-02-28", "2026-02-23", "2026-03-01"], // across a short month
    [[2026, 3, 30], "2026-03-29", "2026-03-30", "2026-03-01"],
  ] as const)("%j: yesterday %s, week from %s, month from %s", ([y, m, d], yday, week, month) => {
    const now = splitDayInstant(y, m, d);
    const today = `${y}-${String(m).padStart(2, "0")}-${String(d).padStart(2, "0")}`;
    expect(utcDate(now)).not.toBe(today);
    expect(localToday(now)).toBe(today);
    expect(localYesterday(now)).toBe(yday);
    expect(localWeekStart(now)).toBe(week);
    expect(localMonthStart(now)).toBe(month);
  });
});

describe("the local midnight of a calendar date", () => {
  // A date read as UTC midnight would fall on another local day in the test zone.
  it.each([
    ["2026-12-18", [2026, 12, 18]],
    ["2027-01-01", [2027, 1, 1]],
    ["2028-02-29", [2028, 2, 29]],
    ["2026-12-18 09:15:00", [2026, 12, 18]],
    ["2026-12-18T23:59:59Z", [2026, 12, 18]],
  ] as const)("%s starts the local day %j", (text, [y, m, d]) => {
    const day = localMidnight(text);
    expect(day).not.toBeNull();
    expect([
      day!.getFullYear(),
      day!.getMonth() + 1,
      day!.getDate(),
      day!.getHours(),
      day!.getMinutes(),
    ]).toEqual([y, m, d, 0, 0]);
    expect(localToday(day!)).toBe(text.slice(0, 10));
  });

  it.each([
    ["2026-02-30"],
    ["2026-13-01"],
    ["2026-00-10"],
    ["2026-12-1"],
    ["2026-12-181"],
    ["18.12.2026"],
    [""],
    [null],
    [undefined],
  ])("reads %j as no date", (text) => {
    expect(localMidnight(text)).toBeNull();
  });
});

describe("stored UTC stamps", () => {
  it.each([
    ["as the database writes it", (at: Date) => utcStamp(at)],
    ["as ISO 8601 with Z", (at: Date) => at.toISOString()],
    ["as ISO 8601 without a zone", (at: Date) => at.toISOString().slice(0, 19)],
    ["with an offset", (at: Date) => at.toISOString().slice(0, 19) + "+00:00"],
  ])("reads a stamp %s in local time", (_form, write) => {
    const at = splitDayInstant(2026, 12, 18);
    const stored = write(at);
    expect(parseUtc(stored).getTime()).toBe(at.getTime());
    expect(localStamp(stored)).toEqual({
      date: "2026-12-18",
      time: at.getHours() === 0 ? "00:30" : "23:30",
    });
  });

  it("keeps a bare date as its own day and text that is no time as written", () => {
    expect(localStamp("2026-01-09")).toEqual({ date: "2026-01-09", time: "00:00" });
    expect(localStamp("2026-01-09 late")).toEqual({ date: "2026-01-09", time: "late" });
  });
});

describe("the today page's date heading", () => {
  // Every weekday and month, one- and two-digit days, the turn of the year.
  const days = [
    ...Array.from({ length: 12 }, (_, m) => new Date(2026, m, 1 + ((m * 3) % 28))),
    new Date(2026, 11, 31, 23, 59),
    new Date(2027, 0, 1, 0, 0),
    ...Array.from({ length: 7 }, (_, k) => new Date(2026, 5, 14 + k)),
  ];
  it.each(days.map((d) => [d.toString(), d]))("reads as the zh-CN date of %s", (_, d) => {
    expect(todayHeading(d)).toBe(
      d.toLocaleDateString("zh-CN", { weekday: "long", month: "long", day: "numeric" }),
    );
  });
});
