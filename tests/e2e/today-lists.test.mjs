// The today page, its focus slots and the inbox, waiting, blocked and done pages in
// the real window, in a zone east of Greenwich (UTC+8; this process's dates are in
// the same zone). Where a date matters the page's clock is set to a fixed instant.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, sleep } from './harness.mjs';

const run = promisify(execFile);
let app;

before(async () => {
  process.env.TZ = 'Asia/Shanghai';
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

const DAY = 86_400_000;
const localDate = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
};

// ---- page helpers ----

async function frames() {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
}

async function shot(name) {
  await frames();
  return app.screenshot(name);
}

// Reloads the program's page on a route and waits for its title and loaded lists.
async function load(path, title) {
  await app.driver.get(`orvanta://localhost${path}`);
  await waitForTitle(title);
}

async function waitForTitle(title) {
  await waitFor(() => app.page(`const h = document.querySelector('main h1');
    return h && h.textContent === args[0];`, title), `the page ${title}`);
}

// Navigates inside the page (no reload), so that a faked clock and recorded
// requests stay in place; the page is mounted afresh.
async function go(path, title) {
  const away = path === '/inbox' ? '/help' : '/inbox';
  for (const p of [away, path]) {
    await (await app.driver.findElement(By.css(`aside a[href="${p}"]`))).click();
  }
  await waitForTitle(title);
}

// Records every command the page sends from now on (the host object sends each
// one as a document event).
async function recordRequests() {
  await app.page(`window.__requests = [];
    if (!window.__recording) {
      window.__recording = true;
      document.addEventListener('orvanta:request', (e) => {
        try {
          const m = JSON.parse(e.detail);
          if (m.kind === 'invoke') window.__requests.push({ cmd: m.cmd, args: m.args });
        } catch { /* not ours */ }
      });
    }`);
}

const requests = (cmd) =>
  app.page(`return (window.__requests || []).filter((r) => !args[0] || r.cmd === args[0]);`, cmd ?? null);

// Sets the page's clock to `iso` (it runs on from there) until the next reload.
async function fakeClock(iso) {
  await app.page(`const Real = window.__RealDate || Date;
    window.__RealDate = Real;
    const offset = Real.parse(args[0]) - Real.now();
    class FakeDate extends Real {
      constructor(...a) { if (a.length === 0) super(Real.now() + offset); else super(...a); }
      static now() { return Real.now() + offset; }
    }
    window.Date = FakeDate;`, iso);
}

const text = (css) => app.page(`const el = document.querySelector(args[0]); return el ? el.textContent : null;`, css);

// A real pointer drag from the centre of one element to the centre the other
// had before the drag began (items move aside while dragging), in small steps
// so that the drag starts after its activation distance.
async function drag(from, to) {
  const [a, b] = await app.page(`return args.map((css) => {
      const r = document.querySelector(css).getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });`, from, to);
  const at = (x, y) => app.driver.actions({ async: true }).move({ origin: 'viewport', x, y }).perform();
  await at(a.x, a.y);
  await app.driver.actions({ async: true }).press().perform();
  for (const dy of [4, 10, 20]) await at(a.x, a.y + Math.sign(b.y - a.y) * dy);
  for (const f of [0.5, 0.9, 1]) {
    await at(Math.round(a.x + (b.x - a.x) * f), Math.round(a.y + (b.y - a.y) * f));
    await sleep(100);
  }
  await app.driver.actions({ async: true }).release().perform();
  await sleep(300);
}

// ---- data helpers ----

async function action(title, status = 'ready', extra = {}) {
  const a = await app.invoke('create_action', { input: { title, ...extra } });
  if (status !== 'inbox') {
    const input = { status, ...(extra.waiting_for_person_id ? { waiting_for_person_id: extra.waiting_for_person_id } : {}) };
    return app.invoke('change_action_status', { id: a.id, input });
  }
  return a;
}

const getAction = (id) => app.invoke('get_action', { id });

async function sql(statement) {
  await run('sqlite3', [join(app.dataDir, 'orvanta.db'), statement]);
}

// Puts every action seeded so far out of the way of the next case.
async function dropAll() {
  const all = await app.invoke('list_actions', {});
  for (const a of all) await app.invoke('delete_action', { id: a.id });
}

// ---- cases ----

test('a first visit of the day carries over and shows the banner; a reload the same day does not', async () => {
  await waitForTitle('今天');
  await waitFor(() => text('[data-testid="new-day-banner"]'), 'the new-day banner');
  assert.equal(await text('[data-testid="new-day-banner"]'), '新的一天，选择今日最重要的 3 件事');
  const today = localDate(Date.now());
  const yesterday = localDate(Date.now() - DAY);
  assert.equal(await app.page(`return localStorage.getItem('orvanta_last_visit_date');`), today);
  await shot('today-lists-first-visit');

  // An unfinished focus action of yesterday: a carry-over would move it to today.
  const old = await action('昨天没做完');
  await app.invoke('set_focus_slot', { id: old.id, input: { slot: 'mit2', date: yesterday } });
  await load('/today', '今天');
  await sleep(500);
  assert.equal(await text('[data-testid="new-day-banner"]'), null);
  assert.equal((await getAction(old.id)).focus_date, yesterday, 'no carry-over on a reload the same day');

  // The next day for the page: it carries over once and the slot fills.
  await app.page(`localStorage.setItem('orvanta_last_visit_date', args[0]);`, yesterday);
  await recordRequests();
  await go('/today', '今天');
  await waitFor(async () => (await requests('carry_over_focus_actions')).length === 1, 'the carry-over call');
  assert.deepEqual((await requests('carry_over_focus_actions'))[0].args, { today });
  await waitFor(async () => (await text('[data-testid="slot-mit2"]'))?.includes('昨天没做完'), 'the carried-over slot');
  assert.equal((await getAction(old.id)).focus_date, today);
  assert.equal(await text('[data-testid="new-day-banner"]'), null, 'a filled slot hides the banner');
  await go('/today', '今天');
  await sleep(300);
  assert.equal((await requests('carry_over_focus_actions')).length, 1, 'one carry-over per day');
  await dropAll();
});

test('in UTC+8 the local midnight begins the day for the heading, the slots, the due actions and the carry-over', async () => {
  // 2026-03-10T15:59Z is 23:59 on Tuesday 2026-03-10 in Shanghai, 16:00:30Z is
  // 00:00:30 on Wednesday 2026-03-11 there while the UTC date is still the 10th.
  const yesterday = '2026-03-10';
  const localDay = '2026-03-11';
  const a = await action('前一天的重点');
  const b = await action('本地当天的重点');
  const c = await action('前一天没做完');
  await app.invoke('set_focus_slot', { id: a.id, input: { slot: 'mit1', date: yesterday } });
  await app.invoke('set_focus_slot', { id: b.id, input: { slot: 'mit1', date: localDay } });
  await app.invoke('set_focus_slot', { id: c.id, input: { slot: 'mit2', date: yesterday } });
  await action('前一天到期的等待', 'waiting', { due_date: yesterday });
  await action('本地今天到期的等待', 'waiting', { due_date: localDay });
  await load('/inbox', '收件箱');
  await app.page(`localStorage.setItem('orvanta_last_visit_date', args[0]);`, yesterday);
  await fakeClock('2026-03-10T15:59:00Z');
  await recordRequests();
  await go('/today', '今天');

  assert.equal(await text('[data-testid="today-date"]'), '3月10日星期二');
  assert.match(await text('[data-testid="slot-mit1"]'), /前一天的重点/);
  assert.match(await text('[data-testid="waiting-due-today"]'), /前一天到期的等待/);
  assert.equal((await requests('carry_over_focus_actions')).length, 0, 'still the same local day');

  // Just after local midnight the page begins the new day.
  await fakeClock('2026-03-10T16:00:30Z');
  await go('/today', '今天');
  await waitFor(async () => (await requests('carry_over_focus_actions')).length === 1, 'the carry-over at local midnight');
  assert.deepEqual((await requests('carry_over_focus_actions'))[0].args, { today: localDay });
  assert.equal(await app.page(`return localStorage.getItem('orvanta_last_visit_date');`), localDay);
  assert.equal(await text('[data-testid="today-date"]'), '3月11日星期三');
  await waitFor(async () => (await text('[data-testid="slot-mit2"]'))?.includes('前一天没做完'), 'the carried-over slot');
  assert.match(await text('[data-testid="slot-mit1"]'), /本地当天的重点/);
  assert.equal((await getAction(a.id)).focus_date, yesterday, 'a slot taken on the new day stays behind');
  assert.equal((await getAction(c.id)).focus_date, localDay);
  const due = await text('[data-testid="waiting-due-today"]');
  assert.match(due, /等待中 - 今日到期 \(1\)/);
  assert.match(due, /本地今天到期的等待/);
  assert.doesNotMatch(due, /前一天到期的等待/);
  await shot('today-lists-utc-plus-8');
  await load('/today', '今天');
  await dropAll();
});

test('slot 1 dropped on slot 3 sends two ordered set_focus_slot calls and swaps them in the database', async () => {
  const today = localDate(Date.now());
  const project = await app.invoke('create_project', { input: { name: '重点项目', color: 'green' } });
  const ids = [];
  for (const [n, title] of [[1, '第一件'], [2, '第二件'], [3, '第三件']]) {
    const a = await action(title, 'doing', { project_id: project.id, notes: n === 1 ? '**加粗**的备注' : null });
    await app.invoke('set_focus_slot', { id: a.id, input: { slot: `mit${n}`, date: today } });
    ids.push(a.id);
  }
  const sub = await app.invoke('create_action', { input: { title: '第一件的子任务', parent_id: ids[0] } });
  await app.invoke('change_action_status', { id: sub.id, input: { status: 'done' } });
  await load('/today', '今天');
  await waitFor(async () => (await text('[data-testid="slot-mit3"]'))?.includes('第三件'), 'three filled slots');
  const first = await text('[data-testid="slot-mit1"]');
  assert.match(first, /重点项目/);
  assert.match(first, /加粗的备注/);
  assert.match(first, /1\/1/);
  await shot('today-lists-slots-filled');

  await recordRequests();
  await drag('[data-testid="slot-mit1"] [data-testid="slot-handle"]', '[data-testid="slot-mit3"]');
  await waitFor(async () => (await requests('set_focus_slot')).length === 2, 'two set_focus_slot calls');
  assert.deepEqual((await requests('set_focus_slot')).map((r) => r.args), [
    { id: ids[0], input: { slot: 'mit3', date: today } },
    { id: ids[2], input: { slot: 'mit1', date: today } },
  ]);
  assert.equal((await getAction(ids[0])).focus_slot, 'mit3');
  assert.equal((await getAction(ids[2])).focus_slot, 'mit1');
  assert.equal((await getAction(ids[1])).focus_slot, 'mit2');
  await waitFor(async () => (await text('[data-testid="slot-mit1"]'))?.includes('第三件'), 'the swapped slots');

  // Onto an empty slot: nothing is sent.
  await app.invoke('clear_focus_slot', { id: ids[1] });
  await load('/today', '今天');
  await recordRequests();
  await drag('[data-testid="slot-mit1"] [data-testid="slot-handle"]', '[data-testid="slot-mit2"]');
  assert.deepEqual(await requests('set_focus_slot'), []);
  await dropAll();
});

test('with all three slots held, the flame on a subtask asks which to replace and acts on the parent', async () => {
  const today = localDate(Date.now());
  const holders = [];
  for (const n of [1, 2, 3]) {
    const a = await action(`占着第 ${n} 件`);
    await app.invoke('set_focus_slot', { id: a.id, input: { slot: `mit${n}`, date: today } });
    holders.push(a.id);
  }
  const parent = await action('父任务');
  const sub = await app.invoke('create_action', { input: { title: '要点火的子任务', parent_id: parent.id } });
  await app.invoke('change_action_status', { id: sub.id, input: { status: 'ready' } });
  await load('/today', '今天');
  const card = `[data-testid="actionable"] [data-testid="action-card"][data-action-id="${sub.id}"]`;
  await waitFor(() => app.page(`return !!document.querySelector(args[0]);`, card), 'the subtask card');
  const el = await app.driver.findElement(By.css(card));
  await app.driver.actions({ async: true }).move({ origin: el }).perform();
  await el.findElement(By.css('[data-testid="focus-marker"]')).click();
  await waitFor(() => text('[data-testid="focus-replace"]'), 'the replace popover');
  const rows = await app.page(`return [...document.querySelectorAll('[data-testid="focus-replace"] button')].map((b) => b.textContent);`);
  assert.match(await text('[data-testid="focus-replace"]'), /替换哪一个？/);
  assert.deepEqual(rows, ['1.占着第 1 件', '2.占着第 2 件', '3.占着第 3 件']);
  await shot('today-lists-replace-popover');
  await recordRequests();
  await (await app.driver.findElement(By.xpath('//*[@data-testid="focus-replace"]//button[contains(., "2.")]'))).click();
  await waitFor(async () => (await requests('set_focus_slot')).length === 1, 'the set_focus_slot call');
  assert.deepEqual((await requests('set_focus_slot'))[0].args, { id: parent.id, input: { slot: 'mit2', date: today } });
  const [p, s2, old] = await Promise.all([getAction(parent.id), getAction(sub.id), getAction(holders[1])]);
  assert.equal(p.focus_slot, 'mit2');
  assert.equal(s2.focus_slot, null, 'the subtask itself gets no slot');
  assert.equal(old.focus_slot, null, 'the former holder loses the slot');
  await waitFor(async () => (await text('[data-testid="slot-mit2"]'))?.includes('父任务'), 'the parent in slot 2');
  await dropAll();
});

test('waiting groups: known persons by name, then unknown ones', async () => {
  const wang = await app.invoke('create_person', { input: { name: '王芳' } });
  const an = await app.invoke('create_person', { input: { name: '安娜' } });
  const gone = await app.invoke('create_person', { input: { name: '已归档' } });
  await app.invoke('update_person', { id: gone.id, input: { is_archived: true } });
  const past = localDate(Date.now() - 3 * DAY);
  await action('没有人', 'waiting', { due_date: past });
  await action('等王芳', 'waiting', { due_date: past, waiting_for_person_id: wang.id });
  await action('等归档的人', 'waiting', { due_date: past, waiting_for_person_id: gone.id });
  await action('等安娜', 'waiting', { due_date: past, waiting_for_person_id: an.id });
  await action('以后再说', 'waiting', { waiting_for_person_id: wang.id });
  await load('/waiting', '等待中');
  await waitFor(() => app.page(`return document.querySelectorAll('[data-testid="person-name"]').length === 5;`), 'the groups');
  const sections = await app.page(`return [...document.querySelectorAll('section[data-testid^="waiting-"]')].map((s) => ({
      heading: s.querySelector('h2').textContent,
      persons: [...s.querySelectorAll('[data-testid="person-group"]')].map((g) => g.querySelector('[data-testid="person-name"]').textContent),
    }));`);
  assert.deepEqual(sections, [
    { heading: '过期 (4)', persons: ['安娜', '王芳', '无指定人员', '无指定人员'] },
    { heading: '未来 (1)', persons: ['王芳'] },
  ]);
  assert.equal(await text('[data-testid="count-line"]'), '5 项等待跟进');
  await shot('today-lists-waiting');
  await dropAll();
});

test('blocked actions are grouped by their newest blocker\'s type', async () => {
  const a = await action('先外部后时间', 'blocked');
  const b = await action('等待决策的', 'blocked');
  const c = await action('没有阻塞记录', 'blocked');
  const d = await action('外部的', 'blocked');
  await app.invoke('create_blocker', { input: { action_id: a.id, blocker_type: 'external', description: '旧' } });
  await app.invoke('create_blocker', { input: { action_id: a.id, blocker_type: 'time', description: '新' } });
  await app.invoke('create_blocker', { input: { action_id: b.id, blocker_type: 'decision', description: '老板' } });
  await app.invoke('create_blocker', { input: { action_id: d.id, blocker_type: 'external', description: '供应商' } });
  void c;
  await load('/blocked', '阻塞');
  const read = () => app.page(`return [...document.querySelectorAll('[data-testid="blocked-section"]')].map((s) => ({
      heading: s.querySelector('h2').textContent,
      ids: [...s.querySelectorAll('[data-testid="action-card"]')].map((e) => Number(e.getAttribute('data-action-id'))),
    }));`);
  await waitFor(async () => (await read()).length === 4, 'the type sections');
  assert.deepEqual(await read(), [
    { heading: '外部因素 (1)', ids: [d.id] },
    { heading: '时间相关 (1)', ids: [a.id] },
    { heading: '等待决策 (1)', ids: [b.id] },
    { heading: '未分类 (1)', ids: [c.id] },
  ]);
  assert.equal(await text('[data-testid="count-line"]'), '4 项被阻塞');
  await shot('today-lists-blocked');
  await (await app.driver.findElement(By.xpath('//button[@role="radio"][contains(., "按时间")]'))).click();
  await waitFor(async () => (await read()).length === 1, 'the date view');
  assert.equal((await read())[0].heading, '未来 (4)');
  await dropAll();
});

test('done actions fall into today, yesterday, this week, this month and earlier; reordering sends nothing', async () => {
  // The page's clock: Wednesday 2026-03-11 12:00 in Shanghai (04:00 UTC).
  const rows = [
    ['上个月', '2026-02-20 10:00:00'],
    ['这个月初', '2026-03-02 10:00:00'],
    ['周一', '2026-03-09 10:00:00'],
    ['昨天', '2026-03-10 10:00:00'],
    ['今天早些', '2026-03-11 01:00:00'],
    ['今天刚刚', '2026-03-11 03:30:00'],
    ['没有时间', null],
  ];
  const ids = {};
  for (const [title, at] of rows) {
    const a = await action(title, 'done');
    ids[title] = a.id;
    await sql(`UPDATE actions SET completed_at = ${at === null ? 'NULL' : `'${at}'`} WHERE id = ${Number(a.id)}`);
  }
  await load('/inbox', '收件箱');
  await fakeClock('2026-03-11T04:00:00Z');
  await go('/done', '已完成');
  const read = () => app.page(`return [...document.querySelectorAll('[data-testid="done-group"]')].map((s) => ({
      heading: s.querySelector('button').textContent,
      ids: [...s.querySelectorAll('[data-testid="action-card"]')].map((e) => Number(e.getAttribute('data-action-id'))),
    }));`);
  const expected = [
    { heading: '今天 (2)', ids: [ids['今天刚刚'], ids['今天早些']] },
    { heading: '昨天 (1)', ids: [ids['昨天']] },
    { heading: '本周 (1)', ids: [ids['周一']] },
    { heading: '本月 (1)', ids: [ids['这个月初']] },
    { heading: '更早 (2)', ids: [ids['上个月'], ids['没有时间']] },
  ];
  assert.deepEqual(await read(), expected);
  assert.equal(await text('[data-testid="count-line"]'), '共 7 项已完成');
  await shot('today-lists-done');

  await recordRequests();
  const cards = '[data-testid="done-group"] [data-testid="action-card"]';
  await drag(`${cards}[data-action-id="${ids['今天早些']}"]`, `${cards}[data-action-id="${ids['今天刚刚']}"]`);
  assert.deepEqual(await requests('reorder_actions'), []);
  assert.deepEqual(await read(), expected, 'the order stays');
  await load('/today', '今天');
  await dropAll();
});

test('the inbox lists new actions without project and the help page explains the statuses', async () => {
  const project = await app.invoke('create_project', { input: { name: '某项目' } });
  await action('收件箱里的', 'inbox');
  await action('有项目的', 'inbox', { project_id: project.id });
  await load('/inbox', '收件箱');
  await waitFor(async () => (await text('[data-testid="count-line"]')) === '1 项待处理', 'the inbox count');
  assert.match(await text('main'), /收件箱里的/);
  assert.doesNotMatch(await text('main'), /有项目的/);
  assert.match(await text('main'), /选择一项来查看详情/);
  // The field under the header makes inbox actions.
  const field = await app.driver.findElement(By.css('main [data-testid="single-capture"] input[placeholder="添加到收件箱..."]'));
  await field.sendKeys('从收件箱添加', Key.ENTER);
  await waitFor(async () => (await text('[data-testid="count-line"]')) === '2 项待处理', 'the added action');
  const added = (await app.invoke('list_actions', {})).find((a) => a.title === '从收件箱添加');
  assert.equal(added.status, 'inbox');
  assert.equal(added.project_id, null);
  assert.ok(await app.page(`return !!document.querySelector('main button[aria-label="完整新建"]');`));
  await (await app.driver.findElement(By.css('button[aria-label="页面说明"]'))).click();
  await waitFor(() => text('[data-testid="page-help"]'), 'the page help');
  assert.match(await text('[data-testid="page-help"]'), /收集所有尚未分配项目的新任务，统一在此处理/);
  await shot('today-lists-inbox');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();

  // The right column, with its hint and with the panel, has one border and the
  // page does not scroll sideways.
  const layout = () => app.page(`const main = document.querySelector('main');
    const column = document.querySelector('[data-testid="inbox-right-column"]');
    const x = column.getBoundingClientRect().left;
    const borders = [column, ...column.querySelectorAll('*')].filter((e) => {
      const s = getComputedStyle(e);
      return s.borderLeftStyle !== 'none' && parseFloat(s.borderLeftWidth) > 0
        && Math.abs(e.getBoundingClientRect().left - x) < 2;
    }).length;
    const sideways = [main, ...main.querySelectorAll('*')]
      .filter((e) => e.scrollWidth > e.clientWidth && /auto|scroll/.test(getComputedStyle(e).overflowX))
      .map((e) => e.tagName + (e.dataset.testid ? '#' + e.dataset.testid : ''));
    return { borders, sideways };`);
  assert.deepEqual(await layout(), { borders: 1, sideways: [] }, 'with the hint');
  await (await app.driver.findElement(By.xpath('//main//*[@data-testid="card-title"][text()="收件箱里的"]'))).click();
  await waitFor(() => app.page(`return !!document.querySelector('[data-testid="inbox-right-column"] .action-detail-panel');`), 'the panel');
  assert.deepEqual(await layout(), { borders: 1, sideways: [] }, 'with the panel');
  await shot('today-lists-inbox-panel');

  await load('/help', '帮助中心');
  const cards = await app.page(`return document.querySelectorAll('[data-testid="status-card"]').length;`);
  assert.equal(cards, 7);
  await shot('today-lists-help');
  await dropAll();
  await load('/inbox', '收件箱');
  assert.equal(await text('[data-testid="empty-state"]'), '收件箱清空！全部处理完了。使用 Ctrl+N 记录新想法。');
  await shot('today-lists-inbox-empty');
});

test('a long inbox shows its first screen at once and every card, in order, as it is scrolled', async () => {
  const inputs = Array.from({ length: 150 }, (_, i) => ({ title: `长列表 ${i + 1}` }));
  await app.invoke('batch_create_actions', { inputs });
  await load('/inbox', '收件箱');
  await waitFor(async () => (await text('[data-testid="count-line"]')) === '150 项待处理', 'the long inbox');
  // The numbers of the cards in the page, in page order.
  const shown = () => app.page(`return [...document.querySelectorAll('main [data-testid="card-title"]')]
    .map((e) => Number(e.textContent.replace('长列表 ', '')));`);
  const scroll = (js) => app.page(`const root = document.querySelector('main [data-scroll-root]'); ${js}`);
  // The first screen, from the top (the page may still be laying out the list when it appears).
  const where = () => app.page(`const root = document.querySelector('main [data-scroll-root]');
    return JSON.stringify({ top: root.scrollTop, height: root.scrollHeight,
      list: root.querySelector('[data-testid="action-list"]').style.cssText });`);
  await waitFor(async () => {
    const now = await shown();
    return now.length >= 10 && now[0] === 1;
  }, 'the first screen', 10000).catch(async (e) => {
    throw new Error(`${e.message}: cards ${(await shown()).join(',')} (${await where()})`);
  });
  const first = await shown();
  assert.ok(first.length >= 10 && first.length < 150, `first screen has ${first.length} cards`);
  // A screen at a time down to the end: each time a run of cards in list order,
  // never the whole list at once, and every card on the way.
  const seen = new Set();
  for (let i = 0; i < 100 && !seen.has(150); i++) {
    await frames();
    const now = await shown();
    assert.ok(now.length > 0 && now.length < 150, `${now.length} cards in the page`);
    assert.deepEqual(now, now.map((_, k) => now[0] + k), 'a run of cards in list order');
    for (const n of now) seen.add(n);
    await scroll('root.scrollTop += root.clientHeight * 0.8;');
  }
  assert.equal(seen.size, 150, 'every card was shown');
  // At the very end the last card sits within the visible part.
  await scroll('root.scrollTop = root.scrollHeight;');
  await frames();
  assert.ok(await app.page(`const root = document.querySelector('main [data-scroll-root]');
    const cards = root.querySelectorAll('[data-testid="action-card"]');
    const last = cards[cards.length - 1];
    const r = last.getBoundingClientRect(), box = root.getBoundingClientRect();
    return last.querySelector('[data-testid="card-title"]').textContent === '长列表 150'
      && r.bottom <= box.bottom + 1 && r.top >= box.top;`), 'the last card at the end');
  // And back at the top the first card again.
  await scroll('root.scrollTop = 0;');
  await waitFor(async () => (await shown())[0] === 1, 'the first card again');
  await dropAll();
});

test('a folded subtask list in a 200-card list stays folded after scrolling away and back', async () => {
  await app.invoke('batch_create_actions', { inputs: Array.from({ length: 200 }, (_, i) => ({ title: `折叠 ${i + 1}` })) });
  await load('/inbox', '收件箱');
  // The second card of the list gets two subtasks.
  const parentId = await waitFor(() => app.page(`const items = document.querySelectorAll(
    'main [data-testid="action-list"] > [data-testid="sortable-item"]');
    return items.length > 1 && Number(items[1].dataset.actionId);`), 'the list');
  for (const title of ['子一', '子二']) await app.invoke('create_action', { input: { title, parent_id: parentId } });
  const card = `main [data-testid="sortable-item"][data-action-id="${parentId}"]`;
  const state = () => app.page(`const item = document.querySelector(args[0]);
    if (!item) return 'away';
    const toggle = item.querySelector('[data-testid="fold-toggle"]');
    return (toggle ? toggle.title : 'no toggle') + (item.querySelector('[data-testid="subtask-list"]') ? ' nested' : '');`, card);
  // The panel loads the subtasks; the list then nests them below their card.
  await waitFor(async () => (await state()) === 'no toggle', 'the card');
  await (await app.driver.findElement(By.css(`${card} [data-testid="card-title"]`))).click();
  await waitFor(async () => (await state()) === '折叠子任务 nested', 'the nested subtasks');
  await (await app.driver.findElement(By.css(`${card} [data-testid="fold-toggle"]`))).click();
  await waitFor(async () => (await state()) === '展开子任务', 'the folded card');
  const scroll = (js) => app.page(`const root = document.querySelector('main [data-scroll-root]'); ${js}`);
  await scroll('root.scrollTop = root.scrollHeight;');
  await waitFor(async () => (await state()) === 'away', 'the card scrolled out of the list');
  await scroll('root.scrollTop = 0;');
  await waitFor(async () => (await state()) !== 'away', 'the card back');
  await frames();
  assert.equal(await state(), '展开子任务', 'still folded');
  await shot('today-lists-folded-after-scroll');
  await dropAll();
});
