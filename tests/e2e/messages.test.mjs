// Messages and the user's next step, without a screen reader: a toast moves no focus
// (inside a dialog, the next click and typed letters land where they are meant), and a
// toast takes no click meant for what lies under it (the detail panel's primary button
// at the bottom right). Real clicks and keys through WebDriver actions; every change is
// read back from the database file.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { By } from 'selenium-webdriver';

import { startApp, reloadPage, waitFor, sqlRows } from './harness.mjs';
import { reloadAndOpen } from './pages.mjs';


let app;
let db;
const ids = {};

const sql = (query) => sqlRows(db, query);

// A real click on the centre of the element `css` finds (optionally the one whose text is `text`).
// While the page still lays out, the element may not be where a pointer can reach yet.
async function click(css, text) {
  return waitFor(async () => {
    const el = await find(css, text);
    try {
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', el);
      await app.driver.actions({ async: true }).move({ origin: el }).click().perform();
      return el;
    } catch (err) {
      if (err.name === 'ElementNotInteractableError' || err.name === 'StaleElementReferenceError') return null;
      throw err;
    }
  }, `a click on ${css} ${text ?? ''}`, 15000, 200);
}

async function find(css, text) {
  return waitFor(async () => {
    for (const el of await app.driver.findElements(By.css(css))) {
      if (!(await el.isDisplayed())) continue;
      if (text === undefined || (await el.getText()).trim() === text) return el;
    }
    return null;
  }, `${css} ${text ?? ''}`, 15000, 100);
}

// The toast that says `text`, once it shows; answers its rectangle.
async function toastShown(text) {
  return waitFor(() => app.page(`
    const t = [...document.querySelectorAll('[data-sonner-toast]')].find((el) => el.textContent.includes(args[0]));
    if (!t) return null;
    const r = t.getBoundingClientRect();
    return r.width > 0 ? { left: r.left, top: r.top, right: r.right, bottom: r.bottom } : null;`, text),
  `the toast ${text}`, 10000, 50);
}

// Counts every focus change from now on.
async function watchFocus() {
  await app.page(`window.__focusMoves = [];
    if (!window.__focusWatch) {
      window.__focusWatch = true;
      for (const type of ['focusin', 'focusout'])
        document.addEventListener(type, (e) => window.__focusMoves.push(type + ' ' + (e.target.outerHTML || '').slice(0, 80)), true);
    }
    return true;`);
}

const focusMoves = () => app.page('return window.__focusMoves;');
const activeHtml = () => app.page('return document.activeElement?.outerHTML.slice(0, 200) ?? null;');

before(async () => {
  app = await startApp();
  db = join(app.dataDir, 'orvanta.db');
  for (const title of ['第一件收件', '第二件收件']) ids[title] = (await app.invoke('create_action', { input: { title } })).id;
});

after(async () => {
  if (app) await app.stop();
});

test('without a screen reader the program says so, and a message is not sent', async () => {
  const r = await app.plugin('screenReader', 'isRunning');
  assert.deepEqual(r, { ok: true, value: false });
  assert.deepEqual(await app.plugin('screenReader', 'announce', { message: '无人收听' }), { ok: true, value: null });
});

test('a toast in a dialog moves no focus: the next click and typed letters land in the field', async () => {
  await reloadPage(app, '/projects');
  await click('button', '新建项目');
  const name = await find('[role="dialog"] input');
  assert.equal(await name.getAttribute('value'), '');
  await click('[role="dialog"] button[type="submit"]', '创建');
  await watchFocus();
  const focused = await activeHtml();
  await toastShown('请输入项目名称');
  // Past the time a toast waits before it is said.
  await new Promise((r) => setTimeout(r, 600));
  assert.deepEqual(await focusMoves(), [], 'the toast moved the focus');
  assert.equal(await activeHtml(), focused);

  await click('[role="dialog"] input');
  await app.driver.actions().sendKeys('Toast probe').perform();
  await waitFor(async () => (await name.getAttribute('value')) === 'Toast probe', 'the typed name', 10000, 50);
  await click('[role="dialog"] button[type="submit"]', '创建');
  await waitFor(async () => (await sql("SELECT name FROM projects WHERE name = 'Toast probe'")).length === 1,
    'the project in the database');
});

test("a toast lies over no control of the detail panel, and the panel's primary button takes a real click", async () => {
  await reloadAndOpen(app, '/inbox', '收件箱');
  const status = async (title) => (await sql(`SELECT status FROM actions WHERE title = '${title}'`))[0]?.status;
  // The first action: its panel's primary button, which toasts its outcome.
  const openPanel = async (title) => {
    await click(`[data-testid="action-card"][data-action-id="${ids[title]}"]`);
    await waitFor(() => app.page(`return document.querySelector('.action-detail-panel')?.textContent.includes(args[0]) ?? false;`, title),
      `the panel of ${title}`, 10000, 50);
  };
  await openPanel('第一件收件');
  await click('.action-detail-panel button', '标记可行动');
  await waitFor(async () => (await status('第一件收件')) === 'ready', 'the first action ready');
  const toast = await toastShown('已标记为可行动');

  // While that toast shows: the second action's primary button.
  await openPanel('第二件收件');
  const button = await find('.action-detail-panel button', '标记可行动');
  const geometry = await app.page(`
    const b = [...document.querySelectorAll('.action-detail-panel button')].find((el) => el.textContent.trim() === '标记可行动');
    const r = b.getBoundingClientRect();
    const at = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    const panel = document.querySelector('.action-detail-panel').getBoundingClientRect();
    const shown = [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('已标记为可行动'));
    return { hit: b.contains(at), shown, button: { left: r.left, top: r.top, right: r.right, bottom: r.bottom },
      panelLeft: panel.left };`);
  assert.ok(geometry.shown, 'the toast still shows');
  assert.ok(geometry.hit, 'the button is what lies at its centre');
  assert.ok(toast.right <= geometry.panelLeft, `the toast ${JSON.stringify(toast)} lies left of the panel (${geometry.panelLeft})`);
  await app.driver.actions({ async: true }).move({ origin: button }).click().perform();
  await waitFor(async () => (await status('第二件收件')) === 'ready', 'the second action ready');
  await app.screenshot('toast-beside-panel');
});
