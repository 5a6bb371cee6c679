import { create } from "zustand";
import { projectsApi } from "../api/projectsApi";
import { analytics } from "../lib/analytics";
import { applyOrders, planReorder, sortByOrder } from "../lib/reorder";
import { errorText } from "../lib/uiHelpers";
import type {
  CreateProjectInput,
  Project,
  ProjectStatus,
  UpdateProjectInput,
} from "../types/project";
import { derive, loadIntoStore } from "./shared";

export interface ProjectState {
  projects: Project[];
  loading: boolean;
  error: string | null;
  fetchProjects(): Promise<void>;
  createProject(input: CreateProjectInput): Promise<Project>;
  updateProject(id: number, input: UpdateProjectInput): Promise<Project>;
  archiveProject(id: number, archived: boolean): Promise<Project>;
  reorderProjects(movedId: number, targetId: number): Promise<void>;
}

export const useProjectStore = create<ProjectState>()((set, get) => ({
  projects: [],
  loading: false,
  error: null,

  async fetchProjects() {
    await loadIntoStore(
      set,
      () => projectsApi.listProjects(false),
      (projects) => set({ projects }),
    );
  },

  async createProject(input) {
    const project = await projectsApi.createProject(input);
    set((s) => ({ projects: [...s.projects, project] }));
    analytics.track("project_created", { type: project.project_type });
    return project;
  },

  async updateProject(id, input) {
    const project = await projectsApi.updateProject(id, input);
    set((s) => ({ projects: s.projects.map((p) => (p.id === id ? project : p)) }));
    return project;
  },

  // The store holds the projects that are not archived.
  async archiveProject(id, archived) {
    const project = await projectsApi.archiveProject(id, archived);
    set((s) => {
      const rest = s.projects.filter((p) => p.id !== id);
      if (project.is_archived) return { projects: rest };
      return {
        projects: s.projects.some((p) => p.id === id)
          ? s.projects.map((p) => (p.id === id ? project : p))
          : [...rest, project],
      };
    });
    return project;
  },

  // Projects are reordered within the moved project's status group.
  async reorderProjects(movedId, targetId) {
    const previous = get().projects;
    const moved = previous.find((p) => p.id === movedId);
    if (!moved || !previous.some((p) => p.id === targetId)) return;
    const group = previous.filter((p) => p.status === moved.status);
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
