import { makeAction } from "../../test/fakeHost";
import type { Project, ProjectCollection } from "../../types/project";
import { groupByCollection } from "./groupByCollection";

const project = (id: number, sort_order: number, collection_id: number | null, name = `p${id}`) =>
  ({ id, name, sort_order, collection_id, color: "red", icon: null }) as Project;
const collection = (id: number, sort_order: number, name = `c${id}`) =>
  ({ id, name, sort_order }) as ProjectCollection;

const shape = (groups: ReturnType<typeof groupByCollection>) =>
  groups.map((g) => [
    g.collectionName,
    g.projects.map((p) => [p.projectName, p.actions.map((a) => a.title)]),
  ]);

describe("groupByCollection", () => {
  it("orders collections and projects by sort order, loose projects and no project last", () => {
    const actions = [
      makeAction({ title: "loose", project_id: 5 }),
      makeAction({ title: "a2", project_id: 2 }),
      makeAction({ title: "none", project_id: null }),
      makeAction({ title: "a6", project_id: 6 }),
      makeAction({ title: "b3", project_id: 3 }),
      makeAction({ title: "a2-second", project_id: 2 }),
    ];
    const projects = [
      project(6, 20, 10),
      project(2, 10, 10),
      project(3, 0, 11),
      project(4, 0, 10), // no actions: no group
      project(5, 0, null),
    ];
    const collections = [collection(10, 2), collection(11, 1), collection(12, 0)];
    expect(shape(groupByCollection(actions, projects, collections))).toEqual([
      ["c11", [["p3", ["b3"]]]],
      [
        "c10",
        [
          ["p2", ["a2", "a2-second"]],
          ["p6", ["a6"]],
        ],
      ],
      [
        "无项目集",
        [
          ["p5", ["loose"]],
          ["无项目", ["none"]],
        ],
      ],
    ]);
  });

  it("keeps input order for equal sort orders and carries colour and icon", () => {
    const projects = [project(8, 0, null, "second"), project(7, 0, null, "first")];
    projects[0].icon = "🚀";
    const groups = groupByCollection(
      [makeAction({ project_id: 7 }), makeAction({ project_id: 8 })],
      projects,
      [],
    );
    expect(groups[0].projects.map((p) => [p.projectName, p.projectColor, p.projectIcon])).toEqual([
      ["second", "red", "🚀"],
      ["first", "red", null],
    ]);
  });

  it("leaves out actions of unknown projects and of projects in unknown collections", () => {
    const groups = groupByCollection(
      [makeAction({ project_id: 99 }), makeAction({ project_id: 6 })],
      [project(6, 0, 42)],
      [],
    );
    expect(groups).toEqual([]);
  });

  it("puts the actions of the seed Inbox project with those that have none", () => {
    const groups = groupByCollection(
      [
        makeAction({ title: "none", project_id: null }),
        makeAction({ title: "inbox", project_id: 1 }),
        makeAction({ title: "own", project_id: 6 }),
      ],
      [project(1, -1, null, "Inbox"), project(6, 0, null)],
      [],
    );
    expect(shape(groups)).toEqual([
      [
        "无项目集",
        [
          ["p6", ["own"]],
          ["无项目", ["none", "inbox"]],
        ],
      ],
    ]);
  });
});
