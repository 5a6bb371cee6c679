// Time from navigating to the projects page until it is painted with its rows, in
// each of its three views, in the real program: 5 projects with 50 actions, then
// 500 projects with 20,000 actions. Run with bench/projects_page.sh.

import { startApp } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 7);
const VIEWS = ['grouped', 'flat', 'collection'];
const STATUSES = ['active', 'pending', 'on_hold'];
const ACTION_STATUSES = ['ready', 'doing', 'waiting', 'blocked', 'inbox', 'done'];

// Navigates with the view mode stored, and inside the page waits until `rows`
// project rows are there and the frame after them has been drawn.
async function paintTime(app, view, rows) {
  await app.page(`const raw = localStorage.getItem('orvanta-ui');
    const saved = raw ? JSON.parse(raw) : { state: {}, version: 0 };
    saved.state = { ...saved.state, projectsViewMode: args[0], projectsShowCompleted: false };
    localStorage.setItem('orvanta-ui', JSON.stringify(saved));`, view);
  await app.driver.get('orvanta://localhost/projects');
  return app.page(`
    const want = args[0];
    const ready = () => document.querySelector('[data-testid=no-project-entry]') &&
      document.querySelectorAll('[data-testid=project-row]').length === want;
    await new Promise((resolve) => {
      const check = () => (ready() ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now();`, rows);
}

async function measure(app, view, rows) {
  await paintTime(app, view, rows); // warm-up
  const times = [];
  for (let i = 0; i < ROUNDS; i++) times.push(await paintTime(app, view, rows));
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

// Adds projects (spread over statuses and collections) and actions spread over them.
async function seed(app, projects, actions, collections) {
  const cols = [];
  for (let i = 0; i < collections; i++) cols.push(await app.invoke('create_collection', { input: { name: `项目集 ${i + 1}`, color: 'green' } }));
  const ids = [];
  for (let i = 0; i < projects; i++) {
    const p = await app.invoke('create_project', { input: { name: `项目 ${i + 1}`, status: STATUSES[i % 3], color: 'blue' } });
    if (cols.length && i % 4 !== 0) await app.invoke('update_project', { id: p.id, input: { collection_id: cols[i % cols.length].id } });
    ids.push(p.id);
  }
  const inputs = Array.from({ length: actions }, (_, i) => ({
    title: `行动 ${i + 1}`,
    project_id: i % 10 === 0 ? null : ids[i % ids.length],
    status: ACTION_STATUSES[i % ACTION_STATUSES.length],
  }));
  for (let i = 0; i < inputs.length; i += 5000) await app.invoke('batch_create_actions', { inputs: inputs.slice(i, i + 5000) });
}

const app = await startApp();
try {
  await app.driver.manage().setTimeouts({ script: 120000 });
  await seed(app, 5, 50, 2);
  const small = {};
  for (const v of VIEWS) small[v] = await measure(app, v, 5);
  await seed(app, 495, 19950, 8);
  const large = {};
  for (const v of VIEWS) large[v] = await measure(app, v, 500);

  const f = (ms) => `${ms.toFixed(1)} ms`.padStart(10);
  console.log(`projects page painted after navigation (median of ${ROUNDS}):`);
  console.log(`  view         5 projects/50 actions   500 projects/20,000 actions   ratio   goal: ratio <= 2 and < 1000 ms`);
  for (const v of VIEWS) {
    const ratio = large[v] / small[v];
    const ok = ratio <= 2 && large[v] < 1000 ? 'met' : 'NOT met';
    console.log(`  ${v.padEnd(11)}  ${f(small[v])}              ${f(large[v])}                ${ratio.toFixed(2).padStart(5)}   ${ok}`);
  }
} finally {
  await app.stop();
}
