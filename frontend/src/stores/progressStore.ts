import type { ImageBytes } from "../api/host";
import { create } from "zustand";
import { progressApi } from "../api/progressApi";
import type {
  ActionProgress,
  CreateProgressInput,
  ProgressImage,
  SubtaskProgressItem,
  UpdateProgressInput,
} from "../types/records";
import { entryBatcher, flagOf, listOf, loadKeyed, withEntries, withEntry } from "./shared";

export interface ProgressState {
  progress: Record<number, ActionProgress[]>;
  latestProgress: Record<number, ActionProgress | null>;
  loading: Record<number, boolean>;
  subtaskProgress: Record<number, SubtaskProgressItem[]>;
  fetchProgress(actionId: number): Promise<ActionProgress[]>;
  fetchLatestProgress(actionId: number): Promise<ActionProgress | null>;
  createProgress(actionId: number, input: CreateProgressInput): Promise<ActionProgress>;
  deleteProgress(actionId: number, entryId: number): Promise<void>;
  updateProgress(
    actionId: number,
    entryId: number,
    input: UpdateProgressInput,
  ): Promise<ActionProgress>;
  uploadImage(
    actionId: number,
    entryId: number,
    bytes: ImageBytes,
    fileName: string | null,
  ): Promise<ProgressImage>;
  deleteImage(actionId: number, entryId: number, imageId: number, fileName: string): Promise<void>;
  getImagePath(fileName: string): Promise<string>;
  fetchSubtaskProgress(parentId: number): Promise<SubtaskProgressItem[]>;
}

const byOccurredDesc = (a: ActionProgress, b: ActionProgress) =>
  a.occurred_at < b.occurred_at ? 1 : a.occurred_at > b.occurred_at ? -1 : 0;

export const useProgressStore = create<ProgressState>()((set, get) => {
  // Many cards ask for their newest entry at once: their answers are stored together.
  const storeLatest = entryBatcher<ActionProgress | null>(
    (key) => get().latestProgress[key],
    (entries) => set((s) => ({ latestProgress: withEntries(s.latestProgress, entries) })),
  );
  const setLoading = (key: number, on: boolean) =>
    set((s) => ({ loading: withEntry(s.loading, key, on) }));
  const mapEntry = (
    actionId: number,
    entryId: number,
    change: (e: ActionProgress) => ActionProgress,
  ) =>
    set((s) => ({
      progress: withEntry(
        s.progress,
        actionId,
        (s.progress[actionId] ?? []).map((e) => (e.id === entryId ? change(e) : e)),
      ),
    }));

  return {
    progress: {},
    latestProgress: {},
    loading: {},
    subtaskProgress: {},

    fetchProgress: (actionId) =>
      loadKeyed(actionId, setLoading, async () => {
        const list = await progressApi.listProgress(actionId);
        set((s) => ({ progress: withEntry(s.progress, actionId, list) }));
        return list;
      }),

    async fetchLatestProgress(actionId) {
      const entry = await progressApi.getLatestProgress(actionId);
      await storeLatest(actionId, entry);
      return entry;
    },

    async createProgress(actionId, input) {
      const entry = await progressApi.createProgress(actionId, input);
      set((s) => ({
        progress: withEntry(s.progress, actionId, [entry, ...(s.progress[actionId] ?? [])]),
        latestProgress: withEntry(s.latestProgress, actionId, entry),
      }));
      return entry;
    },

    async deleteProgress(actionId, entryId) {
      await progressApi.deleteProgress(entryId);
      set((s) => {
        const list = (s.progress[actionId] ?? []).filter((e) => e.id !== entryId);
        return {
          progress: withEntry(s.progress, actionId, list),
          latestProgress: withEntry(s.latestProgress, actionId, list[0] ?? null),
        };
      });
    },

    async updateProgress(actionId, entryId, input) {
      const entry = await progressApi.updateProgress(entryId, input);
      set((s) => {
        const list = (s.progress[actionId] ?? [])
          .map((e) => (e.id === entryId ? entry : e))
          .sort(byOccurredDesc);
        return {
          progress: withEntry(s.progress, actionId, list),
          latestProgress: withEntry(s.latestProgress, actionId, list[0] ?? null),
        };
      });
      return entry;
    },

    async uploadImage(actionId, entryId, bytes, fileName) {
      const image = await progressApi.uploadProgressImage(entryId, bytes, fileName);
      mapEntry(actionId, entryId, (e) => ({ ...e, images: [...e.images, image] }));
      return image;
    },

    async deleteImage(actionId, entryId, imageId, fileName) {
      await progressApi.deleteProgressImage(imageId, fileName);
      mapEntry(actionId, entryId, (e) => ({
        ...e,
        images: e.images.filter((i) => i.id !== imageId),
      }));
    },

    getImagePath: (fileName) => progressApi.getImagePath(fileName),

    async fetchSubtaskProgress(parentId) {
      const list = await progressApi.listSubtaskProgress(parentId);
      set((s) => ({ subtaskProgress: withEntry(s.subtaskProgress, parentId, list) }));
      return list;
    },
  };
});

export const selectProgressOf = (actionId: number) => (s: ProgressState) =>
  listOf(s.progress, actionId);
export const selectProgressLoading = (actionId: number) => (s: ProgressState) =>
  flagOf(s.loading, actionId);
export const selectSubtaskProgressOf = (parentId: number) => (s: ProgressState) =>
  listOf(s.subtaskProgress, parentId);
export const selectLatestProgressOf = (actionId: number) => (s: ProgressState) =>
  s.latestProgress[actionId] ?? null;
