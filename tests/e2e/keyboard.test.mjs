// The program from the keyboard alone, in the real window: WebDriver key actions
// only, no clicks. An action captured with Ctrl+N is reached in its list, opened
// and renamed in the panel, moved down one place with the drag keys and given a
// new status from its card menu; each step is checked in the database. Then a
// focus slot is chosen, and the settings and the AI assistant's tabs are gone
// through.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { Key } from 'selenium-webdriver';
import { reloadPage, startApp, waitFor, sleep } from './harness.mjs';
import { paintedScreenshot, waitForToast } from './pages.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

// Presses each key in turn (a string of characters is typed).
async function press(...keys) {
  const a = app.driver.actions({ async: true });
  for (const k of keys) {
    if (k.length === 1) a.keyDown(k).keyUp(k).pause(60);
    else a.sendKeys(k).pause(60);
  }
  await a.perform();
}

async function chord(modifier, key) {
  await app.driver.actions({ async: true }).keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
}

// What has the focus: enough to tell the controls of this test apart.
const focused = () => app.page(`const e = document.activeElement;
  if (!e || e === document.body) return null;
  const card = e.closest('[data-testid="sortable-item"]');
  return { label: e.getAttribute('aria-label'), text: e.textContent.trim(), href: e.getAttribute('href'),
    row: e.hasAttribute('data-row'), card: card ? Number(card.dataset.actionId) : null,
    inPanel: !!e.closest('.action-detail-panel'), role: e.getAttribute('role'), tag: e.tagName,
    testid: e.dataset.testid ?? null };`);

// Tabs on until `wanted` holds for the focused element.
async function tabTo(wanted, what, max = 60) {
  for (let i = 0; i < max; i++) {
    const now = await focused();
    if (now && wanted(now)) return now;
    await press(Key.TAB);
  }
  throw new Error(`Tab never reached ${what} (last ${JSON.stringify(await focused())})`);
}

// The inbox's top-level actions in the stored order.
const inboxOrder = async () =>
  (await app.invoke('list_actions', {})).filter((a) => a.status === 'inbox' && a.parent_id === null).map((a) => a.id);
const shownOrder = () => app.page(`return [...document.querySelectorAll('main [data-testid="action-list"] > [data-testid="sortable-item"]')]
  .map((e) => Number(e.dataset.actionId));`);

test('capture, panel, a keyboard move and a status change, all from the keyboard', async () => {
  for (const title of ['已有的一件', '已有的两件']) await app.invoke('create_action', { input: { title } });
  // Stored times have whole seconds: the capture comes a second later.
  await sleep(1100);
  await reloadPage(app, '/today');

  // To the inbox through the sidebar.
  await tabTo((f) => f.href === '/inbox', 'the inbox link');
  await press(Key.ENTER);
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === '收件箱';`), 'the inbox');

  // Capture.
  await chord(Key.CONTROL, 'n');
  await waitFor(() => app.page(`return !!document.activeElement?.closest('[role="dialog"]');`), 'the capture dialog');
  const lineField = () => app.page(`return document.activeElement?.tagName === 'INPUT' && !!document.activeElement.closest('[role="dialog"]');`);
  if (!(await lineField())) {
    // The dialog opened on another mode: over to the one-line form.
    await tabTo((f) => f.tag === 'BUTTON' && f.text === '单条', 'the one-line mode');
    await press(Key.ENTER);
    await tabTo((f) => f.tag === 'INPUT', 'the capture field', 10);
  }
  await waitFor(lineField, 'the capture field');
  await press('用键盘记下的事', Key.ENTER);
  const created = await waitFor(async () => (await app.invoke('list_actions', {})).find((a) => a.title === '用键盘记下的事'),
    'the captured action');
  assert.equal(created.status, 'inbox');
  await waitFor(async () => (await shownOrder()).includes(created.id), 'its card');
  if (await app.page(`return !!document.querySelector('[role="dialog"]');`)) await press(Key.ESCAPE);
  await waitFor(() => app.page(`return !document.querySelector('[role="dialog"]');`), 'the capture dialog to close');
  await paintedScreenshot(app, 'keyboard-captured');
  // The list shows a new action at its end until it is read again in the stored
  // order, where the newest comes first: read again, so that there is a card below it.
  await reloadPage(app, '/inbox');
  await waitFor(async () => (await shownOrder())[0] === created.id, 'the card at the top');

  // Its card is one stop of the list; Enter opens the panel with the focus in it.
  await tabTo((f) => f.row && f.card === created.id, 'the card');
  await press(Key.ENTER);
  await waitFor(() => app.page(`return !!document.querySelector('.action-detail-panel[data-action-id="${created.id}"]');`), 'the panel');
  await waitFor(async () => (await focused())?.inPanel, 'the focus in the panel');
  await tabTo((f) => f.inPanel && f.tag === 'BUTTON' && f.text === '用键盘记下的事', 'the title');
  await press(Key.ENTER);
  await waitFor(async () => (await focused())?.label === '标题', 'the title field');
  await chord(Key.CONTROL, 'a');
  await press('键盘改过的标题', Key.ENTER);
  await waitFor(async () => (await app.invoke('get_action', { id: created.id })).title === '键盘改过的标题', 'the stored title');
  await paintedScreenshot(app, 'keyboard-panel');
  // Escape closes the panel and the focus is back on the card.
  await press(Key.ESCAPE);
  await waitFor(() => app.page(`return !document.querySelector('.action-detail-panel');`), 'the panel to close');
  await waitFor(async () => {
    const f = await focused();
    return f?.row && f.card === created.id;
  }, 'the focus back on the card');

  // Space picks it up, the down arrow moves it a place, Space drops it.
  const before = await shownOrder();
  assert.deepEqual(await inboxOrder(), before);
  const at = before.indexOf(created.id);
  await press(Key.SPACE);
  await sleep(300);
  await press(Key.ARROW_DOWN);
  await sleep(300);
  await press(Key.SPACE);
  await waitFor(async () => (await inboxOrder()).indexOf(created.id) === at + 1, 'the stored order one place down');
  const expected = [...before];
  expected.splice(at, 1);
  expected.splice(at + 1, 0, created.id);
  assert.deepEqual(await inboxOrder(), expected);
  assert.deepEqual(await shownOrder(), expected);
  // The drop animation ends; the card keeps the focus, and shows it.
  await sleep(400);
  const ring = await app.page(`const e = document.activeElement;
    return { card: Number(e.closest('[data-testid="sortable-item"]')?.dataset.actionId), visible: e.matches(':focus-visible'),
      shadow: getComputedStyle(e).boxShadow };`);
  assert.equal(ring.card, created.id);
  assert.ok(ring.visible && ring.shadow !== 'none', `a visible focus ring (${JSON.stringify(ring)})`);
  await paintedScreenshot(app, 'keyboard-moved');

  // The card's menu: from the card to its "更多操作" button, Enter, the arrows, Enter.
  await tabTo((f) => f.card === created.id && f.label?.startsWith('更多操作：'), 'the card menu button');
  await press(Key.ENTER);
  await waitFor(() => app.page(`return !!document.querySelector('[data-testid="action-menu"]');`), 'the card menu');
  // The menu opens on its first entry, as a menu button's key opens it.
  await waitFor(async () => (await focused())?.text === '标记可行动', 'the first entry focused');
  await press(Key.ARROW_DOWN, Key.ARROW_UP);
  assert.equal((await focused())?.text, '标记可行动');
  await paintedScreenshot(app, 'keyboard-menu');
  await press(Key.ENTER);
  await waitFor(async () => (await app.invoke('get_action', { id: created.id })).status === 'ready', 'the stored status');
  await waitForToast(app, '已标记为可行动');
});

// Tabs to a sidebar link and follows it.
async function openPage(href, title) {
  await tabTo((f) => f.href === href, `the link to ${href}`);
  await press(Key.ENTER);
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === args[0];`, title), `the page ${title}`);
}

