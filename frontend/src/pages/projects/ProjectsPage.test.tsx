import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { createMemoryRouter } from "react-router";
import { App } from "../../App";
import { routes } from "../../routes";
import { useProjectStore } from "../../stores/projectStore";
import { useUiStore } from "../../stores/uiStore";
import {
  createFakeHost,
  installHost,
  makeAction,
  makeProject,
  removeHost,
  type FakeHost,
} from "../../test/fakeHost";
import { resetStores } from "../../test/resetStores";
import type { Project } from "../../types/project";

let nextId = 10;
function project(over: Partial<Project> = {}): Project {
  const id = over.id ?? nextId++;
  return makeProject(id, { name: `project ${id}`, color: "blue", ...over });
}

let host: FakeHost;
function start(projects: Project[], archived: Project[] = [], actions = [makeAction()]) {
  host = installHost(
    createFakeHost({
      list_actions: () => actions,
      list_projects: (a) => (a.includeArchived ? [...projects, ...archived] : projects),
      list_collections: () => [
        {
          id: 5,
          name: "工作",
          color: "red",
          description: null,
          sort_order: 0,
          created_at: "",
          updated_at: "",
        },
      ],
    }),
  );
  render(<App router={createMemoryRouter(routes, { initialEntries: ["/projects"] })} />);
}

beforeEach(() => {
  resetStores();
  localStorage.clear();
});
afterEach(removeHost);

const groupNames = () =>
  screen.queryAllByTestId(/^project-group-/).map((g) => [
    g.dataset.testid,
    within(g)
      .queryAllByTestId("project-name")
      .map((n) => n.textContent),
  ]);

describe("projects column", () => {
  const projects = [
    project({ id: 1, name: "收件箱", project_type: "inbox" }),
    project({ id: 2, name: "甲", status: "pending" }),
    project({ id: 3, name: "乙", status: "active", collection_id: 5 }),
    project({ id: 4, name: "丙", status: "completed" }),
    project({ id: 6, name: "丁", status: "on_hold", collection_id: 99 }),
  ];
  const archived = [project({ id: 7, name: "戊", status: "archived", is_archived: true })];

  it.each([
    {
      mode: "grouped",
      shown: false,
      groups: [
        ["project-group-active", ["乙"]],
        ["project-group-pending", ["甲"]],
        ["project-group-on_hold", ["丁"]],
      ],
    },
    {
      mode: "grouped",
      shown: true,
      groups: [
        ["project-group-active", ["乙"]],
        ["project-group-pending", ["甲"]],
        ["project-group-on_hold", ["丁"]],
        ["project-group-completed", ["丙"]],
        ["project-group-archived", ["戊"]],
      ],
    },
    { mode: "flat", shown: false, groups: [["project-group-flat", ["乙", "甲", "丁"]]] },
    {
      mode: "collection",
      shown: false,
      groups: [
        ["project-group-collection-5", ["乙"]],
        ["project-group-ungrouped", ["甲"]],
      ],
    },
  ] as const)("$mode view, completed shown: $shown", async ({ mode, shown, groups }) => {
    useUiStore.setState({ projectsViewMode: mode, projectsShowCompleted: shown });
    start(projects, archived);
    await waitFor(() => expect(groupNames()).toEqual(groups));
    expect(screen.getByTestId("toggle-completed").textContent).toBe(
      `${shown ? "隐藏" : "显示"}已完成/已归档 (2)`,
    );
  });

  it("a fresh database shows only the entry for actions without a project", async () => {
    start([project({ id: 1, name: "收件箱", project_type: "inbox" })], [], []);
    await waitFor(() => expect(host.callsOf("list_projects").length).toBeGreaterThanOrEqual(2));
    expect(screen.getByTestId("no-project-entry").textContent).toContain("无项目");
    expect(screen.queryAllByTestId("project-row")).toHaveLength(0);
  });
});

describe("project detail", () => {
  it("shows progress over every action and moves an archived project to its own list", async () => {
    const p = project({ id: 3, name: "乙" });
    const actions = [
      makeAction({ project_id: 3, status: "done" }),
      makeAction({ project_id: 3, status: "dropped" }),
      makeAction({ project_id: 3, status: "ready" }),
    ];
    start([p], [], actions);
    fireEvent.click(await screen.findByText("乙"));
    expect((await screen.findByTestId("project-progress")).textContent).toBe("33% · 1/3");

    host.handlers.update_project = (a) => ({ ...p, ...(a.input as object), is_archived: true });
    await useProjectStore.getState().updateProject(3, { status: "archived" });
    expect(useProjectStore.getState().projects).toHaveLength(0);
    expect(useProjectStore.getState().archivedProjects.map((x) => x.id)).toEqual([3]);
    host.handlers.update_project = (a) => ({ ...p, ...(a.input as object), is_archived: false });
    await useProjectStore.getState().updateProject(3, { status: "active" });
    expect(useProjectStore.getState().archivedProjects).toHaveLength(0);
    expect(useProjectStore.getState().projects.map((x) => x.id)).toEqual([3]);
  });

  it("a blank name in the editor toasts and sends nothing; a name creates the project", async () => {
    start([]);
    fireEvent.click(await screen.findByText("新建项目"));
    const name = await screen.findByPlaceholderText("输入项目名称");
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.click(screen.getByText("创建"));
    expect(await screen.findByText("请输入项目名称")).toBeTruthy();
    expect(host.callsOf("create_project")).toHaveLength(0);

    host.handlers.create_project = (a) => project({ id: 40, ...(a.input as object) });
    fireEvent.change(name, { target: { value: "  新项目 " } });
    fireEvent.change(screen.getByPlaceholderText("项目目标（可选）"), {
      target: { value: " 上线 " },
    });
    fireEvent.click(screen.getByText("创建"));
    await screen.findByText("项目已创建");
    expect(host.callsOf("create_project")[0].args.input).toEqual({
      name: "新项目",
      status: "active",
      color: "blue",
      icon: null,
      goal: "上线",
    });
  });
});
