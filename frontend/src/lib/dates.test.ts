import { todayHeading } from "./dates";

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
