import { invoke } from "./host";
import type { ReorderItem } from "../types/action";
import type { CreateProjectInput, Project, UpdateProjectInput } from "../types/project";

export const projectsApi = {
  listProjects: (includeArchived = false) =>
    invoke<Project[]>("list_projects", { includeArchived }),
  createProject: (input: CreateProjectInput) => invoke<Project>("create_project", { input }),
  updateProject: (id: number, input: UpdateProjectInput) =>
    invoke<Project>("update_project", { id, input }),
  archiveProject: (id: number, archived: boolean) =>
    invoke<Project>("archive_project", { id, archived }),
  reorderProjects: (items: ReorderItem[]) => invoke<null>("reorder_projects", { items }),
  uploadProjectLogo: (filePath: string) => invoke<string>("upload_project_logo", { filePath }),
  deleteProjectLogo: (fileName: string) => invoke<null>("delete_project_logo", { fileName }),
  getLogoPath: (fileName: string) => invoke<string>("get_logo_path", { fileName }),
};
