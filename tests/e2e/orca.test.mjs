// What the Orca screen reader says while the program is worked by keys alone: the real
// Orca (43, over WebKitGTK) on a desktop of its own (orca-desktop.mjs), its speech
// recorded, every step a key as an Orca user presses it. The data is set up through
// the host object; every check of what was done reads the database file.
//
// One program session, one walk: the start, pages reached from the sidebar and their
// headings found by H, a card row, a status change in the detail panel heard with its
// new state (and the next Enter doing what was heard), keyboard drags (one left by Tab
// changing nothing, one dropped), quick capture, the delete question, the screen-reader
// setting followed, a toast in a dialog heard while the focus stays (keys and typed
// letters after it) and a full Tab cycle that never leaves the page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';

import { waitFor, sqlRows } from './harness.mjs';
import { startOrcaDesktop } from './orca-desktop.mjs';

const run = promisify(execFile);

let desk;
let app;
let db;

const SEED = {
  project: '官网改版',
  person: '张三',
  inbox: ['买牛奶', '订机票'],
  ready: '改首页',
  waiting: '等报价',
};

const rows = (where = '1 = 1') =>
  sqlRows(db, `SELECT id, title, status, sort_order, updated_at FROM actions WHERE ${where} ORDER BY id`);

before(async () => {
  desk = await startOrcaDesktop();
  app = await desk.startApp();
  db = join(app.dataDir, 'orvanta.db');
  const inv = (cmd, args) => app.invoke(cmd, args);
  const project = await inv('create_project', { input: { name: SEED.project, color: 'blue', status: 'active' } });
  const person = await inv('create_person', { input: { name: SEED.person } });
  for (const title of SEED.inbox) await inv('create_action', { input: { title } });
  await inv('create_action', { input: { title: SEED.ready, status: 'ready', project_id: project.id, due_date: '2026-12-18' } });
  const w = await inv('create_action', { input: { title: SEED.waiting, project_id: project.id } });
  await inv('change_action_status', { id: w.id, input: { status: 'waiting', waiting_for_person_id: person.id } });
  await desk.arrive(app, '/today', '今天');
});

after(async () => {
  if (app) await app.stop();
  if (desk) await desk.stop();
});

test('at start Orca hears the window and then the page', () => {
  const said = desk.spoken();
  const frame = said.findIndex((u) => /Orvanta frame/.test(u));
  const page = said.findIndex((u) => /landmark 今天/.test(u));
  assert.ok(frame >= 0 && page > frame, `the window, then the page: ${JSON.stringify(said)}`);
});

// Pages reached from the sidebar (Shift+Tab from a page goes back through its links)
// and a heading of each that H finds.
const PAGES = [
  { link: '设置', page: '设置', heading: /^设置 heading level 1/ },
  { link: '帮助', page: '帮助中心', heading: /heading level [12]/ },
  { link: '人员', page: '人员', heading: /^人员 heading level 1/ },
  { link: '项目', page: '项目', heading: /^项目 heading level 1/ },
  { link: '等待', page: '等待中', heading: /^等待中 heading level 1/ },
  { link: '今天', page: '今天', heading: /^今天 heading level 1/ },
  { link: '收件箱', page: '收件箱', heading: /^收件箱 heading level 1/ },
];

test('every page reached from the sidebar is announced, and H finds its heading', async () => {
  for (const p of PAGES) {
    await desk.pressUntil('shift+Tab', new RegExp(`^${p.link}( \\d+)? link`), 40);
    await desk.press('Return', new RegExp(`^landmark ${p.page}\\.`), `the page ${p.page} announced`);
    await desk.settle();
    await desk.press('h', p.heading, `a heading of ${p.page} found by H`);
    await desk.settle();
  }
});

const byTitle = async (title) => (await rows(`title = '${title.replace(/'/g, "''")}'`))[0];

test('a card row is heard with its title, then its status', async () => {
  // On the inbox page: its first card.
  const mark = desk.mark();
  const { hit: heard } = await desk.pressUntil('Tab', /^(买牛奶|订机票) article/, 10);
  const after = desk.spoken(mark);
  const at = after.indexOf(heard);
  assert.ok(after.slice(at + 1).some((u) => /^收件箱/.test(u)), `the status follows the title: ${JSON.stringify(after)}`);
});

