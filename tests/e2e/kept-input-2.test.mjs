// What the user poured into the brain dump is not lost when the chat service cuts
// its answer short: the rows that came through show, the cut is said with their
// number, the row cut inside its title is not offered, the typed text stays after
// saving, and a saved waiting row without a person has its waiting start. One
// program session, a loopback chat service.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By, Key } from 'selenium-webdriver';
import { waitFor, reloadPage } from './harness.mjs';
import { paintedScreenshot, pressKeys, waitForToast } from './pages.mjs';
import { chunk, startAppWithChat } from './chat-service.mjs';

let app;
let chat;
let stopAll;

before(async () => {
  ({ app, chat, stop: stopAll } = await startAppWithChat());
  await reloadPage(app);
});

after(async () => {
  if (stopAll) await stopAll();
});

const dialogSel = '[data-testid=quick-capture-dialog]';
const keys = (...pressed) => pressKeys(app, ...pressed);
const dialogText = () => app.page(`const d = document.querySelector(args[0]); return d ? d.innerText : null;`, dialogSel);
const boxValue = () => app.page(`return document.querySelector(args[0] + ' textarea')?.value ?? null;`, dialogSel);
const notice = () => app.page(`return document.querySelector('[data-testid=dump-cut-short]')?.textContent ?? null;`);
const rowTitles = () =>
  app.page(`return [...document.querySelectorAll('[data-testid=parsed-action-row] input[aria-label="标题"]')].map((i) => i.value);`);

// Streams `pieces` and ends as a service does at its token limit.
function cutAtTheLimit(pieces) {
  return (res) => {
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    for (const p of pieces) res.write(chunk(p));
    res.write(`data: ${JSON.stringify({ id: 'c1', choices: [{ index: 0, delta: {}, finish_reason: 'length' }] })}\n\n`);
    res.end('data: [DONE]\n\n');
  };
}

test('a dump answer cut at the token limit shows what came, says so, keeps the text, and saves waiting rows with their start', async () => {
  const typed = '等供应商回复报价，官网首页 banner 要换，周五前把发票寄出去';
  chat.next(cutAtTheLimit([
    '```json\n[{"title":"等供应商回复报价","status":"waiting"},',
    '{"title":"换官网首页 banner","status":"ready"},',
    '{"title":"周五前把发',
  ]));

  await keys(Key.CONTROL, 'n');
  await waitFor(() => dialogText(), 'the capture dialog');
  const box = await app.driver.findElement(By.css(`${dialogSel} textarea`));
  await box.sendKeys(typed);
  await keys(Key.CONTROL, Key.ENTER);

  await waitFor(async () => (await notice()) !== null, 'the cut-short notice');
  assert.match(await notice(), /AI 的回答被截断，只收到 2 条任务/);
  assert.deepEqual(await rowTitles(), ['等供应商回复报价', '换官网首页 banner']);
  assert.equal(await boxValue(), typed);
  await waitForToast(app, 'AI 的回答被截断，只收到 2 条任务');
  await paintedScreenshot(app, 'dump-cut-short');

  await keys(Key.CONTROL, Key.SHIFT, Key.ENTER);
  await waitForToast(app, '已创建 2 条任务');
  await waitFor(async () => /已保存 2 条/.test((await notice()) ?? ''), 'the saved notice');
  // The dialog stays with the whole text, so that the rest can be parsed.
  assert.ok(await dialogText(), 'the dialog stays open');
  assert.equal(await boxValue(), typed);
  assert.deepEqual(await rowTitles(), []);
  await paintedScreenshot(app, 'dump-cut-short-saved');

  const actions = await app.invoke('list_actions', { filter: null });
  const byTitle = Object.fromEntries(actions.map((a) => [a.title, a]));
  assert.deepEqual(Object.keys(byTitle).sort(), ['换官网首页 banner', '等供应商回复报价'].sort());
  const waiting = byTitle['等供应商回复报价'];
  assert.equal(waiting.status, 'waiting');
  assert.equal(waiting.waiting_for_person_id, null);
  assert.match(waiting.waiting_since ?? '', /^\d{4}-\d{2}-\d{2}[ T]\d{2}:\d{2}:\d{2}/);
  assert.ok(Math.abs(Date.parse(`${waiting.waiting_since.replace(' ', 'T')}Z`) - Date.now()) < 10 * 60_000,
    `waiting since ${waiting.waiting_since}`);
  assert.equal(byTitle['换官网首页 banner'].waiting_since, null);
});
