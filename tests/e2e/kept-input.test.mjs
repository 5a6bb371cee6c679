// What the user typed or chose stays where it belongs, in the real window: the focus
// picker's search that finds nothing, the seed project "Inbox" that is never offered
// and whose actions list with those without a project, the notes editor's backdrop,
// quick capture's mode switch, and every page at the smallest window size with the
// detail panel open. One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By, Key, Origin } from 'selenium-webdriver';
import { startApp, waitFor, reloadPage } from './harness.mjs';
import { paintedScreenshot, pressKeys, waitForToast } from './pages.mjs';

let app;
let quarterly; // the ready action of the focus picker's test, without a project

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const exists = async (css) => (await $$(css)).length > 0;
const textOf = (css) => app.page(`return document.querySelector(args[0])?.textContent ?? null;`, css);
const valueOf = (css) => app.page(`return document.querySelector(args[0])?.value ?? null;`, css);
const getAction = (id) => app.invoke('get_action', { id });
const cardSel = (id) => `main [data-testid="action-card"][data-action-id="${id}"]`;
const shownCards = () => app.page(`return [...document.querySelectorAll('main [data-testid="action-card"]')]
  .map((c) => Number(c.dataset.actionId));`);
// The entries of the open menu (the innermost one when a submenu is open), as written.
const menuEntries = (css = '[role="menu"]') => app.page(`const menus = document.querySelectorAll(args[0]);
  const menu = menus[menus.length - 1];
  return menu ? [...menu.querySelectorAll('[role="menuitem"]')].map((e) => ({
    text: e.textContent.trim(), checked: !!e.querySelector('svg.lucide-check') })) : null;`, css);

async function waitForTitle(title) {
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === args[0];`, title), `the page ${title}`);
}

// Follows a sidebar link (the page stays loaded, the stores and the panel stay).
async function follow(path, title) {
  // Clicked from the page: a toast or a closing dialog may lie over the sidebar a moment.
  // A page without a link (the focus page) is reached through the history.
  await app.page(`const link = document.querySelector(args[0]);
    if (link) link.click();
    else { history.pushState(null, '', args[1]); dispatchEvent(new PopStateEvent('popstate')); }
    return null;`, `aside a[href="${path}"]`, path);
  if (title) await waitForTitle(title);
}

const keys = (...pressed) => pressKeys(app, ...pressed);

async function pressEscape() {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
}

async function openMenu(id) {
  await (await $(cardSel(id))).findElement(By.css('button[aria-label^="更多操作："]')).click();
  return waitFor(async () => (await $$('[data-testid="action-menu"]'))[0], 'the card menu');
}

async function openPanel(id) {
  await (await $(`${cardSel(id)} [data-testid="card-title"]`)).click();
  await waitFor(() => exists(`.action-detail-panel[data-action-id="${id}"]`), `the panel of ${id}`);
}

// ---- focus picker ----

const slotPicker = '[data-testid="slot-picker"]';

async function openSlotPicker() {
  await (await app.driver.findElement(By.xpath("//main//*[normalize-space()='点击选择第 1 件重要的事']"))).click();
  return waitFor(async () => (await $$(`${slotPicker} input[aria-label="搜索任务"]`))[0], 'the slot picker');
}

test('the focus picker tells a search that matches nothing from having nothing to pick', async () => {
  await reloadPage(app, '/today');
  await waitForTitle('今天');
  let search = await openSlotPicker();
  const empty = `${slotPicker} [data-testid="picker-empty"]`;
  // Nothing is actionable yet: a search does not change what the picker says.
  for (const typed of ['', '季度']) {
    if (typed) await search.sendKeys(typed);
    await waitFor(async () => (await textOf(empty)) === '没有可行动的任务。先处理你的收件箱吧。', `the empty picker (search "${typed}")`);
  }
  await (await app.driver.findElement(By.xpath(`//*[@data-testid='slot-picker']//button[normalize-space()='取消']`))).click();
  await waitFor(async () => !(await exists(slotPicker)), 'the picker to close');

  const a = quarterly = await app.invoke('create_action', { input: { title: '写季度总结', status: 'ready' } });
  await reloadPage(app, '/today');
  await waitForTitle('今天');
  search = await openSlotPicker();
  await search.sendKeys('不存在的词');
  await waitFor(async () => (await textOf(empty)) === '没有匹配的任务。换个关键词试试吧。', 'the no-match text');
  assert.equal((await $$(`${slotPicker} [data-testid="picker-row"]`)).length, 0);
  await paintedScreenshot(app, 'picker-no-match');

  await search.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await search.sendKeys('季度');
  const row = await waitFor(async () => (await $$(`${slotPicker} [data-testid="picker-row"]`))[0], 'the matching row');
  assert.equal(await row.getText(), '写季度总结');
  assert.equal(await exists(empty), false);
  await row.click();
  await (await app.driver.findElement(By.xpath(`//*[@data-testid='slot-picker']//button[normalize-space()='确认']`))).click();
  await waitFor(async () => (await getAction(a.id)).focus_slot === 'mit1', 'the stored slot');
  await waitFor(async () => (await textOf('[data-testid="slot-mit1"]'))?.includes('写季度总结'), 'the filled slot');
});

