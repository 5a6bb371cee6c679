// The action detail panel in the real window: keys and layers, notes (Markdown,
// links, raw HTML), clearing fields, subtasks, references with their page-title
// fetch, and progress entries with a pasted image. One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, sleep } from './harness.mjs';
import { showNoProjectCard, openNoProjectPanel } from './pages.mjs';

let app;
let tools; // a folder with a stand-in system opener that records what it was asked to open
let openerLog;
let openerEnv; // which of the program's painting variables the stand-in opener was started with
let titleServer;
let titlePort;
const titleRequests = [];
let releaseSlow = null;
let slowFinished = false;

function startTitleServer() {
  return new Promise((resolve) => {
    titleServer = createServer((req, res) => {
      titleRequests.push(req.url);
      const page = (title) => {
        res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
        res.end(`<html><head><title>${title}</title></head><body></body></html>`);
      };
      if (req.url === '/slow') {
        // Held until the test lets it go, so that it answers after the later fetch.
        releaseSlow = () => {
          page('慢页面');
          res.on('finish', () => { slowFinished = true; });
        };
      } else if (req.url === '/fast') {
        page('快页面');
      } else {
        // Addresses caught half-typed have no title.
        res.writeHead(404);
        res.end();
      }
    });
    titleServer.listen(0, '127.0.0.1', () => {
      titlePort = titleServer.address().port;
      resolve();
    });
  });
}

before(async () => {
  tools = mkdtempSync(join(tmpdir(), 'orvanta-panel-tools-'));
  openerLog = join(tools, 'opened.log');
  writeFileSync(openerLog, '');
  mkdirSync(join(tools, 'bin'));
  const fake = join(tools, 'bin', 'xdg-open');
  // It also notes which of the program's own painting variables reached it.
  openerEnv = join(tools, 'opened-env.log');
  writeFileSync(fake, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openerLog}'\n`
    + `env | grep -E '^(GDK_GL|WEBKIT_SKIA_ENABLE_CPU_RENDERING|WEBKIT_DISABLE_COMPOSITING_MODE)=' >> '${openerEnv}'\n`
    + `echo checked >> '${openerEnv}'\n`);
  chmodSync(fake, 0o755);
  process.env.PATH = `${join(tools, 'bin')}:${process.env.PATH}`;
  process.env.NO_PROXY = '127.0.0.1,localhost';
  process.env.no_proxy = '127.0.0.1,localhost';
  await startTitleServer();
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
  if (titleServer) titleServer.close();
  if (tools) rmSync(tools, { recursive: true, force: true });
});

const opened = () => readFileSync(openerLog, 'utf8').split('\n').filter(Boolean);

async function frame() {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
}

async function screenshot(name) {
  await frame();
  return app.screenshot(name);
}

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const exists = async (css) => (await $$(css)).length > 0;

async function getAction(id) {
  return app.invoke('get_action', { id });
}

const showCard = (id) => showNoProjectCard(app, id);
const openPanel = (id) => openNoProjectPanel(app, id);

const textOf = (css) => app.page(`return document.querySelector(args[0])?.textContent ?? null;`, css);

async function panelOpen() {
  return exists('.action-detail-panel');
}

// Replaces an input's text. The text goes in a call of its own: typed right
// after a chord, characters outside ASCII are lost.
async function replaceText(el, text) {
  await el.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  if (text) await el.sendKeys(text);
}

async function pressEscape() {
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await frame();
}

async function createReady(input) {
  return app.invoke('create_action', { input: { status: 'ready', ...input } });
}

test('Escape closes the editor, then leaves full screen, then closes the panel', async () => {
  const a = await createReady({ title: '层次测试', notes: '一些备注' });
  await openPanel(a.id);
  await screenshot('panel-open');

  await (await $('.action-detail-panel button[aria-label="全屏"]')).click();
  await waitFor(() => exists('.action-detail-panel.fullscreen'), 'full screen');
  await (await $('[data-testid="notes-view"]')).click();
  await waitFor(() => exists('.notes-editor textarea'), 'the notes editor');
  await screenshot('panel-notes-editor');

  await pressEscape();
  await waitFor(async () => !(await exists('.notes-editor')), 'the editor to close');
  assert.ok(await exists('.action-detail-panel.fullscreen'), 'still in full screen after the first Escape');

  await pressEscape();
  await waitFor(async () => !(await exists('.action-detail-panel.fullscreen')), 'full screen to end');
  assert.ok(await panelOpen(), 'the panel stays open after leaving full screen');

  await pressEscape();
  await waitFor(async () => !(await panelOpen()), 'the panel to close');
});

