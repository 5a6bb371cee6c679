// The settings page in the real window: the AI service against a loopback chat
// service, backups made, listed, revealed, deleted and restored (the program
// restarts itself to carry the restore out), the change log and bad input.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { busNamesOf, gdbusCall, repoRoot, settledToast, startApp, waitFor, sleep, reloadPage } from './harness.mjs';
import { failingViolations } from './axe.mjs';

let app;
let scratch;
let keyring;
let bus;
const sessionBus = process.env.DBUS_SESSION_BUS_ADDRESS;
let chat;
const requests = [];
const GOOD_KEY = 'sk-good-key';

// An OpenAI-compatible chat service: answers the right key, 401 for any other.
function startChatService() {
  return new Promise((resolve) => {
    const server = createServer((req, res) => {
      let body = '';
      req.on('data', (d) => { body += d; });
      req.on('end', () => {
        requests.push({ url: req.url, auth: req.headers.authorization, body });
        res.setHeader('content-type', 'application/json');
        if (req.headers.authorization !== `Bearer ${GOOD_KEY}`) {
          res.statusCode = 401;
          res.end(JSON.stringify({ error: { message: 'Incorrect API key provided', type: 'invalid_request_error', code: 'invalid_api_key' } }));
          return;
        }
        res.end(JSON.stringify({
          id: 'chatcmpl-1', object: 'chat.completion', created: 1, model: 'fake-model-1',
          choices: [{ index: 0, message: { role: 'assistant', content: 'OK' }, finish_reason: 'stop' }],
        }));
      });
    });
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

// A session bus of the file's own, so that its Secret Service is the one the
// program talks to (an earlier file's program may have had one activated, locked).
function startBus() {
  return new Promise((resolve, reject) => {
    const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve({ proc, address: out.trim() });
    });
    proc.once('error', reject);
  });
}

// A Secret Service of the test's own for the key.
async function startKeyring(dir) {
  const proc = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
    env: { ...process.env, XDG_DATA_HOME: dir }, stdio: ['pipe', 'ignore', 'ignore'],
  });
  proc.stdin.end('\n');
  await waitFor(async () => (await gdbusCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
    'org.freedesktop.secrets')).includes('true'), 'the Secret Service', 10000);
  return proc;
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'orvanta-settings-'));
  const home = join(scratch, 'home');
  // A cloud folder; its "Orvanta Backups" is made by the first backup.
  mkdirSync(join(home, 'Dropbox'), { recursive: true });
  // A "cloud folder" that is a plain file: nothing can be written beneath it.
  writeFileSync(join(home, 'OneDrive'), 'not a folder');
  mkdirSync(join(scratch, 'keyring'));
  // The desktop's opener, standing in for a file manager: notes what it was asked to show.
  mkdirSync(join(scratch, 'bin'));
  writeFileSync(join(scratch, 'bin', 'xdg-open'), `#!/bin/sh\necho "$@" >> '${join(scratch, 'opened')}'\n`, { mode: 0o755 });
  bus = await startBus();
  process.env.DBUS_SESSION_BUS_ADDRESS = bus.address;
  keyring = await startKeyring(join(scratch, 'keyring'));
  chat = await startChatService();
  app = await startWithHome();
});

// The program sees the test's home folder (for its cloud folders).
async function startWithHome(options = {}) {
  const saved = { HOME: process.env.HOME, PATH: process.env.PATH };
  process.env.HOME = join(scratch, 'home');
  process.env.PATH = `${join(scratch, 'bin')}:${process.env.PATH}`;
  try {
    return await startApp(options);
  } finally {
    Object.assign(process.env, saved);
  }
}

after(async () => {
  if (app) await app.stop();
  if (chat) chat.close();
  if (keyring) keyring.kill();
  if (bus) bus.proc.kill();
  process.env.DBUS_SESSION_BUS_ADDRESS = sessionBus;
  if (scratch) rmSync(scratch, { recursive: true, force: true, maxRetries: 5 });
});