// ---- the seed project ----

test('the seed project "Inbox" is offered nowhere, and its actions list with those without a project', async () => {
  const own = await app.invoke('create_project', { input: { name: '官网改版', status: 'active' } });
  const seeded = await app.invoke('create_action', { input: { title: '种子项目里的任务', project_id: 1 } });
  const loose = await app.invoke('create_action', { input: { title: '没有项目的任务' } });
  const seededReady = await app.invoke('create_action', { input: { title: '种子项目里可行动', project_id: 1, status: 'ready' } });
  const offered = ['无项目', '官网改版'];

  await reloadPage(app, '/inbox');
  await waitForTitle('收件箱');
  await waitFor(async () => (await shownCards()).length === 2, 'the two inbox cards');
  assert.deepEqual(new Set(await shownCards()), new Set([seeded.id, loose.id]));
  assert.ok((await textOf('main')).includes('2 项待处理'));
  assert.equal(await textOf('aside [data-testid="badge-inbox"]'), '2', 'the inbox badge');
  assert.equal(await exists(`${cardSel(seeded.id)} [data-testid="card-project"]`), false, 'no project line');

  // The card's menu.
  await openMenu(loose.id);
  await (await $('[data-testid="menu-set-project"]')).click();
  await waitFor(() => exists('[data-testid="project-submenu"]'), 'the project submenu');
  assert.deepEqual(await menuEntries('[data-testid="project-submenu"]'),
    offered.map((text) => ({ text, checked: text === '无项目' })));
  await pressEscape();
  await pressEscape();
  await waitFor(async () => !(await exists('[data-testid="action-menu"]')), 'the menu to close');

  // The panel's picker shows the seeded action without a project and moves it into one.
  await openPanel(seeded.id);
  const pickerSel = '.action-detail-panel [data-testid="project-picker"]';
  assert.equal((await textOf(pickerSel)).trim(), '无项目');
  await (await $(pickerSel)).click();
  await waitFor(async () => (await menuEntries())?.length, 'the project menu');
  assert.deepEqual(await menuEntries(), offered.map((text) => ({ text, checked: text === '无项目' })));
  await (await app.driver.findElement(By.xpath("//*[@role='menu']//*[@role='menuitem'][normalize-space()='官网改版']"))).click();
  await waitFor(async () => (await getAction(seeded.id)).project_id === own.id, 'the new project stored');
  await waitFor(async () => !(await exists(cardSel(seeded.id))), 'the action to leave the inbox');
  await pressEscape();
  await waitFor(async () => !(await exists('.action-detail-panel')), 'the panel to close');

  // Quick capture: the one line's project menu and the full form's picker.
  await keys(Key.CONTROL, 'n');
  const dialog = '[data-testid="quick-capture-dialog"]';
  await waitFor(() => exists(dialog), 'the capture dialog');
  await (await app.driver.findElement(By.xpath(`//*[@data-testid='quick-capture-dialog']//*[@role='group']//button[normalize-space()='单条']`))).click();
  await (await waitFor(async () => (await $$('[data-testid="capture-project-trigger"]'))[0], 'the single line')).click();
  await waitFor(async () => (await menuEntries())?.length, 'the capture project menu');
  assert.deepEqual(await menuEntries(), offered.map((text) => ({ text, checked: text === '无项目' })));
  await pressEscape();
  await waitFor(async () => !(await exists('[role="menu"]')), 'the menu to close');
  await (await $(`${dialog} input[data-quick-capture-input]`)).sendKeys(Key.chord(Key.CONTROL, 'e'));
  await (await waitFor(async () => (await $$(`${dialog} [data-testid="project-picker"]`))[0], 'the full form')).click();
  await waitFor(async () => (await menuEntries())?.length, 'the full form project menu');
  assert.deepEqual(await menuEntries(), offered.map((text) => ({ text, checked: text === '无项目' })));
  await pressEscape();
  await waitFor(async () => !(await exists('[role="menu"]')), 'the menu to close');
  await (await $(`${dialog} button[aria-label="关闭"]`)).click();
  await waitFor(async () => !(await exists(dialog)), 'the dialog to close');

  // The projects page lists the seed project nowhere and its actions under "无项目".
  await follow('/projects');
  const entry = await waitFor(async () => (await $$('[data-testid="no-project-entry"]'))[0], 'the no-project entry');
  assert.deepEqual(await app.page(`return [...document.querySelectorAll('main [data-testid="project-row"]')]
    .map((e) => Number(e.dataset.projectId));`), [own.id], 'the project rows');
  await entry.click();
  await waitFor(() => exists('[data-testid="no-project-view"]'), 'the no-project view');
  // The ready section is open; the inbox section (folded at first) holds the loose one.
  assert.deepEqual(new Set(await shownCards()), new Set([seededReady.id, quarterly.id]));
  assert.ok((await textOf('[data-testid="no-project-view"]')).includes('收件箱 (1)'));
  assert.equal(await textOf('[data-testid="no-project-view"] h2 + p'), '3 个活跃任务');
  assert.equal((await textOf('[data-testid="no-project-entry"]')).replace('无项目', '').trim(), '3', 'the entry\'s count');

  // The today page puts the ready one in the "无项目" group, and its focus slot names no project.
  const today = await app.page(`const d = new Date();
    return [d.getFullYear(), d.getMonth() + 1, d.getDate()].map((n) => String(n).padStart(2, '0')).join('-');`);
  await app.invoke('set_focus_slot', { id: seededReady.id, input: { slot: 'mit2', date: today } });
  await reloadPage(app, '/today');
  await waitForTitle('今天');
  await waitFor(() => exists(cardSel(seededReady.id)), 'the seeded action on the today page');
  await waitFor(async () => (await textOf('[data-testid="slot-mit2"]'))?.includes('种子项目里可行动'), 'the seeded action in slot 2');
  assert.equal((await textOf('[data-testid="slot-mit2"]')).includes('Inbox'), false, 'no project named in the slot');
  const group = await app.page(`return document.querySelector(args[0]).closest('[data-testid="project-group"]')
    .querySelector('p').textContent;`, cardSel(seededReady.id));
  assert.equal(group, '无项目(2)');

  assert.equal((await getAction(loose.id)).project_id, null);
  assert.equal((await getAction(seededReady.id)).project_id, 1);
});