test('Ctrl+Enter in the notes editor saves; emptied notes are cleared in the database', async () => {
  const a = await createReady({ title: '备注保存' });
  await openPanel(a.id);
  await (await $('[data-testid="notes-view"]')).click();
  const area = await waitFor(async () => (await $$('.notes-editor textarea'))[0], 'the notes editor');
  await area.sendKeys('第一行 **加粗**');
  await area.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
  await waitFor(async () => (await getAction(a.id)).notes === '第一行 **加粗**', 'the notes to be saved');
  assert.equal(await exists('.notes-editor'), false, 'the editor closes on save');
  // The Markdown view's code loads with the first notes shown in a page.
  const strong = await waitFor(async () => (await $$('[data-testid="notes-view"] strong'))[0], 'the notes drawn as Markdown');
  assert.equal(await strong.getText(), '加粗');

  await (await $('[data-testid="notes-view"]')).click();
  const again = await waitFor(async () => (await $$('.notes-editor textarea'))[0], 'the notes editor');
  await replaceText(again, '   ');
  await again.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
  await waitFor(async () => (await getAction(a.id)).notes === null, 'the notes to be cleared');
  assert.ok(await exists('.action-detail-panel'), 'the panel stays');
});

test('raw HTML in notes shows as text and runs nothing; a link goes to the system opener', async () => {
  const notes = '看 [说明页](https://example.com/guide) 这里\n\n<img src="x" onerror="window.__panelPwned = 1">';
  const a = await createReady({ title: '链接与 HTML', notes });
  await openPanel(a.id);
  const view = await $('[data-testid="notes-view"]');
  await waitFor(async () => (await view.findElements(By.css('a'))).length > 0, 'the notes drawn as Markdown');
  assert.equal((await view.findElements(By.css('img'))).length, 0, 'no image element from raw HTML');
  assert.match(await view.getText(), /<img src="x" onerror=/);
  assert.equal(await app.page(`return window.__panelPwned ?? null;`), null);

  const before = await app.page(`return location.href;`);
  await (await view.findElement(By.css('a'))).click();
  await waitFor(() => opened().includes('https://example.com/guide'), 'open_url to reach the opener');
  // The opened program starts as from the desktop: without the variables the program
  // set for its own painting.
  await waitFor(() => readFileSync(openerEnv, 'utf8').includes('checked'), 'the opener\'s environment');
  assert.equal(readFileSync(openerEnv, 'utf8').trim(), 'checked');
  await frame();
  assert.equal(await app.page(`return location.href;`), before, 'the page stays');
  assert.equal(await exists('.notes-editor'), false, 'a link click does not open the editor');
  assert.ok(await exists(`.action-detail-panel[data-action-id="${a.id}"]`));
  await screenshot('panel-notes-markdown');
});

// Picks `label` in the drop-down inside `container` (a native select or a menu).
async function choose(container, label) {
  const native = await container.findElements(By.css('select'));
  if (native.length) {
    for (const opt of await native[0].findElements(By.css('option'))) {
      if ((await opt.getText()).trim() === label) {
        await opt.click();
        return;
      }
    }
    throw new Error(`no option ${label}`);
  }
  await (await container.findElement(By.css('button[data-testid="select"]'))).click();
  const item = await waitFor(async () => {
    for (const el of await $$('[role="menuitem"]')) {
      if ((await el.getAttribute('textContent')).trim() === label) return el;
    }
    return null;
  }, `the menu item ${label}`);
  await item.click();
}