test('a keyboard drag is heard; one left by Tab changes nothing, one dropped moves the card', async () => {
  const first = desk.spoken().filter((u) => /^(买牛奶|订机票) article/.test(u)).pop().split(' ')[0];
  const other = SEED.inbox.find((t) => t !== first);
  const stored = await rows();
  await desk.press('space', new RegExp(`已拿起「${first}」`), 'the pick-up');
  await desk.press('Down', new RegExp(`「${first}」移到了第 2 位`), 'the move');
  await desk.press('Tab', new RegExp(`已取消移动，「${first}」回到原位`), 'the cancel by Tab');
  await desk.settle();
  assert.deepEqual(await rows(), stored, 'a drag left by Tab writes nothing');

  // The next key is the row's again: Space picks it up once more.
  await desk.press('space', new RegExp(`已拿起「${first}」`), 'the second pick-up');
  await desk.press('Down', new RegExp(`「${first}」移到了第 2 位`), 'the second move');
  await desk.press('space', new RegExp(`「${first}」已放到第 2 位`), 'the drop');
  const moved = await waitRows(async () => {
    const [a, b] = [await byTitle(first), await byTitle(other)];
    return a.sort_order > b.sort_order ? [a, b] : null;
  }, 'the dropped card after the other one');
  assert.ok(moved);
});

async function waitRows(probe, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const v = await probe();
    if (v) return v;
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error(`timed out waiting for ${what}`);
}

test('a status change in the detail panel is heard with the new state, and the next Enter does what was heard', async () => {
  await desk.pressUntil('shift+Tab', /^今天 link/, 30);
  await desk.press('Return', /^landmark 今天\./, 'the today page');
  await desk.settle();
  await desk.pressUntil('Tab', new RegExp(`^${SEED.ready} article`), 30);
  await desk.press('Return', new RegExp(`^${SEED.ready} push button`), 'the panel opened on the title');
  const walk = desk.mark();
  await desk.pressUntil('Tab', /^开始执行 push button/, 40);
  // On the way, a field's picker is heard with its field before its value.
  assert.ok(desk.spoken(walk).some((u) => /^项目 \S+/.test(u)),
    `the project picker heard with its field: ${JSON.stringify(desk.spoken(walk))}`);
  const mark = desk.mark();
  await desk.key('Return');
  await desk.heard(/^标记完成 push button/, mark, 'the new state of the button');
  assert.equal((await waitRows(async () => ((await byTitle(SEED.ready)).status === 'doing' ? 1 : 0), 'doing'), 1), 1);
  // What was heard is what the next Enter does.
  await desk.key('Return');
  await waitRows(async () => (await byTitle(SEED.ready)).status === 'done', 'the action marked done');
  await desk.settle();
  await desk.press('Escape', /./);
  await desk.settle();
  await waitRows(async () => !(await app.page('return !!document.querySelector(".action-detail-panel");')), 'the panel closed');
});

test('quick capture saves and says so', async () => {
  await desk.press('ctrl+n', /快速记录/, 'the quick-capture dialog');
  await desk.settle();
  await desk.pressUntil('Tab', /^单条 toggle button/, 15);
  await desk.press('Return', /^新任务标题 entry/, 'the single-line field');
  await desk.type('orca line');
  await desk.press('Return', /已添加到收件箱/, 'the saved outcome');
  const saved = await waitRows(async () => byTitle('orca line'), 'the captured action');
  assert.equal(saved.status, 'inbox');
  await desk.settle();
});

test('the delete question is read with its message, and leaving it deletes nothing', async () => {
  if (/dialog/.test(desk.spoken().slice(-3).join(' '))) await desk.key('Escape');
  await desk.pressUntil('shift+Tab', /^收件箱 \d+ link/, 50);
  await desk.press('Return', /^landmark 收件箱\./, 'the inbox page');
  await desk.settle();
  const { hit: card } = await desk.pressUntil('Tab', /^(买牛奶|订机票|orca line) article/, 10);
  const title = card.replace(/ article.*/, '');
  await desk.pressUntil('Tab', /^更多操作/, 8);
  // The menu opens on its first entry.
  await desk.press('Return', /./, 'the card menu');
  await desk.press('End', /删除任务/, 'the delete entry');
  await desk.press('Return', new RegExp(`确定要删除任务"${title}"吗？此操作无法撤销。`), 'the question with its message');
  await desk.press('Escape', /./);
  await desk.settle();
  assert.ok(await byTitle(title), 'nothing deleted');
});

