import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { analytics } from "../lib/analytics";
import { localToday } from "../lib/dates";
import { useActionStore } from "./actionStore";

export type ProjectsViewMode = "grouped" | "flat" | "collection";
export type PomodoroState = "idle" | "working" | "breaking";

export const UI_STORAGE_KEY = "orvanta-ui";
export const UI_STORAGE_VERSION = 0;

export interface PersistedUi {
  projectsViewMode: ProjectsViewMode;
  projectsShowCompleted: boolean;
  pomodoroState: PomodoroState;
  pomodoroPreset: string;
  pomodoroEndTime: number | null;
  sessionActionIds: number[];
}

export interface UiState extends PersistedUi {
  quickCaptureOpen: boolean;
  detailPanelOpen: boolean;
  detailActionId: number | null;
  detailNavigationStack: number[];
  detailFullscreen: boolean;

  setQuickCaptureOpen(open: boolean): void;
  setProjectsViewMode(mode: ProjectsViewMode): void;
  setProjectsShowCompleted(show: boolean): void;
  startPomodoro(preset: string): void;
  startBreak(): void;
  startNextRound(): void;
  finishBreak(): void;
  endPomodoro(): void;
  addSessionAction(actionId: number): void;
  removeSessionAction(actionId: number): void;
  clearSessionActions(): void;
  openDetailPanel(actionId: number): void;
  closeDetailPanel(): void;
  navigateToSubtask(actionId: number): void;
  navigateBack(): void;
  toggleDetailFullscreen(): void;
}

// Work and break minutes of a preset such as "25/5".
export function parsePreset(preset: string): { work: number; rest: number } {
  const [w, b] = preset.split("/");
  const work = Number.parseInt(w ?? "", 10);
  const rest = Number.parseInt(b ?? "", 10);
  return { work: Number.isFinite(work) ? work : 25, rest: Number.isFinite(rest) ? rest : 5 };
}

const MINUTE = 60_000;

const PERSISTED_KEYS: readonly (keyof PersistedUi)[] = [
  "projectsViewMode",
  "projectsShowCompleted",
  "pomodoroState",
  "pomodoroPreset",
  "pomodoroEndTime",
  "sessionActionIds",
];

export const UI_DEFAULTS: PersistedUi & {
  quickCaptureOpen: boolean;
  detailPanelOpen: boolean;
  detailActionId: number | null;
  detailNavigationStack: number[];
  detailFullscreen: boolean;
} = {
  quickCaptureOpen: false,
  projectsViewMode: "grouped",
  projectsShowCompleted: false,
  pomodoroState: "idle",
  pomodoroPreset: "25/5",
  pomodoroEndTime: null,
  sessionActionIds: [],
  detailPanelOpen: false,
  detailActionId: null,
  detailNavigationStack: [],
  detailFullscreen: false,
};

export const useUiStore = create<UiState>()(
  persist(
    (set, get) => ({
      ...UI_DEFAULTS,

      setQuickCaptureOpen: (open) => set({ quickCaptureOpen: open }),
      setProjectsViewMode: (mode) => set({ projectsViewMode: mode }),
      setProjectsShowCompleted: (show) => set({ projectsShowCompleted: show }),

      startPomodoro(preset) {
        const { actions } = useActionStore.getState();
        const today = localToday();
        const open = (status: string) => status !== "done" && status !== "dropped";
        const fresh = actions
          .filter(
            (a) =>
              open(a.status) &&
              ((a.focus_slot !== null && a.focus_date === today) || a.status === "doing"),
          )
          .map((a) => a.id);
        const kept = get().sessionActionIds.filter((id) => {
          const a = actions.find((x) => x.id === id);
          return a !== undefined && open(a.status);
        });
        const ids = [...new Set([...kept, ...fresh])];
        const { work } = parsePreset(preset);
        set({
          pomodoroState: "working",
          pomodoroPreset: preset,
          pomodoroEndTime: Date.now() + work * MINUTE,
          sessionActionIds: ids,
        });
        analytics.track("focus_mode_started", { duration_minutes: work });
      },
      startBreak: () =>
        set({
          pomodoroState: "breaking",
          pomodoroEndTime: Date.now() + parsePreset(get().pomodoroPreset).rest * MINUTE,
        }),
      startNextRound: () =>
        set({
          pomodoroState: "working",
          pomodoroEndTime: Date.now() + parsePreset(get().pomodoroPreset).work * MINUTE,
        }),
      finishBreak: () => set({ pomodoroEndTime: null }),
      endPomodoro: () => set({ pomodoroState: "idle", pomodoroEndTime: null }),
      addSessionAction(actionId) {
        const { actions, subtasks } = useActionStore.getState();
        const found =
          actions.find((a) => a.id === actionId) ??
          Object.values(subtasks)
            .flat()
            .find((a) => a.id === actionId);
        const member = found?.parent_id ?? actionId;
        const ids = get().sessionActionIds;
        if (!ids.includes(member)) set({ sessionActionIds: [...ids, member] });
      },
      removeSessionAction: (actionId) =>
        set({ sessionActionIds: get().sessionActionIds.filter((id) => id !== actionId) }),
      clearSessionActions: () => set({ sessionActionIds: [] }),

      openDetailPanel: (actionId) =>
        set({
          detailPanelOpen: true,
          detailActionId: actionId,
          detailNavigationStack: [],
          detailFullscreen: false,
        }),
      closeDetailPanel: () =>
        set({
          detailPanelOpen: false,
          detailActionId: null,
          detailNavigationStack: [],
          detailFullscreen: false,
        }),
      navigateToSubtask(actionId) {
        const { detailActionId, detailNavigationStack } = get();
        set({
          detailNavigationStack:
            detailActionId === null
              ? detailNavigationStack
              : [...detailNavigationStack, detailActionId],
          detailActionId: actionId,
        });
      },
      navigateBack() {
        const stack = get().detailNavigationStack;
        if (stack.length === 0) {
          set({ detailActionId: null, detailPanelOpen: false });
          return;
        }
        set({ detailActionId: stack[stack.length - 1], detailNavigationStack: stack.slice(0, -1) });
      },
      toggleDetailFullscreen: () => set({ detailFullscreen: !get().detailFullscreen }),
    }),
    {
      name: UI_STORAGE_KEY,
      version: UI_STORAGE_VERSION,
      storage: createJSONStorage(() => localStorage),
      // Only the six persisted fields are taken from storage, each over its default.
      merge: (stored, current) => {
        const saved = (stored ?? {}) as Partial<PersistedUi>;
        const next = { ...current };
        for (const key of PERSISTED_KEYS) {
          if (saved[key] !== undefined) (next as Record<string, unknown>)[key] = saved[key];
        }
        return next;
      },
      partialize: (s): PersistedUi => ({
        projectsViewMode: s.projectsViewMode,
        projectsShowCompleted: s.projectsShowCompleted,
        pomodoroState: s.pomodoroState,
        pomodoroPreset: s.pomodoroPreset,
        pomodoroEndTime: s.pomodoroEndTime,
        sessionActionIds: s.sessionActionIds,
      }),
    },
  ),
);