test('clearing energy, time estimate and notes really empties them', async () => {
  const a = await createReady({ title: '清空字段', notes: '要清掉的备注', energy_level: 'high', time_estimate: 30 });
  await openPanel(a.id);
  assert.ok(await exists('[data-field="energy_level"]'));
  assert.ok(await exists('[data-field="time_estimate"]'));
  // Two of the four optional fields are empty.
  const more = await waitFor(async () => {
    for (const b of await $$('.field-rows button')) if ((await b.getText()).startsWith('+ 添加更多字段')) return b;
    return null;
  }, 'the more-fields button');
  assert.equal(await more.getText(), '+ 添加更多字段 (2)');

  await choose(await $('[data-field="energy_level"]'), '未设置');
  await waitFor(async () => (await getAction(a.id)).energy_level === null, 'the energy to be cleared');

  const estimate = await $('[data-field="time_estimate"] input');
  await estimate.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await waitFor(async () => (await getAction(a.id)).time_estimate === null, 'the estimate to be cleared');

  await (await $('[data-testid="notes-view"]')).click();
  const area = await waitFor(async () => (await $$('.notes-editor textarea'))[0], 'the notes editor');
  await area.sendKeys(Key.chord(Key.CONTROL, 'a'), Key.BACK_SPACE);
  await (await $('.notes-editor')).findElement(By.xpath(".//button[normalize-space()='保存']")).click();
  await waitFor(async () => (await getAction(a.id)).notes === null, 'the notes to be cleared');

  const stored = await getAction(a.id);
  assert.deepEqual([stored.energy_level, stored.time_estimate, stored.notes], [null, null, null]);
  // The rows of emptied fields stay while all rows were not asked for; the button counts four now.
  await waitFor(async () => {
    for (const b of await $$('.field-rows button')) if ((await b.getText()) === '+ 添加更多字段 (4)') return true;
    return false;
  }, 'four empty fields counted');
});

test('a subtask added in the panel opens in it with the way back to its parent', async () => {
  const parent = await createReady({ title: '父任务甲' });
  await openPanel(parent.id);
  const field = await $('input[placeholder="添加子任务，回车确认"]');
  await field.sendKeys('子任务一', Key.SHIFT, Key.ENTER, Key.NULL);
  await sleep(200);
  assert.equal((await app.invoke('list_subtasks', { parentId: parent.id })).length, 0, 'Shift+Enter adds nothing');
  await field.sendKeys(Key.ENTER);
  const sub = await waitFor(async () => (await app.invoke('list_subtasks', { parentId: parent.id }))[0], 'the subtask');
  assert.equal(sub.title, '子任务一');
  assert.equal(sub.status, 'ready');

  const card = await waitFor(async () => (await $$(`.subtask-list [data-action-id="${sub.id}"]`))[0], 'the subtask card');
  await card.click();
  await waitFor(() => exists(`.action-detail-panel[data-action-id="${sub.id}"]`), 'the subtask in the panel');
  assert.equal(await textOf('.detail-back'), '返回: 父任务甲');
  assert.equal(await exists('.subtask-list'), false, 'a subtask has no subtask section');
  await screenshot('panel-subtask');
  await (await $('.detail-back')).click();
  await waitFor(() => exists(`.action-detail-panel[data-action-id="${parent.id}"]`), 'back at the parent');
  assert.equal(await exists('.detail-back'), false);
});