// ---- the notes editor ----

const editor = '.notes-editor textarea';

async function openEditor() {
  // The notes view is drawn again once its Markdown code has loaded: click until the editor shows.
  return waitFor(async () => {
    const open = (await $$(editor))[0];
    if (open) return open;
    await (await $('.action-detail-panel [data-testid="notes-view"]')).click();
    return null;
  }, 'the notes editor', 20000, 300);
}

// A click on the dimmed backdrop, beside the dialog.
async function clickBackdrop() {
  await app.driver.actions().move({ origin: Origin.VIEWPORT, x: 6, y: 6 }).click().perform();
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
}

test('a backdrop click keeps typed notes; 取消 and Escape still drop them', async () => {
  const a = await app.invoke('create_action', { input: { title: '写备注的任务', notes: '原来的备注' } });
  await reloadPage(app, '/inbox');
  await waitForTitle('收件箱');
  await waitFor(() => exists(cardSel(a.id)), 'the card');
  await openPanel(a.id);

  // Unchanged, the backdrop closes the editor.
  await openEditor();
  await clickBackdrop();
  await waitFor(async () => !(await exists(editor)), 'the unchanged editor to close');

  // Changed, it stays with the text; the explicit ways out still drop it.
  for (const leave of ['Escape', '取消', '×']) {
    const area = await openEditor();
    await area.sendKeys('，再补一句');
    await clickBackdrop();
    assert.equal(await valueOf(editor), '原来的备注，再补一句', `the text kept before ${leave}`);
    if (leave === 'Escape') await pressEscape();
    else if (leave === '取消') await (await app.driver.findElement(By.xpath("//*[contains(@class,'notes-editor')]//button[normalize-space()='取消']"))).click();
    else await (await $('.notes-editor button[aria-label="关闭"]')).click();
    await waitFor(async () => !(await exists(editor)), `the editor to close on ${leave}`);
    assert.equal((await getAction(a.id)).notes, '原来的备注', `nothing saved on ${leave}`);
  }

  const area = await openEditor();
  await area.sendKeys('，再补一句');
  await clickBackdrop();
  await paintedScreenshot(app, 'notes-editor-kept');
  await area.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
  await waitFor(async () => (await getAction(a.id)).notes === '原来的备注，再补一句', 'the notes saved');
  await waitFor(async () => (await textOf('.action-detail-panel [data-testid="notes-view"]'))?.includes('再补一句'), 'the notes shown');
  await pressEscape();
  await waitFor(async () => !(await exists('.action-detail-panel')), 'the panel to close');
});

