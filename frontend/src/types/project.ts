export type ProjectStatus = "pending" | "active" | "on_hold" | "completed" | "archived";
export type ProjectType = "inbox" | "active" | "someday" | "reference";

export const PROJECT_STATUSES: readonly ProjectStatus[] = [
  "pending",
  "active",
  "on_hold",
  "completed",
  "archived",
];

export interface Project {
  id: number;
  name: string;
  project_type: ProjectType;
  status: ProjectStatus;
  color: string | null;
  icon: string | null;
  sort_order: number;
  is_archived: boolean;
  description: string | null;
  goal: string | null;
  deadline: string | null;
  collection_id: number | null;
  created_at: string;
  updated_at: string;
}

export interface CreateProjectInput {
  name: string;
  status?: ProjectStatus | null;
  color?: string | null;
  icon?: string | null;
  description?: string | null;
  goal?: string | null;
  deadline?: string | null;
}

// collection_id: a missing key leaves the collection, null removes the
// project from it, a number moves it into that collection.
export interface UpdateProjectInput {
  name?: string | null;
  status?: ProjectStatus | null;
  color?: string | null;
  icon?: string | null;
  sort_order?: number | null;
  description?: string | null;
  goal?: string | null;
  deadline?: string | null;
  collection_id?: number | null;
}

export interface ProjectCollection {
  id: number;
  name: string;
  color: string | null;
  description: string | null;
  sort_order: number;
  created_at: string;
  updated_at: string;
}

export interface CreateCollectionInput {
  name: string;
  color?: string | null;
  description?: string | null;
}

export interface UpdateCollectionInput {
  name?: string | null;
  color?: string | null;
  description?: string | null;
  sort_order?: number | null;
}

export interface ActionStats {
  inbox: number;
  ready: number;
  doing: number;
  waiting: number;
  blocked: number;
  done: number;
  dropped: number;
}

export interface CollectionStats {
  project_count: number;
  action_stats: ActionStats;
}

export interface Person {
  id: number;
  name: string;
  email: string | null;
  phone: string | null;
  notes: string | null;
  is_archived: boolean;
  created_at: string;
  updated_at: string;
}

export interface CreatePersonInput {
  name: string;
  email?: string | null;
  phone?: string | null;
  notes?: string | null;
}

export interface UpdatePersonInput {
  name?: string | null;
  email?: string | null;
  phone?: string | null;
  notes?: string | null;
  is_archived?: boolean | null;
}