test('references: names by type, a single click opens after the wait, a double click renames', async () => {
  const a = await createReady({ title: '参考资料' });
  const url = await app.invoke('create_reference', { actionId: a.id, input: { ref_type: 'url', path: 'https://docs.example.org/a/b?c=1' } });
  const folder = await app.invoke('create_reference', { actionId: a.id, input: { ref_type: 'folder', path: '/srv/projects/报告/' } });
  const file = await app.invoke('create_reference', { actionId: a.id, input: { ref_type: 'file', path: '/srv/projects/计划.pdf' } });
  await openPanel(a.id);
  const nameOf = (id) => textOf(`.reference-row[data-ref-id="${id}"] .reference-name`);
  await waitFor(() => exists(`.reference-row[data-ref-id="${file.id}"]`), 'the references');
  const cases = [
    [url.id, 'docs.example.org'],
    [folder.id, '/srv/projects/报告/'],
    [file.id, '计划.pdf'],
  ];
  for (const [id, name] of cases) assert.equal(await nameOf(id), name);

  const before = opened().length;
  await (await $(`.reference-row[data-ref-id="${file.id}"] .reference-name`)).click();
  await waitFor(() => opened().length === before + 1, 'the file to be opened');
  assert.equal(opened().at(-1), '/srv/projects/计划.pdf');

  const name = await $(`.reference-row[data-ref-id="${url.id}"] .reference-name`);
  await app.driver.actions().doubleClick(name).perform();
  const input = await waitFor(async () => (await $$(`.reference-row[data-ref-id="${url.id}"] input`))[0], 'the rename input');
  await sleep(500);
  assert.equal(opened().length, before + 1, 'a double click does not open');
  await replaceText(input, '接口文档');
  await input.sendKeys(Key.ENTER);
  await waitFor(async () => (await app.invoke('get_reference', { id: url.id })).title === '接口文档', 'the new title');
  await waitFor(async () => (await nameOf(url.id)) === '接口文档', 'the new name shown');

  // Renaming to blanks stores an empty title and shows the host again.
  await app.driver.actions().doubleClick(await $(`.reference-row[data-ref-id="${url.id}"] .reference-name`)).perform();
  const again = await waitFor(async () => (await $$(`.reference-row[data-ref-id="${url.id}"] input`))[0], 'the rename input');
  await replaceText(again, '   ');
  await again.sendKeys(Key.ENTER);
  await waitFor(async () => (await app.invoke('get_reference', { id: url.id })).title === '', 'the empty title');
  await waitFor(async () => (await nameOf(url.id)) === 'docs.example.org', 'the host shown again');
  await screenshot('panel-references');
});

test('the link form ignores the title of an address that was changed meanwhile', async () => {
  const a = await createReady({ title: '标题获取' });
  await openPanel(a.id);
  const addLink = await waitFor(async () => {
    for (const b of await $$('[data-testid="references"] button')) if ((await b.getText()) === '添加链接') return b;
    return null;
  }, 'the add-link button');
  await addLink.click();
  const address = await waitFor(async () => (await $$('input[placeholder="输入 URL..."]'))[0], 'the address input');
  const title = async () => (await $$('.link-form input'))[1];

  await address.sendKeys(`http://127.0.0.1:${titlePort}/slow`);
  await waitFor(() => titleRequests.includes('/slow') && releaseSlow, 'the slow fetch to start');
  // The address changes (to no address at all) while that fetch is out; its answer comes late.
  await replaceText(address, '笔记');
  await replaceText(await title(), '我的标题');
  releaseSlow();
  await waitFor(() => slowFinished, 'the slow answer to be sent');
  await sleep(500);
  assert.equal(await (await title()).getAttribute('value'), '我的标题', 'the late answer is ignored');

  // A page title fetched for the current address replaces a typed one.
  await replaceText(address, `http://127.0.0.1:${titlePort}/fast`);
  await waitFor(async () => (await (await title()).getAttribute('value')) === '快页面', 'the fetched title');
  await address.sendKeys(Key.ENTER);
  const refs = await waitFor(async () => {
    const list = await app.invoke('list_references', { actionId: a.id });
    return list.length === 1 ? list : null;
  }, 'the link reference');
  assert.equal(refs[0].ref_type, 'url');
  assert.equal(refs[0].path, `http://127.0.0.1:${titlePort}/fast`);
  assert.equal(refs[0].title, '快页面');
  await waitFor(async () => !(await exists('.link-form')), 'the form to close');
});

// Puts a PNG on the X clipboard, presses Ctrl+V in `field` and keeps serving
// the clipboard until `arrived` says the page has the image.
async function pasteImageInto(field, png, arrived, what) {
  const xclip = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', 'image/png', '-i', png], { stdio: 'ignore' });
  try {
    await waitFor(() => {
      try {
        return execFileSync('xclip', ['-selection', 'clipboard', '-t', 'TARGETS', '-o']).toString().includes('image/png');
      } catch {
        return false;
      }
    }, 'the image on the clipboard');
    await field.click();
    await field.sendKeys(Key.chord(Key.CONTROL, 'v'));
    return await waitFor(arrived, what);
  } finally {
    xclip.kill();
  }
}

