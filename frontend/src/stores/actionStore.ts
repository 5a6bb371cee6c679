import type { ImageBytes } from "../api/host";
import { useEffect } from "react";
import { create } from "zustand";
import { actionsApi } from "../api/actionsApi";
import { analytics } from "../lib/analytics";
import { localToday } from "../lib/dates";
import { isNoProject } from "../lib/noProject";
import { planReorder, shownPart, withMovedPart } from "../lib/reorder";
import { errorText } from "../lib/uiHelpers";
import type {
  Action,
  ActionNotesImage,
  ActionStatus,
  ChangeStatusInput,
  CreateActionInput,
  FocusSlot,
  SetFocusSlotInput,
  UpdateActionInput,
} from "../types/action";
import {
  derive,
  emptyList,
  entryBatcher,
  loadIntoStore,
  withEntries,
  withEntry,
  withoutEntry,
} from "./shared";
import { actionListOrder, insertInOrder } from "./listOrder";

export interface SubtaskCount {
  total: number;
  done: number;
}

export interface ActionState {
  // The top-level actions: at first the unfinished ones and today's focus actions,
  // and every one once `finishedLoaded` (see fetchFinishedActions).
  actions: Action[];
  finishedLoaded: boolean;
  loading: boolean;
  error: string | null;
  subtasks: Record<number, Action[]>;
  subtaskCounts: Record<number, SubtaskCount>;
  notesImages: Record<number, ActionNotesImage[]>;

  fetchActions(): Promise<void>;
  fetchFinishedActions(): Promise<void>;
  createAction(input: CreateActionInput): Promise<Action>;
  updateAction(id: number, input: UpdateActionInput): Promise<Action>;
  changeStatus(id: number, input: ChangeStatusInput): Promise<Action>;
  deleteAction(id: number): Promise<void>;
  setFocusSlot(id: number, input: SetFocusSlotInput): Promise<Action>;
  clearFocusSlot(id: number): Promise<Action>;
  swapFocusSlots(firstId: number, secondId: number): Promise<void>;
  // `shown`: the list the move was made in (by default every top-level action); only
  // its rows get new orders.
  reorderActions(movedId: number, targetId: number, shown?: readonly Action[]): Promise<void>;
  carryOverFocusActions(today: string): Promise<Action[]>;
  fetchAllSubtasks(): Promise<void>;
  fetchSubtasks(parentId: number): Promise<Action[]>;
  fetchSubtaskCount(parentId: number): Promise<SubtaskCount>;
  createSubtask(parentId: number, input: CreateActionInput): Promise<Action>;
  reorderSubtasks(parentId: number, movedId: number, targetId: number): Promise<void>;
  fetchNotesImages(actionId: number): Promise<ActionNotesImage[]>;
  uploadNotesImage(
    actionId: number,
    bytes: ImageBytes,
    fileName: string | null,
  ): Promise<ActionNotesImage>;
  deleteNotesImage(actionId: number, imageId: number, fileName: string): Promise<void>;
}

const replaceIn = (list: Action[], a: Action): Action[] =>
  list.some((x) => x.id === a.id) ? list.map((x) => (x.id === a.id ? a : x)) : list;

function replaceEverywhere(
  s: Pick<ActionState, "actions" | "subtasks">,
  answered: Action[],
): Pick<ActionState, "actions" | "subtasks"> {
  const byId = new Map(answered.map((a) => [a.id, a]));
  const swap = (list: Action[]) =>
    list.some((x) => byId.has(x.id)) ? list.map((x) => byId.get(x.id) ?? x) : list;
  const subtasks: Record<number, Action[]> = {};
  for (const [k, list] of Object.entries(s.subtasks)) subtasks[Number(k)] = swap(list);
  return { actions: swap(s.actions), subtasks };
}