test('a focus slot, the settings tabs and the AI tabs from the keyboard', async () => {
  const a = await app.invoke('create_action', { input: { title: '今天最要紧的事', status: 'ready' } });
  await reloadPage(app, '/today');

  await tabTo((f) => f.text === '点击选择第 1 件重要的事', 'the first empty slot');
  await press(Key.ENTER);
  await waitFor(async () => (await focused())?.tag === 'INPUT', 'the picker search');
  await press('要紧');
  await tabTo((f) => f.text === '今天最要紧的事' && f.testid === 'picker-row', 'the candidate', 10);
  await press(Key.ENTER);
  await tabTo((f) => f.text === '确认', 'the confirm button', 10);
  await press(Key.ENTER);
  await waitFor(async () => (await app.invoke('get_action', { id: a.id })).focus_slot === 'mit1', 'the stored slot');
  await waitForToast(app, '已添加到今日重要的事');
  // The focus is on the filled slot, where the picker's button was.
  await waitFor(() => app.page(`return !!document.activeElement?.closest('[data-testid="slot-mit1"]');`), 'the focus on the filled slot');
  await paintedScreenshot(app, 'keyboard-focus-slot');

  await openPage('/settings', '设置');
  for (const [key, heading] of [['ai', 'AI 设置'], ['about', null], ['notification', null]]) {
    await tabTo((f) => f.testid === `settings-tab-${key}`, `the settings tab ${key}`, 30);
    await press(Key.ENTER);
    await waitFor(() => app.page(`return document.querySelector('[data-testid="settings-tab-${key}"]').getAttribute('aria-current') === 'page';`),
      `the settings tab ${key} chosen`);
    if (heading) await waitFor(() => app.page(`return [...document.querySelectorAll('main h2')].some((h) => h.textContent === args[0]);`, heading), heading);
  }
  await paintedScreenshot(app, 'keyboard-settings');

  await openPage('/ai', 'AI 助手');
  // One Tab stop for the tab list, on the chosen tab; the arrows go along it.
  await tabTo((f) => f.role === 'tab' && f.text === '日报', 'the tab list', 30);
  for (const [key, label] of [[Key.ARROW_RIGHT, '周报'], [Key.ARROW_RIGHT, '洞察'], [Key.ARROW_RIGHT, '日报'], [Key.END, '洞察'], [Key.HOME, '日报']]) {
    await press(key);
    await waitFor(() => app.page(`const t = document.activeElement;
      return t.getAttribute('role') === 'tab' && t.textContent === args[0] && t.getAttribute('aria-selected') === 'true';`, label),
    `the tab ${label} chosen`);
  }
  await paintedScreenshot(app, 'keyboard-ai-tabs');
});
