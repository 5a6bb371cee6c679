// The first visit to each page after a start: the program started on a data folder of
// 2,000 actions (every status, 20 projects), the today page shown, then WAIT_MS
// (5,000 by default: the user reads the today page first; WAIT_MS=0 clicks at once),
// then a click on each page's link in the sidebar in turn; the time from the click
// until the page's heading is drawn. ROUNDS starts (5 by default), medians per page.
// Run with bench/page_visits.sh (a private D-Bus session and X display).

import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { sleep, startApp, waitFor } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 5);
const WAIT_MS = Number(process.env.WAIT_MS ?? 5000);
const ACTIONS = 2000;
const STATUSES = ['inbox', 'ready', 'doing', 'done', 'ready', 'waiting', 'blocked', 'done', 'dropped', 'done'];
// The sidebar's links and the heading each page draws.
const PAGES = [
  ['/inbox', '收件箱'], ['/waiting', '等待中'], ['/blocked', '阻塞'], ['/done', '已完成'],
  ['/reminder-logs', '提醒记录'], ['/projects', '项目'], ['/collections', '项目集'], ['/people', '人员'],
  ['/ai', 'AI 助手'], ['/help', '帮助中心'], ['/settings', '设置'], ['/today', '今天'],
];

async function prepare(dir) {
  const app = await startApp();
  try {
    await app.driver.manage().setTimeouts({ script: 120_000 });
    const collection = await app.invoke('create_collection', { input: { name: '项目集 1' } });
    const projects = [];
    for (let p = 0; p < 20; p++) {
      const project = await app.invoke('create_project', { input: { name: `项目 ${p + 1}`, color: 'green' } });
      await app.invoke('update_project', { id: project.id, input: { collection_id: collection.id } });
      projects.push(project.id);
    }
    await app.invoke('create_person', { input: { name: '王小明' } });
    const inputs = Array.from({ length: ACTIONS }, (_, i) => ({
      title: `行动 ${i + 1}`,
      notes: i % 4 === 0 ? `**备注** ${i}` : null,
      status: STATUSES[i % STATUSES.length],
      project_id: i % 10 === 0 ? null : projects[i % projects.length],
    }));
    await app.invoke('batch_create_actions', { inputs });
    cpSync(app.dataDir, dir, { recursive: true });
  } finally {
    await app.stop();
  }
}

async function visits(dir) {
  const app = await startApp({ prepare: (dataDir) => cpSync(dir, dataDir, { recursive: true }) });
  try {
    await app.driver.manage().setTimeouts({ script: 60_000 });
    await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === '今天' &&
      /\\(\\d+\\)/.test(document.querySelector('[data-testid="actionable"] h2')?.textContent ?? '');`),
    'the today page', 30_000, 20);
    await sleep(WAIT_MS);
    const out = {};
    for (const [path, heading] of PAGES) {
      out[path] = await app.page(`
        const [path, heading] = args;
        const link = [...document.querySelectorAll('aside a')].find((a) => a.getAttribute('href') === path);
        const shown = () => [...document.querySelectorAll('main h1')].some((h) => h.textContent === heading);
        const t0 = performance.now();
        link.click();
        await new Promise((resolve, reject) => {
          const check = () => {
            if (shown()) resolve();
            else if (performance.now() - t0 > 20000) reject(new Error('the heading ' + heading + ' never came'));
            else requestAnimationFrame(check);
          };
          check();
        });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - t0;`, path, heading);
    }
    return out;
  } finally {
    await app.stop();
  }
}

const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const base = mkdtempSync(join(tmpdir(), 'orvanta-page-visits-'));
try {
  const dir = join(base, 'data');
  await prepare(dir);
  const rounds = [];
  for (let r = 0; r < ROUNDS; r++) rounds.push(await visits(dir));
  console.log(`first visit to each page, ${WAIT_MS} ms after the today page was ready (${ACTIONS} actions; median of ${ROUNDS} starts):`);
  for (const [path] of PAGES) {
    const v = rounds.map((r) => r[path]);
    console.log(`  ${path.padEnd(15)} ${median(v).toFixed(1).padStart(7)} ms  (${Math.min(...v).toFixed(0)}-${Math.max(...v).toFixed(0)})`);
  }
} finally {
  rmSync(base, { recursive: true, force: true });
}
