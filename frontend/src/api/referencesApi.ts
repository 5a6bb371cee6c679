import { invoke } from "./host";
import type { ActionReference, CreateReferenceInput, UpdateReferenceInput } from "../types/records";

export const referencesApi = {
  listReferences: (actionId: number) => invoke<ActionReference[]>("list_references", { actionId }),
  getReference: (id: number) => invoke<ActionReference>("get_reference", { id }),
  createReference: (actionId: number, input: CreateReferenceInput) =>
    invoke<ActionReference>("create_reference", { actionId, input }),
  updateReference: (id: number, input: UpdateReferenceInput) =>
    invoke<ActionReference>("update_reference", { id, input }),
  deleteReference: (id: number) => invoke<null>("delete_reference", { id }),
  openReference: (reference: ActionReference) => invoke<null>("open_reference", { reference }),
  openUrl: (url: string) => invoke<null>("open_url", { url }),
  fetchUrlTitle: (url: string) => invoke<string | null>("fetch_url_title", { url }),
};
