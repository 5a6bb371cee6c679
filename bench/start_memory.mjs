// Memory after start against the size of the database: the program started on a data
// folder of 0, 20,000 and 100,000 actions (every status, a quarter with notes, one in
// ten a subtask, 50 projects in 5 collections), the today page shown with all its
// actions, and the resident memory of the UI process and its web and network
// processes read 3 s later. Sizes are started in turn, ROUNDS times (5 by default),
// and the medians printed with their ratio to the empty database (goal for 100,000:
// total memory <= 1.15x), beside the time until the today page was ready.
// Run with bench/start_memory.sh (a private D-Bus session and X display). KEEP=dir keeps
// the seeded data folders in dir and uses them again on the next run; BINARIES="a b"
// measures several builds of the program interleaved (A/B), each against its own empty
// database.

import { cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { sleep, startApp, waitFor } from '../tests/e2e/harness.mjs';
import { memory } from './process_memory.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
// SIZES="0" measures the empty start alone (with BINARIES, the empty start of several builds).
const SIZES = (process.env.SIZES ?? '0 20000 100000').split(/\s+/).filter(Boolean).map(Number);
const COLLECTIONS = 5;
const PROJECTS = 50;
const STATUSES = ['inbox', 'ready', 'doing', 'done', 'ready', 'waiting', 'blocked', 'done', 'dropped', 'done'];

async function seedProjects(app) {
  const collections = [];
  for (let c = 0; c < COLLECTIONS; c++)
    collections.push(await app.invoke('create_collection', { input: { name: `项目集 ${c + 1}` } }));
  const projects = [];
  for (let p = 0; p < PROJECTS; p++) {
    const project = await app.invoke('create_project', { input: { name: `项目 ${p + 1}`, color: 'blue' } });
    await app.invoke('update_project', { id: project.id, input: { collection_id: collections[p % COLLECTIONS].id } });
    projects.push(project.id);
  }
  return projects;
}

// Adds actions until there are `to`: nine in ten top-level, the rest subtasks.
async function seedActions(app, projects, from, to) {
  const count = to - from;
  const top = Math.round(count * 0.9);
  const parents = [];
  for (let k = 0; k < top; k += 10_000) {
    const inputs = Array.from({ length: Math.min(10_000, top - k) }, (_, j) => {
      const i = from + k + j;
      const status = STATUSES[i % STATUSES.length];
      return {
        title: `行动 ${i + 1}：一条长度寻常的标题`,
        notes: i % 4 === 0 ? `**备注** ${i}，一两行长的说明。` : null,
        status,
        project_id: status === 'inbox' ? null : projects[i % projects.length],
        energy_level: ['high', 'medium', 'low'][i % 3],
        time_estimate: i % 5 === 0 ? 30 : null,
        due_date: i % 7 === 0 ? '2026-06-15' : null,
      };
    });
    const created = await app.invoke('batch_create_actions', { inputs });
    for (const a of created) if (a.status === 'ready') parents.push(a.id);
  }
  for (let k = 0; k < count - top; k += 10_000) {
    const inputs = Array.from({ length: Math.min(10_000, count - top - k) }, (_, j) => ({
      title: `子任务 ${from + top + k + j + 1}`,
      parent_id: parents[(k + j) % parents.length],
      status: (k + j) % 3 === 0 ? 'done' : 'ready',
    }));
    await app.invoke('batch_create_actions', { inputs });
  }
}

// The heading of the actionable list once every top-level action is loaded.
async function expectation(app) {
  const top = await app.invoke('list_actions', {});
  return `可行动 (${top.filter((a) => a.status === 'ready' || a.status === 'doing').length})`;
}

// The data folders: one per size, made in one session that grows its database.
async function prepare(base) {
  const index = join(base, 'folders.json');
  if (existsSync(index)) return JSON.parse(readFileSync(index, 'utf8'));
  const folders = { 0: { dir: null, heading: '可行动 (0)' } };
  if (!SIZES.some((s) => s > 0)) return folders;
  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 600_000 });
    const projects = await seedProjects(app);
    let have = 0;
    for (const size of SIZES.filter((s) => s > 0)) {
      await seedActions(app, projects, have, size);
      have = size;
      folders[size] = { dir: join(base, String(size)), heading: await expectation(app) };
      // Every write has been answered: the files are consistent as they are.
      cpSync(app.dataDir, folders[size].dir, { recursive: true });
    }
  } finally {
    await app.stop();
  }
  writeFileSync(index, JSON.stringify(folders));
  return folders;
}

// Starts the program on a copy of `folder`, waits for the today page with all its
// actions, then 3 s; answers the memory then and ms from the page's start to ready.
async function one(folder, binary) {
  const app = await startApp({ binary, prepare: folder.dir ? (dataDir) => cpSync(folder.dir, dataDir, { recursive: true }) : undefined });
  try {
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const ready = await waitFor(() => app.page(`
      const h = document.querySelector('main h1');
      const list = document.querySelector('[data-testid="actionable"] h2');
      if (!h || h.textContent !== '今天' || !list || list.textContent !== args[0]) return null;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return performance.now();`, folder.heading), 'the today page with its actions', 60_000, 20);
    await sleep(3000);
    return { ready, ...memory(app.pid) };
  } finally {
    await app.stop();
  }
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const mb = (kib) => `${(kib / 1024).toFixed(1)}M`.padStart(8);

const keep = process.env.KEEP;
if (keep) mkdirSync(keep, { recursive: true });
const base = keep ?? mkdtempSync(join(tmpdir(), 'orvanta-start-memory-'));
const binaries = (process.env.BINARIES ?? '').split(/\s+/).filter(Boolean);
try {
  const folders = await prepare(base);
  const builds = binaries.length > 0 ? binaries : [undefined];
  const results = builds.map(() => Object.fromEntries(SIZES.map((s) => [s, []])));
  for (let r = 0; r < ROUNDS; r++)
    for (const size of SIZES) for (const [b, binary] of builds.entries()) results[b][size].push(await one(folders[size], binary));
  for (const [b, binary] of builds.entries()) {
    const med = (size, key) => median(results[b][size].map((x) => x[key]));
    if (binary) console.log(binary);
    console.log(`memory 3 s after the today page is ready (median of ${ROUNDS}, sizes in turn):`);
    console.log(`  ${'actions'.padEnd(8)} ${'ready'.padStart(9)} ${'UI'.padStart(8)} ${'web'.padStart(8)} ${'network'.padStart(8)} ${'total'.padStart(8)}   ratio to empty`);
    for (const size of SIZES) {
      const ratio = med(size, 'total') / med(0, 'total');
      const time = med(size, 'ready') / med(0, 'ready');
      console.log(`  ${String(size).padEnd(8)} ${`${med(size, 'ready').toFixed(0)} ms`.padStart(9)} ${mb(med(size, 'ui'))} ${mb(med(size, 'web'))}` +
        ` ${mb(med(size, 'net'))} ${mb(med(size, 'total'))}   memory ${ratio.toFixed(2)}x, ready ${time.toFixed(2)}x`);
    }
    if (SIZES.includes(100_000) && SIZES.includes(0)) {
      const goal = med(100_000, 'total') / med(0, 'total');
      console.log(`memory ratio 100,000 / empty: ${goal.toFixed(2)}x (goal 1.15x)`);
    }
  }
} finally {
  if (!keep) rmSync(base, { recursive: true, force: true });
}
