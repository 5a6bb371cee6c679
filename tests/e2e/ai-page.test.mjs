// The AI assistant page in the real window, against a loopback chat service:
// streamed reports of its own session only, saving under the range selected when
// the stream ends, the week of a Sunday, copying the raw Markdown to the X
// clipboard, and the error of a rejected key.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { localDate, waitFor } from './harness.mjs';
import { paintedScreenshot } from './pages.mjs';
import { gate, startAppWithChat } from './chat-service.mjs';

const run = promisify(execFile);

let app;
let chat;
let stopAll;

before(async () => {
  ({ app, chat, stop: stopAll } = await startAppWithChat());
  await app.record('ai-report-done');
});

after(async () => {
  if (stopAll) await stopAll();
});

const bodyText = () => app.page(`return document.body.innerText;`);
const reportText = () =>
  app.page(`const r = document.querySelector('[data-testid=markdown-report]'); return r ? r.innerText : null;`);
const rangeLabel = () => app.page(`const r = document.querySelector('[data-testid=range-label]'); return r ? r.textContent : null;`);

const screenshot = (name) => paintedScreenshot(app, name);

async function enabledButton(text) {
  return waitFor(async () => {
    for (const b of await app.driver.findElements(By.css('main button'))) {
      if ((await b.getText()).trim() === text && (await b.isEnabled())) return b;
    }
    return null;
  }, `the button ${text}`);
}

async function clickButton(text) {
  await (await enabledButton(text)).click();
}

async function openPage() {
  // The click redraws the sidebar (the current page's link says so): find, then click once.
  const link = await waitFor(async () => {
    for (const l of await app.driver.findElements(By.css('aside nav a'))) if ((await l.getText()).includes('AI 助手')) return l;
    return null;
  }, 'the AI link');
  await link.click();
  await waitFor(async () => (await bodyText()).includes('基于任务数据生成工作报告和智能洞察'), 'the AI page');
}

async function chooseTab(label) {
  if (!(await bodyText()).includes('基于任务数据生成工作报告和智能洞察')) await openPage();
  // Found and clicked again when the tabs are drawn anew between the two.
  await waitFor(async () => {
    await app.driver.findElement(By.xpath(`//button[@role='tab' and normalize-space(.)='${label}']`)).click();
    return true;
  }, `the tab ${label}`);
}

const savedReport = (reportType, startDate, endDate = startDate) =>
  app.invoke('get_ai_report', { input: { reportType, startDate, endDate } });

test('a daily report streams its own session only and is saved under the day selected when it ends', async () => {
  const today = localDate();
  const yesterday = localDate(-1);
  await app.invoke('save_ai_report', { input: { reportType: 'daily', startDate: yesterday, endDate: yesterday, content: '昨天的旧日报' } });

  await openPage();
  await waitFor(async () => (await bodyText()).includes('历史报告'), 'the history');
  const held = gate();
  const markdown = '# 今日复盘\n\n- 完成 **3** 项任务\n- 明天继续 `发布`\n';
  chat.next((res) => chat.stream(res, ['# 今日复盘\n\n', '- 完成 **3** 项任务\n', held, '- 明天继续 `发布`\n']));
  await clickButton('生成日报');
  await waitFor(async () => (await reportText())?.includes('完成 3 项任务'), 'the first chunks');
  // The cursor runs on the last line of the text, right after it.
  const cursor = await app.page(`const c = document.querySelector('[data-testid=stream-cursor]');
    if (!c) return null;
    const item = [...document.querySelectorAll('[data-testid=markdown-report] li')].at(-1);
    const range = document.createRange();
    range.selectNodeContents(c.previousSibling);
    const line = [...range.getClientRects()].at(-1);
    const box = c.getBoundingClientRect();
    return { inItem: item.contains(c), sameLine: box.top < line.bottom && box.bottom > line.top,
      after: box.left >= line.right - 1 };`);
  assert.deepEqual(cursor, { inItem: true, sameLine: true, after: true }, 'a cursor after the text while streaming');
  assert.ok(!(await bodyText()).includes('复制为 Markdown'), 'no copy button while streaming');

  // Another session's report streams to the end meanwhile: none of it shows.
  chat.next((res) => chat.stream(res, ['别的会话的报告']));
  await app.invoke('ai_generate_report_stream', {
    input: { reportType: 'daily', startDate: today, endDate: today, sessionId: 'another-session' },
  });
  await waitFor(async () => (await app.events('ai-report-done')).some((e) => e.sessionId === 'another-session'), 'the other session');
  assert.ok(!(await reportText()).includes('别的会话'));

  // The chip of yesterday is chosen before the stream ends.
  const [, m, d] = yesterday.split('-');
  await clickButton(`${Number(m)}月${Number(d)}日`);
  await waitFor(async () => (await rangeLabel())?.startsWith(yesterday), 'yesterday selected');
  held.open();
  await waitFor(async () => (await bodyText()).includes('复制为 Markdown'), 'the finished report');
  await waitFor(async () => (await savedReport('daily', yesterday))?.content === markdown, 'the report saved under yesterday');
  assert.equal(await savedReport('daily', today), null);
  const history = await app.invoke('list_ai_reports', { input: { reportType: 'daily', limit: 7 } });
  assert.deepEqual(history.map((r) => r.startDate), [yesterday]);
  assert.ok((await bodyText()).includes('重新生成'));
  await screenshot('ai-page-daily-report');

  // The copy button puts the raw Markdown on the X clipboard.
  await clickButton('复制为 Markdown');
  await waitFor(async () => (await bodyText()).includes('已复制到剪贴板'), 'the copy toast');
  const { stdout } = await run('xclip', ['-selection', 'clipboard', '-o']);
  assert.equal(stdout, markdown);
});

