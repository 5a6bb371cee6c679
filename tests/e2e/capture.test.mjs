// Quick capture in the real window: the brain dump streamed through a loopback chat
// service, the one-line form, the full form and the paste buffer of images.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { waitFor, sleep, reloadPage } from './harness.mjs';
import { paintedScreenshot, pressKeys, withClipboardImage } from './pages.mjs';
import { fixture, gate, startAppWithChat } from './chat-service.mjs';

let app;
let chat;
let stopAll;
let project;
let person;

before(async () => {
  ({ app, chat, stop: stopAll } = await startAppWithChat());
  project = await app.invoke('create_project', { input: { name: '官网改版', status: 'active' } });
  person = await app.invoke('create_person', { input: { name: '老王' } });
  // The page loads projects at start: load it again so that it knows the new one,
  // and log every command the page sends from here on.
  await reloadPage(app);
  await app.page(`window.__commands = [];
    document.addEventListener('orvanta:request', (e) => {
      try { const m = JSON.parse(e.detail); if (m.kind === 'invoke') window.__commands.push({ cmd: m.cmd, args: m.args }); } catch (_) {}
    });
    return null;`);
  await app.record('dump-parse-done');
});

after(async () => {
  if (stopAll) await stopAll();
});

const dialogSel = '[data-testid=quick-capture-dialog]';
const commands = (name) => app.page(`return window.__commands.filter((c) => c.cmd === args[0]);`, name);
const clearCommands = () => app.page(`window.__commands.length = 0; return null;`);
const dialogText = () => app.page(`const d = document.querySelector(args[0]); return d ? d.innerText : null;`, dialogSel);
const bodyText = () => app.page(`return document.body.innerText;`);

async function waitForText(text, what = text) {
  return waitFor(async () => (await bodyText()).includes(text), what);
}

const screenshot = (name) => paintedScreenshot(app, name);

const keys = (...pressed) => pressKeys(app, ...pressed);
const focused = (sel) => app.page(`return !!document.activeElement?.matches(args[0]);`, sel);
// A paste goes where the caret is: Ctrl+V only once the field has the focus.
async function pasteInto(sel) {
  await waitFor(() => focused(sel), `the focus in ${sel}`);
  await keys(Key.CONTROL, 'v');
}

async function openCapture() {
  if (!(await dialogText())) await keys(Key.CONTROL, 'n');
  await waitFor(() => dialogText(), 'the capture dialog');
}

async function closeCapture() {
  await app.driver.findElement(By.css(`${dialogSel} button[aria-label="关闭"]`)).click();
  await waitFor(async () => (await dialogText()) === null, 'the dialog to close');
}

async function chooseMode(label) {
  const buttons = await app.driver.findElements(By.css(`${dialogSel} [role=group] button`));
  for (const b of buttons) if ((await b.getText()).trim() === label) return b.click();
  throw new Error(`no mode ${label}`);
}

// Types into the focused dump box and parses with Ctrl+Enter.
async function dump(text) {
  const box = await app.driver.findElement(By.css(`${dialogSel} textarea`));
  await box.clear();
  await box.sendKeys(text);
  await keys(Key.CONTROL, Key.ENTER);
}

const rowTitles = () =>
  app.page(`return [...document.querySelectorAll('[data-testid=parsed-action-row] input[aria-label="标题"]')].map((i) => i.value);`);
const rowsHeading = () =>
  app.page(`const h = document.querySelector('[data-testid=dump-rows-heading]'); return h ? h.textContent : null;`);

