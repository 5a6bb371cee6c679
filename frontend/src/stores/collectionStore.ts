import { create } from "zustand";
import { collectionsApi } from "../api/collectionsApi";
import { applyOrders, planReorder, sortByOrder } from "../lib/reorder";
import { errorText } from "../lib/uiHelpers";
import type {
  CreateCollectionInput,
  ProjectCollection,
  UpdateCollectionInput,
} from "../types/project";
import { insertInOrder, nameListOrder } from "./listOrder";
import { loadIntoStore } from "./shared";

export interface CollectionState {
  collections: ProjectCollection[];
  loading: boolean;
  error: string | null;
  fetchCollections(): Promise<void>;
  createCollection(input: CreateCollectionInput): Promise<ProjectCollection>;
  updateCollection(id: number, input: UpdateCollectionInput): Promise<ProjectCollection>;
  deleteCollection(id: number): Promise<void>;
  reorderCollections(movedId: number, targetId: number): Promise<void>;
}

export const useCollectionStore = create<CollectionState>()((set, get) => ({
  collections: [],
  loading: false,
  error: null,

  async fetchCollections() {
    await loadIntoStore(set, collectionsApi.listCollections, (collections) => set({ collections }));
  },

  async createCollection(input) {
    const c = await collectionsApi.createCollection(input);
    set((s) => ({ collections: insertInOrder(s.collections, c, nameListOrder) }));
    return c;
  },

  async updateCollection(id, input) {
    const c = await collectionsApi.updateCollection(id, input);
    set((s) => ({ collections: s.collections.map((x) => (x.id === id ? c : x)) }));
    return c;
  },

  async deleteCollection(id) {
    await collectionsApi.deleteCollection(id);
    set((s) => ({ collections: s.collections.filter((x) => x.id !== id) }));
  },

  async reorderCollections(movedId, targetId) {
    const previous = get().collections;
    const plan = planReorder(previous, movedId, targetId);
    if (!plan) return;
    set({ collections: sortByOrder(applyOrders(previous, plan.updates)) });
    try {
      await collectionsApi.reorderCollections(plan.updates);
    } catch (e) {
      console.error("Failed to reorder collections:", e);
      set({ collections: previous, error: errorText(e) });
    }
  },
}));
