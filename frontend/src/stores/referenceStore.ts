import { create } from "zustand";
import { referencesApi } from "../api/referencesApi";
import type { ActionReference, CreateReferenceInput, UpdateReferenceInput } from "../types/records";
import { flagOf, listOf, loadKeyed, withEntry } from "./shared";

export interface ReferenceState {
  references: Record<number, ActionReference[]>;
  loading: Record<number, boolean>;
  fetchReferences(actionId: number): Promise<ActionReference[]>;
  createReference(actionId: number, input: CreateReferenceInput): Promise<ActionReference>;
  updateReference(referenceId: number, input: UpdateReferenceInput): Promise<ActionReference>;
  deleteReference(actionId: number, referenceId: number): Promise<void>;
  openReference(reference: ActionReference): Promise<void>;
}

export const useReferenceStore = create<ReferenceState>()((set) => {
  const setLoading = (key: number, on: boolean) =>
    set((s) => ({ loading: withEntry(s.loading, key, on) }));
  return {
    references: {},
    loading: {},

    fetchReferences: (actionId) =>
      loadKeyed(actionId, setLoading, async () => {
        const list = await referencesApi.listReferences(actionId);
        set((s) => ({ references: withEntry(s.references, actionId, list) }));
        return list;
      }),

    async createReference(actionId, input) {
      const ref = await referencesApi.createReference(actionId, input);
      set((s) => ({
        references: withEntry(s.references, actionId, [...(s.references[actionId] ?? []), ref]),
      }));
      return ref;
    },

    async updateReference(referenceId, input) {
      const ref = await referencesApi.updateReference(referenceId, input);
      set((s) => ({
        references: withEntry(
          s.references,
          ref.action_id,
          (s.references[ref.action_id] ?? []).map((r) => (r.id === referenceId ? ref : r)),
        ),
      }));
      return ref;
    },

    async deleteReference(actionId, referenceId) {
      await referencesApi.deleteReference(referenceId);
      set((s) => ({
        references: withEntry(
          s.references,
          actionId,
          (s.references[actionId] ?? []).filter((r) => r.id !== referenceId),
        ),
      }));
    },

    async openReference(reference) {
      await referencesApi.openReference(reference);
    },
  };
});

export const selectReferencesOf = (actionId: number) => (s: ReferenceState) =>
  listOf(s.references, actionId);
export const selectReferencesLoading = (actionId: number) => (s: ReferenceState) =>
  flagOf(s.loading, actionId);
