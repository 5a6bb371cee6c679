import { fakeHostPerTest, flush, makeAction } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Action } from "../types/action";
import { localToday } from "../lib/dates";
import { useActionStore, selectInbox, selectWaiting } from "./actionStore";
import { useCollectionStore } from "./collectionStore";
import { useProjectStore } from "./projectStore";
import type { Project } from "../types/project";

beforeEach(resetStores);
const host = fakeHostPerTest({ reorder_actions: () => null });

const withOrders = (...orders: number[]): Action[] =>
  orders.map((sort_order, k) => makeAction({ id: k + 1, sort_order }));
const orders = () => useActionStore.getState().actions.map((a) => [a.id, a.sort_order]);

describe("reordering actions", () => {
  it.each([
    {
      name: "third onto second sends one pair half-way between",
      list: [0, 1000, 2000],
      move: [3, 2],
      sent: [{ id: 3, sort_order: 500 }],
      shown: [
        [1, 0],
        [3, 500],
        [2, 1000],
      ],
    },
    {
      name: "neighbours without room renumber the whole list",
      list: [0, 1000, 1001],
      move: [1, 2],
      sent: [
        { id: 2, sort_order: 0 },
        { id: 1, sort_order: 1000 },
        { id: 3, sort_order: 2000 },
      ],
      shown: [
        [2, 0],
        [1, 1000],
        [3, 2000],
      ],
    },
    {
      name: "onto the first one goes 1000 below it, even negative",
      list: [0, 1000, 2000],
      move: [2, 1],
      sent: [{ id: 2, sort_order: -1000 }],
      shown: [
        [2, -1000],
        [1, 0],
        [3, 2000],
      ],
    },
    {
      name: "onto the last one goes 1000 above it",
      list: [0, 1000, 2000],
      move: [1, 3],
      sent: [{ id: 1, sort_order: 3000 }],
      shown: [
        [2, 1000],
        [3, 2000],
        [1, 3000],
      ],
    },
  ])("$name", async ({ list, move, sent, shown }) => {
    useActionStore.setState({ actions: withOrders(...list) });
    await useActionStore.getState().reorderActions(move[0], move[1]);
    expect(host.callsOf("reorder_actions")).toEqual([
      { cmd: "reorder_actions", args: { items: sent } },
    ]);
    expect(orders()).toEqual(shown);
  });

  it("sends nothing for a move onto itself or an unknown id", async () => {
    useActionStore.setState({ actions: withOrders(0, 1000) });
    await useActionStore.getState().reorderActions(1, 1);
    await useActionStore.getState().reorderActions(1, 99);
    expect(host.callsOf("reorder_actions")).toHaveLength(0);
  });

  it("shows the new order before the answer and rolls back exactly on failure", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    let fail!: (reason: string) => void;
    host.handlers.reorder_actions = () => new Promise((_, reject) => (fail = reject));
    const before = withOrders(0, 1000, 2000);
    useActionStore.setState({ actions: before });
    const pending = useActionStore.getState().reorderActions(3, 1);
    expect(orders()).toEqual([
      [3, -1000],
      [1, 0],
      [2, 1000],
    ]);
    fail("Database error: disk full");
    await pending;
    expect(useActionStore.getState().actions).toBe(before);
    expect(useActionStore.getState().error).toBe("Database error: disk full");
    expect(error).toHaveBeenCalledWith("Failed to reorder actions:", "Database error: disk full");
  });

  it("rolls back a failed subtask reorder to that list", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers.reorder_actions = () => Promise.reject("nope");
    const list = withOrders(0, 1000).map((a) => ({ ...a, parent_id: 9 }));
    useActionStore.setState({ subtasks: { 9: list } });
    await useActionStore.getState().reorderSubtasks(9, 2, 1);
    expect(useActionStore.getState().subtasks[9]).toBe(list);
    expect(useActionStore.getState().error).toBe("nope");
  });
});

