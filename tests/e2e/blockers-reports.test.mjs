// Blockers, focus slots and AI reports in the real window: what blocks an
// action shown on the blocked page and in the panel, and resolved in the file
// when the action is made actionable again; a finished focus action drawn as
// done; a failed regenerate showing the saved report again; and a generation
// that goes on while the AI page is left, shown again on return, saved, and
// whose failure is toasted on another page.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By } from 'selenium-webdriver';
import { localDate, reloadPage, waitFor } from './harness.mjs';
import { paintedScreenshot, reloadAndOpen, waitForToast } from './pages.mjs';
import { gate, startAppWithChat } from './chat-service.mjs';

let app;
let chat;
let stopAll;

before(async () => {
  ({ app, chat, stop: stopAll } = await startAppWithChat());
});

after(async () => {
  if (stopAll) await stopAll();
});

const screenshot = (name) => paintedScreenshot(app, name);
const slashed = (date) => date.replaceAll('-', '/');
const cardSel = (id) => `[data-testid="action-card"][data-action-id="${id}"]`;
const textOf = (sel) => app.page(`const e = document.querySelector(args[0]); return e ? e.innerText.trim() : null;`, sel);

// Clicks the button whose text is `text` inside `scope`, once it is there and
// enabled; a click that lands on a toast passing over it is tried again.
async function clickButton(text, scope = 'main') {
  const button = await waitFor(async () => {
    for (const b of await app.driver.findElements(By.css(`${scope} button`))) {
      if ((await b.getText()).trim() === text && (await b.isEnabled())) return b;
    }
    return null;
  }, `the button ${text}`);
  await waitFor(() => button.click().then(() => true), `a click on ${text}`, 10000, 250);
}