test('a streamed brain dump shows each row as it completes, ignores other sessions and saves in one batch', async () => {
  const held = gate();
  const items = [
    { title: '跟老王确认合同细节', status: 'waiting', waitingForPersonId: person.id, notes: '合同第三页' },
    { title: '换官网首页 banner', projectId: project.id, status: 'ready', energy: 'high' },
    { title: '寄出发票', dueDate: '2026-12-18', plannedDate: '2026-12-17' },
  ];
  const json = JSON.stringify(items);
  const cut = json.indexOf('{"title":"寄出发票"');
  chat.next((res) => chat.stream(res, ['```json\n', json.slice(0, 40), json.slice(40, cut + 12), held, json.slice(cut + 12), '\n```']));

  await openCapture();
  await clearCommands();
  await dump('跟老王确认合同细节，官网首页 banner 要换，周五前把发票寄出去');

  // The first two rows are there while the third is still being written.
  await waitFor(async () => (await rowTitles()).length === 2, 'two streamed rows');
  assert.deepEqual(await rowTitles(), ['跟老王确认合同细节', '换官网首页 banner']);
  assert.equal(await rowsHeading(), '解析中... (2 条)');
  await screenshot('capture-dump-streaming');

  // A parse of another session streams meanwhile: its rows never show.
  chat.next((res) => chat.stream(res, ['[{"title":"别的会话的任务"},{"title":"另一条"}]']));
  await app.invoke('ai_parse_dump_stream', {
    context: { text: '别的', projects: [], persons: [], today: '2026-12-16' },
    sessionId: 'another-session',
  });
  await waitFor(async () => (await app.events('dump-parse-done')).some((e) => e.sessionId === 'another-session'), 'the other session to end');
  assert.deepEqual(await rowTitles(), ['跟老王确认合同细节', '换官网首页 banner']);

  held.open();
  await waitFor(async () => (await rowsHeading()) === '解析结果 (3 条)', 'the finished parse');
  assert.deepEqual(await rowTitles(), items.map((i) => i.title));
  // The page's own parse (the test's call above is logged as well).
  const parseCalls = (await commands('ai_parse_dump_stream')).filter((c) => c.args.sessionId !== 'another-session');
  assert.equal(parseCalls.length, 1);
  // The open projects, but never the seed project "Inbox" (id 1, active).
  const listed = await app.invoke('list_projects', { includeArchived: false });
  assert.ok(listed.some((p) => p.id === 1));
  const open = listed.filter((p) => p.id !== 1 && ['active', 'pending'].includes(p.status));
  assert.ok(open.some((p) => p.id === project.id));
  assert.deepEqual(parseCalls[0].args.context.projects, open.map((p) => ({ id: p.id, name: p.name, description: p.description })));
  assert.deepEqual(parseCalls[0].args.context.persons, [{ id: person.id, name: '老王' }]);
  assert.match(parseCalls[0].args.context.today, /^\d{4}-\d{2}-\d{2}$/);
  await screenshot('capture-dump-rows');

  // Rows are edited in place: the third one gets low energy. Escape with the menu open
  // closes the menu only.
  const third = (await app.driver.findElements(By.css('[data-testid=parsed-action-row]')))[2];
  const [, energy] = await third.findElements(By.css('[data-testid=select]'));
  await energy.click();
  await waitFor(async () => (await app.driver.findElements(By.css('[role=menuitem]'))).length > 0, 'the energy menu');
  await screenshot('capture-dump-row-menu');
  await keys(Key.ESCAPE);
  await waitFor(async () => (await app.driver.findElements(By.css('[role=menuitem]'))).length === 0, 'the menu to close');
  assert.ok(await dialogText(), 'the dialog stays open');
  await energy.click();
  const low = await waitFor(async () => {
    for (const item of await app.driver.findElements(By.css('[role=menuitem]'))) if ((await item.getText()).trim() === '低') return item;
    return null;
  }, 'the 低 choice');
  await low.click();
  await waitFor(() => app.page(`return document.querySelectorAll('[data-testid=parsed-action-row]')[2].querySelectorAll('[data-testid=select]')[1].innerText.trim() === '低';`), 'the row showing 低');

  // Ctrl+Enter with rows does nothing; Ctrl+Shift+Enter saves them all at once.
  await keys(Key.CONTROL, Key.ENTER);
  await sleep(200);
  assert.equal((await commands('ai_parse_dump_stream')).length, 2);
  await keys(Key.CONTROL, Key.SHIFT, Key.ENTER);
  await waitForText('已创建 3 条任务');
  await waitFor(async () => (await dialogText()) === null, 'the dialog to close after saving');

  const batches = await commands('batch_create_actions');
  assert.equal(batches.length, 1);
  assert.deepEqual(batches[0].args.inputs, [
    { title: '跟老王确认合同细节', notes: '合同第三页', status: 'waiting' },
    { title: '换官网首页 banner', project_id: project.id, status: 'ready', energy_level: 'high' },
    { title: '寄出发票', energy_level: 'low', due_date: '2026-12-18', scheduled_date: '2026-12-17' },
  ]);
  assert.equal((await commands('create_action')).length, 0);
  const statusCalls = await commands('change_action_status');
  assert.equal(statusCalls.length, 1);

  const actions = await app.invoke('list_actions', { filter: null });
  const byTitle = Object.fromEntries(actions.map((a) => [a.title, a]));
  assert.equal(byTitle['跟老王确认合同细节'].status, 'waiting');
  assert.equal(byTitle['跟老王确认合同细节'].waiting_for_person_id, person.id);
  assert.equal(statusCalls[0].args.id, byTitle['跟老王确认合同细节'].id);
  assert.equal(byTitle['换官网首页 banner'].project_id, project.id);
  assert.equal(byTitle['换官网首页 banner'].energy_level, 'high');
  assert.equal(byTitle['寄出发票'].due_date, '2026-12-18');
  assert.equal(byTitle['寄出发票'].scheduled_date, '2026-12-17');
  assert.equal(byTitle['寄出发票'].status, 'inbox');
  assert.equal(byTitle['寄出发票'].energy_level, 'low');
});