// Reads the top-level actions that hold a focus date of `date` from the database
// and puts them in place; a listed action that the database no longer has on that
// day has lost its slot.
async function reloadFocusDay(
  set: (fn: (s: ActionState) => Partial<ActionState>) => void,
  date: string,
): Promise<void> {
  const stored = await actionsApi.listActions({ focus_date: date });
  const byId = new Map(stored.map((a) => [a.id, a]));
  set((s) => ({
    actions: s.actions.map(
      (x) =>
        byId.get(x.id) ??
        (x.focus_date === date ? { ...x, focus_slot: null, focus_date: null } : x),
    ),
  }));
}

function firstSubtaskListHolding(subtasks: Record<number, Action[]>, id: number): number | null {
  for (const [k, list] of Object.entries(subtasks)) {
    if (list.some((x) => x.id === id)) return Number(k);
  }
  return null;
}

// The statuses of the actions that the today page, the sidebar counts and the lists of
// unfinished work show. Finished actions ("done", "dropped") are most of a long-used
// database: they are loaded when a view that shows them first needs them.
const UNFINISHED: readonly ActionStatus[] = ["inbox", "ready", "doing", "blocked", "waiting"];

// The unfinished top-level actions and today's focus actions (finished or not), in the
// order of the whole list.
async function listUnfinishedActions(): Promise<Action[]> {
  const answers = await Promise.all([
    ...UNFINISHED.map((status) => actionsApi.listActions({ status })),
    actionsApi.listActions({ focus_date: localToday() }),
  ]);
  const seen = new Set<number>();
  const out: Action[] = [];
  for (const list of answers) {
    for (const a of list) {
      if (seen.has(a.id)) continue;
      seen.add(a.id);
      out.push(a);
    }
  }
  return out.sort(actionListOrder);
}

// Loads of the top-level list, numbered as they start: an answer is kept unless the
// answer of a later one is already in. `listLoading` settles with the latest.
let listLoads = 0;
let listShown = 0;
let listLoading: Promise<unknown> = Promise.resolve();
function showList(
  set: (partial: Partial<ActionState>) => void,
  load: number,
  actions: Action[],
): void {
  if (load < listShown) return;
  listShown = load;
  set({ actions });
}

const FINISHED: readonly ActionStatus[] = ["done", "dropped"];

// The list with the finished actions it lacks, each put before the first listed one
// that follows it in the order of the whole list; the listed ones keep their order.
function withFinished(list: Action[], finished: Action[]): Action[] {
  const listed = new Set(list.map((a) => a.id));
  const added = finished.filter((a) => !listed.has(a.id)).sort(actionListOrder);
  if (added.length === 0) return list;
  const out: Action[] = [];
  let k = 0;
  for (const a of list) {
    while (k < added.length && actionListOrder(added[k], a) < 0) out.push(added[k++]);
    out.push(a);
  }
  while (k < added.length) out.push(added[k++]);
  return out;
}

function countOf(list: Action[]): SubtaskCount {
  return { total: list.length, done: list.filter((x) => x.status === "done").length };
}

