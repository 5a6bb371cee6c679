// The seed project 1 ("Inbox") is where the database puts what has no project of
// its own. It is never offered as a choice, and an action that has it counts as
// an action without a project wherever those are listed.
import type { Project } from "../types/project";

export const INBOX_PROJECT_ID = 1;

export function isNoProject(action: { project_id: number | null }): boolean {
  return action.project_id == null || action.project_id === INBOX_PROJECT_ID;
}

// The action's project as the choosers and lists see it: null for none.
export function shownProjectId(action: { project_id: number | null }): number | null {
  return isNoProject(action) ? null : action.project_id;
}

// The projects a user may choose for an action.
export function isPickableProject(project: Project): boolean {
  return project.id !== INBOX_PROJECT_ID;
}

export function pickableProjects(projects: readonly Project[]): Project[] {
  return projects.filter(isPickableProject);
}
