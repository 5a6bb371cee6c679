import { mergeProgress } from "./progressEntries";
import { referenceDisplayName } from "./referenceName";
import { relativeDateLabel } from "./relativeDate";
import type { ActionProgress } from "../../types/records";

describe("relative date labels", () => {
  const now = new Date(2026, 5, 15, 9, 30); // 15 June 2026, local time
  const daysAgo = (n: number) => {
    const d = new Date(2026, 5, 15 - n);
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  };
  it.each([
    [0, "今天"],
    [1, "昨天"],
    [2, "前天"],
    [6, "6天前"],
    [7, "1周前"],
    [14, "2周前"],
    [29, "4周前"],
    [30, "1个月前"],
    [364, "12个月前"],
    [365, "1年前"],
    [400, "1年前"],
    [800, "2年前"],
  ])("%i days ago reads %s", (n, label) => {
    expect(relativeDateLabel(daysAgo(n), now)).toBe(label);
  });
  it("shows a date still to come as written", () => {
    expect(relativeDateLabel("2026-06-20", now)).toBe("2026-06-20");
  });
});

describe("reference names", () => {
  it.each([
    [{ ref_type: "url", path: "https://example.com/a?b=1", title: null }, "example.com"],
    [{ ref_type: "url", path: "not an address", title: "" }, "not an address"],
    [{ ref_type: "url", path: "https://example.com/", title: "示例" }, "示例"],
    [{ ref_type: "folder", path: "/home/me/docs/", title: null }, "/home/me/docs/"],
    [{ ref_type: "folder", path: "/home/me/docs", title: null }, "docs"],
    [{ ref_type: "file", path: "/home/me/计划.pdf", title: "" }, "计划.pdf"],
    [{ ref_type: "file", path: "plain.txt", title: null }, "plain.txt"],
  ] as const)("%o is named %s", (ref, name) => {
    expect(referenceDisplayName(ref)).toBe(name);
  });
});

describe("merged progress log", () => {
  const entry = (id: number, occurred_at: string, created_at: string): ActionProgress => ({
    id,
    action_id: 1,
    content: `e${id}`,
    images: [],
    occurred_at,
    created_at,
  });
  it("keeps the store's order without subtask entries", () => {
    const own = [
      entry(1, "2026-01-01", "2026-01-05 00:00:00"),
      entry(2, "2026-01-03", "2026-01-01 00:00:00"),
    ];
    expect(mergeProgress(own, []).map((e) => e.progress.id)).toEqual([1, 2]);
  });
  it("puts a newer subtask entry first and breaks ties by creation time", () => {
    const own = [
      entry(1, "2026-01-03", "2026-01-03 08:00:00"),
      entry(2, "2026-01-01", "2026-01-01 08:00:00"),
    ];
    const sub = [
      {
        progress: entry(3, "2026-01-04", "2026-01-04 08:00:00"),
        source_action_id: 9,
        source_action_title: "子",
      },
      {
        progress: entry(4, "2026-01-03", "2026-01-03 09:00:00"),
        source_action_id: 9,
        source_action_title: "子",
      },
    ];
    const merged = mergeProgress(own, sub);
    expect(merged.map((e) => e.progress.id)).toEqual([3, 4, 1, 2]);
    expect(merged[0]).toMatchObject({ source: "subtask", sourceId: 9, sourceTitle: "子" });
  });
});
