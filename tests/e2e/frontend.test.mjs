// The front end in the real program: the start page, the sidebar, the persisted UI
// state across a restart, and the look of the page (a screenshot).

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By, Key } from 'selenium-webdriver';
import { restartApp, startApp, waitFor, sleep } from './harness.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

const where = () =>
  app.page(`const h = document.querySelector('main h1');
    return { path: location.pathname, title: h ? h.textContent : null, entries: history.length };`);

async function waitForTitle(title) {
  return waitFor(async () => {
    const w = await where();
    return w.title === title ? w : null;
  }, `the page titled ${title}`);
}

// Screenshots show the last frame drawn: wait for two frames after a change.
async function screenshot(name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return app.screenshot(name);
}

async function clickLink(label) {
  const links = await app.driver.findElements(By.css('aside nav a'));
  for (const link of links) {
    const text = (await link.getText()).trim();
    if (text === label || text.replace(/\s*\d+$/, '') === label) {
      await link.click();
      return;
    }
  }
  throw new Error(`no sidebar link ${label}`);
}

test('the program opens on the today page and "back" does not return to "/"', async () => {
  const start = await waitForTitle('今天');
  assert.equal(start.path, '/today');
  await clickLink('收件箱');
  await waitForTitle('收件箱');
  await app.page(`history.back();`);
  assert.equal((await waitForTitle('今天')).path, '/today');
  await app.page(`history.back();`);
  await sleep(300);
  assert.equal((await where()).path, '/today');
});

test('every sidebar entry opens its page', async () => {
  const entries = [
    ['收件箱', '/inbox'],
    ['等待', '/waiting', '等待中'],
    ['阻塞', '/blocked'],
    ['已完成', '/done'],
    ['提醒记录', '/reminder-logs'],
    ['项目', '/projects'],
    ['项目集', '/collections'],
    ['人员', '/people'],
    ['AI 助手', '/ai'],
    ['帮助', '/help', '帮助中心'],
    ['设置', '/settings'],
    ['今天', '/today'],
  ];
  for (const [label, path, title = label] of entries) {
    await clickLink(label);
    const w = await waitForTitle(title);
    assert.equal(w.path, path);
  }
});

test('Ctrl+N opens quick capture and Escape closes it', async () => {
  const dialogOpen = () => app.page(`return document.querySelector('[role="dialog"]') !== null;`);
  assert.equal(await dialogOpen(), false);
  await app.driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform();
  await waitFor(dialogOpen, 'the quick-capture dialog');
  const title = await app.page(`return document.querySelector('[role="dialog"] h2').textContent;`);
  assert.equal(title, '快速记录');
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => !(await dialogOpen()), 'the dialog to close');
});

test('an inbox action shows in the sidebar badge once the page has loaded it', async () => {
  await app.invoke('create_action', { input: { title: '端到端测试' } });
  await app.driver.get('orvanta://localhost/today');
  const badge = await waitFor(
    () => app.page(`const b = [...document.querySelectorAll('aside a')].find((a) => a.getAttribute('href') === '/inbox');
      return b && /\\d+$/.test(b.textContent) ? b.textContent : null;`),
    'the inbox badge',
  );
  assert.match(badge, /收件箱\s*1$/);
  // Chinese text is drawn with the CJK font.
  const font = await app.page(`return getComputedStyle(document.body).fontFamily;`);
  assert.match(font, /Noto Sans CJK SC/);
  const sheetRules = await app.page(`return [...document.styleSheets].reduce((n, s) => n + s.cssRules.length, 0);`);
  assert.ok(sheetRules > 0, 'the stylesheet is loaded');
  // The shell holds no script and only names its stylesheet and entry, so that its
  // first frame waits for neither; the starter added the stylesheet for every medium.
  const shell = await app.page(`return {
    media: [...document.querySelectorAll('link[rel="stylesheet"]')].map((l) => l.media),
    scripts: document.querySelectorAll('script').length,
    named: [...document.querySelectorAll('meta[name^="orvanta-"]')].map((m) => m.name).sort(),
  };`);
  assert.deepEqual(shell, { media: [''], scripts: 0, named: ['orvanta-entry', 'orvanta-style'] });
  await screenshot('frontend-today');
});

test('a changed projects view mode survives a restart of the program', async () => {
  await clickLink('项目');
  await waitForTitle('项目');
  await (await app.driver.findElement(By.css('button[aria-label="平铺显示"]'))).click();
  await waitFor(
    () => app.page(`const s = JSON.parse(localStorage.getItem('orvanta-ui') || 'null');
      return s && s.state.projectsViewMode === 'flat';`),
    'the stored view mode',
  );
  // Close the program, then start it again on a copy of the same data folder.
  app = await restartApp(app);

  await waitForTitle('今天');
  await clickLink('项目');
  await waitForTitle('项目');
  const pressed = await app.page(`return ['分组显示', '平铺显示', '按项目集分组'].map((t) =>
      document.querySelector('button[aria-label="' + t + '"]').getAttribute('aria-pressed'));`);
  assert.deepEqual(pressed, ['false', 'true', 'false']);
  // The action made before the restart is still there; the dialogs start closed.
  const titles = (await app.invoke('list_actions', {})).map((a) => a.title);
  assert.ok(titles.includes('端到端测试'));
  assert.equal(await app.page(`return document.querySelector('[role="dialog"]') === null;`), true);
  await screenshot('frontend-projects');
});
