// Time from a click in the sidebar until the today page or the inbox is painted with
// its lists, in the real program, with 20 and with 5,000 actions (50 projects in 5
// collections, one action in ten a subtask); and on the inbox, the time from choosing
// a status in a card's menu until the card has left the repainted list.
// Run with bench/daily_pages.sh (a private D-Bus session and X display).

import { startApp, waitFor } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 7);
const SMALL = 20;
const LARGE = 5000;
const COLLECTIONS = 5;
const PROJECTS = 50;

// Top-level statuses in turn; inbox actions have no project.
const STATUSES = ['inbox', 'ready', 'doing', 'inbox', 'ready', 'waiting', 'blocked', 'done', 'ready', 'done'];

async function seedProjects(app) {
  const collections = [];
  for (let c = 0; c < COLLECTIONS; c++) {
    collections.push(await app.invoke('create_collection', { input: { name: `项目集 ${c + 1}` } }));
  }
  const colors = ['red', 'green', 'blue', 'amber', 'purple'];
  const projects = [];
  for (let p = 0; p < PROJECTS; p++) {
    const project = await app.invoke('create_project', {
      input: { name: `项目 ${p + 1}`, color: colors[p % colors.length] },
    });
    await app.invoke('update_project', {
      id: project.id,
      input: { collection_id: collections[p % COLLECTIONS].id },
    });
    projects.push(project.id);
  }
  return projects;
}

// Adds `count` actions: nine in ten top-level, the rest subtasks of the ready ones.
async function seedActions(app, projects, count, from) {
  const top = Math.round(count * 0.9);
  const inputs = Array.from({ length: top }, (_, k) => {
    const i = from + k;
    const status = STATUSES[i % STATUSES.length];
    return {
      title: `行动 ${i + 1}`,
      notes: i % 4 === 0 ? `**备注** ${i}` : null,
      status,
      project_id: status === 'inbox' ? null : projects[i % projects.length],
    };
  });
  const created = [];
  for (let k = 0; k < inputs.length; k += 1000) {
    created.push(...(await app.invoke('batch_create_actions', { inputs: inputs.slice(k, k + 1000) })));
  }
  const parents = created.filter((a) => a.status === 'ready');
  const subs = Array.from({ length: count - top }, (_, k) => ({
    title: `子任务 ${from + k + 1}`,
    parent_id: parents[k % parents.length].id,
    status: k % 3 === 0 ? 'done' : 'ready',
  }));
  if (subs.length > 0) await app.invoke('batch_create_actions', { inputs: subs });
}

// The texts that show a page is painted with all its actions.
async function expectations(app) {
  const top = await app.invoke('list_actions', {});
  const actionable = top.filter((a) => a.status === 'ready' || a.status === 'doing').length;
  const inbox = top.filter((a) => a.status === 'inbox' && a.project_id === null).length;
  return { today: `可行动 (${actionable})`, inbox: `${inbox} 项待处理` };
}

// Page helpers: until(test) resolves as soon as a change of the document makes the
// test true; painted() resolves just after the next frame, which holds the change,
// is drawn (a task queued from that frame's animation callback).
const IN_PAGE = `
  const until = (test) => new Promise((resolve) => {
    if (test()) return resolve();
    const mo = new MutationObserver(() => { if (test()) { mo.disconnect(); resolve(); } });
    mo.observe(document.body, { childList: true, subtree: true, characterData: true });
  });
  const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));`;

// In the page: from the help page, clicks the sidebar link and waits until a heading
// or count line reads `want`, then for the frame after it; answers the milliseconds.
async function navigationTime(app, path, want) {
  await app.driver.findElement({ css: 'aside a[href="/help"]' }).click();
  await waitFor(() => app.page(`const h = document.querySelector('main h1'); return h && h.textContent === '帮助中心';`), 'the help page');
  return app.page(`${IN_PAGE}
    const [path, want] = args;
    const shows = () => [...document.querySelectorAll('main h2, main [data-testid="count-line"]')]
      .some((e) => e.textContent === want);
    const t0 = performance.now();
    document.querySelector('aside a[href="' + path + '"]').click();
    await until(shows);
    await painted();
    return performance.now() - t0;`, path, want);
}

// On the inbox (loaded afresh): opens the menu of the first card with a real click,
// then measures from choosing "标记可行动" until that card is gone and the next frame
// is drawn. The action goes back to the inbox afterwards.
async function statusChangeTime(app, want) {
  await app.driver.get('orvanta://localhost/inbox');
  await waitFor(() => app.page(`return document.querySelector('main [data-testid="count-line"]')?.textContent === args[0];`, want),
    'the loaded inbox');
  const card = await app.driver.findElement({ css: 'main [data-testid="action-card"]' });
  const id = await card.getAttribute('data-action-id');
  await card.findElement({ css: 'button[aria-label="更多操作"]' }).click();
  await waitFor(() => app.page(`return !!document.querySelector('[data-testid="action-menu"]');`), 'the card menu');
  const ms = await app.page(`${IN_PAGE}
    const id = args[0];
    const item = [...document.querySelectorAll('[data-testid="action-menu"] [data-testid="menu-transition"]')]
      .find((e) => e.textContent.includes('标记可行动'));
    if (!item) throw new Error('no 标记可行动 in the menu');
    const gone = () => !document.querySelector('main [data-testid="action-card"][data-action-id="' + id + '"]');
    const t0 = performance.now();
    item.click();
    await until(gone);
    await painted();
    return performance.now() - t0;`, id);
  await app.invoke('change_action_status', { id: Number(id), input: { status: 'inbox' } });
  return ms;
}

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

async function measure(app) {
  const want = await expectations(app);
  const out = {};
  for (const [name, path] of [['today', '/today'], ['inbox', '/inbox']]) {
    await navigationTime(app, path, want[name]); // warm-up (loads the page's code)
    const times = [];
    for (let i = 0; i < ROUNDS; i++) times.push(await navigationTime(app, path, want[name]));
    out[name] = median(times);
  }
  const hasMenu = await app.page(`return !!document.querySelector('main [data-testid="action-card"] button[aria-label="更多操作"]');`);
  if (hasMenu) {
    await statusChangeTime(app, want.inbox); // warm-up
    const times = [];
    for (let i = 0; i < ROUNDS; i++) times.push(await statusChangeTime(app, want.inbox));
    out.status = median(times);
  }
  return out;
}

const app = await startApp();
try {
  const projects = await seedProjects(app);
  await seedActions(app, projects, SMALL, 0);
  await app.driver.get('orvanta://localhost/today');
  const small = await measure(app);

  await seedActions(app, projects, LARGE - SMALL, SMALL);
  await app.driver.get('orvanta://localhost/today');
  const large = await measure(app);

  const f = (ms) => (ms === undefined ? 'n/a' : `${ms.toFixed(1)} ms`);
  const r = (a, b) => (a === undefined || b === undefined ? 'n/a' : (a / b).toFixed(2));
  console.log(`daily pages, median of ${ROUNDS} (${PROJECTS} projects in ${COLLECTIONS} collections):`);
  for (const [name, label] of [['today', 'today page painted after a sidebar click'],
    ['inbox', 'inbox painted after a sidebar click'],
    ['status', 'inbox card gone after a status change in its menu']]) {
    console.log(`  ${label}:`);
    console.log(`    ${SMALL} actions:   ${f(small[name])}`);
    console.log(`    ${LARGE} actions: ${f(large[name])}`);
    console.log(`    ratio ${LARGE}/${SMALL}: ${r(large[name], small[name])}`);
  }
} finally {
  await app.stop();
}
