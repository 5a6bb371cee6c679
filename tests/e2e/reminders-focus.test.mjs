// Reminders, reminder logs, notifications and the focus timer in the real program:
// the log page with endless scrolling, the follow-up notification (seen on D-Bus),
// a 45/10 focus session across a restart of the program, the reminder editor in the
// detail panel and a reminder fired by the real scheduler.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { restartApp, startApp, waitFor, sleep } from './harness.mjs';

const run = promisify(execFile);

let app;
let monitor;
let bus = '';
const ids = {};

// Every Notify call on the session bus, as dbus-monitor prints it.
function startMonitor() {
  monitor = spawn('dbus-monitor', ['--session',
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  monitor.stdout.on('data', (d) => { bus += d; });
}
const notifyCount = (text) => bus.split(`string "${text}"`).length - 1;

before(async () => {
  startMonitor();
  app = await startApp();
});

after(async () => {
  monitor?.kill();
  if (app) await app.stop();
});

const path = () => app.page(`return location.pathname;`);

async function screenshot(name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return app.screenshot(name);
}

async function clickSidebar(label) {
  for (const link of await app.driver.findElements(By.css('aside nav a'))) {
    const text = (await link.getText()).trim();
    if (text === label || text.replace(/\s*\d+$/, '') === label) return link.click();
  }
  throw new Error(`no sidebar link ${label}`);
}

// Clicks the first button (inside `scope`) whose text is exactly `text`, once it is there
// (pages are loaded on their first visit).
async function clickButton(text, scope = 'body') {
  await waitFor(() => app.page(`const b = [...document.querySelectorAll(args[0] + ' button')]
      .find((x) => x.textContent.trim() === args[1] && !x.disabled);
    if (!b) return false; b.click(); return true;`, scope, text), `an enabled button "${text}" in ${scope}`);
}

// Sets a form field the way typing would (React reads the native setter).
async function setField(selector, value, scope = 'body', index = 0) {
  await app.page(`const el = document.querySelectorAll(args[0] + ' ' + args[1])[args[3]];
    if (!el) throw new Error('no field ' + args[1]);
    const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, args[2]);
    el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));`,
  scope, selector, value, index);
}

// Chooses the option `value` of the form's drop-down number `index`: a native select,
// or the menu form of the shared drop-down (opened and chosen with real clicks).
async function chooseOption(scope, index, value) {
  if (await app.page(`return document.querySelectorAll(args[0] + ' select').length;`, scope)) {
    return setField('select', value, scope, index);
  }
  const triggers = await app.driver.findElements(By.css(`${scope} [data-testid="select"]`));
  await triggers[index].click();
  const item = await waitFor(async () => (await app.driver.findElements(By.css(`[role="menuitem"][data-value="${value}"]`)))[0],
    `the option ${value}`);
  await item.click();
}

// Chooses a date in the form's date picker: a native date field, or the calendar
// popover's quick pick for that date.
async function chooseDate(scope, date) {
  if (await app.page(`return !!document.querySelector(args[0] + ' input[type="date"]');`, scope)) {
    return setField('input[type="date"]', date, scope);
  }
  await (await app.driver.findElement(By.css(`${scope} [data-testid="date-picker"] button`))).click();
  const pick = await waitFor(async () => (await app.driver.findElements(By.css(`[data-testid="date-popover"] [data-date="${date}"]`)))[0],
    `the quick pick ${date}`);
  await pick.click();
}

const storedUi = () => app.page(`return JSON.parse(localStorage.getItem('orvanta-ui') || 'null');`);
const statusOf = async (id) => (await app.invoke('list_actions', {})).find((a) => a.id === id)?.status;

// Local date-time text "YYYY-MM-DD HH:MM:SS" of a moment, computed in the page's zone.
const localText = (offsetMs) => app.page(`const d = new Date(Date.now() + args[0]);
  const p = (n) => String(n).padStart(2, '0');
  return d.getFullYear() + '-' + p(d.getMonth() + 1) + '-' + p(d.getDate()) + ' ' +
    p(d.getHours()) + ':' + p(d.getMinutes()) + ':' + p(d.getSeconds());`, offsetMs);

test('the reminder log page shows 20 logs, then the rest on scroll, grouped by date', async () => {
  const action = await app.invoke('create_action', { input: { title: '日志里的行动' } });
  // 23 triggers on 23 different days, newest first on the page.
  const values = Array.from({ length: 23 }, (_, k) =>
    `(${action.id}, '日志里的行动', '第 ${k + 1} 次', '2026-01-${String(k + 1).padStart(2, '0')} 08:${String(k).padStart(2, '0')}:00')`);
  await run('sqlite3', [join(app.dataDir, 'orvanta.db'),
    `INSERT INTO reminder_logs (action_id, action_title, custom_title, triggered_at) VALUES ${values.join(', ')};`]);

  // A fresh start of the front end has the new action in its store.
  await app.driver.get('orvanta://localhost/reminder-logs');
  const rows = () => app.page(`return [...document.querySelectorAll('[data-testid="reminder-log-row"]')].map((r) => r.textContent);`);
  await waitFor(async () => (await rows()).length === 20, '20 log rows');
  const first = await rows();
  assert.equal(first[0], '08:22第 23 次');
  assert.equal(await app.page(`return document.querySelector('[data-testid="reminder-logs-total"]').textContent;`), '共 23 条记录');
  assert.equal(await app.page(`return document.querySelector('main h2').textContent;`), '2026-01-23');
  await screenshot('reminder-logs-page');

  await app.page(`const el = document.querySelector('[data-testid="reminder-logs-scroll"]');
    el.scrollTop = el.scrollHeight;`);
  await waitFor(async () => (await rows()).length === 23, 'the remaining 3 rows');
  assert.equal((await rows())[22], '08:00第 1 次');
  // Scrolling again at the end asks for nothing more.
  await app.page(`const el = document.querySelector('[data-testid="reminder-logs-scroll"]');
    el.scrollTop = 0; el.scrollTop = el.scrollHeight;`);
  await sleep(300);
  assert.equal((await rows()).length, 23);

  // A row opens the detail panel for its action and is highlighted.
  await app.page(`document.querySelector('[data-testid="reminder-log-row"]').click();`);
  await waitFor(() => app.page(`const p = document.querySelector('.action-detail-panel');
    return p && p.textContent.includes('日志里的行动');`), 'the detail panel');
  assert.match(await app.page(`return document.querySelector('[data-testid="reminder-log-row"]').className;`), /bg-amber-50/);
});

test('two due waiting actions give one follow-up notification, not again that day', async () => {
  const today = new Date().toISOString().slice(0, 10);
  for (const [title, due] of [['等张三回复', today], ['等李四报价', '2020-01-01']]) {
    const a = await app.invoke('create_action', { input: { title, due_date: due } });
    await app.invoke('change_action_status', { id: a.id, input: { status: 'waiting' } });
  }
  ids.focus = (await app.invoke('create_action', { input: { title: '专注写方案' } })).id;
  await app.invoke('change_action_status', { id: ids.focus, input: { status: 'ready' } });
  assert.equal(notifyCount('该跟进了'), 0);
  // A fresh start of the front end loads the actions and checks.
  await app.driver.get('orvanta://localhost/today');
  await waitFor(() => notifyCount('该跟进了') === 1, 'the follow-up Notify call', 15000);
  assert.equal(notifyCount('你有 2 个任务需要跟进'), 1);
});

test('a 45/10 focus session starts from the today page and stores its end time', async () => {
  await waitFor(() => app.page(`return !!document.querySelector('[data-testid="focus-start"]');`), 'the start button');
  await app.page(`document.querySelector('button[aria-label="选择番茄时长"]').click();`);
  await waitFor(() => app.page(`return !!document.querySelector('[data-preset="45/10"]');`), 'the preset dialog');
  const startedAt = Date.now();
  await app.page(`document.querySelector('[data-preset="45/10"]').click();`);
  await waitFor(async () => (await path()) === '/focus', 'the focus page');

  const { state } = await storedUi();
  assert.equal(state.pomodoroState, 'working');
  assert.equal(state.pomodoroPreset, '45/10');
  assert.ok(Math.abs(state.pomodoroEndTime - (startedAt + 45 * 60000)) < 10000, 'the end is 45 minutes ahead');

  // The picker adds the ready action and moves it to doing; the store change sends no
  // second follow-up notification on the same day.
  await clickButton('添加');
  const candidate = await waitFor(() => app.page(`return [...document.querySelectorAll('[data-testid="session-candidate"]')]
      .find((c) => c.textContent.includes('专注写方案')) ? true : null;`), 'the candidate');
  assert.ok(candidate);
  await app.page(`[...document.querySelectorAll('[data-testid="session-candidate"]')].find((c) => c.textContent.includes('专注写方案')).click();`);
  await waitFor(async () => (await statusOf(ids.focus)) === 'doing', 'the action to be doing');
  await clickButton('完成');
  await waitFor(() => app.page(`return document.body.textContent.includes('进行中的 Action (1)');`), 'the session entry');
  assert.deepEqual((await storedUi()).state.sessionActionIds, [ids.focus]);

  // The sidebar badge counts down.
  const badge = () => app.page(`return document.querySelector('[data-testid="pomodoro-badge"]').textContent;`);
  const seen = await badge();
  assert.match(seen, /^(44:5\d|45:00)$/);
  assert.match(await app.page(`return document.querySelector('[data-testid="pomodoro-badge"]').getAttribute('aria-label');`),
    /^专注中 (44:5\d|45:00)$/);
  await waitFor(async () => (await badge()) !== seen, 'the badge to count down', 5000);
  await screenshot('focus-page-working');
  await sleep(500);
  assert.equal(notifyCount('该跟进了'), 1);
});

test('the session survives a restart; a period that ended meanwhile beeps and starts the break', async () => {
  // The end as stored, then moved into the past as if the program had been closed
  // until after the work period ended.
  await clickSidebar('提醒记录');
  const before = (await storedUi()).state;
  await app.page(`const s = JSON.parse(localStorage.getItem('orvanta-ui'));
    s.state.pomodoroEndTime = Date.now() - 60000;
    localStorage.setItem('orvanta-ui', JSON.stringify(s));`);
  app = await restartApp(app);

  // A one-shot reminder that is already due: the scheduler's next pass fires it.
  ids.reminder = (await app.invoke('create_reminder', {
    actionId: ids.focus, input: { remind_at: await localText(-60000), custom_title: '该交方案了' },
  })).id;

  await waitFor(() => app.page(`return !!document.querySelector('[data-testid="pomodoro-badge"]');`), 'the badge after the restart');
  const after = (await storedUi()).state;
  assert.equal(after.pomodoroState, 'working');
  assert.equal(after.pomodoroPreset, '45/10');
  assert.deepEqual(after.sessionActionIds, before.sessionActionIds);
  // Away from the focus page nothing happens at the end: the badge shows 00:00.
  assert.equal(await app.page(`return document.querySelector('[data-testid="pomodoro-badge"]').textContent;`), '00:00');

  // Record every oscillator the page starts.
  await app.page(`window.__oscillators = [];
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...a) { window.__oscillators.push(this.type); return start.apply(this, a); };`);
  await app.page(`document.querySelector('[data-testid="pomodoro-badge"]').click();`);
  await waitFor(() => app.page(`const p = document.querySelector('[data-testid="focus-page"]');
    return p && p.dataset.state === 'breaking';`), 'the break');
  assert.deepEqual(await app.page(`return window.__oscillators;`), ['sine']);
  await waitFor(() => notifyCount('番茄时间到！') === 1, 'the time-up notification', 10000);
  assert.equal(notifyCount('休息一下吧'), 1);
  const breakState = (await storedUi()).state;
  assert.equal(breakState.pomodoroState, 'breaking');
  assert.ok(Math.abs(breakState.pomodoroEndTime - (Date.now() + 10 * 60000)) < 10000, 'a fresh 10-minute break');
  assert.match(await app.page(`return document.querySelector('[data-testid="countdown"]').textContent;`), /^(10:00|09:[45]\d)$/);
  assert.equal(await statusOf(ids.focus), 'doing');
  await screenshot('focus-page-break');
});

// The reminder section of the detail panel, opened from the focus session.
const EDITOR = '.action-detail-panel .reminder-editor';

async function openForm() {
  await clickButton('添加提醒', EDITOR);
  await waitFor(() => app.page(`return !!document.querySelector(args[0] + ' [data-testid="reminder-form"]');`, EDITOR), 'the reminder form');
}

async function remindersOfFocusAction() {
  return app.invoke('list_reminders', { actionId: ids.focus });
}

test('the reminder editor writes local times and repeat rules the scheduler reads', async () => {
  await app.page(`[...document.querySelectorAll('[data-testid="session-entry"] button')].find((b) => b.textContent.includes('专注写方案')).click();`);
  await waitFor(() => app.page(`return !!document.querySelector(args[0]);`, EDITOR), 'the reminder editor in the panel');
  const tomorrow = await app.page(`const d = new Date(); const t = new Date(d.getFullYear(), d.getMonth(), d.getDate() + 1);
    return t.getFullYear() + '-' + String(t.getMonth() + 1).padStart(2, '0') + '-' + String(t.getDate()).padStart(2, '0');`);
  const known = new Set((await remindersOfFocusAction()).map((r) => r.id));
  const created = async () => {
    const list = await waitFor(async () => {
      const l = (await remindersOfFocusAction()).filter((r) => !known.has(r.id));
      return l.length ? l : null;
    }, 'a new reminder');
    assert.equal(list.length, 1);
    known.add(list[0].id);
    return list[0];
  };

  // All defaults: tomorrow 09:00:00, no repeat rule, the title as custom title.
  await openForm();
  await screenshot('reminder-editor-form');
  await clickButton('确认', EDITOR);
  const plain = await created();
  assert.equal(plain.remind_at, `${tomorrow} 09:00:00`);
  assert.equal(plain.repeat_rule, null);
  assert.equal(plain.custom_title, '专注写方案');

  const form = `${EDITOR} [data-testid="reminder-form"]`;
  const cases = [
    { name: '六, 一, 日', kind: '每周几', days: ['六', '一', '日'], rule: '{"type":"custom_weekly","days":[0,1,6]}' },
    { name: 'no weekday chosen', kind: '每周几', days: [], rule: null },
    { name: 'an interval of 0', kind: '间隔天数', interval: '0', rule: '{"type":"interval","days":1}' },
  ];
  for (const c of cases) {
    await openForm();
    // The third drop-down of the form: hour, minute, repeat.
    await chooseOption(form, 2, 'custom');
    await clickButton(c.kind, form);
    for (const d of c.days ?? []) await clickButton(d, form);
    if (c.interval !== undefined) {
      await setField('input[type="number"]', c.interval, form);
      assert.equal(await app.page(`return document.querySelector(args[0] + ' input[type="number"]').value;`, form), '1');
    }
    await clickButton('确认', EDITOR);
    const r = await created();
    assert.equal(r.repeat_rule, c.rule, c.name);
    assert.equal(r.remind_at, `${tomorrow} 09:00:00`, c.name);
  }

  // A time in the past (today at 00:00) is refused with a message; nothing is stored.
  await openForm();
  const today = await app.page(`const t = new Date();
    return t.getFullYear() + '-' + String(t.getMonth() + 1).padStart(2, '0') + '-' + String(t.getDate()).padStart(2, '0');`);
  await chooseDate(form, today);
  await chooseOption(form, 0, '0');
  await waitFor(() => app.page(`return !!document.querySelector(args[0] + ' [role="alert"]');`, form), 'the past-time message');
  assert.equal(await app.page(`return document.querySelector(args[0] + ' [role="alert"]').textContent;`, form),
    '提醒时间已过，请选择之后的时间');
  assert.equal(await app.page(`return [...document.querySelectorAll(args[0] + ' button')].find((b) => b.textContent === '确认').disabled;`, form), true);
  await screenshot('reminder-editor-past-time');
  await clickButton('取消', form);
  await sleep(300);
  assert.equal((await remindersOfFocusAction()).filter((r) => !known.has(r.id)).length, 0);

  // The chips show the active reminders with their schedules.
  const chips = await app.page(`return [...document.querySelectorAll(args[0] + ' [data-testid="reminder-chip"]')].map((c) => c.textContent);`, EDITOR);
  assert.ok(chips.includes('专注写方案明天 09:00 · 每周日、一、六'), chips.join(' | '));
  await screenshot('reminder-editor-chips');
});

test('a reminder fired by the scheduler shows its toast; "查看" on a page without a panel opens it on the today page', async () => {
  await app.page(`const b = document.querySelector('.action-detail-panel button[aria-label="关闭"]'); if (b) b.click();`);
  await clickSidebar('设置');
  await waitFor(async () => (await path()) === '/settings', 'the settings page');
  // The scheduler passes once a minute.
  await waitFor(() => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].some((t) => t.textContent.includes('该交方案了'));`),
    'the reminder toast', 75000, 250);
  await screenshot('reminder-toast');
  assert.equal(notifyCount('该交方案了'), 1);
  await app.page(`const t = [...document.querySelectorAll('[data-sonner-toast]')].find((x) => x.textContent.includes('该交方案了'));
    [...t.querySelectorAll('button')].find((b) => b.textContent === '查看').click();`);
  await waitFor(() => app.page(`const p = document.querySelector('.action-detail-panel');
    return p && p.textContent.includes('专注写方案');`), 'the panel of the reminded action');
  assert.equal(await path(), '/today');
  // The one-shot reminder is now inactive; its trigger is logged.
  const fired = (await app.invoke('list_reminders', { actionId: ids.focus })).find((r) => r.id === ids.reminder);
  assert.equal(fired.is_active, false);
  const logs = await app.invoke('list_reminder_logs_by_action', { actionId: ids.focus, page: 0, pageSize: 5 });
  assert.equal(logs.total, 1);
  assert.equal(logs.logs[0].custom_title, '该交方案了');
});