// Another page through the sidebar, without reloading: the stores stay as they are.
async function openFromSidebar(path, title) {
  await app.page(`[...document.querySelectorAll('aside nav a')].find((a) => a.getAttribute('href') === args[0]).click();
    return true;`, path);
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === args[0];`, title), `the page ${title}`);
}

test('a blocker is shown on the blocked page and in the panel, and resolved when the action is actionable again', async () => {
  const action = await app.invoke('create_action', { input: { title: '签合同', status: 'ready' } });
  await reloadAndOpen(app, '/today', '今天');

  // Blocked from the card's menu, with a description and an expected date a week on.
  await (await waitFor(async () => (await app.driver.findElements(By.css(`${cardSel(action.id)} button[aria-label^="更多操作："]`)))[0],
    'the card menu button')).click();
  const entry = await waitFor(async () => {
    for (const item of await app.driver.findElements(By.css('[data-testid="action-menu"] [role="menuitem"]')))
      if ((await item.getAttribute('textContent')).trim() === '标记为阻塞') return item;
    return null;
  }, 'the blocker entry');
  await waitFor(() => entry.click().then(() => true), 'a click on the blocker entry', 3000);
  const form = await waitFor(async () => (await app.driver.findElements(By.css('[data-testid="blocker-dialog"]')))[0], 'the blocker form');
  await (await form.findElement(By.css('textarea'))).sendKeys('法务还没回复合同条款');
  await (await form.findElement(By.css('[data-testid="date-picker"] button'))).click();
  const expected = localDate(7);
  await clickButton('一周后', '[data-testid="date-popover"]');
  await waitFor(async () => (await textOf('[data-testid="blocker-dialog"]'))?.includes(slashed(expected)), 'the chosen date');
  await clickButton('标记为阻塞', '[data-testid="blocker-dialog"]');
  await waitFor(async () => (await app.invoke('get_action', { id: action.id })).status === 'blocked', 'the action blocked');

  // The blocked page's card: type, description and date.
  await openFromSidebar('/blocked', '阻塞');
  const line = `外部因素 · 法务还没回复合同条款 · 预期解决日期 ${slashed(expected)}`;
  const shown = await waitFor(() => textOf(`${cardSel(action.id)} [data-testid="card-blocker"]`), 'the blocker on the card');
  assert.equal(shown, line);

  // The panel of the blocked action.
  await (await app.driver.findElement(By.css(`${cardSel(action.id)} [data-testid="card-title"]`))).click();
  const panel = await waitFor(() => textOf('.action-detail-panel [data-testid="panel-blocker"]'), 'the blocker in the panel');
  assert.deepEqual(panel.split('\n').map((s) => s.trim()).filter(Boolean),
    ['外部因素', '法务还没回复合同条款', `预期解决日期 ${slashed(expected)}`]);
  await screenshot('blocked-page-blocker');

  // Made actionable again from the panel: the blocker is resolved in the file.
  await clickButton('恢复可行动', '.action-detail-panel .status-actions');
  await waitFor(async () => (await app.invoke('get_action', { id: action.id })).status === 'ready', 'the action ready');
  const [first] = await app.invoke('list_blockers_for_action', { actionId: action.id });
  assert.equal(first.description, '法务还没回复合同条款');
  assert.match(first.resolved_at ?? '', /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/);
  assert.equal(await app.page(`return !!document.querySelector('[data-testid="panel-blocker"]');`), false);

  // Blocked again by something else: only the new blocker is shown, the old one stays resolved.
  await app.invoke('create_blocker', { input: { action_id: action.id, blocker_type: 'decision', description: '等老板拍板' } });
  await app.invoke('change_action_status', { id: action.id, input: { status: 'blocked' } });
  await reloadAndOpen(app, '/blocked', '阻塞');
  await waitFor(async () => (await textOf(`${cardSel(action.id)} [data-testid="card-blocker"]`)) === '等待决策 · 等老板拍板',
    'the new blocker on the card');
  const stored = await app.invoke('list_blockers_for_action', { actionId: action.id });
  assert.deepEqual(stored.map((b) => [b.description, b.resolved_at === null]),
    [['等老板拍板', true], ['法务还没回复合同条款', false]]);
  assert.equal(stored[1].resolved_at, first.resolved_at, 'resolved once');
});

// A colour of little chroma: oklch() as the style sheet writes it, or rgb().
function isGrey(color) {
  const oklch = color.match(/^oklch\(([\d.]+) ([\d.]+) /);
  if (oklch) return Number(oklch[2]) < 0.03;
  const [r, g, b] = color.match(/[\d.]+/g).map(Number);
  return Math.max(r, g, b) - Math.min(r, g, b) < 24;
}

test('a finished action in a focus slot is drawn struck through and grey, also after a reload', async () => {
  const action = await app.invoke('create_action', { input: { title: '写季度总结', status: 'ready' } });
  const open = await app.invoke('create_action', { input: { title: '还没做完', status: 'ready' } });
  await app.invoke('set_focus_slot', { id: action.id, input: { slot: 'mit1', date: localDate() } });
  await app.invoke('set_focus_slot', { id: open.id, input: { slot: 'mit2', date: localDate() } });
  await reloadAndOpen(app, '/today', '今天');
  const look = () => app.page(`return ['mit1', 'mit2'].map((slot) => {
      const slotCard = document.querySelector('[data-testid="slot-' + slot + '"]');
      const title = slotCard?.querySelector('[data-testid="slot-title"]');
      if (!title) return null;
      const style = getComputedStyle(title);
      return { status: slotCard.dataset.status, line: style.textDecorationLine, color: style.color };
    });`);
  const [before] = await waitFor(look, 'the two focus slots');
  assert.equal(before.line, 'none');

  // Done from the card of the actionable list: the slot keeps the action and marks it.
  await (await app.driver.findElement(By.css(`${cardSel(action.id)} [data-testid="status-circle"]`))).click();
  await waitFor(async () => (await app.invoke('get_action', { id: action.id })).status === 'done', 'the action done');
  const check = async (when) => {
    const [done, other] = await waitFor(async () => {
      const slots = await look();
      return slots[0]?.status === 'done' ? slots : null;
    }, `the done slot ${when}`);
    assert.equal(done.line, 'line-through', when);
    assert.equal(other.line, 'none', when);
    assert.notEqual(done.color, other.color, `${when}: a grey title`);
    assert.ok(isGrey(done.color), `${when}: ${done.color} is a grey`);
  };
  await check('at once');
  await screenshot('focus-slot-done');
  // A new document reads the slots back from the file, as a restart does.
  await reloadPage(app, '/today');
  await check('after a reload');
});

const reportText = () => textOf('[data-testid="markdown-report"]');
const buttonText = () => textOf('[data-testid="generate-report"]');
const savedToday = async () =>
  (await app.invoke('get_ai_report', { input: { reportType: 'daily', startDate: localDate(), endDate: localDate() } }))?.content ?? null;

test('a failed regenerate shows the saved report of its day again', async () => {
  const today = localDate();
  await app.invoke('save_ai_report', { input: { reportType: 'daily', startDate: today, endDate: today, content: '# 已保存的日报\n\n- 写完合同' } });
  await reloadAndOpen(app, '/ai', 'AI 助手');
  await waitFor(async () => (await reportText())?.includes('写完合同'), 'the saved report');
  chat.next((res) => {
    res.writeHead(500, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: { message: '模型暂时不可用' } }));
  });
  await clickButton('重新生成');
  await waitForToast(app, '模型暂时不可用');
  await waitFor(async () => (await reportText())?.includes('写完合同') && (await buttonText()) === '重新生成',
    'the saved report and its button again');
  assert.ok((await textOf('main')).includes('复制为 Markdown'));
  assert.equal(await savedToday(), '# 已保存的日报\n\n- 写完合同');
  await screenshot('ai-failed-regenerate');
});

test('a generation goes on while the page is left: running on return, saved when it ends, its failure toasted elsewhere', async () => {
  // Recorded from here on: this test does not reload the page.
  await app.record('ai-report-error');
  const held = gate();
  chat.next((res) => chat.stream(res, ['# 新的日报\n\n', '- 第一条\n', held, '- 第二条\n']));
  await clickButton('重新生成');
  await waitFor(async () => (await reportText())?.includes('第一条'), 'the first chunks');

  // Away and back while it runs.
  await openFromSidebar('/today', '今天');
  await openFromSidebar('/ai', 'AI 助手');
  await waitFor(async () => (await buttonText()) === '正在生成...', 'the generation still running');
  assert.ok((await reportText()).includes('第一条'));
  assert.equal(await app.page(`return document.querySelector('[data-testid="generate-report"]').disabled;`), true);
  await screenshot('ai-generation-returned');

  // It ends while the page is away: saved all the same, and shown on return.
  await openFromSidebar('/blocked', '阻塞');
  held.open();
  await waitFor(async () => (await savedToday()) === '# 新的日报\n\n- 第一条\n- 第二条\n', 'the report saved while away');
  await openFromSidebar('/ai', 'AI 助手');
  await waitFor(async () => (await reportText())?.includes('第二条') && (await buttonText()) === '重新生成', 'the saved report on return');

  // A failure while the page is away is toasted where the user is.
  const failing = gate();
  chat.next(async (res) => {
    await failing.promise;
    res.socket.destroy();
  });
  await clickButton('重新生成');
  await waitFor(async () => (await buttonText()) === '正在生成...', 'the second generation running');
  await openFromSidebar('/today', '今天');
  failing.open();
  const [error] = await waitFor(async () => {
    const events = await app.events('ai-report-error');
    return events.length > 0 ? events : null;
  }, 'the error event');
  await waitForToast(app, error.error || '生成报告失败');
  assert.equal(await app.page(`return document.querySelector('main h1').textContent;`), '今天');
  await screenshot('ai-error-toasted-elsewhere');
  await openFromSidebar('/ai', 'AI 助手');
  await waitFor(async () => (await reportText())?.includes('第二条') && (await buttonText()) === '重新生成', 'the saved report after the failure');
  assert.equal(await savedToday(), '# 新的日报\n\n- 第一条\n- 第二条\n');
});