async function screenshot(name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return app.screenshot(name);
}

async function openSettings(tab) {
  if ((await app.page(`return location.pathname;`)) !== '/settings') await reloadPage(app, '/settings');
  await waitFor(() => app.page(`return !!window.__ORVANTA_HOST__ && !!document.querySelector('[data-testid=settings-tab-${tab}]');`), 'the settings page');
  await app.driver.findElement(By.css(`[data-testid=settings-tab-${tab}]`)).click();
}

async function clickText(text, selector = 'button') {
  return waitFor(async () => {
    for (const el of await app.driver.findElements(By.css(selector))) {
      if ((await el.getText()).trim() === text && (await el.isEnabled())) {
        await el.click();
        return el;
      }
    }
    return false;
  }, `an enabled ${selector} reading ${text}`, 10000);
}

const toastTexts = () => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);
const waitForToast = (text) => waitFor(async () => (await toastTexts()).some((t) => t.includes(text)), `the toast ${text}`);
const textOf = (testId) => app.page(`const e = document.querySelector('[data-testid=${testId}]'); return e ? e.textContent : null;`);

// A button of a backup entry; toasts in the corner may cover it, then the click
// goes to the button itself.
async function clickEntryButton(index, label) {
  const entries = await app.driver.findElements(By.css('[data-testid=backup-entry]'));
  const button = await entries[index].findElement(By.xpath(`.//button[normalize-space()='${label}']`));
  await app.driver.executeScript(`arguments[0].scrollIntoView({ block: 'center' });`, button);
  try {
    await button.click();
  } catch (err) {
    if (err.name !== 'ElementClickInterceptedError') throw err;
    await app.driver.executeScript(`arguments[0].click();`, button);
  }
}

// The in-page confirmation: its title, text and buttons.
const confirmation = () => app.page(`const d = document.querySelector('[role=dialog]');
  return d ? { title: d.querySelector('h2')?.textContent, text: d.querySelector('p')?.textContent,
    buttons: [...d.querySelectorAll('button')].map((b) => b.textContent.trim()) } : null;`);

async function waitForConfirmation(expected) {
  await waitFor(async () => (await confirmation())?.title === expected.title, `the confirmation ${expected.title}`, 10000);
  const { restarts: _, ...shown } = expected;
  assert.deepEqual(await confirmation(), shown);
}

// Answers the open confirmation with one of its buttons, or Escape.
// `ends`: the answer ends the program's window (it restarts), so nothing is waited for.
async function answerConfirmation(how, ends = false) {
  if (how === 'Escape') await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  else await app.driver.findElement(By.xpath(`//*[@role='dialog']//button[normalize-space()='${how}']`)).click();
  if (!ends) await waitFor(async () => (await confirmation()) === null, 'the confirmation to close', 10000);
}

// The confirmation of a backup entry's `button`: declined with Escape and with
// "取消" (`unchanged` checks that nothing happened), then confirmed.
async function confirmEntry(button, asked, shot, unchanged) {
  for (const how of ['Escape', '取消']) {
    await clickEntryButton(0, button);
    await waitForConfirmation(asked);
    if (how === 'Escape') {
      await screenshot(shot);
      assert.deepEqual(await failingViolations(app, asked.title), [], 'accessibility of the confirmation');
    }
    await answerConfirmation(how);
    await sleep(300);
    await unchanged(how);
  }
  await clickEntryButton(0, button);
  await waitForConfirmation(asked);
  await answerConfirmation(asked.buttons[1], asked.restarts);
}

async function setField(testId, value) {
  const el = app.driver.findElement(By.css(`[data-testid=${testId}]`));
  await el.clear();
  await app.page(`const e = document.querySelector('[data-testid=${testId}]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    set.call(e, args[0]); e.dispatchEvent(new Event('input', { bubbles: true }));`, value);
}