test('a parse that finds nothing or fails says so and saves nothing', async () => {
  const cases = [
    { name: 'empty', answer: (res) => chat.stream(res, ['[', ']']), toast: '未从文本中识别出任务', retry: false },
    {
      name: 'wrong key',
      answer: (res) => chat.replay(res, '19_hf-router_http401_error-is-a-string.json', 401),
      toast: 'AI 解析失败: ',
      retry: true,
    },
  ];
  for (const c of cases) {
    const before = (await app.invoke('list_actions', { filter: null })).length;
    chat.next(c.answer);
    await openCapture();
    await dump(`什么也没有 ${c.name}`);
    await waitForText(c.toast, `the ${c.name} toast`);
    await waitFor(async () => !(await dialogText()).includes('解析中'), `the ${c.name} parse to end`);
    assert.deepEqual(await rowTitles(), [], c.name);
    assert.equal((await dialogText()).includes('重新解析'), c.retry, c.name);
    if (c.retry) await screenshot('capture-dump-error');
    assert.equal((await app.invoke('list_actions', { filter: null })).length, before, c.name);
    await closeCapture();
  }
});

test('the dialog opens in dump mode again after it was closed in another mode', async () => {
  await openCapture();
  await chooseMode('单条');
  await waitFor(() => app.page(`return !!document.querySelector('[data-quick-capture-input]');`), 'the single form');
  await screenshot('capture-single');
  await closeCapture();
  await openCapture();
  assert.ok(await app.page(`return !!document.querySelector('[data-testid=dump-capture]') && !document.querySelector('[data-quick-capture-input]');`));
  const described = await app.page(`const d = document.querySelector(args[0]);
    const id = d.getAttribute('aria-describedby'); return id ? document.getElementById(id).textContent : null;`, dialogSel);
  assert.equal(described, '快速记下想法或任务');
  // Escape closes it too.
  await keys(Key.ESCAPE);
  await waitFor(async () => (await dialogText()) === null, 'Escape to close the dialog');
});

