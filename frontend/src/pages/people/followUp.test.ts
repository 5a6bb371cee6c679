import { makeAction } from "../../test/fakeHost";
import type { Person } from "../../types/project";
import { dueState, followUpText, groupByPerson, postponedDue, relativeAge } from "./followUp";

const person = (id: number, name: string): Person => ({
  id,
  name,
  email: null,
  phone: null,
  notes: null,
  is_archived: false,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
});

const today = "2026-03-10";
const waiting = (personId: number | null, due: string | null = null) =>
  makeAction({ status: "waiting", waiting_for_person_id: personId, due_date: due });

describe("groups of the people page", () => {
  it("puts the overdue group first, then bigger ones, those with a person, then by name", () => {
    const zhang = person(1, "张三");
    const li = person(2, "李四");
    const wang = person(3, "王五");
    const actions = [
      waiting(1),
      waiting(1),
      waiting(1),
      waiting(2, "2026-03-09"),
      waiting(null),
      waiting(3),
      waiting(99), // an archived person: no record loaded
    ];
    const groups = groupByPerson(actions, [zhang, li, wang], today);
    expect(groups.map((g) => [g.person?.name ?? null, g.actions.length, g.hasOverdue])).toEqual([
      ["李四", 1, true],
      ["张三", 3, false],
      ["王五", 1, false],
      [null, 1, false],
      [null, 1, false],
    ]);
    // Without a person: the order of first appearance.
    expect(groups[3].key).toBe("none");
    expect(groups[4].key).toBe("99");
  });
});

describe("follow-up card read-outs", () => {
  it.each([
    ["overdue three days ago", "2026-03-07", 7, "2026-03-17"],
    ["due in two days", "2026-03-12", 7, "2026-03-19"],
    ["due today", "2026-03-10", 1, "2026-03-11"],
    ["without a due date", null, 3, "2026-03-13"],
    ["across the month end", "2026-03-30", 3, "2026-04-02"],
  ])("postponing one %s", (_name, due, days, expected) => {
    expect(postponedDue(waiting(null, due), days, today)).toBe(expected);
  });

  it("writes the follow-up with a greeting only for a named person", () => {
    expect(followUpText("交报告", person(1, "Amy"))).toBe("Hi Amy，跟进一下「交报告」，请问进展如何？");
    expect(followUpText("交报告", null)).toBe("跟进一下「交报告」，请问进展如何？");
    expect(followUpText("交报告", person(1, ""))).toBe("跟进一下「交报告」，请问进展如何？");
  });

  it.each([
    [0, "今天"],
    [1, "昨天"],
    [6, "6天前"],
    [7, "1周前"],
    [29, "4周前"],
    [30, "1月前"],
    [95, "3月前"],
  ])("an age of %i days reads %s", (days, label) => {
    const now = new Date("2026-03-10T12:00:00Z");
    const stored = new Date(now.getTime() - days * 86_400_000 - 1000).toISOString().replace("T", " ").slice(0, 19);
    expect(relativeAge(stored, now)).toBe(label);
  });

  it("tells overdue days from the start of the due date", () => {
    // Eight in the morning of the user's own 10 March, whatever the zone.
    const now = new Date(2026, 2, 10, 8, 0, 0);
    expect(dueState(waiting(null, "2026-03-07"), now)).toEqual({ kind: "overdue", overdueDays: 3 });
    expect(dueState(waiting(null, "2026-03-10"), now).kind).toBe("today");
    expect(dueState(waiting(null, "2026-03-11"), now).kind).toBe("later");
    expect(dueState(waiting(null, null), now).kind).toBe("none");
  });
});
