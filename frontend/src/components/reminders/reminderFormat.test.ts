import { repeatRuleText, ruleText, scheduleText, timeText, localTomorrow } from "./reminderFormat";

const NOW = new Date(2026, 2, 6, 21, 15); // 6 March 2026, 21:15 local

describe("reminder texts", () => {
  it.each([
    ["2026-03-06 21:30:00", null, "今天 21:30"],
    ["2026-03-07 08:30:00", '{"type":"interval","days":2}', "明天 08:30 · 每2天"],
    ["2026-03-17 09:05:00", '{"type":"daily"}', "3/17 09:05 · 每天"],
    ["2026-12-01 00:00:00", '{"type":"weekdays"}', "12/1 00:00 · 每工作日"],
    ["2026-03-07 09:00:00", '{"type":"weekly"}', "明天 09:00 · 每周"],
    ["2026-03-07 09:00:00", '{"type":"interval","days":"x"}', "明天 09:00 · 每1天"],
    [
      "2026-03-07 09:00:00",
      '{"type":"custom_weekly","days":[0,1,6]}',
      "明天 09:00 · 每周日、一、六",
    ],
    ["2026-03-07 09:00:00", '{"type":"hourly"}', "明天 09:00"],
    ["2026-03-07 09:00:00", "not json", "明天 09:00"],
    ["2026-03-07 09:00:00", "", "明天 09:00"],
  ])("%s with %s reads %s", (remindAt, rule, text) => {
    expect(scheduleText(remindAt, rule, NOW)).toBe(text);
  });

  it("tomorrow crosses month and year ends in local time", () => {
    expect(localTomorrow(new Date(2026, 11, 31, 23, 59))).toBe("2027-01-01");
    expect(localTomorrow(new Date(2026, 1, 28, 0, 0))).toBe("2026-03-01");
    expect(timeText("2027-01-01 09:00:00", new Date(2026, 11, 31, 23, 0))).toBe("明天 09:00");
  });

  it.each([
    ["none", 3, [], undefined],
    ["daily", 3, [], '{"type":"daily"}'],
    ["weekdays", 3, [], '{"type":"weekdays"}'],
    ["weekly", 3, [], '{"type":"weekly"}'],
    ["interval", 3, [], '{"type":"interval","days":3}'],
    ["interval", 0, [], '{"type":"interval","days":1}'],
    ["custom_weekly", 3, [6, 1, 0], '{"type":"custom_weekly","days":[0,1,6]}'],
    ["custom_weekly", 3, [], undefined],
  ] as const)("%s (%d days, weekdays %j) writes %s", (kind, intervalDays, weekdays, rule) => {
    expect(repeatRuleText({ kind, intervalDays, weekdays: [...weekdays] })).toBe(rule);
  });

  it("reads every rule it writes", () => {
    expect(
      ruleText(repeatRuleText({ kind: "custom_weekly", intervalDays: 3, weekdays: [5, 2] })!),
    ).toBe("每周二、五");
  });
});
