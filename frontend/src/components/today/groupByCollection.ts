// Groups actions by project collection and project, in the sort order of the
// collections and projects. Actions whose project (or whose project's
// collection) is not in the given lists belong to no group.
import { shownProjectId } from "../../lib/noProject";
import type { Action } from "../../types/action";
import type { Project, ProjectCollection } from "../../types/project";

export interface ProjectGroup {
  projectId: number | null;
  projectName: string;
  projectColor: string | null;
  projectIcon: string | null;
  actions: Action[];
}

export interface CollectionGroup {
  collectionId: number | null;
  collectionName: string;
  projects: ProjectGroup[];
}

export const NO_PROJECT_NAME = "无项目";
export const NO_COLLECTION_NAME = "无项目集";

// Array.prototype.sort is stable, so equal orders keep their input order.
const bySortOrder = <T extends { sort_order: number }>(list: readonly T[]): T[] =>
  [...list].sort((a, b) => a.sort_order - b.sort_order);

function bucket<T, K>(list: readonly T[], key: (x: T) => K): Map<K, T[]> {
  const map = new Map<K, T[]>();
  for (const x of list) {
    const k = key(x);
    const b = map.get(k);
    if (b) b.push(x);
    else map.set(k, [x]);
  }
  return map;
}

export function groupByCollection(
  actions: readonly Action[],
  projects: readonly Project[],
  collections: readonly ProjectCollection[],
): CollectionGroup[] {
  const actionsByProject = bucket(actions, shownProjectId);
  const projectsByCollection = bucket(projects, (p) => p.collection_id ?? null);

  const projectGroups = (list: readonly Project[]): ProjectGroup[] =>
    bySortOrder(list).flatMap((p) => {
      const own = actionsByProject.get(p.id);
      if (!own) return [];
      return [
        {
          projectId: p.id,
          projectName: p.name,
          projectColor: p.color ?? null,
          projectIcon: p.icon ?? null,
          actions: own,
        },
      ];
    });

  const groups: CollectionGroup[] = [];
  for (const c of bySortOrder(collections)) {
    const inner = projectGroups(projectsByCollection.get(c.id) ?? []);
    if (inner.length > 0)
      groups.push({ collectionId: c.id, collectionName: c.name, projects: inner });
  }

  const loose = projectGroups(projectsByCollection.get(null) ?? []);
  const none = actionsByProject.get(null);
  if (none) {
    loose.push({
      projectId: null,
      projectName: NO_PROJECT_NAME,
      projectColor: null,
      projectIcon: null,
      actions: none,
    });
  }
  if (loose.length > 0) {
    groups.push({ collectionId: null, collectionName: NO_COLLECTION_NAME, projects: loose });
  }
  return groups;
}
