// A record that a store creates goes where the database's own query will list
// it: each case is put into the real query's order on a real (in-memory)
// SQLite database with the ORDER BY clause read from the storage source, and
// every record in turn is created into a store holding the others.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { fakeHostPerTest, makeAction, makeProject } from "../test/fakeHost";
import { resetStores } from "../test/resetStores";
import type { Project, ProjectCollection } from "../types/project";
import { useActionStore } from "./actionStore";
import { useCollectionStore } from "./collectionStore";
import { useProjectStore } from "./projectStore";

const here = import.meta.url;
const storage = (file: string) => readFileSync(new URL(`../../../src/db/${file}`, here), "utf8");
const actionsSource = storage("actions.cpp");
const projectsSource = storage("projects.cpp");
const collectionsSource = storage("collections.cpp");

// The ORDER BY clause of the one query that ends with `tail` in a storage file.
function orderByOf(source: string, tail: RegExp): string {
  const hits = [...source.matchAll(new RegExp(`${tail.source} ORDER BY ([^"]+)"`, "g"))];
  expect(hits).toHaveLength(1);
  return hits[0][1];
}

const ACTIONS_ORDER = orderByOf(actionsSource, /sql \+= "/);
const SUBTASKS_ORDER = orderByOf(actionsSource, /WHERE parent_id = \?1/);
const PROJECTS_ORDER = orderByOf(projectsSource, /WHERE status != 'archived'/);
const COLLECTIONS_ORDER = orderByOf(collectionsSource, /FROM project_collections/);

const csvField = (v: string | number) => `"${String(v).replace(/"/g, '""')}"`;

// The ids of `rows` as the database lists them under `orderBy`. The rows are
// imported from a CSV file, so no value is written into the SQL text.
function queryOrder(columns: string, rows: (string | number)[][], orderBy: string): number[] {
  const csv = rows.map((r) => r.map(csvField).join(",")).join("\n") + "\n";
  const dir = mkdtempSync(`${tmpdir()}/orvanta-order-`);
  const file = `${dir}/rows.csv`;
  writeFileSync(file, csv);
  let out: string;
  try {
    out = execFileSync(
      "sqlite3",
      [
        ":memory:",
        "-cmd",
        `CREATE TABLE t (id INTEGER PRIMARY KEY, ${columns})`,
        "-cmd",
        `.import --csv ${file} t`,
        `SELECT id FROM t ORDER BY ${orderBy}`,
      ],
      { encoding: "utf8" },
    );
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  return out.trim().split("\n").map(Number);
}

// Same sort orders, the same second, negative orders, and names that only a
// byte-wise comparison sorts right (case, CJK, a character beyond U+FFFF
// against one just below it, a prefix, equal names).
const ACTION_ROWS: [number, number, string][] = [
  [1, 0, "2026-03-01 10:00:00"],
  [2, 0, "2026-03-01 10:00:00"],
  [3, -1000, "2026-02-01 09:00:00"],
  [4, 500, "2026-03-02 08:00:00"],
  [5, 0, "2026-03-02 08:00:00"],
  [6, 0, "2026-03-02 08:00:00"],
  [7, 1000, "2025-12-31 23:59:59"],
  [8, -1000, "2026-02-01 09:00:01"],
  [9, 0, "2026-03-01 09:59:59"],
];
const NAME_ROWS: [number, number, string][] = [
  [1, 0, "Inbox"],
  [2, 0, "inbox"],
  [3, 0, "Alpha"],
  [4, 0, "官网"],
  [5, 0, "\u{1F600} 表情"],
  [6, 0, "\uFF01感叹"],
  [7, -1, "Zeta"],
  [8, 0, "Alpha"],
  [9, 1000, "a"],
  [10, 0, "Alp"],
  [11, 0, "alpha"],
];

const actionOf = ([id, sort_order, created_at]: [number, number, string], parent: number | null) =>
  makeAction({ id, sort_order, created_at, parent_id: parent, title: `a${id}` });
const projectOf = ([id, sort_order, name]: [number, number, string]) =>
  makeProject(id, { sort_order, name });
const collectionOf = ([id, sort_order, name]: [number, number, string]): ProjectCollection => ({
  id,
  name,
  sort_order,
  color: null,
  description: null,
  created_at: "2026-01-01 00:00:00",
  updated_at: "2026-01-01 00:00:00",
});

interface Case {
  name: string;
  order: number[];
  ids: number[];
  // Holds every record but `created` in query order, creates it, answers the list.
  create(others: number[], created: number): Promise<number[]>;
}

const byIds = <T extends { id: number }>(all: T[], ids: number[]) =>
  ids.map((id) => all.find((x) => x.id === id)!);

const actions = ACTION_ROWS.map((r) => actionOf(r, null));
const subtasks = ACTION_ROWS.map((r) => actionOf(r, 100));
const projects: Project[] = NAME_ROWS.map(projectOf);
const collections = NAME_ROWS.map(collectionOf);

const CASES: Case[] = [
  {
    name: "actions",
    order: queryOrder("sort_order INTEGER, created_at TEXT", ACTION_ROWS, ACTIONS_ORDER),
    ids: ACTION_ROWS.map((r) => r[0]),
    async create(others, created) {
      useActionStore.setState({ actions: byIds(actions, others) });
      host.handlers.create_action = () => actions.find((a) => a.id === created);
      await useActionStore.getState().createAction({ title: "x" });
      return useActionStore.getState().actions.map((a) => a.id);
    },
  },
  {
    name: "subtasks",
    order: queryOrder("sort_order INTEGER, created_at TEXT", ACTION_ROWS, SUBTASKS_ORDER),
    ids: ACTION_ROWS.map((r) => r[0]),
    async create(others, created) {
      useActionStore.setState({ subtasks: { 100: byIds(subtasks, others) } });
      host.handlers.create_action = () => subtasks.find((a) => a.id === created);
      await useActionStore.getState().createSubtask(100, { title: "x" });
      return useActionStore.getState().subtasks[100].map((a) => a.id);
    },
  },
  {
    name: "projects",
    order: queryOrder("sort_order INTEGER, name TEXT", NAME_ROWS, PROJECTS_ORDER),
    ids: NAME_ROWS.map((r) => r[0]),
    async create(others, created) {
      useProjectStore.setState({ projects: byIds(projects, others) });
      host.handlers.create_project = () => projects.find((p) => p.id === created);
      await useProjectStore.getState().createProject({ name: "x" });
      return useProjectStore.getState().projects.map((p) => p.id);
    },
  },
  {
    name: "projects taken out of the archive",
    order: queryOrder("sort_order INTEGER, name TEXT", NAME_ROWS, PROJECTS_ORDER),
    ids: NAME_ROWS.map((r) => r[0]),
    async create(others, created) {
      const archived = { ...projects.find((p) => p.id === created)!, is_archived: true };
      useProjectStore.setState({ projects: byIds(projects, others), archivedProjects: [archived] });
      host.handlers.archive_project = () => projects.find((p) => p.id === created);
      await useProjectStore.getState().archiveProject(created, false);
      expect(useProjectStore.getState().archivedProjects).toEqual([]);
      return useProjectStore.getState().projects.map((p) => p.id);
    },
  },
  {
    name: "collections",
    order: queryOrder("sort_order INTEGER, name TEXT", NAME_ROWS, COLLECTIONS_ORDER),
    ids: NAME_ROWS.map((r) => r[0]),
    async create(others, created) {
      useCollectionStore.setState({ collections: byIds(collections, others) });
      host.handlers.create_collection = () => collections.find((c) => c.id === created);
      await useCollectionStore.getState().createCollection({ name: "x" });
      return useCollectionStore.getState().collections.map((c) => c.id);
    },
  },
];

beforeEach(resetStores);
const host = fakeHostPerTest();

describe("a created record goes where its list's query puts it", () => {
  it("reads the orders the storage queries use", () => {
    expect([ACTIONS_ORDER, SUBTASKS_ORDER]).toEqual([
      "sort_order ASC, created_at DESC",
      "sort_order ASC, created_at DESC",
    ]);
    expect([PROJECTS_ORDER, COLLECTIONS_ORDER]).toEqual([
      "sort_order ASC, name ASC",
      "sort_order ASC, name ASC",
    ]);
  });

  it.each(CASES)("$name", async ({ order, ids, create }) => {
    expect([...order].sort((a, b) => a - b)).toEqual(ids);
    for (const created of ids) {
      const others = order.filter((id) => id !== created);
      expect(await create(others, created), `creating ${created}`).toEqual(order);
    }
  });
});