// ---- quick capture ----

const dialog = '[data-testid="quick-capture-dialog"]';
const dumpBox = `${dialog} textarea[aria-label="倾倒内容"]`;
const line = `${dialog} input[data-quick-capture-input]`;

async function chooseMode(label) {
  await (await app.driver.findElement(By.xpath(`//*[@data-testid='quick-capture-dialog']//*[@role='group']//button[normalize-space()='${label}']`))).click();
}

test('switching quick capture between dump and single keeps what was typed', async () => {
  await keys(Key.CONTROL, 'n');
  const box = await waitFor(async () => (await $$(dumpBox))[0], 'the dump box');
  await box.sendKeys('先记第一件');
  await box.sendKeys(Key.ENTER);
  await box.sendKeys('再记第二件');

  await chooseMode('单条');
  const input = await waitFor(async () => (await $$(line))[0], 'the single line');
  // The line takes no line breaks: they become a blank.
  assert.equal(await valueOf(line), '先记第一件 再记第二件');
  assert.equal(await app.page(`return document.activeElement === document.querySelector(args[0]);`, line), true);
  await input.sendKeys('，合成一条');
  assert.equal(await valueOf(line), '先记第一件 再记第二件，合成一条', 'typing goes on at the end');

  await chooseMode('倾倒');
  await waitFor(async () => (await valueOf(dumpBox)) === '先记第一件 再记第二件，合成一条', 'the text back in the dump box');
  await paintedScreenshot(app, 'capture-switch-kept');

  await chooseMode('单条');
  await waitFor(async () => (await valueOf(line)) === '先记第一件 再记第二件，合成一条', 'the text in the line again');
  await (await $(line)).sendKeys(Key.ENTER);
  await waitFor(async () => !(await exists(dialog)), 'the dialog to close on save');
  await waitForToast(app, '已添加到收件箱');
  const stored = (await app.invoke('list_actions', {})).filter((x) => x.title === '先记第一件 再记第二件，合成一条');
  assert.equal(stored.length, 1);
  assert.equal(stored[0].status, 'inbox');
  await follow('/inbox', '收件箱');
  await waitFor(() => exists(cardSel(stored[0].id)), 'the captured action in the inbox');

  // A new opening starts empty in the dump mode.
  await keys(Key.CONTROL, 'n');
  await waitFor(async () => (await valueOf(dumpBox)) === '', 'an empty dump box');
  await pressEscape();
  await waitFor(async () => !(await exists(dialog)), 'the dialog to close');
});