test('a week runs from Monday to Sunday, a Sunday belonging to the week begun the Monday before', async () => {
  const cases = [
    { now: '2026-12-13T10:00:00', label: '2026-12-07 ~ 2026-12-13', previous: '2026-11-30 ~ 2026-12-06' }, // Sunday
    { now: '2026-12-14T10:00:00', label: '2026-12-14 ~ 2026-12-20', previous: '2026-12-07 ~ 2026-12-13' }, // Monday
  ];
  try {
    for (const c of cases) {
      await chooseTab('日报');
      // The page's clock is fixed to the case's moment before the weekly tab mounts.
      await app.page(`const Real = window.__realDate || Date; window.__realDate = Real;
        const fixed = new Real(args[0]).getTime();
        class FixedDate extends Real {
          constructor(...a) { if (a.length) super(...a); else super(fixed); }
          static now() { return fixed; }
        }
        window.Date = FixedDate; return null;`, c.now);
      await chooseTab('周报');
      await waitFor(async () => (await rangeLabel()) === c.label, `the week of ${c.now}`);
      const next = await app.driver.findElement(By.css('button[aria-label="下一周"]'));
      assert.equal(await next.isEnabled(), false, 'no week after the current one');
      await app.driver.findElement(By.css('button[aria-label="上一周"]')).click();
      await waitFor(async () => (await rangeLabel()) === c.previous, 'the week before');
      await next.click();
      await waitFor(async () => (await rangeLabel()) === c.label, 'back to the current week');
    }
    // The Monday case's week is generated and saved under its own range.
    chat.next((res) => chat.stream(res, ['## 本周总结\n', '一切顺利']));
    await clickButton('生成周报');
    await waitFor(async () => (await savedReport('weekly', '2026-12-14', '2026-12-20'))?.content === '## 本周总结\n一切顺利', 'the weekly report saved');
    await waitFor(async () => (await bodyText()).includes('12-14 ~ 12-20'), 'the weekly history chip');
    await screenshot('ai-page-weekly-report');
  } finally {
    await app.page(`if (window.__realDate) window.Date = window.__realDate; return null;`);
  }
});

test('a key the chat service rejects shows its error and saves nothing', async () => {
  await chooseTab('日报');
  await waitFor(async () => (await rangeLabel())?.startsWith(localDate()), 'today');
  const before = await app.invoke('list_ai_reports', { input: { reportType: 'daily', limit: 7 } });
  chat.next((res) => chat.replay(res, '19_hf-router_http401_error-is-a-string.json', 401));
  await clickButton('生成日报');
  await waitFor(async () => (await bodyText()).includes('Invalid username or password.'), 'the error toast');
  await enabledButton('生成日报');
  assert.deepEqual(await app.invoke('list_ai_reports', { input: { reportType: 'daily', limit: 7 } }), before);
  assert.equal(await savedReport('daily', localDate()), null);
  await screenshot('ai-page-error');
});

test('insights show the streamed summary and the three panels', async () => {
  await app.invoke('create_project', { input: { name: '官网改版', status: 'active', color: 'green' } });
  await chooseTab('洞察');
  await waitFor(async () => (await bodyText()).includes('分析工作状态'), 'the empty insights card');
  chat.next((res) => chat.stream(res, ['## 洞察\n', '节奏稳定']));
  await clickButton('生成洞察');
  await waitFor(async () => (await bodyText()).includes('效率模式'), 'the panels');
  await waitFor(async () => (await savedReport('insight', localDate()))?.content === '## 洞察\n节奏稳定', 'the insight saved');
  const text = await bodyText();
  assert.ok(text.includes('风险与瓶颈'));
  assert.ok(text.includes('完成率'));
  assert.ok(text.includes('历史洞察'));
  await screenshot('ai-page-insights');
});
