// The user's own day in the real window: the program runs in a zone whose calendar
// date differs from the UTC date right now (14 hours east of UTC from 11:00 UTC on,
// 12 hours west before that), on the real clock. Today's focus slots, the carry-over,
// due dates, the progress composer's date, the done page and the waiting page all
// take the local date; stored UTC times are shown in local time.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './harness.mjs';

const run = promisify(execFile);
const ZONE = new Date().getUTCHours() >= 11 ? 'Pacific/Kiritimati' : 'Etc/GMT+12';
let app;

before(async () => {
  // The same zone for this process, so that its dates are the program's.
  process.env.TZ = ZONE;
  app = await startApp({ env: { TZ: ZONE } });
});

after(async () => {
  if (app) await app.stop();
});

const pad = (n) => String(n).padStart(2, '0');
const localDate = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const daysFromToday = (n) => {
  const d = new Date();
  d.setDate(d.getDate() + n);
  return localDate(d);
};
const utcStamp = (d) => d.toISOString().replace('T', ' ').slice(0, 19);

const text = (css) => app.page(`const el = document.querySelector(args[0]); return el ? el.textContent : null;`, css);
const exists = (css) => app.page(`return !!document.querySelector(args[0]);`, css);

async function waitForTitle(title) {
  await waitFor(() => app.page(`const h = document.querySelector('main h1');
    return h && h.textContent === args[0];`, title), `the page ${title}`);
}

async function load(path, title) {
  await app.driver.get(`orvanta://localhost${path}`);
  await waitForTitle(title);
}

async function action(title, status, extra = {}) {
  const a = await app.invoke('create_action', { input: { title, ...extra } });
  return app.invoke('change_action_status', { id: a.id, input: { status } });
}

const titlesIn = (css) => app.page(`return [...document.querySelectorAll(args[0] + ' [data-testid="card-title"]')].map((e) => e.textContent);`, css);

test('the program runs in a zone a calendar day apart from UTC', async () => {
  const now = new Date();
  assert.notEqual(localDate(now), now.toISOString().slice(0, 10), `${ZONE} at ${now.toISOString()}`);
  assert.equal(await app.page(`return Intl.DateTimeFormat().resolvedOptions().timeZone;`), ZONE);
});

test('the today page: the carry-over, the slots and the due actions of the local day', async () => {
  const today = daysFromToday(0);
  await load('/today', '今天');
  const open = await action('昨天没做完', 'ready');
  const later = await action('明天的重点', 'ready');
  await app.invoke('set_focus_slot', { id: open.id, input: { slot: 'mit1', date: daysFromToday(-1) } });
  await app.invoke('set_focus_slot', { id: later.id, input: { slot: 'mit3', date: daysFromToday(1) } });
  const due = await action('今天到期的等待', 'waiting', { due_date: today });
  await action('明天到期的等待', 'waiting', { due_date: daysFromToday(1) });
  // Yesterday's visit: this one begins the local day.
  await app.page(`localStorage.setItem('orvanta_last_visit_date', args[0]); return null;`, daysFromToday(-1));
  await app.driver.get('orvanta://localhost/today');
  await waitForTitle('今天');
  await waitFor(async () => (await text('[data-testid="slot-mit1"]'))?.includes('昨天没做完'), 'the carried-over slot');
  const now = new Date();
  assert.equal(await text('[data-testid="today-date"]'),
    `${now.getMonth() + 1}月${now.getDate()}日星期${'日一二三四五六'[now.getDay()]}`);
  assert.equal(await app.page(`return localStorage.getItem('orvanta_last_visit_date');`), today);
  assert.equal((await app.invoke('get_action', { id: open.id })).focus_date, today, 'carried over to the local day');
  assert.equal((await app.invoke('get_action', { id: later.id })).focus_date, daysFromToday(1), 'a later slot stays');
  assert.match(await text('[data-testid="slot-mit3"]'), /点击选择第 3 件重要的事/);
  assert.match(await text('[data-testid="waiting-due-today"]'), /等待中 - 今日到期 \(1\)/);
  assert.deepEqual(await titlesIn('[data-testid="waiting-due-today"]'), ['今天到期的等待']);
  await app.screenshot('local-day-today');

  // The progress composer of a due action starts at the local date and stores it.
  await (await app.driver.findElement(By.css(`[data-testid="waiting-due-today"] [data-action-id="${due.id}"]`))).click();
  await waitFor(() => exists('[data-testid="progress-composer"]'), 'the progress composer');
  const shown = await text('[data-testid="progress-composer"] [data-testid="date-picker"]');
  assert.ok(shown.includes(today.replaceAll('-', '/')), `the composer's date ${shown}`);
  await (await app.driver.findElement(By.css('[data-testid="progress-composer"] textarea'))).sendKeys('今天的进展');
  await (await app.driver.findElement(By.xpath("//*[@data-testid='progress-composer']//button[normalize-space()='添加更新']"))).click();
  const entries = await waitFor(async () => {
    const list = await app.invoke('list_progress', { actionId: due.id });
    return list.length === 1 ? list : null;
  }, 'the progress entry');
  assert.equal(entries[0].occurred_at, today);
  await waitFor(async () => (await text('[data-testid="progress-log"]'))?.includes('今天的进展'), 'the entry shown');
  assert.match(await text('[data-testid="progress-log"]'), /今天/);
});

