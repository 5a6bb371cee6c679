// What a screen reader meets: the program's accessibility tree as WebKitGTK exports it
// over AT-SPI, read and operated by a client of the accessibility bus
// (screen_reader.py, through libatspi), as Orca reads it. One program session: every
// page reached through the sidebar's own actions, the detail panel, a card menu and the
// quick-capture dialog, where an action is captured with typed keys. The tray item is
// read on its D-Bus object.
//
// scripts/e2e starts the accessibility bus before the first program; the program gets
// NO_AT_BRIDGE=0.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { join } from 'node:path';

import { startApp, reloadPage, waitFor, sleep, busNamesOf, gdbusCall, repoRoot, localDate } from './harness.mjs';

const run = promisify(execFile);
const READER = join(repoRoot, 'tests', 'e2e', 'screen_reader.py');

let app;
let db;

// One step of the screen reader, in a client of its own: its JSON answer.
async function reader(...args) {
  const { stdout } = await run('/usr/bin/python3', [READER, String(app.pid), ...args],
    { timeout: 180000, maxBuffer: 64 << 20 });
  const out = JSON.parse(stdout);
  if (out && !Array.isArray(out) && out.error) throw new Error(`screen reader, ${args[0]}: ${out.error}`);
  return out;
}


// Titles and names of the data; all of it is the user's, and Chinese but for the
// captured line.
const SEED = {
  collection: '工作',
  project: '网站改版',
  person: '张三',
  inbox: '买牛奶',
  today: ['改首页', '写文案'],
  subtask: '换横幅图',
  waiting: '等报价',
  blocked: '等预算批复',
  done: '交周报',
};
const CAPTURED = 'atspi capture line';

before(async () => {
  app = await startApp({ env: { NO_AT_BRIDGE: '0' } });
  db = join(app.dataDir, 'orvanta.db');
  const inv = (cmd, args) => app.invoke(cmd, args);
  const make = (title, extra = {}) => inv('create_action', { input: { title, ...extra } });
  const status = (a, s, more = {}) => inv('change_action_status', { id: a.id, input: { status: s, ...more } });
  const collection = await inv('create_collection', { input: { name: SEED.collection, color: 'green' } });
  const project = await inv('create_project', { input: { name: SEED.project, color: 'blue', status: 'active' } });
  await inv('update_project', { id: project.id, input: { collection_id: collection.id } });
  const person = await inv('create_person', { input: { name: SEED.person } });
  await make(SEED.inbox);
  const first = await make(SEED.today[0], { project_id: project.id, status: 'ready', notes: '先改标题' });
  await make(SEED.today[1], { project_id: project.id, status: 'ready' });
  await inv('set_focus_slot', { id: first.id, input: { slot: 'mit1', date: localDate(0) } });
  await make(SEED.subtask, { parent_id: first.id, status: 'ready' });
  await status(await make(SEED.waiting, { project_id: project.id }), 'waiting', { waiting_for_person_id: person.id });
  const blocked = await make(SEED.blocked, { status: 'ready' });
  await inv('create_blocker', { input: { action_id: blocked.id, blocker_type: 'external', description: '财务未回复' } });
  await status(blocked, 'blocked');
  await status(await make(SEED.done, { status: 'ready' }), 'done');
  await reloadPage(app, '/today');
  // The web process exports its tree once a client asks; the first walk may come early.
  await waitFor(async () => (await reader('wait', 'heading', '今天')).ok, 'the page in the accessibility tree', 60000, 1000);
});

after(async () => {
  if (app) await app.stop();
});

// ---- what every view must hold ----

// Words of the product and of the keyboard that stay as they are in a Chinese page.
const ENGLISH_ALLOWED = new Set([
  'Orvanta', 'AI', 'Logo', 'Markdown', 'API', 'URL', 'Key',
  // The action statuses, as the help page and its flow name them.
  'Action', 'Actions', 'Inbox', 'Ready', 'Doing', 'Done', 'Blocked', 'Waiting', 'Dropped',
  // Key caps and shortcuts (the toaster's landmark names its key, alt+T).
  'Ctrl', 'Cmd', 'Shift', 'Enter', 'Esc', 'Tab', 'alt',
  // The brain dump's example sentence.
  'banner',
]);
const USER_WORDS = new Set(CAPTURED.split(' '));

function englishIn(text) {
  return (text.match(/[A-Za-z]{2,}/g) ?? []).filter((w) => !ENGLISH_ALLOWED.has(w) && !USER_WORDS.has(w));
}

const INTERACTIVE = new Set(['push button', 'toggle button', 'check box', 'radio button', 'combo box', 'entry',
  'password text', 'spin button', 'link', 'menu item', 'check menu item', 'radio menu item', 'page tab', 'slider']);

