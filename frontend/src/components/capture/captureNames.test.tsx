import { act, fireEvent, render, screen } from "@testing-library/react";
import { useProjectStore } from "../../stores/projectStore";
import { fakeHostPerTest, makeProject } from "../../test/fakeHost";
import { parsedAction } from "../../test/parsedAction";
import { resetStores } from "../../test/resetStores";
import type { ParsedAction } from "../../types/ai";
import { ExpandedCaptureForm } from "./ExpandedCaptureForm";
import { ParsedActionRow } from "./ParsedActionRow";
import { SingleCapture } from "./SingleCapture";

const site = makeProject(3, { name: "官网改版" });

beforeEach(resetStores);
fakeHostPerTest({ list_projects: () => [site], get_ai_config: () => null });
beforeEach(() => useProjectStore.setState({ projects: [site] }));

const names = () => screen.getAllByRole("button").map((b) => b.getAttribute("aria-label"));

const row = (over: Partial<ParsedAction>) => parsedAction("找老王", over);

describe("the capture form's pickers say their field and value", () => {
  it.each<[string, ParsedAction, (string | null)[]]>([
    [
      "an empty row",
      row({}),
      ["删除：找老王", "项目 未分配项目", "状态 收件箱", "精力", "截止日期"],
    ],
    [
      "a filled row",
      row({
        projectId: 3,
        status: "waiting",
        energy: "high",
        waitingForPersonId: 5,
        dueDate: "2026-12-21",
      }),
      [
        "删除：找老王",
        "项目 官网改版",
        "状态 等待中",
        "精力 高",
        "等待 老王",
        "截止日期 2026/12/21",
      ],
    ],
  ])("a brain dump's row: %s", (_, item, expected) => {
    render(
      <ParsedActionRow
        item={item}
        index={0}
        projects={[site]}
        persons={[{ id: 5, name: "老王" } as never]}
        onUpdate={() => {}}
        onRemove={() => {}}
      />,
    );
    expect(names()).toEqual(expected);
  });

  it("the full form", () => {
    render(<ExpandedCaptureForm onSuccess={() => {}} onCollapse={() => {}} />);
    for (const name of ["项目 无项目", "状态 收件箱", "截止日期 选择日期"])
      expect(screen.getByRole("button", { name })).toBeInTheDocument();
  });

  it("the single line's project, drawn anew with the chosen one and keeping the focus", async () => {
    render(<SingleCapture showQuickSelectors />);
    const before = screen.getByRole("button", { name: "项目 无项目" });
    act(() => before.focus());
    fireEvent.keyDown(before, { key: "Enter" });
    fireEvent.click(await screen.findByRole("menuitem", { name: /官网改版/ }));
    await act(() => new Promise((r) => setTimeout(r, 50)));
    const after = screen.getByRole("button", { name: "项目 官网改版" });
    expect(after).not.toBe(before);
    expect(after).toHaveFocus();
  });
});