export const useActionStore = create<ActionState>()((set, get) => ({
  actions: [],
  finishedLoaded: false,
  loading: false,
  error: null,
  subtasks: {},
  subtaskCounts: {},
  notesImages: {},

  async fetchActions() {
    const load = ++listLoads;
    const running = loadIntoStore(
      set,
      () => (get().finishedLoaded ? actionsApi.listActions(null) : listUnfinishedActions()),
      (actions) => showList(set, load, actions),
    );
    listLoading = running;
    if (!(await running)) return;
    get()
      .fetchAllSubtasks()
      .catch((e) => console.error("Failed to load subtasks:", e));
  },

  // Adds the finished top-level actions to the list (once; a later fetchActions loads
  // them too), after the load of the list that is under way.
  async fetchFinishedActions() {
    if (get().finishedLoaded) return;
    set({ finishedLoaded: true });
    try {
      const [finished] = await Promise.all([
        Promise.all(FINISHED.map((status) => actionsApi.listActions({ status }))),
        listLoading,
      ]);
      set((s) => ({ actions: withFinished(s.actions, finished.flat()) }));
    } catch (e) {
      set({ finishedLoaded: false, error: errorText(e) });
    }
  },

  async createAction(input) {
    const action = await actionsApi.createAction(input);
    set((s) => ({ actions: insertInOrder(s.actions, action, actionListOrder) }));
    analytics.track("action_created");
    return action;
  },

  async updateAction(id, input) {
    const action = await actionsApi.updateAction(id, input);
    set((s) => {
      const parent = firstSubtaskListHolding(s.subtasks, id);
      return {
        actions: replaceIn(s.actions, action),
        subtasks:
          parent === null
            ? s.subtasks
            : withEntry(s.subtasks, parent, replaceIn(s.subtasks[parent], action)),
      };
    });
    return action;
  },

  async changeStatus(id, input) {
    const before: ActionStatus | undefined = get().actions.find((x) => x.id === id)?.status;
    const action = await actionsApi.changeStatus(id, input);
    if (input.status === "done") analytics.track("action_completed");
    if (input.status === "dropped") analytics.track("action_dropped");
    if (before === "blocked" && action.status !== "blocked") analytics.track("blocker_resolved");
    set((s) => {
      const parent = firstSubtaskListHolding(s.subtasks, id);
      if (parent === null) return { actions: replaceIn(s.actions, action) };
      const list = replaceIn(s.subtasks[parent], action);
      return {
        actions: replaceIn(s.actions, action),
        subtasks: withEntry(s.subtasks, parent, list),
        subtaskCounts: withEntry(s.subtaskCounts, parent, countOf(list)),
      };
    });
    return action;
  },

  async deleteAction(id) {
    const s0 = get();
    let record = s0.actions.find((x) => x.id === id);
    if (!record) {
      for (const list of Object.values(s0.subtasks)) {
        record = list.find((x) => x.id === id);
        if (record) break;
      }
    }
    await actionsApi.deleteAction(id);
    set((s) => {
      let subtasks = s.subtasks;
      let subtaskCounts = s.subtaskCounts;
      const parent = record?.parent_id ?? null;
      if (record && parent !== null) {
        if (subtasks[parent]) {
          subtasks = withEntry(
            subtasks,
            parent,
            subtasks[parent].filter((x) => x.id !== id),
          );
        }
        const c = subtaskCounts[parent];
        if (c) {
          subtaskCounts = withEntry(subtaskCounts, parent, {
            total: Math.max(0, c.total - 1),
            done: record.status === "done" ? Math.max(0, c.done - 1) : c.done,
          });
        }
      }
      return {
        actions: s.actions.filter((x) => x.id !== id),
        subtasks: withoutEntry(subtasks, id),
        subtaskCounts: withoutEntry(subtaskCounts, id),
      };
    });
  },

  async setFocusSlot(id, input) {
    const action = await actionsApi.setFocusSlot(id, input);
    const fix = (x: Action): Action => {
      if (x.id === id) return action;
      if (x.focus_slot === input.slot && x.focus_date === input.date) {
        return { ...x, focus_slot: null, focus_date: null };
      }
      return x;
    };
    set((s) => {
      const subtasks: Record<number, Action[]> = {};
      for (const [k, list] of Object.entries(s.subtasks)) subtasks[Number(k)] = list.map(fix);
      return { actions: s.actions.map(fix), subtasks };
    });
    return action;
  },

  async clearFocusSlot(id) {
    const action = await actionsApi.clearFocusSlot(id);
    set((s) => replaceEverywhere(s, [action]));
    return action;
  },

  async swapFocusSlots(firstId, secondId) {
    const { actions } = get();
    const first = actions.find((x) => x.id === firstId);
    const second = actions.find((x) => x.id === secondId);
    if (!first || !second || !first.focus_slot || !second.focus_slot) return;
    const firstSlot: FocusSlot = first.focus_slot;
    const secondSlot: FocusSlot = second.focus_slot;
    const date = first.focus_date ?? localToday();
    try {
      await actionsApi.setFocusSlot(firstId, { slot: secondSlot, date });
      await actionsApi.setFocusSlot(secondId, { slot: firstSlot, date });
    } catch (e) {
      // The first call may have landed (it frees the other action's slot): show
      // the day's slots as stored.
      await reloadFocusDay(set, date).catch((reload) =>
        console.error("Failed to reload the focus slots:", reload),
      );
      throw e;
    }
    set((s) => ({
      actions: s.actions.map((x) =>
        x.id === firstId
          ? { ...x, focus_slot: secondSlot }
          : x.id === secondId
            ? { ...x, focus_slot: firstSlot }
            : x,
      ),
    }));
  },

  async reorderActions(movedId, targetId, shown) {
    const previous = get().actions;
    const part = shownPart(previous, shown);
    const plan = planReorder(part, movedId, targetId);
    if (!plan) return;
    set({ actions: withMovedPart(previous, part, plan.moved) });
    try {
      await actionsApi.reorderActions(plan.updates);
    } catch (e) {
      console.error("Failed to reorder actions:", e);
      set({ actions: previous, error: errorText(e) });
    }
  },

  async carryOverFocusActions(today) {
    const answer = await actionsApi.carryOverFocusActions(today);
    if (answer.length > 0) set((s) => replaceEverywhere(s, answer));
    return answer;
  },

  async fetchAllSubtasks() {
    const all = await actionsApi.listAllSubtasks();
    const subtasks: Record<number, Action[]> = {};
    for (const a of all) {
      if (a.parent_id === null || a.parent_id === undefined) continue;
      (subtasks[a.parent_id] ??= []).push(a);
    }
    set({ subtasks });
  },

  async fetchSubtasks(parentId) {
    const list = await actionsApi.listSubtasks(parentId);
    set((s) => ({ subtasks: withEntry(s.subtasks, parentId, list) }));
    return list;
  },

  async fetchSubtaskCount(parentId) {
    const [total, done] = await actionsApi.countSubtasks(parentId);
    const count = { total, done };
    await storeCounts(parentId, count);
    return count;
  },

  async createSubtask(parentId, input) {
    const action = await actionsApi.createSubtask(parentId, input);
    set((s) => {
      const old = s.subtaskCounts[parentId];
      return {
        subtasks: withEntry(
          s.subtasks,
          parentId,
          insertInOrder(s.subtasks[parentId] ?? [], action, actionListOrder),
        ),
        subtaskCounts: withEntry(s.subtaskCounts, parentId, {
          total: (old?.total ?? 0) + 1,
          done: old?.done ?? 0,
        }),
      };
    });
    return action;
  },

  async reorderSubtasks(parentId, movedId, targetId) {
    const previous = get().subtasks[parentId];
    if (!previous) return;
    const plan = planReorder(previous, movedId, targetId);
    if (!plan) return;
    set((s) => ({ subtasks: withEntry(s.subtasks, parentId, plan.moved) }));
    try {
      await actionsApi.reorderActions(plan.updates);
    } catch (e) {
      console.error("Failed to reorder subtasks:", e);
      set((s) => ({ subtasks: withEntry(s.subtasks, parentId, previous), error: errorText(e) }));
    }
  },

  async fetchNotesImages(actionId) {
    const list = await actionsApi.getNotesImages(actionId);
    set((s) => ({ notesImages: withEntry(s.notesImages, actionId, list) }));
    return list;
  },

  async uploadNotesImage(actionId, bytes, fileName) {
    const image = await actionsApi.uploadNotesImage(actionId, bytes, fileName);
    set((s) => ({
      notesImages: withEntry(s.notesImages, actionId, [...(s.notesImages[actionId] ?? []), image]),
    }));
    return image;
  },

  async deleteNotesImage(actionId, imageId, fileName) {
    await actionsApi.deleteNotesImage(imageId, fileName);
    set((s) => ({
      notesImages: withEntry(
        s.notesImages,
        actionId,
        (s.notesImages[actionId] ?? []).filter((x) => x.id !== imageId),
      ),
    }));
  },
}));

