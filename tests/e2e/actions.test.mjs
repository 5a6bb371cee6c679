// Action cards and sortable lists in the real window: the status menu of every
// status, the status circle, the due-date picker, the project submenu, clicks
// and drags, the order across a restart, a failed reorder and a failed command.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By, Key, Origin } from 'selenium-webdriver';
import { restartApp, startApp, waitFor, sleep } from './harness.mjs';
import { paintedScreenshot, reloadAndOpen, toasts as toastsIn, waitForToast as waitForToastIn } from './pages.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

const screenshot = (name) => paintedScreenshot(app, name);
const create = (input) => app.invoke('create_action', { input });
const getAction = (id) => app.invoke('get_action', { id });
const openInbox = () => reloadAndOpen(app, '/inbox', '收件箱');

const cardSel = (id) => `[data-testid="action-card"][data-action-id="${id}"]`;
const card = (id) => app.driver.findElement(By.css(cardSel(id)));
const statusOf = async (id) => (await getAction(id)).status;

async function openMenu(id) {
  await (await card(id)).findElement(By.css('button[aria-label^="更多操作："]')).click();
  return waitFor(async () => {
    const menus = await app.driver.findElements(By.css('[data-testid="action-menu"]'));
    return menus[0];
  }, 'the card menu');
}


const menuLabels = () => app.page(`return [...document.querySelectorAll('[data-testid="action-menu"] [data-testid="menu-transition"]')]
  .map((e) => e.textContent);`);

// A menu that has just opened is placed after its first frame: a click that lands
// before that is tried again.
async function clickMenuItem(text, scope = '[data-testid="action-menu"]') {
  const items = await app.driver.findElements(By.css(`${scope} [role="menuitem"]`));
  const seen = [];
  for (const item of items) {
    const label = (await item.getAttribute('textContent')).trim();
    if (label === text) {
      return waitFor(() => item.click().then(() => true), `a click on ${text}`, 3000);
    }
    seen.push(label);
  }
  throw new Error(`no menu entry ${text} among ${JSON.stringify(seen)}`);
}

const waitForToast = (text) => waitForToastIn(app, text);
const toasts = () => toastsIn(app);

async function fillBlockerForm() {
  const form = await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="blocker-dialog"]')))[0], 'the blocker form');
  await (await form.findElement(By.css('textarea'))).sendKeys('等供应商回复');
  const buttons = await form.findElements(By.css('button'));
  for (const b of buttons) if ((await b.getText()).trim() === '标记为阻塞') return b.click();
}

async function fillWaitingForm(name) {
  const form = await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="waiting-for-dialog"]')))[0], 'the waiting form');
  const label = await waitFor(async () => {
    for (const l of await form.findElements(By.css('label'))) if ((await l.getText()).trim() === name) return l;
    return null;
  }, `the person ${name}`);
  await label.click();
  for (const b of await form.findElements(By.css('button'))) if ((await b.getText()).trim() === '标记为等待') return b.click();
}

const EXPECTED = {
  inbox: ['标记可行动', '标记等待某人', '标记为阻塞', '放弃'],
  ready: ['开始执行', '标记完成', '标记等待某人', '标记为阻塞', '退回收件箱', '放弃'],
  doing: ['标记完成', '暂停', '标记等待某人', '标记为阻塞', '退回收件箱'],
  blocked: ['恢复可行动', '标记完成', '标记等待某人', '退回收件箱', '放弃'],
  waiting: ['恢复可行动', '标记完成', '标记为阻塞', '退回收件箱', '放弃'],
  done: ['重新打开', '退回收件箱'],
  dropped: ['重新打开', '退回收件箱'],
};

let parent;
let person;