test("single mode: Enter saves, a blank line saves nothing, Ctrl+E expands carrying the text", async () => {
  await openCapture();
  await chooseMode('单条');
  const input = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-quick-capture-input]')))[0], 5000);
  const count = async () => (await app.invoke('list_actions', { filter: null })).length;

  // Blank: nothing is sent.
  const before = await count();
  await clearCommands();
  await input.sendKeys('   ', Key.ENTER);
  await sleep(300);
  assert.equal((await commands('create_action')).length, 0);
  assert.equal(await count(), before);

  await input.clear();
  await input.sendKeys('买牛奶', Key.ENTER);
  await waitForText('已添加到收件箱');
  await waitFor(async () => (await dialogText()) === null, 'the dialog to close after saving');
  const milk = (await app.invoke('list_actions', { filter: null })).find((a) => a.title === '买牛奶');
  assert.equal(milk.status, 'inbox');
  assert.equal(milk.project_id, null);

  // Ctrl+E carries the text into the full form; Ctrl+Enter creates from there.
  await openCapture();
  await chooseMode('单条');
  const line = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-quick-capture-input]')))[0], 5000);
  await line.sendKeys('写周报');
  await keys(Key.CONTROL, 'e');
  const title = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-testid=expanded-capture] input')))[0], 5000);
  assert.equal(await title.getAttribute('value'), '写周报');
  assert.ok(!(await dialogText()).includes('倾倒'), 'no mode switch in the full form');
  const notes = await app.driver.findElement(By.css('[data-testid=expanded-capture] textarea'));
  await notes.sendKeys('周五前发出');
  await screenshot('capture-expanded');

  // 收起 returns to an empty line; expanding again with the button carries the text.
  const collapse = await app.driver.findElement(By.xpath(`//div[@data-testid='expanded-capture']//button[contains(., '收起')]`));
  await collapse.click();
  const again = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-quick-capture-input]')))[0], 5000);
  assert.equal(await again.getAttribute('value'), '');
  await again.sendKeys('写周报');
  await app.driver.findElement(By.css('button[aria-label="展开完整表单 (Ctrl+E)"]')).click();
  const title2 = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-testid=expanded-capture] input')))[0], 5000);
  assert.equal(await title2.getAttribute('value'), '写周报');
  await (await app.driver.findElement(By.css('[data-testid=expanded-capture] textarea'))).sendKeys('周五前发出');
  await keys(Key.CONTROL, Key.ENTER);
  await waitForText('已创建行动');
  await waitFor(async () => (await dialogText()) === null, 'the dialog to close after creating');
  const report = (await app.invoke('list_actions', { filter: null })).find((a) => a.title === '写周报');
  assert.equal(report.notes, '周五前发出');
  assert.equal(report.status, 'inbox');
});

// The notes images of the action titled `title`, once it has `count` of them.
async function storedImages(title, count) {
  const action = (await app.invoke('list_actions', { filter: null })).find((a) => a.title === title);
  assert.ok(action, `an action ${title}`);
  return waitFor(async () => {
    const list = await app.invoke('get_action_notes_images', { actionId: action.id });
    return list.length === count ? list : null;
  }, `${count} images on ${title}`);
}