test('a pasted image becomes an image-only progress entry with its file under images/', async () => {
  const a = await createReady({ title: '进度图片' });
  await openPanel(a.id);
  const png = join(tools, 'pasted.png');
  execFileSync('convert', ['-size', '24x16', 'xc:#e08a1e', png]);
  await pasteImageInto(await $('[data-testid="progress-composer"] textarea'), png,
    () => exists('[data-testid="pending-image"]'), 'the pending image');
  assert.equal(await (await $('[data-testid="progress-composer"] textarea')).getAttribute('value'), '', 'nothing pasted as text');
  await screenshot('panel-progress-pending');

  const send = await (await $('[data-testid="progress-composer"]')).findElement(By.xpath(".//button[normalize-space()='添加更新']"));
  assert.equal(await send.isEnabled(), true, 'an image alone can be sent');
  await send.click();
  const entries = await waitFor(async () => {
    const list = await app.invoke('list_progress', { actionId: a.id });
    return list.length === 1 && list[0].images.length === 1 ? list : null;
  }, 'the progress entry with its image');
  assert.equal(entries[0].content, '');
  const file = join(app.dataDir, 'images', entries[0].images[0].file_name);
  assert.ok(existsSync(file), `the image file ${file}`);
  assert.deepEqual(readFileSync(file), readFileSync(png));
  assert.deepEqual(await app.invoke('get_action_notes_images', { actionId: a.id }), [], 'the notes did not take the paste');

  await waitFor(() => exists('[data-testid="progress-log"] [data-testid="progress-image"] img'), 'the thumbnail');
  assert.equal(await exists('[data-testid="pending-image"]'), false, 'the composer is emptied');
  await screenshot('panel-progress');

  // Pasted anywhere else while the panel shows the action, an image goes to the notes.
  await (await $('[data-testid="notes-view"]')).click();
  const area = await waitFor(async () => (await $$('.notes-editor textarea'))[0], 'the notes editor');
  const notesImages = await pasteImageInto(area, png, async () => {
    const list = await app.invoke('get_action_notes_images', { actionId: a.id });
    return list.length === 1 ? list : null;
  }, 'the pasted notes image');
  assert.deepEqual(readFileSync(join(app.dataDir, 'images', notesImages[0].file_name)), readFileSync(png));
  assert.equal((await app.invoke('list_progress', { actionId: a.id }))[0].images.length, 1, 'the progress entry is unchanged');
  await pressEscape();
  await waitFor(async () => !(await exists('.notes-editor')), 'the editor to close');
});