describe("reordering projects and collections", () => {
  const project = (id: number, status: Project["status"], sort_order: number) =>
    ({ id, status, sort_order, name: `p${id}` }) as Project;

  it("moves a project within its status group and re-sorts the whole list", async () => {
    host.handlers.reorder_projects = () => null;
    useProjectStore.setState({
      projects: [project(1, "active", 0), project(2, "on_hold", 500), project(3, "active", 1000)],
    });
    await useProjectStore.getState().reorderProjects(3, 1);
    expect(host.callsOf("reorder_projects")[0].args).toEqual({
      items: [{ id: 3, sort_order: -1000 }],
    });
    expect(useProjectStore.getState().projects.map((p) => p.id)).toEqual([3, 1, 2]);
    await useProjectStore.getState().reorderProjects(2, 1);
    expect(host.callsOf("reorder_projects")).toHaveLength(1);
  });

  it.each([
    {
      what: "a renumbering of the inbox leaves the action only a focus slot shows",
      run: async () => {
        // All on 0: the move renumbers; action 4 is not in the list the user moved in.
        useActionStore.setState({ actions: withOrders(0, 0, 0, 0) });
        const shown = useActionStore.getState().actions.filter((a) => a.id !== 4);
        await useActionStore.getState().reorderActions(1, 2, shown);
        return { cmd: "reorder_actions", order: orders().map(([id]) => id) };
      },
      sent: [
        { id: 2, sort_order: 0 },
        { id: 1, sort_order: 1000 },
        { id: 3, sort_order: 2000 },
      ],
      order: [2, 1, 3, 4],
    },
    {
      what: "a renumbering of the projects list leaves the hidden seed project",
      run: async () => {
        host.handlers.reorder_projects = () => null;
        const all = [
          project(1, "active", 0),
          project(2, "active", 0),
          project(3, "active", 0),
          project(4, "active", 0),
        ];
        useProjectStore.setState({ projects: all });
        await useProjectStore.getState().reorderProjects(2, 3, all.slice(1));
        return {
          cmd: "reorder_projects",
          order: useProjectStore.getState().projects.map((p) => p.id),
        };
      },
      sent: [
        { id: 3, sort_order: 0 },
        { id: 2, sort_order: 1000 },
        { id: 4, sort_order: 2000 },
      ],
      order: [1, 3, 2, 4],
    },
  ])("$what", async ({ run, sent, order }) => {
    const { cmd, order: now } = await run();
    expect(host.callsOf(cmd)[0].args).toEqual({ items: sent });
    expect(now).toEqual(order);
  });

  it("rolls back a failed collection reorder", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.handlers.reorder_collections = () => Promise.reject("busy");
    const before = [
      { id: 1, sort_order: 0 },
      { id: 2, sort_order: 1000 },
    ] as never[];
    useCollectionStore.setState({ collections: before });
    await useCollectionStore.getState().reorderCollections(2, 1);
    expect(useCollectionStore.getState().collections).toBe(before);
    expect(useCollectionStore.getState().error).toBe("busy");
  });
});

describe("action operations", () => {
  it("keeps a failed load in error without throwing", async () => {
    host.handlers.list_actions = () => Promise.reject("Lock error: poisoned");
    await useActionStore.getState().fetchActions();
    expect(useActionStore.getState()).toMatchObject({
      error: "Lock error: poisoned",
      loading: false,
      actions: [],
    });
  });

  it("groups all subtasks by parent after the top-level load", async () => {
    host.handlers.list_actions = () => [makeAction({ id: 1 })];
    host.handlers.list_all_subtasks = () => [
      makeAction({ id: 11, parent_id: 1 }),
      makeAction({ id: 12, parent_id: 1 }),
      makeAction({ id: 21, parent_id: 2 }),
    ];
    await useActionStore.getState().fetchActions();
    await vi.waitFor(() =>
      expect(Object.keys(useActionStore.getState().subtasks)).toEqual(["1", "2"]),
    );
    expect(useActionStore.getState().subtasks[1].map((a) => a.id)).toEqual([11, 12]);
  });

  it("lowers both counts when a done subtask is deleted, only the total for an open one", async () => {
    host.handlers.delete_action = () => null;
    useActionStore.setState({
      subtasks: {
        5: [
          makeAction({ id: 51, parent_id: 5, status: "done" }),
          makeAction({ id: 52, parent_id: 5 }),
        ],
      },
      subtaskCounts: { 5: { total: 2, done: 1 } },
    });
    await useActionStore.getState().deleteAction(51);
    expect(useActionStore.getState().subtaskCounts[5]).toEqual({ total: 1, done: 0 });
    await useActionStore.getState().deleteAction(52);
    expect(useActionStore.getState().subtaskCounts[5]).toEqual({ total: 0, done: 0 });
    expect(useActionStore.getState().subtasks[5]).toEqual([]);
  });

  it("gives a focus slot and clears it from the action that held it", async () => {
    const today = localToday();
    const a = makeAction({ id: 1, focus_slot: "mit1", focus_date: today });
    const b = makeAction({ id: 2 });
    host.handlers.set_focus_slot = () => ({ ...b, focus_slot: "mit1", focus_date: today });
    useActionStore.setState({ actions: [a, b] });
    await useActionStore.getState().setFocusSlot(2, { slot: "mit1", date: today });
    const [na, nb] = useActionStore.getState().actions;
    expect([na.focus_slot, na.focus_date]).toEqual([null, null]);
    expect(nb.focus_slot).toBe("mit1");
  });

  it("sends blocker_resolved for a blocked top-level action but not for a subtask", async () => {
    const top = makeAction({ id: 1, status: "blocked" });
    const sub = makeAction({ id: 2, parent_id: 1, status: "blocked" });
    host.handlers.change_action_status = ({ id }) => ({
      ...(id === 1 ? top : sub),
      status: "ready",
    });
    useActionStore.setState({ actions: [top], subtasks: { 1: [sub] } });
    await useActionStore.getState().changeStatus(2, { status: "ready" });
    await useActionStore.getState().changeStatus(1, { status: "ready" });
    expect(host.pluginCalls.map((c) => c.args?.event)).toEqual(["blocker_resolved"]);
    expect(useActionStore.getState().subtaskCounts[1]).toEqual({ total: 1, done: 0 });
  });

  it("hands out the same list while the actions stay the same", () => {
    const s = useActionStore.getState();
    expect(selectInbox(s)).toBe(selectWaiting(s));
    useActionStore.setState({ actions: [makeAction({ status: "waiting" })] });
    const first = selectWaiting(useActionStore.getState());
    expect(selectWaiting(useActionStore.getState())).toBe(first);
  });
});

