// The real program under WebKitWebDriver: the bridge, events, the data folder, the
// tray menu over D-Bus, the origin and permission checks and the asset scheme.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startApp, busNamesOf, gdbusCall, waitFor, sleep, repoRoot } from './harness.mjs';

const run = promisify(execFile);
let app;
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

before(async () => {
  app = await startApp({
    prepare: (dataDir) => {
      mkdirSync(join(dataDir, 'images'));
      mkdirSync(join(dataDir, 'logos'));
      writeFileSync(join(dataDir, 'images', 'note.png'), PNG);
      writeFileSync(join(dataDir, 'logos', 'logo.png'), PNG);
      writeFileSync(join(dataDir, 'outside.png'), PNG);
      symlinkSync(join(dataDir, 'orvanta.db'), join(dataDir, 'images', 'db-link.png'));
    },
  });
});

after(async () => {
  if (app) await app.stop();
});

test('a command answers its JSON through the host object', async () => {
  // Answered from a worker thread.
  const backups = await app.invoke('list_all_backups', {});
  assert.ok(Array.isArray(backups), `list_all_backups gave ${JSON.stringify(backups)}`);
  // Answered on the main thread.
  const clouds = await app.invoke('detect_cloud_dirs', {});
  assert.ok(Array.isArray(clouds), `detect_cloud_dirs gave ${JSON.stringify(clouds)}`);
  const unknown = await app.call('no_such_command', {});
  assert.equal(unknown.ok, false);
  assert.equal(unknown.errorType, 'string');
  const missing = await app.call('get_backup_info', {});
  assert.equal(missing.ok, false);
  assert.equal(missing.errorType, 'string');
  assert.match(missing.error, /backupPath/);
});

test('the database is created at schema version 15', async () => {
  const { stdout } = await run('sqlite3', [join(app.dataDir, 'orvanta.db'),
    "SELECT value FROM settings WHERE key = 'schema_version'"]);
  assert.equal(stdout.trim(), '15');
});

test('the page gets its screenshot', async () => {
  const file = await app.screenshot('e2e-main');
  assert.ok(file.endsWith('.png'));
});

test('without a GPU the window starts GTK without its GL, so no GL driver is loaded for it, and the page paints', async (t) => {
  const renderNode = existsSync('/dev/dri') && readdirSync('/dev/dri').some((n) => n.startsWith('renderD'));
  if (renderNode) return t.skip('this machine has a GPU render node: GTK keeps its GL');
  const maps = readFileSync(`/proc/${app.pid}/maps`, 'utf8');
  assert.ok(maps.includes('libgtk-3.so'), 'the window\'s process is read');
  assert.ok(!/libGLX_mesa|libGLX_indirect/.test(maps), 'the window\'s process holds no GLX driver');
  // The page is on screen: the today page's heading is drawn (the screenshot shows it).
  await waitFor(() => app.page(`return !!document.querySelector('main h1, main h2');`), 'the page', 15000);
  await app.screenshot('e2e-painted-without-gl');
});

test('plug-in calls are checked against the permissions', async () => {
  const version = await app.plugin('app', 'getVersion');
  assert.deepEqual(version, { ok: true, value: '1.14.0' });
  assert.deepEqual(await app.plugin('os', 'platform'), { ok: true, value: 'linux' });
  const close = await app.plugin('window', 'close');
  assert.equal(close.ok, false);
  assert.match(close.error, /not allowed/);
  assert.deepEqual(await app.plugin('analytics', 'track', { event: 'app_launched' }), { ok: true, value: null });
  assert.equal(await app.driver.executeScript('return document.title'), 'Orvanta');
});

test('a notification reaches the notification server', async (t) => {
  const owner = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', 'org.freedesktop.Notifications']);
  if (!owner.stdout.includes('true')) {
    const r = await app.plugin('notification', 'send', { title: 'x', body: 'y' });
    assert.equal(r.ok, false);
    assert.equal(r.errorType, 'string');
    t.skip('no notification server');
    return;
  }
  const monitor = spawn('dbus-monitor', ['--session',
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  let seen = '';
  monitor.stdout.on('data', (d) => { seen += d; });
  try {
    await sleep(300);
    assert.deepEqual(await app.plugin('notification', 'isPermissionGranted'), { ok: true, value: true });
    const r = await app.plugin('notification', 'send', { title: '提醒: e2e', body: 'Body text' });
    assert.deepEqual(r, { ok: true, value: null });
    await waitFor(() => seen.includes('提醒: e2e') && seen.includes('Body text'), 'the Notify call', 5000);
    assert.match(seen, /"default"/);
  } finally {
    monitor.kill();
  }
});

// The tray menu over D-Bus: its layout, the capture item and quit come last.
async function trayMenu() {
  const path = '/org/ayatana/NotificationItem/orvanta/Menu';
  return waitFor(async () => {
    for (const name of await busNamesOf(app.pid)) {
      try {
        const layout = await gdbusCall(name, path, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]');
        return { name, path, layout };
      } catch { /* not this connection */ }
    }
    return null;
  }, 'the tray menu on D-Bus', 15000, 250);
}

function menuEntries(layout) {
  // Each child: (id, {properties}, [children]).
  const entries = [];
  const re = /\((\d+), \{([^}]*)\}, (?:@av )?\[\]\)/g;
  for (let m; (m = re.exec(layout));) {
    const props = m[2];
    const label = /'label': <'([^']*)'>/.exec(props)?.[1] ?? null;
    const type = /'type': <'([^']*)'>/.exec(props)?.[1] ?? 'standard';
    entries.push({ id: Number(m[1]), label, type });
  }
  return entries;
}

