import { invoke } from "./host";
import type { ReorderItem } from "../types/action";
import type {
  CollectionStats,
  CreateCollectionInput,
  ProjectCollection,
  UpdateCollectionInput,
} from "../types/project";

export const collectionsApi = {
  listCollections: () => invoke<ProjectCollection[]>("list_collections"),
  getCollection: (id: number) => invoke<ProjectCollection>("get_collection", { id }),
  createCollection: (input: CreateCollectionInput) =>
    invoke<ProjectCollection>("create_collection", { input }),
  updateCollection: (id: number, input: UpdateCollectionInput) =>
    invoke<ProjectCollection>("update_collection", { id, input }),
  deleteCollection: (id: number) => invoke<null>("delete_collection", { id }),
  reorderCollections: (items: ReorderItem[]) => invoke<null>("reorder_collections", { items }),
  getCollectionStats: (collectionId: number) =>
    invoke<CollectionStats>("get_collection_stats", { collectionId }),
};
