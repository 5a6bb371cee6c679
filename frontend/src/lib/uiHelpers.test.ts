import { splitDayInstant, utcDate } from "../test/clock";
import { localToday } from "./dates";
import { formatDate } from "./format";
import { cn, stripMarkdown, toggledIn } from "./uiHelpers";

describe("stripMarkdown", () => {
  it.each([
    ["## Plan\nstep", "Plan\nstep"],
    ["before\n```js\nlet a = 1;\n```\nafter", "before after"],
    ["use `npm ci` here", "use npm ci here"],
    ["see [the docs](https://example.org) now", "see the docs now"],
    ["**bold** and *it* and ***both***", "bold and it and both"],
    ["__bold__ and _it_", "bold and it"],
    ["~~gone~~ kept", "gone kept"],
    ["- one\n* two\n+ three", "one\ntwo\nthree"],
    ["1. first\n22. second", "first\nsecond"],
    ["> quoted\n>also", "quoted\nalso"],
    ["para one\n\n\npara two", "para one para two"],
    ["#\n\nnext", "next"],
    ["  \n 中文内容 \n", "中文内容"],
  ])("%j -> %j", (input, output) => {
    expect(stripMarkdown(input)).toBe(output);
  });
});

describe("helpers", () => {
  it("lets a later utility class win and drops empty ones", () => {
    expect(cn("px-2 text-sm", false, "", "px-4")).toBe("text-sm px-4");
  });

  it("forms today from the local calendar day, whatever the UTC date", () => {
    const t = splitDayInstant(2026, 3, 4);
    expect(utcDate(t)).not.toBe("2026-03-04");
    expect(localToday(t)).toBe("2026-03-04");
    expect(localToday(new Date(2026, 0, 5, 1, 2))).toBe("2026-01-05");
  });
});

describe("formatDate", () => {
  it.each([
    ["2026-03-04", "M月d日 EEE", "3月4日 周三"],
    ["2026-03-04 08:05:00", "HH:mm", "08:05"],
    ["", "M月d日", ""],
    ["not a date", "M月d日", ""],
  ])("%j with %j", (text, pattern, out) => {
    expect(formatDate(text, pattern)).toBe(out);
  });
});

describe("toggledIn", () => {
  it("takes a held key out and puts a missing one in, leaving the given set alone", () => {
    const folded: ReadonlySet<string> = new Set(["today", "week"]);
    expect([...toggledIn(folded, "today")]).toEqual(["week"]);
    expect([...toggledIn(folded, "month")]).toEqual(["today", "week", "month"]);
    expect([...folded]).toEqual(["today", "week"]);
  });
});
