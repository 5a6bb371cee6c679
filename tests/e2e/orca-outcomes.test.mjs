// What Orca says of a card and of the outcomes of what a user does to it, heard with the
// real Orca 43 (orca-desktop.mjs) while the program is worked by keys alone: a card's
// buttons heard with the action they act on, the completion by the circle heard in
// words, and a keyboard drag in the projects list heard to its drop and its cancel, the
// drop writing only the rows the list shows. Each step that changes data ends by reading
// the database file.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';

import { waitFor, sqlRows } from './harness.mjs';
import { startOrcaDesktop } from './orca-desktop.mjs';


let desk;
let app;
let db;

const PROJECTS = ['官网改版', '市场活动', '招聘'];
const CARDS = { kept: '改首页', done: '写文案' };

const sql = (query) => sqlRows(db, query);

before(async () => {
  desk = await startOrcaDesktop();
  app = await desk.startApp();
  db = join(app.dataDir, 'orvanta.db');
  const inv = (cmd, args) => app.invoke(cmd, args);
  const projects = [];
  for (const name of PROJECTS) projects.push(await inv('create_project', { input: { name, color: 'blue', status: 'active' } }));
  await inv('create_action', { input: { title: CARDS.kept, status: 'ready', project_id: projects[0].id } });
  await inv('create_action', { input: { title: CARDS.done, status: 'ready', project_id: projects[0].id } });
  await desk.arrive(app, '/today', '今天');
});

after(async () => {
  if (app) await app.stop();
  if (desk) await desk.stop();
});

test('a card\'s buttons are heard with the action they act on, and the circle\'s outcome in words', async () => {
  const { said } = await desk.pressUntil('Tab', new RegExp(`^${CARDS.done} article`));
  // On the way, through the first card's buttons.
  for (const name of [`标记为完成：${CARDS.kept}`, `设为最重要的事：${CARDS.kept}`, `设置截止日期：${CARDS.kept}`, `更多操作：${CARDS.kept}`])
    assert.ok(said.some((u) => u.startsWith(name)), `${name} heard: ${JSON.stringify(said)}`);
  const circle = await desk.pressUntil('Tab', new RegExp(`^标记为完成：${CARDS.done}`), 4);
  assert.ok(circle.hit);
  const mark = desk.mark();
  await desk.key('Return');
  await desk.heard(new RegExp(`已完成：${CARDS.done}`), mark, 'the completion');
  await waitFor(async () => (await sql(`SELECT status FROM actions WHERE title = '${CARDS.done}'`))[0]?.status === 'done',
    'the action done in the database', 10000, 200);
  // The focus is on a row of the same list, from where Tab reaches the other card's menu.
  const menu = await desk.pressUntil('Tab', new RegExp(`^更多操作：(${CARDS.kept}|${CARDS.done})`), 12);
  assert.ok(menu.hit);
});

test('a keyboard drag in the projects list is heard to its drop and its cancel; the drop writes only the shown rows', async () => {
  await desk.arrive(app, '/projects', '项目');
  const hidden = async () => (await sql('SELECT sort_order, updated_at FROM projects WHERE id = 1'))[0];
  const seed = await hidden();
  // The first row of the list (Orca 43 finds no name in a project row's content; the
  // drag's own words name it).
  const { hit } = await desk.pressUntil('Tab', /^按空格键拿起/, 30);
  assert.ok(hit);
  await desk.press('space', new RegExp(`已拿起「${PROJECTS[0]}」`), 'the pick-up');
  await desk.press('Down', new RegExp(`「${PROJECTS[0]}」移到了第 2 位`), 'the move');
  await desk.press('space', new RegExp(`「${PROJECTS[0]}」已放到第 2 位`), 'the drop');
  const order = async () => (await sql('SELECT name FROM projects WHERE id != 1 ORDER BY sort_order, name')).map((r) => r.name);
  await waitFor(async () => (await order())[1] === PROJECTS[0], 'the dropped project second', 10000, 200);
  assert.deepEqual(await hidden(), seed, 'the hidden seed project keeps its order and time');

  const stored = await order();
  await desk.press('space', new RegExp(`已拿起「${PROJECTS[0]}」`), 'the second pick-up');
  await desk.press('Down', new RegExp(`「${PROJECTS[0]}」移到了第 3 位`), 'the second move');
  await desk.press('Escape', new RegExp(`已取消移动，「${PROJECTS[0]}」回到原位`), 'the cancel');
  await desk.settle();
  assert.deepEqual(await order(), stored, 'a cancelled drag writes nothing');
  assert.deepEqual(await hidden(), seed);
});
