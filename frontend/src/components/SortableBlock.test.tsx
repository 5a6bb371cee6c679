import { localToday } from "../lib/dates";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import axe from "axe-core";
import type { ReactElement } from "react";
import { SortableCollectionList } from "../pages/collections/SortableCollectionList";
import { SortableProjectList } from "../pages/projects/SortableProjectList";
import { useActionStore } from "../stores/actionStore";
import { useProjectStore } from "../stores/projectStore";
import { watchScreenReader } from "../lib/announce";
import {
  answerPlugins,
  createFakeHost,
  fakeHostPerTest,
  flush,
  installHost,
  makeAction,
  makeProject,
} from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import { showEverything } from "../test/visibleObserver";
import type { Action } from "../types/action";
import type { ProjectCollection } from "../types/project";
import { FocusSlots } from "./FocusSlots";
import { SortableActionList } from "./SortableActionList";

// The rules about roles and structure (jsdom lays nothing out, so nothing of
// colour or size can be checked here).
const STRUCTURE_RULES = [
  "nested-interactive",
  "list",
  "listitem",
  "aria-allowed-role",
  "aria-allowed-attr",
  "aria-prohibited-attr",
  "aria-required-children",
  "aria-required-parent",
  "aria-valid-attr-value",
  "button-name",
  "label",
];

async function structureFaults(root: Element): Promise<string[]> {
  const result = await axe.run(root, { runOnly: { type: "rule", values: STRUCTURE_RULES } });
  return result.violations.flatMap((v) => v.nodes.map((n) => `${v.id}: ${n.html}`));
}

const noop = () => {};
const today = localToday();

function actionList(actions: Action[], onActionClick: (id: number) => void = noop) {
  return (
    <SortableActionList
      actions={actions}
      selectedActionId={null}
      showProject
      onReorder={noop}
      onActionClick={onActionClick}
      onSubtaskClick={noop}
    />
  );
}

beforeEach(() => {
  resetStores();
  showEverything();
});
fakeHostPerTest({
  count_subtasks: () => [1, 0],
  get_latest_progress: () => null,
  list_subtasks: () => [],
});