// Tests the connection; the result that matches `expected` (an earlier case's
// result may still show for a moment).
async function testConnection(expected) {
  await waitFor(() => app.page(`return !document.querySelector('[data-testid=ai-test-result]');`), 'the cleared result');
  await clickText('测试连接');
  return waitFor(async () => {
    const r = await app.page(`const e = document.querySelector('[data-testid=ai-test-result]');
      return e && e.textContent ? { text: e.textContent, ok: e.className.includes('green') } : null;`);
    return r && expected.test(r.text) ? r : null;
  }, `a test result matching ${expected}`, 30000).catch(async (err) => {
    throw new Error(`${err.message}; shown: ${await app.page(`return document.querySelector('[data-testid=ai-test-result]')?.textContent ?? 'no result';`)}; toasts: ${JSON.stringify(await toastTexts())}`);
  });
}

test('the notification section reads the stored switch', async () => {
  await openSettings('notification');
  const on = await waitFor(() => app.page(`const s = document.querySelector('[role=switch]'); return s && s.getAttribute('aria-checked');`), 'the switch');
  assert.equal(on, 'true');
  await screenshot('settings-notification');
});

test('AI service: bad addresses and a wrong key fail with their texts, then the right key connects', async () => {
  const base = `http://127.0.0.1:${chat.address().port}/v1`;
  await openSettings('ai');
  await waitFor(() => app.page(`return !!document.querySelector('[data-testid=ai-url]');`), 'the AI form');
  const cases = [
    { name: 'an address that is not http/https', url: `ftp://127.0.0.1:${chat.address().port}/v1`, key: GOOD_KEY, expect: /^连接失败: .*ftp/, reaches: false },
    { name: 'a wrong key', url: base, key: 'sk-wrong', expect: /^连接失败: .*Incorrect API key provided/, reaches: true },
    { name: 'the right key', url: base, key: GOOD_KEY, expect: /^连接成功 \(fake-model-1\)$/, reaches: true },
  ];
  for (const c of cases) {
    const seen = requests.length;
    await setField('ai-url', c.url);
    await setField('ai-key', c.key);
    await setField('ai-model', 'fake-model');
    const result = await testConnection(c.expect);
    assert.match(result.text, c.expect, c.name);
    assert.equal(result.ok, c.name === 'the right key', c.name);
    // The form was saved before the test.
    const stored = await app.invoke('get_ai_config');
    assert.deepEqual(stored, { apiUrl: c.url, apiKey: c.key, modelName: 'fake-model' }, c.name);
    assert.equal(requests.length > seen, c.reaches, c.name);
    if (c.reaches) assert.equal(requests.at(-1).auth, `Bearer ${c.key}`);
    if (c.name !== 'the right key') await screenshot(`settings-ai-${c.key === 'sk-wrong' ? 'wrong-key' : 'bad-address'}`);
  }
  await screenshot('settings-ai');
});

