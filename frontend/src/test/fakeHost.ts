// A stand-in for the shell's host object: records every command, plug-in call
// and subscription, answers from per-command handlers, and emits events.
import type { OrvantaHost } from "../api/host";
import type { Action } from "../types/action";
import type { Project } from "../types/project";

type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHost extends OrvantaHost {
  calls: Call[];
  pluginCalls: { name: string; method: string; args?: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  listeners: Map<string, Set<(payload: unknown) => void>>;
  // When set, listen promises wait for this before resolving.
  listenGate: Promise<void> | null;
  emit(event: string, payload?: unknown): void;
  callsOf(cmd: string): Call[];
  listenerCount(event: string): number;
}

// Defaults that make the frame load an empty database.
const DEFAULTS: Record<string, Handler> = {
  list_actions: () => [],
  list_all_subtasks: () => [],
  list_projects: () => [],
  list_collections: () => [],
  carry_over_focus_actions: () => [],
  get_setting: () => null,
  list_reminders: () => [],
  list_reminder_logs: () => ({ logs: [], total: 0, page: 0, page_size: 20, has_more: false }),
  list_reminder_logs_by_action: () => ({
    logs: [],
    total: 0,
    page: 0,
    page_size: 5,
    has_more: false,
  }),
};

export function createFakeHost(handlers: Record<string, Handler> = {}): FakeHost {
  const host: FakeHost = {
    platform: "linux",
    calls: [],
    pluginCalls: [],
    handlers: { ...DEFAULTS, ...handlers },
    listeners: new Map(),
    listenGate: null,

    async invoke(cmd, args = {}) {
      host.calls.push({ cmd, args });
      const h = host.handlers[cmd];
      if (!h) throw `unknown command ${cmd}`;
      return h(args);
    },

    async listen(event, handler) {
      if (host.listenGate) await host.listenGate;
      let set = host.listeners.get(event);
      if (!set) host.listeners.set(event, (set = new Set()));
      set.add(handler);
      return () => {
        set!.delete(handler);
      };
    },

    convertFileSrc: (path) => `asset://localhost/${encodeURIComponent(path)}`,

    async plugin(name, method, args) {
      host.pluginCalls.push({ name, method, args });
      return null;
    },

    emit(event, payload = null) {
      for (const h of host.listeners.get(event) ?? []) h(payload);
    },
    callsOf: (cmd) => host.calls.filter((c) => c.cmd === cmd),
    listenerCount: (event) => host.listeners.get(event)?.size ?? 0,
  };
  return host;
}

export function installHost(host: FakeHost): FakeHost {
  window.__ORVANTA_HOST__ = host;
  return host;
}

export function removeHost(): void {
  delete window.__ORVANTA_HOST__;
}

// For a file whose every test starts with a fake host of its own, made from `handlers`,
// and ends with it removed. Call it at the file's top level (its place among the file's
// own beforeEach calls is the order they run in). The answer stands for the host of the
// test that runs: what a test reads or sets on it goes to that host.
export function fakeHostPerTest(handlers: Record<string, Handler> = {}): FakeHost {
  let current: FakeHost | null = null;
  const now = (): FakeHost => {
    if (!current) throw new Error("the fake host is there only while a test runs");
    return current;
  };
  beforeEach(() => {
    current = installHost(createFakeHost(handlers));
  });
  afterEach(() => {
    removeHost();
    current = null;
  });
  return new Proxy({} as FakeHost, {
    get: (_, key) => Reflect.get(now(), key),
    set: (_, key, value) => Reflect.set(now(), key, value),
  });
}

let nextId = 1;
export function makeAction(over: Partial<Action> = {}): Action {
  return {
    id: nextId++,
    title: "action",
    notes: null,
    project_id: null,
    parent_id: null,
    status: "inbox",
    energy_level: null,
    time_estimate: null,
    due_date: null,
    scheduled_date: null,
    completed_at: null,
    waiting_for_person_id: null,
    waiting_since: null,
    focus_slot: null,
    focus_date: null,
    sort_order: 0,
    created_at: "2026-01-01 00:00:00",
    updated_at: "2026-01-01 00:00:00",
    ...over,
  };
}

// How often the action store loaded its top-level list: a load of the unfinished
// actions asks for today's focus actions once; a load of them all has no filter.
export function listLoads(host: FakeHost): number {
  return host.callsOf("list_actions").filter((c) => {
    const filter = c.args.filter as Record<string, unknown> | null;
    return filter === null || typeof filter.focus_date === "string";
  }).length;
}

// Resolves once the pending microtasks and a timer turn have run.
export const flush = () => new Promise((r) => setTimeout(r, 0));

// Makes the host answer the given plug-in methods (by "name.method") with fixed values.
export function answerPlugins(host: FakeHost, answers: Record<string, unknown>): FakeHost {
  const record = host.plugin.bind(host);
  host.plugin = async (name, method, args) => {
    await record(name, method, args);
    return answers[`${name}.${method}`] ?? null;
  };
  return host;
}

// Makes the host answer plug-in methods (by "name.method") by calling what `answers`
// holds for them at the time of the call, so that a test may change them as it goes;
// a method without an answer gives null.
export function answerPluginsBy(host: FakeHost, answers: Record<string, () => unknown>): FakeHost {
  host.plugin = async (name, method, args) => {
    host.pluginCalls.push({ name, method, args });
    const answer = answers[`${name}.${method}`];
    return answer ? answer() : null;
  };
  return host;
}

export function makeProject(id: number, over: Partial<Project> = {}): Project {
  return {
    id,
    name: `项目${id}`,
    project_type: "active",
    status: "active",
    color: null,
    icon: null,
    sort_order: id * 1000,
    is_archived: false,
    description: null,
    goal: null,
    deadline: null,
    collection_id: null,
    created_at: "2026-01-01 00:00:00",
    updated_at: "2026-01-01 00:00:00",
    ...over,
  };
}
