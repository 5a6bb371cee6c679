// Lists and creates through the real window, each against its floor measured in the
// same run. Run with bench/window.sh (a private D-Bus session and X display).
//
//   list_actions of 10,000 and 100,000 actions, from invoke() to the parsed array in
//   the page, against the storage call alone (bench_window_floor on the same file)
//   plus the page's JSON.parse of the same text                    goal <= 1.5x
//   the longest gap between animation frames while a 100,000 list runs   goal <= 50 ms
//   1,000 sequential create_action calls from the page, against the same rows written
//   with python's sqlite3 (bench/python_floor.py: same pragmas, WAL and synchronous
//   FULL, one transaction per action)                                  goal <= 1.5x
//   1,000 sequential get_setting calls (the cheapest read) from the page, against
//   1,000 bare round trips over the same kind of channel (a SOCK_SEQPACKET pair
//   between two processes, bench_window_floor roundtrip)               goal <= 3x
//   (CREATE_ROUNDS rounds, each: the window's creates, the python floor, the C API
//   floor, the program's own store call without the window, the window's reads and
//   the bare round trips, back to back, so that all see the same load; medians)
//
// BENCH_PARTS=create measures the creates only, BENCH_PARTS=list the lists only.

import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { repoRoot, startApp } from '../tests/e2e/harness.mjs';

const run = promisify(execFile);
const ROUNDS = Number(process.env.ROUNDS ?? 5);
const CREATE_ROUNDS = Number(process.env.CREATE_ROUNDS ?? 5);
const CREATES = 1000;
const floorTool = join(repoRoot, 'build', 'bench_window_floor');
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const f = (ms) => `${ms.toFixed(1)} ms`;
const range = (v, fmt = (x) => x.toFixed(0)) => `${fmt(Math.min(...v))}-${fmt(Math.max(...v))}`;

async function nativeList(app) {
  const { stdout } = await run(floorTool, ['list', join(app.dataDir, 'orvanta.db'), String(ROUNDS)]);
  const [storage, writing, rows, bytes] = stdout.trim().split(/\s+/).map(Number);
  return { storage, writing, rows, bytes };
}

// One list through the window: ms from invoke to the parsed array, and the longest
// gap between animation frames meanwhile.
async function windowList(app) {
  return app.page(`
    let last = performance.now(), gap = 0, running = true;
    const tick = (t) => { gap = Math.max(gap, t - last); last = t; if (running) requestAnimationFrame(tick); };
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    last = performance.now();
    requestAnimationFrame(tick);
    const t0 = performance.now();
    const list = await window.__ORVANTA_HOST__.invoke('list_actions', { filter: null });
    const ms = performance.now() - t0;
    await new Promise((r) => requestAnimationFrame(r));
    running = false;
    return { ms, gap, rows: list.length };`);
}

async function pageParse(app) {
  return app.page(`
    const text = JSON.stringify(await window.__ORVANTA_HOST__.invoke('list_actions', { filter: null }));
    const times = [];
    for (let i = 0; i < args[0]; i++) {
      const t0 = performance.now();
      JSON.parse(text);
      times.push(performance.now() - t0);
    }
    times.sort((a, b) => a - b);
    return times[Math.floor(times.length / 2)];`, ROUNDS);
}

async function fill(app, from, to) {
  for (let start = from; start < to; start += 20_000) {
    const n = Math.min(20_000, to - start);
    const inputs = Array.from({ length: n }, (_, i) => ({
      title: `Action number ${start + i} with a title of ordinary length`,
      notes: i % 3 ? 'Some notes for the action, a line or two long.' : null,
      energy_level: ['high', 'medium', 'low'][i % 3],
      time_estimate: i % 90,
      due_date: '2026-06-15',
    }));
    await app.invoke('batch_create_actions', { inputs });
  }
}

async function listFigures(app, size) {
  const page = [];
  let gap = 0;
  for (let i = 0; i < ROUNDS; i++) {
    const r = await windowList(app);
    if (r.rows !== size) throw new Error(`listed ${r.rows}, expected ${size}`);
    page.push(r.ms);
    gap = Math.max(gap, r.gap);
  }
  const native = await nativeList(app);
  const parse = await pageParse(app);
  const floor = native.storage + parse;
  const ms = median(page);
  console.log(`list_actions of ${size} (median of ${ROUNDS}, ${(native.bytes / 1e6).toFixed(1)} MB of JSON):`);
  console.log(`  window ${f(ms)} (rounds ${range(page)} ms); floor ${f(floor)} = storage ${f(native.storage)} + page JSON.parse ${f(parse)}` +
    ` (JSON writer ${f(native.writing)}); ratio ${(ms / floor).toFixed(2)}x (goal 1.5x)`);
  return { ms, floor, gap };
}

