import { UI_STORAGE_KEY } from "./uiStore";

// The store reads local storage when its module is first loaded, so each case
// loads a fresh copy after preparing the stored envelope.
async function freshStore() {
  vi.resetModules();
  return (await import("./uiStore")).useUiStore;
}

const stored = () => JSON.parse(localStorage.getItem(UI_STORAGE_KEY) ?? "null");

beforeEach(() => localStorage.clear());

describe("the persisted part of the UI store", () => {
  it("writes exactly the six persisted fields with version 0 after any change", async () => {
    const store = await freshStore();
    store.getState().setQuickCaptureOpen(true);
    store.getState().openDetailPanel(5);
    expect(stored()).toEqual({
      state: {
        projectsViewMode: "grouped",
        projectsShowCompleted: false,
        pomodoroState: "idle",
        pomodoroPreset: "25/5",
        pomodoroEndTime: null,
        sessionActionIds: [],
      },
      version: 0,
    });
  });

  it("restores a version-0 envelope over the defaults, field by field", async () => {
    localStorage.setItem(
      UI_STORAGE_KEY,
      JSON.stringify({
        state: {
          projectsViewMode: "flat",
          pomodoroState: "working",
          pomodoroEndTime: 99,
          quickCaptureOpen: true,
        },
        version: 0,
      }),
    );
    const s = (await freshStore()).getState();
    expect(s.projectsViewMode).toBe("flat");
    expect(s.pomodoroState).toBe("working");
    expect(s.pomodoroEndTime).toBe(99);
    expect(s.pomodoroPreset).toBe("25/5");
    expect(s.quickCaptureOpen).toBe(false);
    expect(s.detailPanelOpen).toBe(false);
  });

  it.each([
    ["a version-1 envelope", JSON.stringify({ state: { projectsViewMode: "flat" }, version: 1 })],
    ["text that is not JSON", "{not json"],
  ])("ignores %s and keeps the defaults", async (_name, text) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    localStorage.setItem(UI_STORAGE_KEY, text);
    const s = (await freshStore()).getState();
    expect(s.projectsViewMode).toBe("grouped");
    error.mockRestore();
  });
});

describe("detail panel navigation", () => {
  it("goes to a subtask and back to its parent, then closes", async () => {
    const store = await freshStore();
    const ui = () => store.getState();
    ui().openDetailPanel(1);
    ui().toggleDetailFullscreen();
    ui().navigateToSubtask(2);
    expect(ui()).toMatchObject({
      detailActionId: 2,
      detailNavigationStack: [1],
      detailFullscreen: true,
    });
    ui().navigateBack();
    expect(ui()).toMatchObject({
      detailPanelOpen: true,
      detailActionId: 1,
      detailNavigationStack: [],
    });
    ui().navigateBack();
    expect(ui()).toMatchObject({ detailPanelOpen: false, detailActionId: null });
    ui().openDetailPanel(3);
    expect(ui().detailFullscreen).toBe(false);
  });
});
