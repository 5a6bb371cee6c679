import { create } from "zustand";
import { projectsApi } from "../api/projectsApi";
import { analytics } from "../lib/analytics";
import { applyOrders, planReorder, shownPart, sortByOrder } from "../lib/reorder";
import { errorText } from "../lib/uiHelpers";
import type {
  CreateProjectInput,
  Project,
  ProjectStatus,
  UpdateProjectInput,
} from "../types/project";
import { insertInOrder, nameListOrder } from "./listOrder";
import { derive, loadIntoStore } from "./shared";

export interface ProjectState {
  projects: Project[];
  // Archived projects, loaded by the projects page for its "已归档" section.
  archivedProjects: Project[];
  loading: boolean;
  error: string | null;
  fetchProjects(): Promise<void>;
  fetchArchivedProjects(): Promise<void>;
  createProject(input: CreateProjectInput): Promise<Project>;
  updateProject(id: number, input: UpdateProjectInput): Promise<Project>;
  archiveProject(id: number, archived: boolean): Promise<Project>;
  // `shown`: the list the move was made in; only its rows get new orders.
  reorderProjects(movedId: number, targetId: number, shown?: readonly Project[]): Promise<void>;
}

// A reloaded list that keeps the records that did not change (and the whole list
// when nothing did), so that views of long lists redraw only what changed.
function keepUnchanged(previous: Project[], loaded: Project[]): Project[] {
  const byId = new Map(previous.map((p) => [p.id, p]));
  let same = previous.length === loaded.length;
  const next = loaded.map((p, i) => {
    const old = byId.get(p.id);
    const kept =
      old && old.updated_at === p.updated_at && JSON.stringify(old) === JSON.stringify(p) ? old : p;
    if (kept !== previous[i]) same = false;
    return kept;
  });
  return same ? previous : next;
}

// Puts an answered project into the list its archived flag belongs to: in
// place when it was there already, else where that list's load puts it, and
// out of the other one.
function replaceOrInsert(list: Project[], project: Project): Project[] {
  return list.some((p) => p.id === project.id)
    ? list.map((p) => (p.id === project.id ? project : p))
    : insertInOrder(list, project, nameListOrder);
}

function placeProject(
  s: Pick<ProjectState, "projects" | "archivedProjects">,
  project: Project,
): Pick<ProjectState, "projects" | "archivedProjects"> {
  const without = (list: Project[]) =>
    list.some((p) => p.id === project.id) ? list.filter((p) => p.id !== project.id) : list;
  return project.is_archived
    ? {
        projects: without(s.projects),
        archivedProjects: replaceOrInsert(s.archivedProjects, project),
      }
    : {
        projects: replaceOrInsert(s.projects, project),
        archivedProjects: without(s.archivedProjects),
      };
}

export const useProjectStore = create<ProjectState>()((set, get) => ({
  projects: [],
  archivedProjects: [],
  loading: false,
  error: null,

  async fetchProjects() {
    await loadIntoStore(
      set,
      () => projectsApi.listProjects(false),
      (projects) => set((s) => ({ projects: keepUnchanged(s.projects, projects) })),
    );
  },

  async fetchArchivedProjects() {
    await loadIntoStore(
      set,
      () => projectsApi.listProjects(true),
      (all) =>
        set((s) => ({
          archivedProjects: keepUnchanged(
            s.archivedProjects,
            all.filter((p) => p.is_archived),
          ),
        })),
    );
  },

  async createProject(input) {
    const project = await projectsApi.createProject(input);
    set((s) => ({ projects: insertInOrder(s.projects, project, nameListOrder) }));
    analytics.track("project_created", { type: project.project_type });
    return project;
  },

  async updateProject(id, input) {
    const project = await projectsApi.updateProject(id, input);
    set((s) => placeProject(s, project));
    return project;
  },

  async archiveProject(id, archived) {
    const project = await projectsApi.archiveProject(id, archived);
    set((s) => placeProject(s, project));
    return project;
  },

  // Projects are reordered within the moved project's status group.
  async reorderProjects(movedId, targetId, shown) {
    const previous = get().projects;
    const moved = previous.find((p) => p.id === movedId);
    if (!moved || !previous.some((p) => p.id === targetId)) return;
    const group = shownPart(previous, shown).filter((p) => p.status === moved.status);
    const plan = planReorder(group, movedId, targetId);
    if (!plan) return;
    set({ projects: sortByOrder(applyOrders(previous, plan.updates)) });
    try {
      await projectsApi.reorderProjects(plan.updates);
    } catch (e) {
      console.error("Failed to reorder projects:", e);
      set({ projects: previous, error: errorText(e) });
    }
  },
}));

const cache = new Map<ProjectStatus, (s: ProjectState) => Project[]>();
export function selectProjectsByStatus(status: ProjectStatus): (s: ProjectState) => Project[] {
  let sel = cache.get(status);
  if (!sel) {
    sel = derive(
      (s: ProjectState) => [s.projects],
      (projects) => projects.filter((p) => p.status === status),
    );
    cache.set(status, sel);
  }
  return sel;
}