// ms for CREATES sequential calls from the page, each awaited; `title` makes a call's
// arguments from its index (a create), otherwise every call sends `args`.
async function sequential(app, cmd, args, title) {
  return app.page(`
    const [cmd, fixed, title] = args;
    const t0 = performance.now();
    for (let i = 0; i < ${CREATES}; i++)
      await window.__ORVANTA_HOST__.invoke(cmd, title ? { input: { title: title + i } } : fixed);
    return performance.now() - t0;`, cmd, args, title ?? null);
}

async function nativeCreate(app, mode, name) {
  const { stdout } = await run(floorTool, [mode, join(app.dataDir, name), String(CREATES)]);
  return Number(stdout.trim());
}

async function pythonCreate(app, name) {
  const file = join(app.dataDir, name);
  await run(floorTool, ['schema', file]);
  const { stdout } = await run('python3', [join(repoRoot, 'bench', 'python_floor.py'), file, String(CREATES)]);
  return Number(stdout.trim());
}

async function bareRoundTrips() {
  const { stdout } = await run(floorTool, ['roundtrip', String(CREATES)]);
  return Number(stdout.trim());
}

const load = async () => (await run('uptime')).stdout.trim().replace(/.*load average: /, 'load ');

// Rounds of the window's calls and their floors, back to back, so that all see the
// same disk and the same load.
async function createFigures(app) {
  const windowMs = [], pythonMs = [], floorMs = [], storeMs = [], readMs = [], bareMs = [];
  const createRatios = [], readRatios = [], loads = [];
  await app.invoke('set_setting', { key: 'bench_key', value: 'a value' });
  for (let r = 0; r < CREATE_ROUNDS; r++) {
    loads.push(await load());
    windowMs.push(await sequential(app, 'create_action', null, `page ${r} `));
    pythonMs.push(await pythonCreate(app, `python-${r}.db`));
    floorMs.push(await nativeCreate(app, 'create', `floor-${r}.db`));
    storeMs.push(await nativeCreate(app, 'create-store', `store-${r}.db`));
    readMs.push(await sequential(app, 'get_setting', { key: 'bench_key' }));
    bareMs.push(await bareRoundTrips());
    createRatios.push(windowMs[r] / pythonMs[r]);
    readRatios.push(readMs[r] / bareMs[r]);
  }
  loads.push(await load());
  const us = (ms) => `${((ms * 1000) / CREATES).toFixed(1)} µs`;
  console.log(`1,000 sequential create_action (${CREATE_ROUNDS} rounds; ${loads.join(', ')}):`);
  console.log(`  window median ${f(median(windowMs))} (${range(windowMs)} ms); python sqlite3 ${f(median(pythonMs))}` +
    ` (${range(pythonMs)} ms); ratio ${range(createRatios, (x) => x.toFixed(2))}x, median ${median(createRatios).toFixed(2)}x (goal 1.5x)`);
  console.log(`  the C API ${range(floorMs)} ms; the store's create_action without the window ${range(storeMs)} ms`);
  console.log(`1,000 sequential get_setting: window median ${f(median(readMs))} (${us(median(readMs))} a call);` +
    ` bare round trip ${f(median(bareMs))} (${us(median(bareMs))}); ratio ${range(readRatios, (x) => x.toFixed(2))}x,` +
    ` median ${median(readRatios).toFixed(2)}x (goal 3x)`);
  return CREATE_ROUNDS * CREATES;
}

const app = await startApp();
try {
  await app.driver.manage().setTimeouts({ script: 600_000 });
  const created = process.env.BENCH_PARTS === 'list' ? 0 : await createFigures(app);
  if (process.env.BENCH_PARTS !== 'create') {
    // Lists: the actions created above count towards the sizes.
    await fill(app, created, 10_000);
    await listFigures(app, 10_000);
    await fill(app, 10_000, 100_000);
    const big = await listFigures(app, 100_000);
    console.log(`longest gap between animation frames during a 100,000 list: ${f(big.gap)} (goal 50 ms)`);
  }
} finally {
  await app.stop();
}