// The failures of one view: unnamed controls, fields named by their placeholder only,
// unnamed list items, list items outside a list, English words.
function faults(view, objects) {
  const byPath = new Map(objects.map((o) => [o.path, o]));
  const parent = (o) => byPath.get(o.path.slice(0, o.path.lastIndexOf('/')));
  const out = [];
  const where = (o) => `${view}: ${o.role} ${JSON.stringify(o.name)} (${o.path})`;
  for (const o of objects) {
    if (INTERACTIVE.has(o.role) && o.name.trim() === '') out.push(`${where(o)} has no name`);
    if (o.role === 'entry' && o['placeholder-text'] && o.name.trim() === o['placeholder-text'].trim())
      out.push(`${where(o)} is named by its placeholder only`);
    if (o.role === 'list item' && o.name.trim() === '') out.push(`${where(o)}: a list item without a name`);
    if (o.role === 'list item' && parent(o)?.role !== 'list') out.push(`${where(o)}: a list item outside a list (${parent(o)?.role})`);
    for (const [what, text] of [['name', o.name], ['description', o.description]]) {
      const words = englishIn(text);
      if (words.length) out.push(`${where(o)}: English in its ${what}: ${words.join(', ')}`);
    }
  }
  return out;
}

// A text is in the tree when some object's name or text holds it (blanks aside).
const squeeze = (s) => s.replace(/\s+/g, '');
function missingTexts(objects, texts) {
  const seen = objects.flatMap((o) => [squeeze(o.name), squeeze(o.text)]);
  return texts.filter((t) => !seen.some((s) => s.includes(squeeze(t))));
}

// ---- the walk ----

// The sidebar's links (their names start with the label; a badge may follow) and the
// heading each page shows; the texts a sighted user reads there that must be in the tree.
const PAGES = [
  { link: '今天', heading: '今天', cards: true, texts: [`${SEED.project}(2)`, SEED.project] },
  { link: '收件箱', heading: '收件箱', cards: true, texts: [] },
  { link: '等待', heading: '等待中', cards: true, texts: [`${SEED.person}(1)`] },
  { link: '阻塞', heading: '阻塞', cards: true, texts: [] },
  { link: '已完成', heading: '已完成', cards: true, texts: [] },
  { link: '提醒记录', heading: '提醒记录', texts: [] },
  { link: '项目', heading: '项目', texts: [] },
  { link: '项目集', heading: '项目集', texts: [] },
  { link: '人员', heading: '人员', texts: [] },
  { link: 'AI 助手', heading: 'AI 助手', texts: [localDayLabel()] },
  { link: '帮助', heading: '帮助中心', texts: ['Inbox', 'Ready', 'Doing', 'Done', '收件箱', '待办', '已放弃', '：任意状态可放弃，保留记录'] },
  { link: '设置', heading: '设置', texts: [] },
];

// The AI page's daily tab opens on today's local date and its weekday.
function localDayLabel() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())} 周${'日一二三四五六'[now.getDay()]}`;
}

const cardResults = [];

test('the application is named Orvanta on the accessibility bus', async () => {
  const { name } = await reader('app');
  assert.equal(name, 'Orvanta');
});

test('the sidebar operated by its accessible actions alone reaches every page, and every page reads well', async () => {
  const failures = [];
  for (const page of PAGES) {
    const { reached } = await reader('go', page.link, page.heading);
    if (!reached) {
      failures.push(`${page.link}: the page ${page.heading} was not reached`);
      continue;
    }
    await sleep(500);
    const objects = await reader('tree');
    failures.push(...faults(page.link, objects));
    const missing = missingTexts(objects, page.texts);
    if (missing.length) failures.push(`${page.link}: not in the tree: ${missing.join(' | ')}`);
    if (page.cards) cardResults.push(...(await reader('cards', db)).map((r) => ({ page: page.link, ...r })));
  }
  assert.deepEqual(failures, []);
});

test('no list item or card carries an action that changes the database; a card opens its detail', async () => {
  const cards = cardResults.filter((r) => r.object === 'card');
  assert.ok(cards.length >= 6, `too few cards were tried: ${JSON.stringify(cardResults)}`);
  assert.ok(cardResults.some((r) => r.title === SEED.subtask), 'the focus slot\'s subtask was tried');
  assert.deepEqual(cardResults.filter((r) => r.missing || r.changed.length), []);
  for (const r of cards) {
    assert.equal(r.name, r.title, `the card ${r.title} is named by the action's title`);
    const item = cardResults.find((i) => i.object === 'list item' && i.title === r.title && i.page === r.page);
    assert.ok(r.actions.length && r.opened.length === r.actions.length, `the card ${r.title} opens its detail: ${JSON.stringify(r)}`);
    assert.ok(item && item.opened.length === item.actions.length, `the list item of ${r.title} opens it or does nothing: ${JSON.stringify(item)}`);
  }
});

