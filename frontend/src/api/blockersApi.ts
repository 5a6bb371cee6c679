import { invoke } from "./host";
import type { Blocker, CreateBlockerInput, UpdateBlockerInput } from "../types/records";

export const blockersApi = {
  listBlockersForAction: (actionId: number) =>
    invoke<Blocker[]>("list_blockers_for_action", { actionId }),
  createBlocker: (input: CreateBlockerInput) => invoke<Blocker>("create_blocker", { input }),
  updateBlocker: (id: number, input: UpdateBlockerInput) =>
    invoke<Blocker>("update_blocker", { id, input }),
  resolveBlocker: (id: number) => invoke<Blocker>("resolve_blocker", { id }),
};
