import { splitDayInstant, utcStamp } from "../../test/clock";
import { makeAction } from "../../test/fakeHost";
import type { Blocker } from "../../types/records";
import type { Person, Project } from "../../types/project";
import {
  doneBoundaries,
  doneBucketOf,
  doneBuckets,
  dueSectionOf,
  groupByPerson,
  sectionsByBlockerType,
  sectionsByProject,
  sectionsByResolveDate,
} from "./grouping";

const person = (id: number, name: string) => ({ id, name }) as Person;
const project = (id: number, name: string) => ({ id, name }) as Project;
const blocker = (type: Blocker["blocker_type"], date: string | null = null) =>
  ({ blocker_type: type, expected_resolve_date: date }) as Blocker;

describe("waiting groups", () => {
  it("puts known persons first by name, then unknown ones in order of appearance", () => {
    const a = [
      makeAction({ title: "none-1", waiting_for_person_id: null }),
      makeAction({ title: "zhang", waiting_for_person_id: 2 }),
      makeAction({ title: "archived", waiting_for_person_id: 9 }),
      makeAction({ title: "li", waiting_for_person_id: 1 }),
      makeAction({ title: "zhang-2", waiting_for_person_id: 2 }),
      makeAction({ title: "none-2", waiting_for_person_id: null }),
    ];
    const groups = groupByPerson(a, [person(2, "张三"), person(1, "李四")]);
    expect(groups.map((g) => [g.name, g.actions.map((x) => x.title)])).toEqual([
      ["李四", ["li"]],
      ["张三", ["zhang", "zhang-2"]],
      [null, ["none-1", "none-2"]],
      [null, ["archived"]],
    ]);
  });

  it.each([
    [null, "future"],
    ["2026-03-09", "overdue"],
    ["2026-03-10", "today"],
    ["2026-03-11", "future"],
  ] as const)("due %s is %s on 2026-03-10", (due, section) => {
    expect(dueSectionOf(due, "2026-03-10")).toBe(section);
  });
});

describe("blocked sections", () => {
  const a = [
    makeAction({ title: "decision", project_id: 7 }),
    makeAction({ title: "time", project_id: null }),
    makeAction({ title: "none", project_id: 3 }),
    makeAction({ title: "external", project_id: 8 }),
  ];
  const newest = new Map<number, Blocker | undefined>([
    [a[0].id, blocker("decision", "2026-03-01")],
    [a[1].id, blocker("time", "2026-03-10")],
    [a[3].id, blocker("external", "2026-04-01")],
  ]);

  it("lists types in the fixed order and actions without blocker last", () => {
    expect(
      sectionsByBlockerType(a, newest).map((s) => [s.label, s.actions.map((x) => x.title)]),
    ).toEqual([
      ["外部因素", ["external"]],
      ["时间相关", ["time"]],
      ["等待决策", ["decision"]],
      ["未分类", ["none"]],
    ]);
  });

  it("orders known projects by name, then the rest as 无项目", () => {
    const projects = [project(7, "乙项目"), project(3, "甲项目")];
    expect(sectionsByProject(a, projects).map((s) => [s.label, s.actions.length])).toEqual([
      ["甲项目", 1],
      ["乙项目", 1],
      ["无项目", 1],
      ["无项目", 1],
    ]);
  });

  it("sorts by the newest blocker's expected date; no blocker is future", () => {
    const s = sectionsByResolveDate(a, newest, "2026-03-10");
    expect(s.overdue.map((x) => x.title)).toEqual(["decision"]);
    expect(s.today.map((x) => x.title)).toEqual(["time"]);
    expect(s.future.map((x) => x.title)).toEqual(["none", "external"]);
  });
});

describe("done buckets", () => {
  it("computes the boundaries from local days", () => {
    // Wednesday 2026-03-11 in local time, another day in UTC.
    const b = doneBoundaries(splitDayInstant(2026, 3, 11));
    expect(b).toEqual({
      today: "2026-03-11",
      yesterday: "2026-03-10",
      weekStart: "2026-03-09",
      monthStart: "2026-03-01",
    });
  });

  const b = {
    today: "2026-03-16",
    yesterday: "2026-03-15",
    weekStart: "2026-03-16",
    monthStart: "2026-03-01",
  };
  // Completion times as stored (UTC) of local times; a bare date is its own day.
  const at = (d: number, h: number, mi = 0, sec = 0) => utcStamp(new Date(2026, 2, d, h, mi, sec));
  it.each([
    [at(16, 8), "today"],
    [new Date(2026, 2, 16, 8).toISOString(), "today"],
    [utcStamp(splitDayInstant(2026, 3, 16)), "today"],
    [at(16, 0, 0, 1), "today"],
    [at(15, 23, 59, 59), "yesterday"],
    [utcStamp(splitDayInstant(2026, 3, 15)), "yesterday"],
    [at(14, 12), "month"],
    ["2026-03-14", "month"],
    [utcStamp(new Date(2026, 1, 28, 12)), "earlier"],
    [utcStamp(splitDayInstant(2026, 3, 1)), "month"],
    [utcStamp(splitDayInstant(2026, 2, 28)), "earlier"],
    [null, "earlier"],
  ] as const)("completed %s on Monday 2026-03-16 goes to %s", (stamp, bucket) => {
    expect(doneBucketOf(stamp, b)).toBe(bucket);
  });

  it("keeps only the buckets that have actions, in their fixed order", () => {
    const list = [
      makeAction({ completed_at: at(16, 9) }),
      makeAction({ completed_at: null }),
      makeAction({ completed_at: at(15, 9) }),
    ];
    expect(doneBuckets(list, b).map((s) => [s.label, s.actions.length])).toEqual([
      ["今天", 1],
      ["昨天", 1],
      ["更早", 1],
    ]);
  });
});