describe("sortable lists", () => {
  const parent = makeAction({ title: "父任务", status: "ready", due_date: "2026-03-01" });
  const sub = makeAction({ title: "子任务", parent_id: parent.id, status: "inbox" });
  const other = makeAction({ title: "另一件", status: "waiting" });
  const projects = [makeProject(2, { name: "网站" }), makeProject(3, { name: "家务" })];
  const collections = [
    { id: 1, name: "工作", color: "blue", sort_order: 1 },
    { id: 2, name: "生活", color: null, sort_order: 2 },
  ] as ProjectCollection[];

  it.each<[string, () => ReactElement]>([
    ["action cards with their own buttons and nested subtasks", () => actionList([parent, other])],
    [
      "project rows",
      () => (
        <SortableProjectList
          projects={projects}
          taskCounts={new Map([[2, { total: 3, ready: 1, doing: 1 }]])}
          selectedProjectId={2}
          onReorder={noop}
          onProjectClick={noop}
        />
      ),
    ],
    [
      "collection rows",
      () => (
        <SortableCollectionList
          collections={collections}
          projectCounts={new Map([[1, 2]])}
          selectedId={1}
          onReorder={noop}
          onCollectionClick={noop}
        />
      ),
    ],
    [
      "focus slots",
      () => (
        <FocusSlots
          focusActions={[{ ...parent, focus_slot: "mit1", focus_date: today }]}
          onActionClick={noop}
        />
      ),
    ],
  ])("%s: no control inside another, lists hold only list items", async (_, list) => {
    useActionStore.setState({ actions: [parent, other], subtasks: { [parent.id]: [sub] } });
    useProjectStore.setState({ projects });
    const { container } = render(list());
    await act(async () => {});
    expect(await structureFaults(container)).toEqual([]);
  });

  it("a card is one stop: arrows go between cards, Enter opens, its buttons keep their keys", () => {
    const actions = [parent, other, makeAction({ title: "第三件" })];
    useActionStore.setState({ actions });
    const opened: number[] = [];
    render(actionList(actions, (id) => opened.push(id)));
    const rows = screen.getAllByRole("article");
    expect(rows.map((r) => r.getAttribute("aria-label"))).toEqual(["父任务", "另一件", "第三件"]);
    act(() => rows[0].focus());
    fireEvent.keyDown(rows[0], { key: "ArrowDown", code: "ArrowDown" });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1], { key: "ArrowDown", code: "ArrowDown" });
    fireEvent.keyDown(rows[2], { key: "ArrowDown", code: "ArrowDown" });
    expect(document.activeElement).toBe(rows[2]);
    fireEvent.keyDown(rows[2], { key: "ArrowUp", code: "ArrowUp" });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1], { key: "Enter", code: "Enter" });
    expect(opened).toEqual([other.id]);
    // Enter on a control of the card is that control's.
    fireEvent.keyDown(within(rows[2]).getByTestId("status-circle"), {
      key: "Enter",
      code: "Enter",
    });
    expect(opened).toEqual([other.id]);
  });

  it("Space picks a card up and Escape puts it back, told in Chinese; Enter starts no move", async () => {
    useActionStore.setState({ actions: [parent, other] });
    render(actionList([parent, other]));
    const row = screen.getAllByRole("article")[0];
    // Its status first, then the drag keys.
    const described = row
      .getAttribute("aria-describedby")!
      .split(" ")
      .map((id) => document.getElementById(id)?.textContent)
      .join(" | ");
    expect(described).toMatch(/^待办，截止 3月1日 周日 \| 按空格键拿起/);
    const live = () => screen.getByRole("status").textContent;
    act(() => row.focus());
    fireEvent.keyDown(row, { key: "Enter", code: "Enter" });
    expect(live()).toBe("");
    fireEvent.keyDown(row, { key: " ", code: "Space" });
    expect(live()).toBe("已拿起「父任务」，在第 1 位。");
    // The sensor listens for its keys from the next task on.
    await act(() => new Promise((r) => setTimeout(r, 0)));
    fireEvent.keyDown(document, { key: "Escape", code: "Escape" });
    expect(live()).toBe("已取消移动，「父任务」回到原位。");
    // Said by the row, drawn anew, with the focus back and the message as its description.
    await act(async () => {});
    const back = document.activeElement!;
    expect(back).toHaveAttribute("role", "article");
    expect(back).toHaveAttribute("aria-label", "父任务");
    const firstNote = back.getAttribute("aria-describedby")!.split(" ")[0];
    expect(document.getElementById(firstNote)?.textContent).toBe(
      "已取消移动，「父任务」回到原位。",
    );
  });

  it("Tab puts a picked-up card back without a move; the focus leaving does too", async () => {
    const moves: number[][] = [];
    useActionStore.setState({ actions: [parent, other] });
    render(
      <SortableActionList
        actions={[parent, other]}
        selectedActionId={null}
        onReorder={(a, b) => void moves.push([a, b])}
        onActionClick={noop}
        onSubtaskClick={noop}
      />,
    );
    const live = () => screen.getByRole("status").textContent;
    for (const leave of ["Tab", "focus"]) {
      const row = screen
        .getAllByRole("article")
        .find((r) => r.getAttribute("aria-label") === "父任务")!;
      act(() => row.focus());
      fireEvent.keyDown(row, { key: " ", code: "Space" });
      await act(() => new Promise((r) => setTimeout(r, 0)));
      // The pick-up is said without taking the focus from the row.
      expect(document.activeElement).toBe(row);
      fireEvent.keyDown(document, { key: "ArrowDown", code: "ArrowDown" });
      if (leave === "Tab") fireEvent.keyDown(document, { key: "Tab", code: "Tab" });
      else act(() => screen.getAllByRole("article")[1].focus());
      expect(live()).toBe("已取消移动，「父任务」回到原位。");
    }
    expect(moves).toEqual([]);
  });

  it("a screen reader hears a keyboard pick-up once, with the row's place", async () => {
    const host = answerPlugins(installHost(createFakeHost()), { "screenReader.isRunning": true });
    const stop = watchScreenReader();
    await act(flush);
    useActionStore.setState({ actions: [parent, other] });
    render(actionList([parent, other]));
    const row = screen.getAllByRole("article")[0];
    act(() => row.focus());
    fireEvent.keyDown(row, { key: " ", code: "Space" });
    // Longer than the pick-up waits for the row's place.
    await act(() => new Promise((r) => setTimeout(r, 500)));
    fireEvent.keyDown(document, { key: "Escape", code: "Escape" });
    await act(flush);
    const said = host.pluginCalls
      .filter((c) => c.name === "screenReader" && c.method === "announce")
      .map((c) => c.args?.message);
    expect(said).toEqual(["已拿起「父任务」，在第 1 位。"]);
    stop();
  });

  it("keeps a card folded while its row is away and back", () => {
    useActionStore.setState({ actions: [parent, other], subtasks: { [parent.id]: [sub] } });
    const { rerender } = render(actionList([parent, other]));
    fireEvent.click(screen.getByTitle("折叠子任务"));
    expect(screen.queryByTestId("subtask-list")).toBeNull();
    rerender(actionList([other]));
    rerender(actionList([parent, other]));
    expect(screen.queryByTestId("subtask-list")).toBeNull();
    fireEvent.click(screen.getByTitle("展开子任务"));
    expect(screen.getByTestId("subtask-list")).toBeInTheDocument();
  });
});
