import { describe, expect, it } from "vitest";
import { addDays, monthDayLabel, weekOffsetOf, weekRange, weekdayLabel } from "./reportDates";

describe("report dates", () => {
  it.each([
    // today, offset, start, end
    ["2026-12-13", 0, "2026-12-07", "2026-12-13"], // a Sunday belongs to the week begun the Monday before
    ["2026-12-14", 0, "2026-12-14", "2026-12-20"], // a Monday starts its own week
    ["2026-12-16", 0, "2026-12-14", "2026-12-20"],
    ["2026-12-16", -1, "2026-12-07", "2026-12-13"],
    ["2026-01-01", 0, "2025-12-29", "2026-01-04"], // across a year
  ])("the week of %s with offset %i runs %s ~ %s", (today, offset, start, end) => {
    expect(weekRange(today, offset)).toEqual({ start, end });
    expect(weekOffsetOf(start, today)).toBe(offset);
  });

  it("steps back from the 1st of a month to the last day of the one before", () => {
    expect(addDays("2026-03-01", -1)).toBe("2026-02-28");
    expect(addDays("2024-03-01", -1)).toBe("2024-02-29");
    expect(addDays("2026-12-31", 1)).toBe("2027-01-01");
  });

  it("labels days and weekdays", () => {
    expect(weekdayLabel("2026-12-13")).toBe("周日");
    expect(weekdayLabel("2026-12-16")).toBe("周三");
    expect(monthDayLabel("2026-12-05")).toBe("12月5日");
  });
});