test('the status menu of every status, each choice stored', async () => {
  person = await app.invoke('create_person', { input: { name: '李雷' } });
  parent = await create({ title: '整理季度报告' });
  // Subtasks are shown under their parent whatever their status, so one inbox
  // parent carries a card of every status.
  const walker = await create({ title: '走遍状态', parent_id: parent.id });
  const starts = {};
  for (const status of ['blocked', 'blocked', 'blocked', 'blocked', 'waiting', 'waiting', 'waiting', 'waiting']) {
    const a = await create({ title: `从${status}开始`, parent_id: parent.id });
    await app.invoke('change_action_status', { id: a.id, input: { status, waiting_for_person_id: status === 'waiting' ? person.id : null } });
    (starts[status] ??= []).push(a.id);
  }
  await openInbox();
  await waitFor(async () => (await app.driver.findElements(By.css(cardSel(walker.id)))).length === 1, 'the subtask cards');

  // [card, from, entry, to]: every entry that changes the status at once, and the two forms.
  const steps = [
    [walker.id, 'inbox', '标记可行动', 'ready'],
    [walker.id, 'ready', '开始执行', 'doing'],
    [walker.id, 'doing', '暂停', 'ready'],
    [walker.id, 'ready', '标记完成', 'done'],
    [walker.id, 'done', '重新打开', 'ready'],
    [walker.id, 'ready', '退回收件箱', 'inbox'],
    [walker.id, 'inbox', '放弃', 'dropped'],
    [walker.id, 'dropped', '重新打开', 'ready'],
    [walker.id, 'ready', '放弃', 'dropped'],
    [walker.id, 'dropped', '退回收件箱', 'inbox'],
    [walker.id, 'inbox', '标记为阻塞', 'blocked'],
    [walker.id, 'blocked', '恢复可行动', 'ready'],
    [walker.id, 'ready', '开始执行', 'doing'],
    [walker.id, 'doing', '标记等待某人', 'waiting'],
    [walker.id, 'waiting', '恢复可行动', 'ready'],
    [walker.id, 'ready', '开始执行', 'doing'],
    [walker.id, 'doing', '标记完成', 'done'],
    [walker.id, 'done', '退回收件箱', 'inbox'],
    [walker.id, 'inbox', '标记可行动', 'ready'],
    [walker.id, 'ready', '开始执行', 'doing'],
    [walker.id, 'doing', '退回收件箱', 'inbox'],
    [starts.blocked[0], 'blocked', '标记完成', 'done'],
    [starts.blocked[1], 'blocked', '退回收件箱', 'inbox'],
    [starts.blocked[2], 'blocked', '放弃', 'dropped'],
    [starts.blocked[3], 'blocked', '标记等待某人', 'waiting'],
    [starts.waiting[0], 'waiting', '标记完成', 'done'],
    [starts.waiting[1], 'waiting', '退回收件箱', 'inbox'],
    [starts.waiting[2], 'waiting', '放弃', 'dropped'],
    [starts.waiting[3], 'waiting', '标记为阻塞', 'blocked'],
  ];
  let shotTaken = false;
  for (const [id, from, entry, to] of steps) {
    assert.equal(await statusOf(id), from, `card ${id} starts ${from}`);
    await openMenu(id);
    assert.deepEqual(await menuLabels(), EXPECTED[from], `the menu of a ${from} card`);
    if (!shotTaken && from === 'ready') {
      await screenshot('actions-menu');
      shotTaken = true;
    }
    await clickMenuItem(entry);
    if (entry === '标记为阻塞') await fillBlockerForm();
    if (entry === '标记等待某人') await fillWaitingForm('李雷');
    await waitFor(async () => (await statusOf(id)) === to, `${from} --${entry}--> ${to}`);
    await waitFor(() => app.page(`return document.querySelector('${cardSel(id)}').dataset.status === '${to}';`), 'the card to follow');
  }
  const blocker = await app.invoke('list_blockers_for_action', { actionId: walker.id });
  assert.equal(blocker[0].description, '等供应商回复');
  assert.equal((await getAction(starts.blocked[3])).waiting_for_person_id, person.id);
  await screenshot('actions-list');
});

test('the circle of a dropped card marks it done and opens no panel', async () => {
  const a = await create({ title: '放弃后又完成', parent_id: parent.id });
  await app.invoke('change_action_status', { id: a.id, input: { status: 'dropped' } });
  await openInbox();
  const circle = await waitFor(async () => (await app.driver.findElements(By.css(`${cardSel(a.id)} [data-testid="status-circle"]`)))[0], 'the circle');
  await circle.click();
  await waitFor(async () => (await statusOf(a.id)) === 'done', 'the action to be done');
  await sleep(300);
  assert.equal(await app.page(`return document.querySelectorAll('[data-selected]').length;`), 0, 'no card is shown in the panel');
  assert.equal(await app.page(`return !!document.querySelector('${cardSel(a.id)} [data-testid="status-circle"]');`), false);
});