test('the tray menu has exactly its four entries and capture emits once', async () => {
  const { name, path, layout } = await trayMenu();
  const entries = menuEntries(layout);
  assert.deepEqual(entries.map((e) => (e.type === 'separator' ? '---' : e.label)),
    ['Quick Capture (Ctrl+N)', '---', 'Show Window', 'Quit']);

  await app.record('open-quick-capture');
  const capture = entries[0];
  await gdbusCall(name, path, 'com.canonical.dbusmenu.Event', String(capture.id), 'clicked', '<0>', '0');
  const got = await waitFor(async () => { const e = await app.events('open-quick-capture'); return e.length ? e : null; },
    'open-quick-capture');
  await sleep(300);
  assert.deepEqual(await app.events('open-quick-capture'), [null]);
  assert.deepEqual(got, [null]);

  const show = entries[2];
  await gdbusCall(name, path, 'com.canonical.dbusmenu.Event', String(show.id), 'clicked', '<0>', '0');
  await sleep(300);
  assert.equal((await app.events('open-quick-capture')).length, 1);
});

test('a frame of another origin gets neither the host object nor the native channel', async () => {
  await app.page(`const f = document.createElement('iframe');
    f.setAttribute('sandbox', 'allow-scripts');
    // A page of the program's scheme, made another (opaque) origin by the sandbox:
    // the view refuses about:srcdoc and about:blank.
    f.src = '/e2e-frame.txt';
    f.id = 'e2e-frame';
    await new Promise((r) => { f.onload = r; document.body.appendChild(f); });`);
  const frame = await app.driver.findElement({ id: 'e2e-frame' });
  await app.driver.switchTo().frame(frame);
  try {
    const seen = await app.driver.executeScript(`return {
      origin: String(window.origin),
      host: typeof window.__ORVANTA_HOST__,
      channel: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta),
    };`);
    assert.equal(seen.origin, 'null');
    assert.equal(seen.host, 'undefined');
    assert.equal(seen.channel, 'undefined');
  } finally {
    await app.driver.switchTo().defaultContent();
  }
  // The page itself cannot reach the channel either: only the host object can.
  const direct = await app.driver.executeScript(
    'return typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvanta)');
  assert.equal(direct, 'undefined');
});

test('navigation to another origin is refused', async () => {
  let hits = 0;
  const server = createServer((req, res) => { hits++; res.end('<p>elsewhere</p>'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    const url = `http://127.0.0.1:${server.address().port}/`;
    await app.driver.executeScript('location.href = arguments[0]', url);
    await sleep(1000);
    const here = await app.driver.executeScript('return location.href');
    assert.match(here, /^orvanta:\/\/localhost\//);
    assert.equal(hits, 0);
    assert.ok(Array.isArray(await app.invoke('detect_cloud_dirs', {})));
  } finally {
    server.close();
  }
});

test('the asset scheme shows images and logos only', async () => {
  const load = (path) => app.page(`const img = new Image();
    return await new Promise((r) => { img.onload = () => r('loaded'); img.onerror = () => r('refused');
      img.src = window.__ORVANTA_HOST__.convertFileSrc(args[0]); });`, path);
  const d = app.dataDir;
  assert.equal(await load(join(d, 'images', 'note.png')), 'loaded');
  assert.equal(await load(join(d, 'logos', 'logo.png')), 'loaded');
  for (const p of [join(d, 'orvanta.db'), join(d, 'outside.png'), `${d}/images/../orvanta.db`,
    join(d, 'images', 'db-link.png'), '/etc/passwd', join(d, 'images', 'missing.png')])
    assert.equal(await load(p), 'refused', p);
  // Fetching is refused by the page's policy whatever the address.
  const fetched = await app.page(`try { await fetch(args[0]); return 'fetched'; } catch (e) { return 'blocked'; }`,
    window_asset(join(d, 'orvanta.db')));
  assert.equal(fetched, 'blocked');
});

function window_asset(path) {
  return 'asset://localhost/' + encodeURIComponent(path);
}

test('Quit in the tray ends the program with status 0', async () => {
  const { name, path, layout } = await trayMenu();
  const quit = menuEntries(layout).find((e) => e.label === 'Quit');
  await gdbusCall(name, path, 'com.canonical.dbusmenu.Event', String(quit.id), 'clicked', '<0>', '0').catch(() => {});
  const { status } = await app.waitForExit();
  assert.equal(status, 0);
});
