import type { ImageBytes } from "./host";
import { invoke } from "./host";
import type {
  ActionProgress,
  CreateProgressInput,
  ProgressImage,
  SubtaskProgressItem,
  UpdateProgressInput,
} from "../types/records";

export const progressApi = {
  listProgress: (actionId: number) => invoke<ActionProgress[]>("list_progress", { actionId }),
  getProgress: (id: number) => invoke<ActionProgress>("get_progress", { id }),
  createProgress: (actionId: number, input: CreateProgressInput) =>
    invoke<ActionProgress>("create_progress", { actionId, input }),
  updateProgress: (id: number, input: UpdateProgressInput) =>
    invoke<ActionProgress>("update_progress", { id, input }),
  deleteProgress: (id: number) => invoke<null>("delete_progress", { id }),
  getLatestProgress: (actionId: number) =>
    invoke<ActionProgress | null>("get_latest_progress", { actionId }),
  listSubtaskProgress: (parentId: number) =>
    invoke<SubtaskProgressItem[]>("list_subtask_progress", { parentId }),
  uploadProgressImage: (progressId: number, imageData: ImageBytes, originalName: string | null) =>
    invoke<ProgressImage>("upload_progress_image", { progressId, imageData, originalName }),
  deleteProgressImage: (id: number, fileName: string) =>
    invoke<null>("delete_progress_image", { id, fileName }),
  getImagePath: (fileName: string) => invoke<string>("get_image_path", { fileName }),
};
