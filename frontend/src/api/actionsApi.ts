import type { ImageBytes } from "./host";
import { invoke } from "./host";
import type {
  Action,
  ActionNotesImage,
  ChangeStatusInput,
  CreateActionInput,
  ListActionsFilter,
  ReorderActionInput,
  SetFocusSlotInput,
  UpdateActionInput,
} from "../types/action";

export const actionsApi = {
  listActions: (filter: ListActionsFilter | null = null) =>
    invoke<Action[]>("list_actions", { filter }),
  getAction: (id: number) => invoke<Action>("get_action", { id }),
  createAction: (input: CreateActionInput) => invoke<Action>("create_action", { input }),
  createSubtask: (parentId: number, input: CreateActionInput) =>
    invoke<Action>("create_action", { input: { ...input, parent_id: parentId } }),
  batchCreateActions: (inputs: CreateActionInput[]) =>
    invoke<Action[]>("batch_create_actions", { inputs }),
  updateAction: (id: number, input: UpdateActionInput) =>
    invoke<Action>("update_action", { id, input }),
  changeStatus: (id: number, input: ChangeStatusInput) =>
    invoke<Action>("change_action_status", { id, input }),
  deleteAction: (id: number) => invoke<null>("delete_action", { id }),
  setFocusSlot: (id: number, input: SetFocusSlotInput) =>
    invoke<Action>("set_focus_slot", { id, input }),
  clearFocusSlot: (id: number) => invoke<Action>("clear_focus_slot", { id }),
  carryOverFocusActions: (today: string) => invoke<Action[]>("carry_over_focus_actions", { today }),
  listSubtasks: (parentId: number) => invoke<Action[]>("list_subtasks", { parentId }),
  listAllSubtasks: () => invoke<Action[]>("list_all_subtasks"),
  countSubtasks: (parentId: number) => invoke<[number, number]>("count_subtasks", { parentId }),
  reorderActions: (items: ReorderActionInput[]) => invoke<null>("reorder_actions", { items }),
  getNotesImages: (actionId: number) =>
    invoke<ActionNotesImage[]>("get_action_notes_images", { actionId }),
  uploadNotesImage: (actionId: number, imageData: ImageBytes, originalName: string | null) =>
    invoke<ActionNotesImage>("upload_action_notes_image", { actionId, imageData, originalName }),
  deleteNotesImage: (id: number, fileName: string) =>
    invoke<null>("delete_action_notes_image", { id, fileName }),
};