// ---- the smallest window ----

const PAGES = [
  ['/today', '今天'], ['/inbox', '收件箱'], ['/waiting', '等待中'], ['/blocked', '阻塞'], ['/done', '已完成'],
  ['/reminder-logs', '提醒记录'], ['/people', '人员'], ['/projects', '项目'],
  ['/collections', '项目集'], ['/ai', 'AI 助手'], ['/help', '帮助中心'], ['/settings', '设置'],
  // Last: the focus page shows only while a focus timer runs.
  ['/focus', '专注模式'],
];

test('at 800 × 600 every page keeps its list readable beside the detail panel', async () => {
  const long = '整理第四季度所有客户的回访记录并写出改进建议';
  const person = await app.invoke('create_person', { input: { name: '老李' } });
  const made = {};
  for (const [status, title] of [['ready', long], ['waiting', `${long}（等待）`], ['blocked', `${long}（阻塞）`], ['done', `${long}（完成）`], ['inbox', `${long}（收件箱）`]]) {
    const a = await app.invoke('create_action', { input: { title } });
    if (status === 'blocked') await app.invoke('create_blocker', { input: { action_id: a.id, blocker_type: 'external', description: '等合同' } });
    if (status !== 'inbox') {
      await app.invoke('change_action_status', { id: a.id, input: status === 'waiting'
        ? { status, waiting_for_person_id: person.id } : { status } });
    }
    made[status] = a;
  }
  await app.driver.manage().window().setRect({ width: 800, height: 600 });
  await waitFor(async () => (await app.page(`return innerWidth;`)) <= 800, 'the small window');
  const size = await app.page(`return [innerWidth, innerHeight];`);
  assert.ok(size[0] >= 790 && size[1] >= 560, `a window of about 800 × 600, got ${size}`);

  await reloadPage(app, '/inbox');
  await waitForTitle('收件箱');
  await waitFor(() => exists(cardSel(made.inbox.id)), 'the inbox card');
  await openPanel(made.inbox.id);

  const widths = () => app.page(`const panel = document.querySelector('.action-detail-panel');
    const title = document.querySelector('main [data-scroll-root] [data-testid="card-title"]');
    return { panel: panel ? panel.getBoundingClientRect().width : 0,
      title: title ? title.getBoundingClientRect().width : null };`);
  const measured = [];
  for (const [path, title] of PAGES) {
    if (path !== '/focus') await follow(path, title);
    if (path === '/focus') {
      await follow('/today', '今天');
      await app.page(`[...document.querySelectorAll('main button')].find((b) => b.textContent.startsWith('开始番茄专注')).click(); return null;`);
      await waitForTitle('专注模式');
    } else if (path === '/projects') {
      await (await waitFor(async () => (await $$('[data-testid="no-project-entry"]'))[0], 'the no-project entry')).click();
      await (await waitFor(async () => (await $$(`${cardSel(made.ready.id)} [data-testid="card-title"]`))[0], 'the card')).click();
    }
    await app.page(`await new Promise((r) => setTimeout(r, 300)); return null;`);
    await paintedScreenshot(app, `narrow${path.replace('/', '-')}`);
    const w = await widths();
    if (w.title !== null && w.panel > 0) {
      measured.push(path);
      // Beside the panel a title keeps room for a good part of itself.
      assert.ok(w.title >= 150, `${path}: the list's titles get ${w.title} px beside a panel of ${w.panel} px`);
      assert.ok(w.panel >= 270, `${path}: the panel keeps ${w.panel} px`);
    }
  }
  assert.deepEqual(measured, ['/today', '/inbox', '/waiting', '/blocked', '/done'], 'the lists measured beside the panel');
  assert.ok(await exists(`.action-detail-panel[data-action-id="${made.ready.id}"]`), 'the panel still open');
});
