// Reading with the real Orca (43, over WebKitGTK) by its own keys: Tab from a newly
// shown page, the arrow keys line by line on the today page and in the detail panel
// (WebKit's caret browsing, on only while a screen reader runs), Tab from the line being
// read, and say-all over the whole today page. Say-all's speech is read from
// speech-dispatcher's record (Orca's own record does not hold it).
//
// One program session on the Orca desktop; the page's content is made through the host
// object: two focus slots with notes (one with subtasks), a waiting action due today and
// a dozen actionable ones.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { waitFor, localDate } from './harness.mjs';
import { startOrcaDesktop } from './orca-desktop.mjs';

const run = promisify(execFile);

let desk;
let app;

const ACTIONABLE = ['改首页', '对接支付接口', '预算表初稿', '联系装修公司', '选瓷砖', '读书笔记', '回复邮件',
  '报销发票', '买书架', '订会议室', '写周报', '整理相册'];

before(async () => {
  desk = await startOrcaDesktop();
  app = await desk.startApp();
  const inv = (cmd, args) => app.invoke(cmd, args);
  const project = await inv('create_project', { input: { name: '官网改版', color: 'blue', status: 'active' } });
  const first = await inv('create_action', {
    input: { title: '整理首页文案', status: 'ready', project_id: project.id, notes: '**要点**：先确认范围，再排期。' },
  });
  const second = await inv('create_action', { input: { title: '写季度目标', status: 'ready', notes: '目标草稿写完一半' } });
  for (const title of ['首页图', '移动端适配']) {
    await inv('create_action', { input: { title, parent_id: first.id, status: 'ready' } });
  }
  await inv('set_focus_slot', { id: first.id, input: { slot: 'mit1', date: localDate(0) } });
  await inv('set_focus_slot', { id: second.id, input: { slot: 'mit2', date: localDate(0) } });
  for (const title of ACTIONABLE) {
    await inv('create_action', { input: { title, status: 'ready', project_id: project.id, notes: `${title}的说明` } });
  }
  const person = await inv('create_person', { input: { name: '张三' } });
  const waiting = await inv('create_action', { input: { title: '等报价', project_id: project.id, due_date: localDate(0) } });
  await inv('change_action_status', { id: waiting.id, input: { status: 'waiting', waiting_for_person_id: person.id } });
  await showToday();
});

after(async () => {
  if (app) await app.stop();
  if (desk) await desk.stop();
});

// The today page shown anew, as after a visit from the sidebar: its arrival heard. (Orca
// takes no caret move right after a Tab as its reading place: the key before the reload
// is Escape, as a Return on a sidebar link would be.)
async function showToday() {
  await desk.key('Escape');
  await desk.arrive(app, '/today', '今天');
}

const focusedInPage = () => app.page(`const el = document.activeElement;
  return el && el.closest('[data-testid="page-area"]') && !el.closest('.sr-only') ? el.textContent.trim() : null;`);

test('Tab from a newly shown page goes to the first control of the page', async () => {
  const first = await app.page(`return document.querySelector('[data-testid="page-area"] [data-testid="focus-start"]')
    ?.textContent.trim();`);
  assert.ok(first, 'the page has its focus-session button');
  const heard = await desk.press('Tab', /push button|link|article/, 'the next stop');
  assert.match(heard, /^开始番茄专注/, `Tab went to the page's first control: ${JSON.stringify(desk.spoken())}`);
  assert.equal(await focusedInPage(), first);
  await showToday();
});

test('with a screen reader running, Down reads the next line of the page, and Tab goes on from there', async () => {
  await desk.press('h', /^今天 heading level 1/, 'the page heading');
  await desk.settle();
  const date = await app.page('return document.querySelector(\'[data-testid="today-date"]\').textContent.trim();');
  await desk.press('Down', date, 'the date line under the heading');
  // The reading caret is the page's selection: it is on that line now.
  assert.equal(await app.page('return window.getSelection().anchorNode?.parentElement?.dataset.testid ?? null;'),
    'today-date');
  await desk.settle();
  // Tab goes on from the line being read, not from the top of the window.
  const next = await desk.press('Tab', /push button|link|article/, 'the stop after the line');
  assert.match(next, /^开始番茄专注/);
  await desk.settle();
  await showToday();
});

test('Down from the focus heading reads the first slot line by line: its title first', async () => {
  await desk.press('h', /^今天 heading level 1/, 'the page heading');
  await desk.press('h', /^最重要的事 heading level 2/, 'the focus heading');
  await desk.settle();
  // Each press is heard: the slot's number, its buttons and its dot are no stops.
  for (const line of ['整理首页文案', '官网改版', '先确认范围', '0/2']) {
    const heard = await desk.press('Down', /./, `the line after, ${line}`);
    assert.ok(heard.includes(line), `Down read ${JSON.stringify(heard)}, not ${line}`);
    await desk.settle();
  }
  await showToday();
});