test('images dropped on the notes area are uploaded; a drop elsewhere leaves the page where it is', async () => {
  const a = await createReady({ title: '拖放图片' });
  await openPanel(a.id);
  const png = join(tools, 'dropped.png');
  execFileSync('convert', ['-size', '10x10', 'xc:#3366cc', png]);
  const bytes = [...readFileSync(png)];
  const before = await app.page(`return location.href;`);
  // Synthetic drops: a WebDriver session cannot drive the desktop's drag and drop.
  await app.page(`
    const file = new File([new Uint8Array(args[0])], 'dropped.png', { type: 'image/png' });
    const text = new File(['not an image'], 'notes.txt', { type: 'text/plain' });
    const drop = (target) => {
      const dt = new DataTransfer();
      dt.items.add(file);
      dt.items.add(text);
      for (const type of ['dragenter', 'dragover', 'drop']) {
        target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
      }
    };
    drop(document.querySelector('[data-testid="notes-images"]'));
    drop(document.querySelector('main') ?? document.body);`, bytes);
  const images = await waitFor(async () => {
    const list = await app.invoke('get_action_notes_images', { actionId: a.id });
    return list.length > 0 ? list : null;
  }, 'the dropped notes image');
  await sleep(300);
  assert.equal((await app.invoke('get_action_notes_images', { actionId: a.id })).length, 1, 'only the image file, once');
  assert.deepEqual(readFileSync(join(app.dataDir, 'images', images[0].file_name)), readFileSync(png));
  assert.equal(await app.page(`return location.href;`), before);
  // The chooser offers only the types the window shows; a TIFF that reaches the
  // upload anyway (dropped) is refused and nothing is stored.
  const accept = await app.page(`return document.querySelector('[data-testid="notes-image-input"]').accept;`);
  assert.ok(accept.includes('image/png') && accept.includes('.svg') && !accept.includes('*') && !/tif/.test(accept), accept);
  await app.page(`
    const dt = new DataTransfer();
    dt.items.add(new File([new Uint8Array([0x49, 0x49, 0x2a, 0, 8, 0, 0, 0])], 'scan.tiff', { type: 'image/tiff' }));
    const target = document.querySelector('[data-testid="notes-images"]');
    for (const type of ['dragenter', 'dragover', 'drop']) {
      target.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: dt }));
    }`);
  await sleep(500);
  assert.equal((await app.invoke('get_action_notes_images', { actionId: a.id })).length, 1, 'the TIFF is not stored');
  assert.equal(readdirSync(join(app.dataDir, 'images')).filter((n) => /tiff$/i.test(n)).length, 0);
  await waitFor(() => exists('[data-testid="notes-image"] img'), 'the thumbnail');
  await (await $('[data-testid="notes-image"]')).click();
  await waitFor(() => exists('.yarl__container'), 'the image viewer');
  await screenshot('panel-lightbox');
  await pressEscape();
  await waitFor(async () => !(await exists('.yarl__container')), 'the viewer to close');
  assert.ok(await exists(`.action-detail-panel[data-action-id="${a.id}"]`), 'Escape in the viewer leaves the panel open');
});

const toastTexts = () => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);
const waitForToast = (text) => waitFor(async () => (await toastTexts()).some((t) => t.includes(text)), `the toast ${text}`);
const sql = (statement) => execFileSync('sqlite3', [join(app.dataDir, 'orvanta.db'), statement]);

// Opens the card menu of `id` and chooses `label` in it.
async function cardMenu(id, label) {
  const card = await $(`[data-testid="action-card"][data-action-id="${id}"]`);
  await (await card.findElement(By.css('button[aria-label^="更多操作："]'))).click();
  const item = await waitFor(async () => {
    for (const el of await $$('[data-testid="action-menu"] [role="menuitem"]')) {
      if ((await el.getAttribute('textContent')).trim() === label) return el;
    }
    return null;
  }, `the menu entry ${label}`);
  await waitFor(() => item.click().then(() => true), `a click on ${label}`, 3000);
}

async function buttonIn(scope, label) {
  return waitFor(async () => {
    for (const b of await (await $(scope)).findElements(By.css('button'))) if ((await b.getText()).trim() === label) return b;
    return null;
  }, `the button ${label}`);
}

test('Escape in the name field of the waiting form closes the field only; the dialog stays', async () => {
  const a = await createReady({ title: '等待对话框' });
  await showCard(a.id);
  await cardMenu(a.id, '标记等待某人');
  await waitFor(() => exists('[role="dialog"] [data-testid="waiting-for-dialog"]'), 'the waiting dialog');
  await (await buttonIn('[data-testid="waiting-for-dialog"]', '添加联系人')).click();
  const name = await waitFor(async () => (await $$('input[placeholder="联系人姓名"]'))[0], 'the name field');
  await name.sendKeys('小李');
  await screenshot('card-waiting-add-person');
  await pressEscape();
  await waitFor(async () => !(await exists('input[placeholder="联系人姓名"]')), 'the name field to close');
  assert.ok(await exists('[role="dialog"] [data-testid="waiting-for-dialog"]'), 'the dialog stays open');
  assert.deepEqual(await app.invoke('list_persons', { includeArchived: true }), [], 'nobody added');
  // A second Escape closes the dialog, and only the dialog.
  await pressEscape();
  await waitFor(async () => !(await exists('[data-testid="waiting-for-dialog"]')), 'the dialog to close');
  assert.ok(await exists(`[data-testid="action-card"][data-action-id="${a.id}"]`), 'the list stays');
  assert.equal((await getAction(a.id)).status, 'ready');
});

