// The detail panel heard with the real Orca 43 (orca-desktop.mjs), worked by keys as an
// Orca user works it: opened from a card and from a focus slot (the focus and Orca on
// the title), its sections reached by H and nothing but its own, the notes and a
// progress entry read, every picker heard as its field and its value, a change by a
// picker heard and stored, a date cleared by its x and the count of the fields then
// hidden heard anew. Beside it: a project row heard with its name, a keyboard
// pick-up said once, and a real click after a toast in a dialog landing in the field.
// Each step that changes data ends by reading the database file.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';

import { localDate, waitFor, sqlRows } from './harness.mjs';
import { startOrcaDesktop } from './orca-desktop.mjs';


let desk;
let app;
let db;
const ids = {};

const CARD = '改首页';
const SLOT = '约设计师';
const NOTES = ['先画草图。', '再和设计师对一遍。'];
const ENTRY = '草图画好了';
const DUE = localDate(3);
const slash = (date) => date.replaceAll('-', '/');

const sql = (query) => sqlRows(db, query);

// A page reached as a user reaches it: back through the sidebar's links, then Enter.
async function goTo(link, page) {
  await desk.pressUntil('shift+Tab', new RegExp(`^${link}( \\d+)?( （当前页）)? link`), 50);
  await desk.press('Return', new RegExp(`^landmark ${page}\\.`), `the page ${page}`);
  await desk.settle();
}

// Presses H `times` times; answers what each press said.
async function headings(times) {
  const said = [];
  for (let i = 0; i < times; i++) {
    const mark = desk.mark();
    await desk.keyThen('h', 300);
    await desk.settle(600, 5000);
    said.push(desk.spoken(mark).filter((u) => u.trim() !== 'h').join(' | '));
  }
  return said;
}

before(async () => {
  desk = await startOrcaDesktop();
  app = await desk.startApp();
  db = join(app.dataDir, 'orvanta.db');
  const inv = (cmd, args) => app.invoke(cmd, args);
  const site = await inv('create_project', { input: { name: '官网改版', color: 'blue', status: 'active' } });
  ids.other = (await inv('create_project', { input: { name: '市场活动', color: 'green', status: 'active' } })).id;
  const card = await inv('create_action', {
    input: { title: CARD, status: 'ready', project_id: site.id, due_date: DUE, notes: NOTES.join('\n\n'), energy_level: 'high' },
  });
  ids.card = card.id;
  await inv('create_progress', { actionId: card.id, input: { content: ENTRY, occurred_at: localDate(-1) } });
  const slot = await inv('create_action', { input: { title: SLOT, status: 'ready' } });
  await inv('set_focus_slot', { id: slot.id, input: { slot: 'mit1', date: localDate(0) } });
  await desk.arrive(app, '/today', '今天');
});

after(async () => {
  if (app) await app.stop();
  if (desk) await desk.stop();
});

test('a card opens the panel by Enter on its title, and H goes through the panel\'s sections only', async () => {
  await desk.pressUntil('Tab', new RegExp(`^${CARD} article`), 30);
  await desk.press('Return', new RegExp(`^${CARD} push button heading level 2`), 'the panel opened on the title');
  await desk.settle();
  const said = await headings(7);
  const expected = [`${CARD} heading level 2`, '备注 heading level 3', '子任务 heading level 3', '提醒 heading level 3',
    '参考资料 heading level 3', '进度记录 heading level 3'];
  for (const h of expected) assert.ok(said.some((s) => s.includes(h)), `${h} reached by H: ${JSON.stringify(said)}`);
  // From the last section H wraps to the panel's top, never into the page behind it.
  assert.ok(said.some((s) => /Wrapping to top/.test(s)), JSON.stringify(said));
  assert.ok(!said.some((s) => /(今天|最重要的事|可行动)/.test(s)), `a page heading reached: ${JSON.stringify(said)}`);
});

test('the notes are read by paragraph, and a progress entry is a stop heard with its text', async () => {
  await desk.pressUntil('h', /^备注 heading level 3/, 8);
  await desk.press('p', new RegExp(`^${NOTES[0]}`), 'the first paragraph of the notes');
  await desk.press('p', new RegExp(`^${NOTES[1]}`), 'the second paragraph of the notes');
  const { hit } = await desk.pressUntil('Tab', new RegExp(`${ENTRY} article`), 40);
  assert.match(hit, /^昨天 /, 'the entry is heard with its date first');
});