describe("the top-level list at start and with the finished actions", () => {
  const today = localToday();
  // One list in the order of the database (sort order, the newer first, the older row
  // first among equals); the host answers each filter with its part.
  const stored = [
    makeAction({ id: 8, status: "waiting", sort_order: -10 }),
    makeAction({ id: 2, status: "doing", sort_order: 0, created_at: "2026-01-02 00:00:00" }),
    makeAction({ id: 1, status: "done", sort_order: 0 }),
    makeAction({ id: 3, status: "ready", sort_order: 0 }),
    makeAction({ id: 4, status: "dropped", sort_order: 500 }),
    makeAction({ id: 5, status: "done", sort_order: 500, focus_slot: "mit1", focus_date: today }),
    makeAction({ id: 6, status: "inbox", sort_order: 500 }),
    makeAction({ id: 7, status: "ready", sort_order: 1000 }),
  ];
  const ids = () => useActionStore.getState().actions.map((a) => a.id);
  beforeEach(() => {
    host.handlers.list_actions = ({ filter }) => {
      const f = filter as { status?: string; focus_date?: string } | null;
      return stored.filter(
        (a) =>
          (!f?.status || a.status === f.status) &&
          (!f?.focus_date || a.focus_date === f.focus_date),
      );
    };
  });

  it("starts with the unfinished ones and today's focus actions, in the order of the whole list", async () => {
    await useActionStore.getState().fetchActions();
    expect(ids()).toEqual([8, 2, 3, 5, 6, 7]);
    expect(useActionStore.getState().finishedLoaded).toBe(false);
  });

  it("takes in the finished ones once, and loads them all from then on", async () => {
    await useActionStore.getState().fetchActions();
    await Promise.all([
      useActionStore.getState().fetchFinishedActions(),
      useActionStore.getState().fetchFinishedActions(),
    ]);
    expect(ids()).toEqual(stored.map((a) => a.id));
    const calls = host.callsOf("list_actions").length;
    await useActionStore.getState().fetchActions();
    expect(
      host
        .callsOf("list_actions")
        .slice(calls)
        .map((c) => c.args.filter),
    ).toEqual([null]);
    expect(ids()).toEqual(stored.map((a) => a.id));
  });

  it("adds the finished ones to the start's answer when that comes after theirs", async () => {
    let answer: () => void = () => {};
    const gate = new Promise<void>((r) => (answer = r));
    const whole = host.handlers.list_actions;
    host.handlers.list_actions = async (args) => {
      const f = args.filter as { status?: string } | null;
      if (f?.status !== "done" && f?.status !== "dropped") await gate;
      return whole(args);
    };
    const start = useActionStore.getState().fetchActions();
    const finished = useActionStore.getState().fetchFinishedActions();
    await flush();
    answer();
    await Promise.all([start, finished]);
    expect(ids()).toEqual(stored.map((a) => a.id));
  });

  it("leaves the listed ones in their order, an action made here included", async () => {
    await useActionStore.getState().fetchActions();
    const made = makeAction({ status: "inbox", sort_order: 0, created_at: "2026-02-01 00:00:00" });
    host.handlers.create_action = () => made;
    await useActionStore.getState().createAction({ title: "新" });
    await useActionStore.getState().fetchFinishedActions();
    // The new action went where the database lists it: first among sort order 0, the newest.
    expect(ids()).toEqual([8, made.id, 2, 1, 3, 4, 5, 6, 7]);
  });

  it("tries again after a failed load of the finished ones", async () => {
    await useActionStore.getState().fetchActions();
    const whole = host.handlers.list_actions;
    host.handlers.list_actions = () => Promise.reject("busy");
    await useActionStore.getState().fetchFinishedActions();
    expect(useActionStore.getState()).toMatchObject({ finishedLoaded: false, error: "busy" });
    expect(ids()).toEqual([8, 2, 3, 5, 6, 7]);
    host.handlers.list_actions = whole;
    await useActionStore.getState().fetchFinishedActions();
    expect(ids()).toEqual(stored.map((a) => a.id));
  });
});