// What each card's row says besides its title (its description), as the card shows it,
// and the controls of the row named with the action they act on.
const CARD_WORDS = [
  { link: '今天', heading: '今天', title: SEED.today[1],
    words: [/^待办/], buttons: [`更多操作：${SEED.today[1]}`, `设置截止日期：${SEED.today[1]}`] },
  { link: '等待', heading: '等待中', title: SEED.waiting, words: [/^等待中，/, /项目 网站改版/, /等待 张三/] },
  { link: '阻塞', heading: '阻塞', title: SEED.blocked, words: [/^已阻塞，/, /财务未回复/] },
  { link: '已完成', heading: '已完成', title: SEED.done, words: [/^已完成，/, /\d+月\d+日 \d\d:\d\d 完成/] },
];

test('each card row says what the card shows, and its buttons name the action', async () => {
  const failures = [];
  for (const c of CARD_WORDS) {
    assert.ok((await reader('go', c.link, c.heading)).reached, c.link);
    let objects = [];
    const card = await waitFor(async () => {
      objects = await reader('tree');
      const row = objects.find((o) => o.role === 'article' && o.name === c.title);
      return row && c.words.every((w) => w.test(row.description ?? '')) ? row : null;
    }, `the description of ${c.title}`, 20000, 1000).catch(() => null);
    if (!card) {
      const row = objects.find((o) => o.role === 'article' && o.name === c.title);
      failures.push(`${c.link}: ${c.title} is described ${JSON.stringify(row?.description)}`);
    }
    for (const b of c.buttons ?? [])
      // A button that opens a menu or a calendar is a combo box to AT-SPI.
      if (!objects.some((o) => ['push button', 'combo box'].includes(o.role) && o.name === b)) failures.push(`${c.link}: no button ${b}`);
  }
  assert.deepEqual(failures, []);
});

test('the detail panel, a card menu and the quick-capture dialog read well', async () => {
  const failures = [];
  const texts = [];
  // The detail panel, opened by a card's own action.
  assert.ok((await reader('go', '今天', '今天')).reached);
  assert.ok((await reader('press', 'article', SEED.today[1])).done);
  assert.ok((await reader('wait', 'heading', SEED.today[1])).ok, 'the detail panel shows the action');
  const panel = await reader('tree', 'panel');
  failures.push(...faults('detail panel', panel));
  await app.screenshot('screen-reader-detail');
  await reader('press-in', 'landmark', '任务详情', '关闭');

  // A card menu, opened by its button's action.
  assert.ok((await reader('press-in', 'article', SEED.today[1], `更多操作：${SEED.today[1]}`)).done);
  assert.ok((await reader('wait', 'menu item', '编辑任务')).ok, 'the card menu opens');
  failures.push(...faults('card menu', await reader('tree', 'menu')));
  await reader('key', 'Escape');

  // The quick-capture dialog in its two first modes.
  assert.ok((await reader('press', 'push button', '快速记录 Ctrl+N')).done);
  assert.ok((await reader('wait', 'dialog', '快速记录')).ok, 'the quick-capture dialog opens');
  const dump = await reader('tree', 'dialog');
  failures.push(...faults('quick capture: dump', dump));
  texts.push(...missingTexts(dump, ['解析，', '保存，', '关闭']));
  assert.ok((await reader('press', 'toggle button', '单条')).done);
  await sleep(500);
  const single = await reader('tree', 'dialog');
  failures.push(...faults('quick capture: single', single));
  texts.push(...missingTexts(single, ['按', '保存，', '展开，', '关闭']));
  // Its project picker says its field with the project shown.
  assert.ok(single.some((o) => o.role === 'combo box' && o.name === '项目 无项目'),
    `the project picker heard as its field and value: ${JSON.stringify(single.filter((o) => /项目/.test(o.name)).map((o) => [o.role, o.name]))}`);
  await app.screenshot('screen-reader-capture');
  assert.deepEqual(texts, [], 'texts of the dialog missing from the tree');
  assert.deepEqual(failures, []);
});

test('quick capture through the keyboard of the accessibility bus creates the action', async () => {
  await reader('type', CAPTURED);
  await reader('key', 'Return');
  const { statuses } = await waitFor(async () => {
    const r = await reader('action', db, CAPTURED);
    return r.statuses.length ? r : null;
  }, 'the captured action in the database', 10000, 300);
  assert.deepEqual(statuses, ['inbox']);
});

// The tray item (StatusNotifierItem) as a desktop's screen reader and tooltip read it.
// The indicator library offers no ToolTip property: hosts show the item's Title.
test('the tray item is described and titled Orvanta on its D-Bus object', async () => {
  const path = '/org/ayatana/NotificationItem/orvanta';
  const props = await waitFor(async () => {
    for (const name of await busNamesOf(app.pid)) {
      try {
        return await gdbusCall(name, path, 'org.freedesktop.DBus.Properties.GetAll', 'org.kde.StatusNotifierItem');
      } catch { /* not this connection */ }
    }
    return null;
  }, 'the tray item on D-Bus', 15000, 250);
  assert.match(props, /'IconAccessibleDesc': <'Orvanta'>/);
  assert.match(props, /'Title': <'Orvanta'>/);
});