test('an image pasted into the single form is attached to the new action', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'orvanta-paste-'));
  const png = join(dir, 'pasted.png');
  execFileSync('convert', ['-size', '40x30', 'xc:#3b82f6', png]);
  try {
    await withClipboardImage(png, async () => {
      await openCapture();
      await chooseMode('单条');
      const input = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-quick-capture-input]')))[0], 5000);
      await input.click();
      await pasteInto('[data-quick-capture-input]');
      await waitFor(() => app.page(`return document.querySelectorAll('[data-testid=image-preview-strip] img').length === 1;`), 'the pasted preview');
      assert.equal(await input.getAttribute('value'), '');
      assert.ok(await focused('[data-quick-capture-input]'), 'the line keeps the focus after the paste');
      await input.sendKeys('带图的任务');
      await screenshot('capture-single-image');
      await input.sendKeys(Key.ENTER);
      await waitForText('已添加到收件箱');
      const images = await storedImages('带图的任务', 1);
      const file = join(app.dataDir, 'images', images[0].file_name);
      assert.ok(existsSync(file), `the image file ${file}`);
      assert.deepEqual(readFileSync(file), readFileSync(png));
    });
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the full form offers an AI title that can be kept or taken back', async () => {
  const answer = JSON.parse(fixture('14_openai_nonstream_pretty-printed.json')).choices[0].message.content;
  await openCapture();
  await chooseMode('单条');
  const line = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-quick-capture-input]')))[0], 5000);
  await line.sendKeys('写报告');
  await keys(Key.CONTROL, 'e');
  const title = await app.driver.wait(async () => (await app.driver.findElements(By.css('[data-testid=expanded-capture] input')))[0], 5000);
  chat.next((res) => chat.replay(res, '14_openai_nonstream_pretty-printed.json'));
  await app.driver.findElement(By.css('[data-testid=expanded-capture] button[aria-label="AI 优化标题"]')).click();
  await waitFor(async () => (await title.getAttribute('value')) === answer, 'the suggested title');
  const request = chat.requests.at(-1).body;
  assert.ok(JSON.stringify(request.messages).includes('写报告'), 'the title is sent');
  await screenshot('capture-expanded-suggestion');
  const restore = await app.driver.findElement(By.xpath(`//div[@data-testid='expanded-capture']//button[normalize-space(.)='还原']`));
  await restore.click();
  await waitFor(async () => (await title.getAttribute('value')) === '写报告', 'the title taken back');
  assert.equal((await app.driver.findElements(By.xpath(`//button[normalize-space(.)='接受']`))).length, 0);
  await closeCapture();
});

// A paste event whose clipboard data carries the file, sent to the focused element.
const pasteFile = (bytes, name) => app.page(`
  const dt = new DataTransfer();
  dt.items.add(new File([new Uint8Array(args[0])], args[1], { type: 'image/png' }));
  const e = new ClipboardEvent('paste', { bubbles: true, cancelable: true, clipboardData: dt });
  if (!e.clipboardData || e.clipboardData.files.length !== 1) throw new Error('no file in the paste event');
  document.activeElement.dispatchEvent(e);
  return true;`, bytes, name);

test('a paste inside the capture dialog over the open panel belongs to the capture form alone', async () => {
  const shown = await app.invoke('create_action', { input: { title: '面板里的任务' } });
  await reloadPage(app, '/inbox');
  const card = `[data-testid="action-card"][data-action-id="${shown.id}"]`;
  await (await waitFor(async () => (await app.driver.findElements(By.css(card)))[0], 'the inbox card')).click();
  await waitFor(() => app.page(`return !!document.querySelector('.action-detail-panel[data-action-id="${shown.id}"]');`), 'the panel');
  const panelImages = () => app.invoke('get_action_notes_images', { actionId: shown.id });
  const previews = () => app.page(`return document.querySelectorAll('[data-testid=image-preview-strip] img').length;`);

  const dir = mkdtempSync(join(tmpdir(), 'orvanta-paste-'));
  try {
    const png = join(dir, 'x-clipboard.png');
    execFileSync('convert', ['-size', '20x20', 'xc:#10b981', png]);
    const second = join(dir, 'event.png');
    execFileSync('convert', ['-size', '12x8', 'xc:#f43f5e', second]);
    await withClipboardImage(png, async () => {
      // The dump box takes no image, and the panel under the dialog takes none either.
      await openCapture();
      await app.driver.findElement(By.css(`${dialogSel} textarea`)).click();
      await pasteInto(`${dialogSel} textarea`);
      await pasteFile([...readFileSync(second)], 'event.png');
      await sleep(800);
      assert.deepEqual(await panelImages(), [], 'the panel took a paste made in the dump box');

      await chooseMode('单条');
      const input = await app.driver.wait(async () => (await app.driver.findElements(By.css(`${dialogSel} [data-quick-capture-input]`)))[0], 5000);
      await input.click();
      await pasteInto(`${dialogSel} [data-quick-capture-input]`);
      await waitFor(async () => (await previews()) === 1, 'the X clipboard image in the form');
      await pasteFile([...readFileSync(second)], 'event.png');
      await waitFor(async () => (await previews()) === 2, 'the pasted file in the form');
      await sleep(800);
      assert.deepEqual(await panelImages(), [], 'the panel took a paste made in the capture form');
      await screenshot('capture-paste-over-panel');
      await input.sendKeys('两张图');
      await input.sendKeys(Key.ENTER);
    });
    await waitForText('已添加到收件箱');
    const images = await storedImages('两张图', 2);
    assert.deepEqual(readFileSync(join(app.dataDir, 'images', images[0].file_name)), readFileSync(png));
    assert.deepEqual(readFileSync(join(app.dataDir, 'images', images[1].file_name)), readFileSync(second));
    await sleep(300);
    assert.deepEqual(await panelImages(), []);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    if (await dialogText()) await closeCapture();
  }
});