// Every card of a list asks for its count at once: their answers are stored together.
const storeCounts = entryBatcher<SubtaskCount>(
  (key) => useActionStore.getState().subtaskCounts[key],
  (entries) =>
    useActionStore.setState((s) => ({ subtaskCounts: withEntries(s.subtaskCounts, entries) })),
);

// Has the finished actions loaded while `needed` (a view that shows them, or one that
// looks for an action it did not find); answers whether they are in.
export function useFinishedActions(needed = true): boolean {
  const loaded = useActionStore((s) => s.finishedLoaded);
  useEffect(() => {
    if (needed && !loaded) void useActionStore.getState().fetchFinishedActions();
  }, [needed, loaded]);
  return loaded;
}

// ---- selectors ----

type S = ActionState;
const byStatus = (status: ActionStatus) =>
  derive(
    (s: S) => [s.actions],
    (actions) => actions.filter((a) => a.status === status),
  );

export const selectInbox = derive(
  (s: S) => [s.actions],
  (actions) => actions.filter((a) => a.status === "inbox" && isNoProject(a)),
);
export const selectActionable = derive(
  (s: S) => [s.actions],
  (actions) => actions.filter((a) => a.status === "ready" || a.status === "doing"),
);
export const selectBlocked = byStatus("blocked");
export const selectWaiting = byStatus("waiting");
export const selectBlockedCount = (s: S) => selectBlocked(s).length;