test('a status change that fails after its blocker was made toasts "创建阻塞失败: …", from the card and from the footer', async () => {
  const a = await createReady({ title: '阻塞失败' });
  await showCard(a.id);
  sql(`CREATE TRIGGER e2e_no_blocked BEFORE UPDATE OF status ON actions WHEN NEW.status = 'blocked'
       BEGIN SELECT RAISE(ABORT, 'blocking refused by the test'); END;`);
  try {
    const hosts = [
      { name: 'card menu', open: () => cardMenu(a.id, '标记为阻塞'), form: '[role="dialog"] [data-testid="blocker-dialog"]', failure: '操作失败: ' },
      {
        name: 'panel footer',
        open: async () => {
          await openPanel(a.id);
          await (await buttonIn('.action-detail-panel', '更多操作')).click();
          const item = await waitFor(async () => {
            for (const el of await $$('[role="menuitem"]')) if ((await el.getAttribute('textContent')).trim() === '标记为阻塞') return el;
            return null;
          }, 'the footer entry');
          await waitFor(() => item.click().then(() => true), 'a click on the footer entry', 3000);
        },
        form: '.action-detail-panel [data-testid="blocker-dialog"]',
        failure: '操作失败',
      },
    ];
    for (const [i, h] of hosts.entries()) {
      await h.open();
      const form = await waitFor(async () => (await $$(h.form))[0], `the blocker form of the ${h.name}`);
      await (await form.findElement(By.css('textarea'))).sendKeys(`等供应商 ${i}`);
      await (await buttonIn(h.form, '标记为阻塞')).click();
      await waitForToast('创建阻塞失败: ');
      const shown = await toastTexts();
      assert.ok(shown.some((t) => /^创建阻塞失败: .*blocking refused by the test/.test(t)), `${h.name}: ${JSON.stringify(shown)}`);
      assert.ok(shown.some((t) => t.startsWith(h.failure)), `${h.name}: ${JSON.stringify(shown)}`);
      if (i === 0) await screenshot('blocker-status-failed');
      assert.ok(await exists(h.form), `${h.name}: the form stays`);
      const blockers = await app.invoke('list_blockers_for_action', { actionId: a.id });
      assert.equal(blockers.length, i + 1, `${h.name}: the blocker record remains`);
      assert.equal((await getAction(a.id)).status, 'ready', h.name);
      // Toasts in the corner may cover the footer's buttons.
      await app.driver.executeScript('arguments[0].click();', await buttonIn(h.form, '取消'));
      await waitFor(async () => !(await exists(h.form)), `the ${h.name} form to close`);
    }
  } finally {
    sql('DROP TRIGGER IF EXISTS e2e_no_blocked;');
  }
});

test('a progress entry\'s delete button names the entry; after Enter on it the entry is gone and the focus is on the next one', async () => {
  const a = await createReady({ title: '删进度' });
  await app.invoke('create_progress', { actionId: a.id, input: { content: '旧的进度', occurred_at: '2026-12-01' } });
  const gone = await app.invoke('create_progress', { actionId: a.id, input: { content: '新的进度\n第二行', occurred_at: '2026-12-10' } });
  await openPanel(a.id);
  const entry = `[data-progress-id="${gone.id}"] [role="article"]`;
  await waitFor(() => exists(entry), 'the entries');
  // The date of the entry: a click there puts the focus on the entry without editing it.
  await (await $(`${entry} span[title]`)).click();
  assert.equal(await app.page(`return document.activeElement === document.querySelector(args[0]);`, entry), true, 'the entry has the focus');
  const named = () => app.page(`return document.activeElement?.getAttribute('aria-label') ?? '';`);
  for (let i = 0; i < 3 && !(await named()).startsWith('删除'); i++) await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.match(await named(), /^删除：.+ 新的进度$/, 'the delete button names its entry');
  // So does its polish button, whose tooltip is the page's own text.
  const [polishName, polishTip] = await app.page(`const b = [...document.querySelectorAll(args[0] + ' button')]
    .find((el) => el.getAttribute('aria-label')?.startsWith('AI 润色'));
    return b ? [b.getAttribute('aria-label'), b.title] : [null, null];`, entry);
  assert.match(polishName, /^AI 润色：.+ 新的进度$/, 'the polish button names its entry');
  assert.match(polishTip, /^(AI 润色|请先在设置中配置 AI)$/, 'the polish button keeps its tooltip');
  await screenshot('panel-progress-delete');
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(async () => (await app.invoke('list_progress', { actionId: a.id })).length === 1, 'the entry deleted');
  assert.deepEqual((await app.invoke('list_progress', { actionId: a.id })).map((p) => p.content), ['旧的进度']);
  await waitFor(() => app.page(`return document.activeElement?.closest('.progress-entry')?.textContent.includes('旧的进度') === true
    && document.activeElement.getAttribute('role') === 'article';`), 'the focus on the entry that is left');
  await pressEscape();
  await waitFor(async () => !(await panelOpen()), 'the panel to close');
});