// Freezes the page's clock at a local time; `new Date(...)` with arguments is unchanged.
const freezeClock = (y, m, d) => app.page(`
  window.__RealDate = window.__RealDate || Date;
  const Real = window.__RealDate;
  const fixed = new Real(args[0], args[1] - 1, args[2], 10, 30).getTime();
  class Fixed extends Real {
    constructor(...a) { if (a.length === 0) super(fixed); else super(...a); }
    static now() { return fixed; }
  }
  window.Date = Fixed;
  return true;`, y, m, d);
const thawClock = () => app.page(`if (window.__RealDate) window.Date = window.__RealDate; return true;`);

test('due-date quick picks against a fixed clock, and clearing stores ""', async () => {
  const a = await create({ title: '交房租' });
  await openInbox();
  const cases = [
    [[2026, 1, 5], '下周一', '2026-01-12'], // a Monday: the Monday a week later
    [[2026, 1, 10], '本周末', '2026-01-17'], // a Saturday: the Saturday a week later
    [[2026, 1, 31], '一个月后', '2026-02-28'], // clamped at the end of February
    [[2026, 1, 7], '明天', '2026-01-08'],
  ];
  try {
    for (const [[y, m, d], label, expected] of cases) {
      await freezeClock(y, m, d);
      await (await card(a.id)).findElement(By.css('[data-testid="date-picker"] button')).click();
      const pop = await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="date-popover"]')))[0], 'the calendar');
      for (const b of await pop.findElements(By.css('button'))) {
        if ((await b.getText()).trim() === label) {
          await b.click();
          break;
        }
      }
      await waitFor(async () => (await getAction(a.id)).due_date === expected, `${label} on ${y}-${m}-${d} gives ${expected}`);
      const shown = await app.page(`return document.querySelector('${cardSel(a.id)} [data-testid="date-picker"]').textContent;`);
      assert.equal(shown, expected.replaceAll('-', '/'));
    }
  } finally {
    await thawClock();
  }
  await (await card(a.id)).findElement(By.css('[data-testid="date-picker"] button')).click();
  const pop = await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="date-popover"]')))[0], 'the calendar');
  for (const b of await pop.findElements(By.css('button'))) if ((await b.getText()).trim() === '清除日期') await b.click();
  await waitFor(async () => (await getAction(a.id)).due_date === '', 'the cleared date stored as ""');
  assert.equal(await app.page(`return document.querySelector('${cardSel(a.id)} [data-testid="date-picker"]').textContent;`), '');
  assert.equal(await app.page(`return document.querySelectorAll('[data-selected]').length;`), 0, 'the picker opened no panel');
});

test('"设置项目" gives a project and "无项目" really clears it', async () => {
  const p = await app.invoke('create_project', { input: { name: '家庭', color: 'rose' } });
  const a = await create({ title: '修理水龙头', parent_id: parent.id });
  await openInbox();
  for (const [entry, expected] of [['家庭', p.id], ['无项目', null]]) {
    await openMenu(a.id);
    const trigger = await app.driver.findElement(By.css('[data-testid="menu-set-project"]'));
    await trigger.click();
    await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="project-submenu"]'))).length === 1, 'the project submenu');
    const place = await app.page(`return [...document.querySelectorAll('[data-testid="project-submenu"] [role="menuitem"]')]
      .findIndex((e) => e.textContent.trim() === args[0]);`, entry);
    assert.ok(place >= 0, `${entry} is offered`);
    const keys = app.driver.actions({ async: true }).sendKeys(Key.ARROW_RIGHT);
    for (let k = 0; k < place; k += 1) keys.sendKeys(Key.ARROW_DOWN);
    await keys.perform();
    const focused = await app.page(`return document.activeElement.textContent.trim();`);
    assert.equal(focused, entry);
    await app.driver.actions({ async: true }).sendKeys(Key.ENTER).perform();
    await waitFor(async () => (await getAction(a.id)).project_id === expected, `project ${expected}`);
    await waitForToast('已更新项目');
  }
});

async function dragBy(el, dy, steps) {
  const actions = app.driver.actions({ async: true });
  actions.move({ origin: el }).press();
  for (let k = 1; k <= steps; k += 1) actions.move({ origin: Origin.POINTER, x: 0, y: dy / steps, duration: 30 });
  actions.pause(150).release();
  await actions.perform();
}