test('the "x" of the full form\'s date clears it without opening the calendar, and the focus is on the picker', async () => {
  await openCapture();
  await chooseMode('单条');
  const line = await app.driver.wait(async () => (await app.driver.findElements(By.css(`${dialogSel} [data-quick-capture-input]`)))[0], 5000);
  await line.sendKeys('有日期的任务');
  await keys(Key.CONTROL, 'e');
  const picker = `[data-testid=expanded-capture] [data-testid=date-picker]`;
  await (await app.driver.wait(async () => (await app.driver.findElements(By.css(`${picker} button`)))[0], 5000)).click();
  const tomorrow = await waitFor(async () => (await app.driver.findElements(By.xpath(`//*[@data-testid='date-popover']//button[normalize-space()='明天']`)))[0], 'the quick picks');
  await tomorrow.click();
  const popoverOpen = () => app.page(`return !!document.querySelector('[data-testid=date-popover]');`);
  await waitFor(async () => !(await popoverOpen()), 'the calendar to close');
  const clear = await waitFor(async () => (await app.driver.findElements(By.css(`${picker} [data-testid=date-clear]`)))[0], 'the x of the date');
  await clear.click();
  await waitFor(async () => (await app.driver.findElements(By.css(`${picker} [data-testid=date-clear]`))).length === 0, 'the date to be cleared');
  await sleep(300);
  assert.equal(await popoverOpen(), false, 'the calendar stays closed');
  assert.equal(await app.page(`return document.querySelector(args[0]).textContent;`, `${picker} button`), '选择日期');
  assert.ok(await focused(`${picker} button[aria-label="截止日期 选择日期"]`), 'the focus is on the emptied picker');
  await screenshot('capture-expanded-date-cleared');
  // By the keyboard: Tab from the picker to its "x", Enter; the focus is back on the picker.
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await (await waitFor(async () => (await app.driver.findElements(By.xpath(`//*[@data-testid='date-popover']//button[normalize-space()='明天']`)))[0], 'the quick picks')).click();
  await waitFor(async () => !(await popoverOpen()), 'the calendar to close');
  assert.ok(await focused(`${picker} button[aria-label^="截止日期 2"]`), 'the focus is on the picker with its date');
  await app.driver.actions().sendKeys(Key.TAB).perform();
  assert.ok(await focused(`${picker} [data-testid=date-clear]`), 'Tab reaches the x');
  await app.driver.actions().sendKeys(Key.ENTER).perform();
  await waitFor(() => focused(`${picker} button[aria-label="截止日期 选择日期"]`), 'the focus on the emptied picker');
  assert.equal(await popoverOpen(), false, 'the calendar stays closed');
  await closeCapture();
});
