import { selectInbox, useActionStore } from "../stores/actionStore";
import { makeAction } from "../test/fakeHost";
import type { Project } from "../types/project";
import { isNoProject, pickableProjects, shownProjectId } from "./noProject";

describe("the seed project stands for none", () => {
  it.each([
    [null, true, null],
    [1, true, null],
    [2, false, 2],
  ])("an action with project %s: without a project %s, shown as %s", (projectId, none, shown) => {
    const a = makeAction({ project_id: projectId });
    expect(isNoProject(a)).toBe(none);
    expect(shownProjectId(a)).toBe(shown);
  });

  it("is never offered as a choice", () => {
    const projects = [1, 3, 2].map((id) => ({ id, name: `p${id}` }) as Project);
    expect(pickableProjects(projects).map((p) => p.id)).toEqual([3, 2]);
  });

  it("leaves its inbox actions in the inbox", () => {
    const actions = [
      makeAction({ id: 1, status: "inbox", project_id: null }),
      makeAction({ id: 2, status: "inbox", project_id: 1 }),
      makeAction({ id: 3, status: "inbox", project_id: 5 }),
      makeAction({ id: 4, status: "ready", project_id: 1 }),
    ];
    useActionStore.setState({ actions });
    expect(selectInbox(useActionStore.getState()).map((a) => a.id)).toEqual([1, 2]);
  });
});