const inboxOrder = () => app.page(`return [...document.querySelectorAll('[data-testid="action-list"] > [data-testid="sortable-item"]')]
  .map((e) => Number(e.dataset.actionId));`);

test('a press that moves less than 8 px opens the panel', async () => {
  const a = await create({ title: '轻点一下' });
  await openInbox();
  await dragBy(await (await card(a.id)).findElement(By.css('[data-testid="card-title"]')), 4, 2);
  await waitFor(() => app.page(`return !!document.querySelector('${cardSel(a.id)}').closest('[data-selected]');`), 'the panel on the card');
  assert.deepEqual((await getAction(a.id)).sort_order, a.sort_order, 'nothing was moved');
});

let order;
test('a real drag reorders, and the order survives a restart', async () => {
  for (const x of await app.invoke('list_actions', { filter: null })) await app.invoke('delete_action', { id: x.id });
  const made = [];
  for (const title of ['甲', '乙', '丙']) made.push(await create({ title }));
  await openInbox();
  await waitFor(async () => (await inboxOrder()).length === 3, 'three cards');
  const shown = await inboxOrder();
  assert.deepEqual(shown, (await app.invoke('list_actions', { filter: null })).map((x) => x.id));
  assert.deepEqual([...shown].sort(), made.map((x) => x.id).sort());
  const rect = await app.page(`const r = document.querySelector('${cardSel(shown[0])}').getBoundingClientRect(); return r.height;`);
  // Drag the last card up onto the first.
  await dragBy(await (await card(shown[2])).findElement(By.css('[data-testid="card-title"]')), -(rect + 4) * 2, 12);
  order = [shown[2], shown[0], shown[1]];
  await waitFor(async () => JSON.stringify(await inboxOrder()) === JSON.stringify(order), 'the new order on screen');
  const stored = (await app.invoke('list_actions', { filter: null })).map((x) => x.id);
  assert.deepEqual(stored, order);
  assert.equal(await app.page(`return document.querySelectorAll('[data-selected]').length;`), 0, 'a drag is not a click');

  app = await restartApp(app);
  await openInbox();
  await waitFor(async () => JSON.stringify(await inboxOrder()) === JSON.stringify(order), 'the order after the restart');
});

test('a reorder that fails puts the old order back', async () => {
  // The last card sits at the top of the 32-bit sort orders: a card moved below it
  // gets an order the native side refuses, so the reorder fails there.
  const before = await inboxOrder();
  await app.invoke('update_action', { id: before[2], input: { sort_order: 2147483000 } });
  await openInbox();
  await waitFor(async () => JSON.stringify(await inboxOrder()) === JSON.stringify(before), 'the three cards');
  // Every order the list shows from now on.
  await app.page(`window.__orders = [];
    const list = document.querySelector('[data-testid="action-list"]');
    const read = () => [...list.children].map((e) => Number(e.dataset.actionId));
    new MutationObserver(() => window.__orders.push(read())).observe(list, { childList: true });
    return true;`);
  const height = await app.page(`return document.querySelector('${cardSel(before[0])}').getBoundingClientRect().height;`);
  await dragBy(await (await card(before[0])).findElement(By.css('[data-testid="card-title"]')), (height + 4) * 2, 12);
  const moved = [before[1], before[2], before[0]];
  await waitFor(() => app.page(`return window.__orders.some((o) => JSON.stringify(o) === args[0]);`, JSON.stringify(moved)),
    'the optimistic move', 5000);
  await waitFor(async () => JSON.stringify(await inboxOrder()) === JSON.stringify(before), 'the roll-back');
  assert.deepEqual((await app.invoke('list_actions', { filter: null })).map((x) => x.id), before);
  assert.deepEqual(await toasts(), [], 'a failed reorder shows no toast');
});

test('a failing command toasts its error and leaves the list as it was', async () => {
  const before = await inboxOrder();
  // The action is gone behind the page's back: the status change fails in the database.
  await app.invoke('delete_action', { id: before[1] });
  await openMenu(before[1]);
  await clickMenuItem('标记可行动');
  await waitForToast('操作失败: Database error');
  assert.deepEqual(await inboxOrder(), before);
  assert.equal(await app.page(`return document.querySelector('${cardSel(before[1])}').dataset.status;`), 'inbox');
  await screenshot('actions-error-toast');
});