test('in the detail panel, Down reads on from the title line by line: the notes too', async () => {
  await showToday();
  await desk.pressUntil('Tab', /^第 1 件重要的事：整理首页文案 push button/, 10);
  await desk.press('Return', /^整理首页文案 push button/, 'the panel opened on its title');
  await desk.settle();
  const mark = desk.mark();
  for (let i = 0; i < 8 && !desk.spoken(mark).some((u) => u.includes('先确认范围')); i++) {
    await desk.keyThen('Down', 300);
    await desk.settle(600, 5000);
  }
  assert.ok(desk.spoken(mark).some((u) => u.includes('先确认范围')), `the notes read: ${JSON.stringify(desk.spoken(mark))}`);
  await desk.press('Escape');
  await desk.settle();
});

test('say-all reads the today page to its end, and Orca answers the next keys', async () => {
  await showToday();
  // Whatever the page removes while it is read (the object Orca reads must stay).
  await app.page(`window.__removed = [];
    const area = document.querySelector('[data-testid="page-area"]');
    window.__watch = new MutationObserver((list) => {
      for (const m of list) for (const n of m.removedNodes)
        window.__removed.push((n.nodeType === 3 ? '#text ' + n.data : n.outerHTML).slice(0, 120));
    });
    window.__watch.observe(area, { childList: true, subtree: true });
    return true;`);
  const last = await app.page(`const titles = [...document.querySelectorAll('[data-testid="actionable"] [data-testid="card-title"]')];
    return titles.at(-1)?.textContent.trim();`);
  assert.ok(last, 'the page has actionable cards');
  await desk.press('h', /^今天 heading level 1/, 'the page heading');
  await desk.settle();
  const from = desk.speechMark();
  const mark = desk.mark();
  await desk.keyThen('KP_Add', 500);
  // Say-all fetches the text ahead of its speech from the page: on a loaded machine a
  // few seconds can pass between two lines.
  await desk.speechSettle(8000, 120000);
  const read = desk.speech(from).join('\n');
  const removed = await app.page('window.__watch.disconnect(); return window.__removed;');
  // Past both focus slots (their notes), the waiting list and every actionable card.
  // (Orca speaks punctuation by name: the texts here have none.)
  assert.deepEqual(removed, [], 'nothing of the page was removed while it was read');
  for (const text of ['最重要的事', '先确认范围', '目标草稿写完一半', '今日到期', '可行动', last]) {
    assert.ok(read.includes(text), `say-all read ${text}: ${read}`);
  }
  // The focus slots' titles too (the cards of the list below have them as well).
  const slots = read.slice(read.indexOf('最重要的事'), read.indexOf('今日到期'));
  for (const text of ['整理首页文案', '写季度目标']) {
    assert.ok(slots.includes(text), `say-all read ${text} in the focus slots: ${slots}`);
  }
  for (const title of ACTIONABLE) assert.ok(read.includes(title), `say-all read ${title}: ${read}`);

  // Orca is not left in say-all: the next keys are answered.
  await desk.press('Escape');
  await desk.settle();
  const next = await desk.press('Tab', /push button|link|entry|article/, 'the stop after Tab');
  assert.ok(next);
  const said = desk.spoken(mark);
  assert.ok(!said.some((u) => /Could not find current location/.test(u)), `Orca lost its place: ${JSON.stringify(said)}`);
});

// Last: Orca itself ends when the setting goes off.
test('the reading caret follows the screen-reader setting: off without one, on again with it', async () => {
  // Whether Down moves the page's selection from the heading.
  const downMoves = async () => {
    await app.page(`const h = document.querySelector('[data-testid="page-area"] h1');
      h.scrollIntoView();
      window.getSelection().collapse(h.firstChild, 0);
      return true;`);
    await desk.keyThen('Down', 800);
    return app.page('return window.getSelection().anchorNode?.parentElement?.tagName !== "H1";');
  };
  const setting = (on) => run('gsettings', ['set', 'org.gnome.desktop.a11y.applications', 'screen-reader-enabled', String(on)],
    { env: desk.env });
  await app.record('screen-reader://changed');
  assert.equal(await downMoves(), true, 'caret browsing is on while a screen reader runs');
  await setting(false);
  await waitFor(async () => (await app.events('screen-reader://changed')).some((e) => e.running === false), 'the change to off');
  assert.equal(await downMoves(), false, 'without a screen reader Down leaves the selection');
  await setting(true);
  await waitFor(async () => (await app.events('screen-reader://changed')).at(-1)?.running === true, 'the change back on');
  assert.equal(await downMoves(), true, 'caret browsing is on again');
});