test('a toast in a dialog is heard without moving the focus: the next keys and typed letters land in the field', async () => {
  // Orca, behind on a loaded machine, can say a link after the focus has gone on past it:
  // the Return below must go to the link heard.
  const onProjects = () => app.page('return document.activeElement?.getAttribute("href") === "/projects";');
  for (let i = 0; i < 3 && !(await onProjects()); i++) {
    await desk.pressUntil(i === 0 ? 'shift+Tab' : 'Tab', /^项目 link/, 50);
    await desk.settle();
  }
  assert.ok(await onProjects(), 'the focus on the projects link');
  await desk.press('Return', /^landmark 项目\./, 'the projects page');
  await desk.settle();
  await desk.pressUntil('Tab', /^新建项目 push button/, 20);
  await desk.press('Return', /^项目名称 .*entry/, 'the name field of the new-project dialog');
  await desk.settle();
  await desk.pressUntil('Tab', /^创建 push button/, 40);
  const before = desk.mark();
  await app.page(`window.__focusMoves = [];
    for (const type of ['focusin', 'focusout'])
      document.addEventListener(type, (e) => window.__focusMoves.push(type + ' ' + e.target.tagName), true);
    return true;`);
  await desk.key('Return');
  await desk.heard(/请输入项目名称/, before, 'the toast');
  assert.deepEqual(await app.page('return window.__focusMoves;'), [], 'the toast moved the focus');
  // The key pressed the button the focus is on, and it stays there.
  assert.equal(await app.page('return document.activeElement.textContent.trim();'), '创建');

  // Back to the name field by keys, then typed letters (the real click after a toast is
  // in messages.test.mjs).
  await desk.pressUntil('shift+Tab', /^项目名称 .*entry/, 40);
  // Plain letters: xdotool types a Chinese character by remapping a key for a moment,
  // which a loaded machine can lose; the point here is where the keys land.
  await desk.type('Orca project');
  const typed = () => app.page('return document.querySelector(\'[role="dialog"] input\')?.value;');
  await waitFor(async () => (await typed()) === 'Orca project', 'the typed name', 15000, 100)
    .catch(async (err) => { throw new Error(`${err.message}; the field holds ${JSON.stringify(await typed())}`); });
  const saved = desk.mark();
  await desk.key('Return');
  await desk.heard(/项目已创建/, saved, 'the created project');
  const { stdout } = await run('sqlite3', [db, "SELECT count(*) FROM projects WHERE name = 'Orca project'"]);
  assert.equal(stdout.trim(), '1');
  await desk.settle();
});

// A stop whose utterance is only a role, or greyed out: Orca found no name for it.
const UNNAMED = /^(push button|toggle button|combo box|entry|link|panel|section|article|list item|grayed|\[OBJ\])/;

test('one full Tab cycle stays in the page and every stop has a name', async () => {
  await desk.settle();
  const stops = [];
  const start = desk.mark();
  for (let i = 0; i < 80; i++) {
    const before = desk.mark();
    await desk.keyThen('Tab', 300);
    await desk.settle(600, 5000);
    const said = desk.spoken(before).filter((u) => !/^(tab|leaving |List with|landmark )/.test(u.trim()));
    const stop = said.join(' | ');
    if (stops.length > 2 && stop === stops[0]) break;
    stops.push(stop);
  }
  assert.ok(stops.length < 80, `the Tab cycle came back to its start: ${JSON.stringify(stops)}`);
  const unnamed = stops.filter((s) => s === '' || UNNAMED.test(s) || /grayed/.test(s));
  assert.deepEqual(unnamed, [], `stops without a name: ${JSON.stringify(stops)}`);
  // At the wrap the focus goes on inside the page, never to the window around it.
  const outside = desk.spoken(start).filter((u) => /grayed/.test(u));
  assert.deepEqual(outside, [], `a stop outside the page: ${JSON.stringify(desk.spoken(start))}`);
});

// Last: Orca itself ends when the setting goes off.
test('the program knows a screen reader runs, and follows the desktop setting', async () => {
  assert.deepEqual(await app.plugin('screenReader', 'isRunning'), { ok: true, value: true });
  await app.record('screen-reader://changed');
  const setting = (on) => run('gsettings', ['set', 'org.gnome.desktop.a11y.applications', 'screen-reader-enabled', String(on)],
    { env: desk.env });
  await setting(false);
  await waitFor(async () => (await app.events('screen-reader://changed')).some((e) => e.running === false), 'the change to off');
  assert.deepEqual(await app.plugin('screenReader', 'isRunning'), { ok: true, value: false });
  await setting(true);
  await waitFor(async () => (await app.events('screen-reader://changed')).at(-1)?.running === true, 'the change back on');
});