test('every picker is heard with its field and value, and a change by a picker is heard and stored', async () => {
  await desk.key('Escape');
  await desk.settle();
  await desk.press('Return', new RegExp(`^${CARD} push button heading level 2`), 'the panel again');
  const { said } = await desk.pressUntil('Tab', /^添加提醒 push button/, 30);
  for (const heard of ['项目 官网改版 combo box', `截止日期 ${slash(DUE)} combo box`, '精力等级 高精力 combo box'])
    assert.ok(said.some((u) => u.startsWith(heard)), `${heard}: ${JSON.stringify(said)}`);

  // The reminder editor's fields, its hour menu opening on the hour shown.
  const form = desk.mark();
  await desk.key('Return');
  await desk.heard(/^提醒日期 \d{4}\/\d\d\/\d\d combo box/, form, 'the reminder date');
  const hour = await desk.pressUntil('Tab', /^小时 \d\d combo box/, 4);
  const { hit: minute } = await desk.pressUntil('Tab', /^分钟 \d\d combo box/, 3);
  assert.ok(minute);
  await desk.pressUntil('Tab', /^重复 不重复 combo box/, 3);
  await desk.pressUntil('shift+Tab', /^小时 \d\d combo box/, 4);
  const shown = hour.hit.split(' ')[1];
  await desk.press('Return', new RegExp(`^${shown}\\.`), 'the hour menu on the hour shown');
  await desk.key('Escape');
  await desk.settle();
  // Leaving the form stores no reminder.
  await desk.pressUntil('Tab', /^取消 push button/, 12);
  await desk.press('Return', /^添加提醒 push button/, 'the focus back on the add button');
  assert.deepEqual(await sql(`SELECT id FROM reminders WHERE action_id = ${ids.card}`), []);

  // The progress composer's date.
  const composer = await desk.pressUntil('Tab', /^发生日期 \d{4}\/\d\d\/\d\d combo box/, 30);
  assert.ok(composer.hit.includes(slash(localDate(0))), composer.hit);

  // A change by the project picker: heard with the new value, stored.
  await desk.pressUntil('shift+Tab', /^项目 官网改版 combo box/, 40);
  await desk.press('Return', /^无项目/, 'the project menu');
  await desk.pressUntil('Down', /^市场活动/, 5);
  await desk.press('Return', /^项目 市场活动 combo box/, 'the new project heard on the picker');
  await waitFor(async () => (await sql(`SELECT project_id FROM actions WHERE id = ${ids.card}`))[0]?.project_id === ids.other,
    'the new project stored', 10000, 200);
});

test('a date cleared by its x: its row folds away and the focus is on the more-fields button, heard with the new count', async () => {
  // Two of the card's four optional fields hold a value (the due date and the energy).
  await desk.pressUntil('Tab', new RegExp(`^截止日期 ${slash(DUE)} combo box`), 5);
  await desk.press('Tab', /^清除日期 push button/, 'the x beside the due date');
  const mark = desk.mark();
  await desk.key('Return');
  const heard = await desk.heard(/添加更多字段 \(\d\) push button/, mark, 'the more-fields button');
  assert.match(heard, /^\+ 添加更多字段 \(3\) push button/, `the count after the fold: ${JSON.stringify(desk.spoken(mark))}`);
  await waitFor(async () => (await sql(`SELECT due_date IS NULL OR due_date = '' AS empty FROM actions WHERE id = ${ids.card}`))[0]?.empty === 1,
    'the due date emptied', 10000, 200);
});

test('a focus slot opens the panel by Enter on its title, and H starts in the panel', async () => {
  await desk.key('Escape');
  await desk.settle();
  await desk.pressUntil('shift+Tab', new RegExp(`^第 1 件重要的事：${SLOT}`), 40);
  await desk.press('Return', new RegExp(`^${SLOT} push button heading level 2`), 'the panel opened from the slot on the title');
  await desk.settle();
  const [first] = await headings(1);
  assert.match(first, new RegExp(`^${SLOT} heading level 2`), 'H starts at the top of the panel');
  await desk.key('Escape');
  await desk.settle();
});

test('a project row is heard with its name, and a keyboard pick-up is said once', async () => {
  await goTo('项目', '项目');
  await desk.pressUntil('Tab', /^官网改版 push button/, 30);
  // The next row holds the card moved there above: its name, then its counts.
  await desk.press('Tab', /^市场活动 总任务数 1 可行动 1 push button/, 'the row with its counts');
  const mark = desk.mark();
  await desk.key('space');
  await desk.heard(/已拿起「市场活动」，在第 2 位/, mark, 'the pick-up');
  await desk.settle(1500);
  const pickUps = desk.spoken(mark).filter((u) => /已拿起/.test(u));
  assert.equal(pickUps.length, 1, `the pick-up said once: ${JSON.stringify(desk.spoken(mark))}`);
  await desk.press('Escape', /已取消移动，「市场活动」回到原位/, 'the cancel');
  await desk.settle();
});

test('after a toast in a dialog, a real click in the name field puts the focus there and typed letters land in it', async () => {
  await desk.pressUntil('shift+Tab', /^新建项目 push button/, 20);
  await desk.press('Return', /^项目名称 .*entry/, 'the new-project dialog');
  // A loaded machine can deliver a key twice: the Return below must go to 创建.
  const onCreate = () => app.page('return document.activeElement?.textContent.trim() === "创建";');
  for (let i = 0; i < 3 && !(await onCreate()); i++) {
    await desk.pressUntil('Tab', /^创建 push button/, 40);
    await desk.settle();
  }
  assert.ok(await onCreate(), 'the focus on 创建');
  await desk.press('Return', /请输入项目名称/, 'the toast');
  const field = await app.driver.findElement(By.css('[role="dialog"] input'));
  const mark = desk.mark();
  await app.driver.actions({ async: true }).move({ origin: field }).click().perform();
  await desk.heard(/^项目名称 .*entry/, mark, 'the field the click went to');
  assert.equal(await app.page('return document.activeElement?.tagName;'), 'INPUT');
  await desk.type('Click project');
  await desk.press('Return', /项目已创建/, 'the created project');
  const rows = await sql("SELECT name FROM projects WHERE name = 'Click project'");
  assert.equal(rows.length, 1);
  await app.screenshot('orca-panel-click-after-toast');
});