export interface FocusCandidate {
  action: Action;
  subtasks: Action[];
}
export const selectFocusCandidates = derive(
  (s: S) => [s.actions, s.subtasks],
  (actions, subtasks): FocusCandidate[] =>
    actions
      .filter((a) => a.status === "ready" || a.status === "doing" || a.status === "waiting")
      .map((action) => ({
        action,
        subtasks: (subtasks[action.id] ?? []).filter(
          (x) => x.status !== "done" && x.status !== "dropped",
        ),
      })),
);

export const selectTodayFocus = derive(
  (s: S) => [s.actions, s.subtasks, localToday()],
  (actions, subtasks, today) => {
    const hit = (a: Action) => a.focus_date === today && a.focus_slot !== null;
    return [...actions.filter(hit), ...Object.values(subtasks).flat().filter(hit)];
  },
);

const waitingBy = (test: (due: string | null, today: string) => boolean) =>
  derive(
    (s: S) => [s.actions, localToday()],
    (actions, today) => actions.filter((a) => a.status === "waiting" && test(a.due_date, today)),
  );
export const selectWaitingDueToday = waitingBy((due, today) => due === today);
export const selectWaitingOverdue = waitingBy((due, today) => !!due && due < today);
export const selectWaitingUpcoming = waitingBy((due, today) => !due || due > today);

export const selectDone = derive(
  (s: S) => [s.actions],
  (actions) =>
    actions
      .filter((a) => a.status === "done")
      .sort((a, b) => {
        const x = a.completed_at ?? "";
        const y = b.completed_at ?? "";
        return x < y ? 1 : x > y ? -1 : 0;
      }),
);

export const selectSubtasksOf = (parentId: number) => (s: S) =>
  s.subtasks[parentId] ?? emptyList<Action>();
export const selectNotesImagesOf = (actionId: number) => (s: S) =>
  s.notesImages[actionId] ?? emptyList<ActionNotesImage>();

// Sidebar badges.
export const selectInboxCount = (s: S) => selectInbox(s).length;
export const selectWaitingCount = (s: S) => selectWaiting(s).length;
export const selectPeopleCount = (s: S) =>
  new Set(
    selectWaiting(s)
      .map((a) => a.waiting_for_person_id)
      .filter((p) => p !== null && p !== undefined),
  ).size;