test('backups: made, listed, revealed, deleted and restored; the restore restarts the program and says so', async () => {
  await app.invoke('create_action', { input: { title: '备份里的任务', status: 'ready' } });
  await openSettings('backup');
  assert.equal(await waitFor(() => textOf('backup-dir'), 'the backup folder'), '未设置');
  assert.ok(!(await (await app.driver.findElement(By.xpath("//button[normalize-space()='立即备份']"))).isEnabled()), 'no backup without a folder');

  await clickText('Dropbox');
  await waitForToast('已设置为 Dropbox 同步目录');
  const folder = join(scratch, 'home', 'Dropbox', 'Orvanta Backups');
  assert.equal(await textOf('backup-dir'), folder);

  for (let i = 0; i < 2; i++) {
    await clickText('立即备份');
    await waitFor(async () => (await textOf('backup-result'))?.startsWith('备份成功'), 'a made backup');
    if (i === 0) await sleep(1100); // archive names carry the second
  }
  await waitFor(async () => (await app.page(`return document.querySelectorAll('[data-testid=backup-entry]').length;`)) === 2, 'two listed backups');
  assert.match(await textOf('backup-result'), /^备份成功耗时 \d+\.\d\ds$/);
  const files = readdirSync(folder).filter((f) => f.endsWith('.zip')).sort().reverse();
  const listed = await app.page(`return [...document.querySelectorAll('[data-testid=backup-name]')].map((e) => e.textContent);`);
  assert.deepEqual(listed, files);
  await screenshot('settings-backup');

  // Revealing asks the file manager to show the archive.
  const monitor = spawn('dbus-monitor', ['--session', "type='method_call',interface='org.freedesktop.FileManager1'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  let seen = '';
  monitor.stdout.on('data', (d) => { seen += d; });
  try {
    await sleep(500);
    await clickEntryButton(0, '打开');
    await waitFor(() => seen.includes('ShowItems') && seen.includes(files[0]), 'the file manager asked to show the archive');
    // Without a file manager on the bus, the opener shows the folder.
    const opened = await waitFor(() => existsSync(join(scratch, 'opened')) && readFileSync(join(scratch, 'opened'), 'utf8'), 'the opened folder');
    assert.equal(opened.trim(), folder);
    await sleep(300);
    assert.ok(!(await toastTexts()).some((t) => t.includes('打开文件夹失败')));
  } finally {
    monitor.kill();
  }

  // Deleting asks in the page: Escape and "取消" keep the file, "确认删除" removes it.
  const newest = join(folder, files[0]);
  await confirmEntry('删除', { title: '确认删除', text: '此操作不可撤销，确定要删除这个备份文件吗？', buttons: ['取消', '确认删除'] },
    'settings-backup-confirm-delete', async (how) => {
      assert.ok(existsSync(newest), how);
      assert.equal(await app.page(`return document.querySelectorAll('[data-testid=backup-entry]').length;`), 2, how);
    });
  await waitForToast('备份已删除');
  assert.ok(!existsSync(newest));
  await waitFor(async () => (await app.page(`return document.querySelectorAll('[data-testid=backup-entry]').length;`)) === 1, 'one listed backup');

  // "确认恢复" restarts the program at once (the same process id, a new program); a
  // change made after the backup is gone then, and kept in the safety copy.
  // Escape and "取消" schedule no restore.
  await app.invoke('create_action', { input: { title: '备份之后的任务', status: 'ready' } });
  const pending = join(app.dataDir, 'pending_restore.json');
  const pid = app.pid;
  const busBefore = await busNamesOf(pid);
  const [restored] = readdirSync(folder).filter((f) => f.endsWith('.zip'));
  await confirmEntry('恢复', { title: '确认恢复', text: '恢复将替换当前数据库和图片，应用需要重启。确定继续？', buttons: ['取消', '确认恢复'], restarts: true },
    'settings-backup-confirm-restore', async (how) => assert.ok(!existsSync(pending), how));
  // A write right after the confirmation is refused (or finds the page gone); one
  // that were taken would have to survive the restore.
  const late = await app.call('create_action', { input: { title: '确认之后的任务', status: 'ready' } })
    .catch((e) => ({ ok: false, error: String(e) }));
  await app.followRelaunch(busBefore);
  assert.equal(app.pid, pid, 'the program ran again in place of itself');
  const titles = async () => (await app.invoke('list_actions', {})).map((a) => a.title).sort();
  const after = await titles();
  if (late.ok) assert.ok(after.includes('确认之后的任务'), 'a write taken after the confirmation survives');
  assert.deepEqual(after, ['备份里的任务']);
  assert.ok(!existsSync(pending), 'the restore was carried out');

  // The new start says which backup it restored and where the replaced database lies.
  const at = /orvanta_backup_(\d{4})(\d\d)(\d\d)_(\d\d)(\d\d)(\d\d)\.zip/.exec(restored).slice(1).map(Number);
  const local = new Date(Date.UTC(at[0], at[1] - 1, at[2], at[3], at[4], at[5]));
  const two = (n) => String(n).padStart(2, '0');
  const when = `${local.getFullYear()}-${two(local.getMonth() + 1)}-${two(local.getDate())} ${two(local.getHours())}:${two(local.getMinutes())}`;
  const safety = join(app.dataDir, '_pre_restore_safety.db');
  const notice = await waitFor(() => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')]
    .map((t) => t.textContent).find((t) => t.includes('已恢复')) ?? null;`), 'the notice of the restore');
  assert.equal(notice, `已恢复 ${when} 的备份恢复前的数据库已另存为 ${safety}`);
  const kept = await new Promise((resolve, reject) => execFile('sqlite3', [safety, 'SELECT title FROM actions ORDER BY title'],
    (err, out) => (err ? reject(err) : resolve(out.trim().split('\n').sort()))));
  assert.deepEqual(kept, ['备份之后的任务', '备份里的任务']);
  await settledToast(app, '已恢复');
  await screenshot('settings-restore-notice');
  await reloadPage(app, '/projects');
  const entry = await waitFor(() => app.driver.findElement(By.css('[data-testid=no-project-entry]')), 'the projects page');
  await entry.click();
  await waitFor(() => app.page(`return document.querySelector('[data-testid=no-project-view]')?.textContent.includes('备份里的任务');`), 'the restored action on the page');
  assert.ok(!(await app.page(`return document.body.textContent.includes('备份之后的任务');`)));
  await screenshot('settings-restored-data');
});

test('a backup folder that cannot be written gives the failure and changes nothing else', async () => {
  const home = join(scratch, 'home');
  const folder = join(home, 'Dropbox', 'Orvanta Backups');
  await openSettings('backup');
  await waitFor(async () => (await app.page(`return document.querySelectorAll('[data-testid=backup-entry]').length;`)) === 1, 'the listed backup');
  const archives = readdirSync(folder);

  // The plain file under HOME is offered as a cloud folder; nothing can be made beneath it.
  await clickText('OneDrive');
  await waitForToast('已设置为 OneDrive 同步目录');
  const target = join(home, 'OneDrive', 'Orvanta Backups');
  assert.equal(await textOf('backup-dir'), target);
  await clickText('立即备份');
  const result = await waitFor(() => app.page(`const e = document.querySelector('[data-testid=backup-result]'); return e && !e.textContent.startsWith('备份成功') ? { text: e.textContent, red: e.className.includes('red') } : null;`), 'the failed result');
  assert.ok(result.red);
  assert.match(result.text, /^Failed to create backup directory: Not a directory$/);
  await screenshot('settings-backup-unwritable');
  assert.equal(readFileSync(join(home, 'OneDrive'), 'utf8'), 'not a folder');
  assert.deepEqual(readdirSync(folder), archives);
  assert.equal(await app.page(`return document.querySelectorAll('[data-testid=backup-entry]').length;`), 1);
  assert.deepEqual((await app.invoke('list_actions', {})).map((a) => a.title), ['备份里的任务']);
});

test('the change log renders from the bundled CHANGELOG.md; about shows the version', async () => {
  const first = /^## \[([^\]]+)\] - (\S+)/m.exec(readFileSync(join(repoRoot, 'CHANGELOG.md'), 'utf8'));
  await openSettings('changelog');
  const head = await waitFor(() => app.page(`const e = document.querySelector('[data-testid=changelog-version]'); return e && e.textContent;`), 'the change log');
  assert.equal(head, `v${first[1]}最新版本${first[2]}`);
  assert.ok(await app.page(`return [...document.querySelectorAll('h3')].some((h) => h.textContent === '新增');`));
  await screenshot('settings-changelog');
  await openSettings('about');
  assert.equal(await waitFor(() => textOf('about-version'), 'the version'), `v${first[1]}`);
  await screenshot('settings-about');
});