// Marks the more-fields button shown now, so that a later look tells whether the one
// shown then is a new element (a screen reader hears a changed count only on a new one).
const markMoreFields = () => app.page(`const b = [...document.querySelectorAll('.action-detail-panel .field-rows button')]
  .find((el) => el.textContent.startsWith('+ 添加更多字段'));
  b.e2eBefore = true;
  return b.textContent;`);

// What has the focus once it is on a control of the panel: its name or text, and whether
// it is the more-fields button marked before.
const focusedInPanel = (what) => waitFor(() => app.page(`const el = document.activeElement;
  return el && el !== document.body && el.closest('.action-detail-panel')
    ? { name: el.getAttribute('aria-label') || el.textContent.trim(), marked: el.e2eBefore === true }
    : null;`), what);

test('clearing a date by its x, by keys or a click, folds its row; the focus is on the more-fields button, drawn anew with the new count', async () => {
  const a = await createReady({ title: '清日期', due_date: '2026-12-30' });
  await openPanel(a.id);
  const trigger = '.action-detail-panel [data-field="due_date"] button[aria-label="截止日期 2026/12/30"]';
  await waitFor(() => exists(trigger), 'the due date picker');
  assert.equal(await markMoreFields(), '+ 添加更多字段 (3)');
  // Set-up: the focus on the picker; then real keys.
  await app.page(`document.querySelector(args[0]).focus();`, trigger);
  await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.equal(await app.page(`return document.activeElement?.getAttribute('aria-label');`), '清除日期');
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(async () => !(await getAction(a.id)).due_date, 'the due date emptied');
  // The empty row folds away; the focus is on the button that takes the row's place.
  assert.deepEqual(await focusedInPanel('the focus on a control of the panel'), { name: '+ 添加更多字段 (4)', marked: false });
  assert.equal(await exists('.action-detail-panel [data-field="due_date"]'), false, 'the empty row folds away');
  await screenshot('panel-due-date-cleared');
  await pressEscape();
  await waitFor(async () => !(await panelOpen()), 'the panel to close');

  // The same by a click on the x of 计划执行, beside a due date that stays.
  const b = await createReady({ title: '清计划', due_date: '2026-12-30', scheduled_date: '2026-12-20' });
  await openPanel(b.id);
  await waitFor(() => exists('.action-detail-panel [data-field="scheduled_date"] [data-testid="date-clear"]'), 'the planned date\'s x');
  assert.equal(await markMoreFields(), '+ 添加更多字段 (2)');
  await (await $('.action-detail-panel [data-field="scheduled_date"] [data-testid="date-clear"]')).click();
  await waitFor(async () => !(await getAction(b.id)).scheduled_date, 'the planned date emptied');
  assert.deepEqual(await focusedInPanel('the focus after the click'), { name: '+ 添加更多字段 (3)', marked: false });
  assert.equal((await getAction(b.id)).due_date, '2026-12-30', 'the other date stays');
  assert.equal(await exists('.action-detail-panel [data-field="scheduled_date"]'), false, 'the empty row folds away');
  await pressEscape();
  await waitFor(async () => !(await panelOpen()), 'the panel to close');
});