test('the waiting page splits at the local day', async () => {
  await action('昨天到期的等待', 'waiting', { due_date: daysFromToday(-1) });
  await load('/waiting', '等待中');
  await waitFor(() => exists('[data-testid="waiting-future"]'), 'the sections');
  assert.deepEqual(await titlesIn('[data-testid="waiting-overdue"]'), ['昨天到期的等待']);
  assert.deepEqual(await titlesIn('[data-testid="waiting-today"]'), ['今天到期的等待']);
  assert.deepEqual(await titlesIn('[data-testid="waiting-future"]'), ['明天到期的等待']);
  await app.screenshot('local-day-waiting');
});

test('the done page shows completion times in local time under their local day', async () => {
  const before = new Date();
  const now = await action('刚刚完成', 'done');
  const after = new Date();
  // Stored UTC times of local times: 00:30 today (east of UTC another UTC date) or
  // 23:30 yesterday (west of UTC today's UTC date); one more local day back.
  const east = before.getTimezoneOffset() < 0;
  const edge = new Date(before);
  if (east) edge.setHours(0, 30, 0, 0);
  else { edge.setDate(edge.getDate() - 1); edge.setHours(23, 30, 0, 0); }
  const earlier = new Date(edge);
  earlier.setDate(earlier.getDate() - 1);
  for (const [title, at] of [['午夜边上', edge], ['前一天', earlier]]) {
    const a = await action(title, 'done');
    await run('sqlite3', [join(app.dataDir, 'orvanta.db'),
      `UPDATE actions SET completed_at = '${utcStamp(at)}' WHERE id = ${Number(a.id)}`]);
  }
  assert.match(now.completed_at, /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$/, 'the database\'s UTC stamp');
  await load('/done', '已完成');
  const groups = await waitFor(async () => {
    const g = await app.page(`return [...document.querySelectorAll('[data-testid="done-group"]')].map((s) => ({
        heading: s.querySelector('button').textContent,
        titles: [...s.querySelectorAll('[data-testid="card-title"]')].map((e) => e.textContent),
        times: [...s.querySelectorAll('[data-testid="completed-time"]')].map((e) => e.textContent),
      }));`);
    return g.length > 0 ? g : null;
  }, 'the done groups');
  const md = (d) => `${d.getMonth() + 1}月${d.getDate()}日`;
  const hm = (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
  const edgeTime = `${md(edge)} ${hm(edge)} 完成`;
  const earlierTime = `${md(earlier)} ${hm(earlier)} 完成`;
  const todayGroup = groups.find((g) => g.heading.startsWith('今天'));
  assert.ok(todayGroup, JSON.stringify(groups));
  assert.equal(todayGroup.titles[0], '刚刚完成');
  assert.ok([`${md(before)} ${hm(before)} 完成`, `${md(after)} ${hm(after)} 完成`].includes(todayGroup.times[0]),
    `${todayGroup.times[0]} is the local time of completion`);
  if (east) {
    assert.deepEqual(todayGroup, { heading: '今天 (2)', titles: ['刚刚完成', '午夜边上'], times: [todayGroup.times[0], edgeTime] });
    assert.deepEqual(groups[1], { heading: '昨天 (1)', titles: ['前一天'], times: [earlierTime] });
  } else {
    assert.deepEqual(todayGroup, { heading: '今天 (1)', titles: ['刚刚完成'], times: [todayGroup.times[0]] });
    assert.deepEqual(groups[1], { heading: '昨天 (1)', titles: ['午夜边上'], times: [edgeTime] });
  }
  await app.screenshot('local-day-done');
});
