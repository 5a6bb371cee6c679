// Every clean end of the program leaves orvanta.db complete on its own: after the
// tray's Quit, the window's close, SIGTERM and SIGINT the file copied alone holds
// every action that was answered ok, and no write-ahead log is left beside it. A
// kill loses nothing either: the next start reads the log. A restore asked for
// by an older build that names another program's SQLite file is not carried out,
// and the start says why.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFile, spawn } from 'node:child_process';
import { promisify } from 'node:util';

import { startApp, restartApp, busNamesOf, gdbusCall, waitFor, sleep } from './harness.mjs';

const run = promisify(execFile);

async function trayQuit(app) {
  const path = '/org/ayatana/NotificationItem/orvanta/Menu';
  const { name, layout } = await waitFor(async () => {
    for (const n of await busNamesOf(app.pid)) {
      try {
        return { name: n, layout: await gdbusCall(n, path, 'com.canonical.dbusmenu.GetLayout', '0', '-1', '[]') };
      } catch { /* not this connection */ }
    }
    return null;
  }, 'the tray menu on D-Bus', 15000, 250);
  const id = /\((\d+), \{[^}]*'label': <'Quit'>[^}]*\}/.exec(layout)?.[1];
  assert.ok(id, `no Quit entry in ${layout}`);
  await gdbusCall(name, path, 'com.canonical.dbusmenu.Event', id, 'clicked', '<0>', '0').catch(() => {});
}

// The titles of the actions in a copy of orvanta.db made without anything beside it.
async function titlesInTheFileAlone(dataDir) {
  const scratch = mkdtempSync(join(tmpdir(), 'orvanta-db-alone-'));
  try {
    const copy = join(scratch, 'orvanta.db');
    copyFileSync(join(dataDir, 'orvanta.db'), copy);
    assert.equal((await run('sqlite3', [copy, 'PRAGMA integrity_check'])).stdout.trim(), 'ok');
    const { stdout } = await run('sqlite3', [copy, 'SELECT title FROM actions ORDER BY id']);
    return stdout.split('\n').filter(Boolean);
  } finally {
    rmSync(scratch, { recursive: true, force: true });
  }
}

const besideTheDatabase = (dataDir) => readdirSync(dataDir).filter((f) => f.startsWith('orvanta.db')).sort();

test('each clean end leaves the database file complete on its own, and a kill loses nothing', async () => {
  const ends = [
    ['the tray\'s Quit', (app) => trayQuit(app)],
    ['the window\'s close', (app) => Promise.race([app.driver.close().catch(() => {}), sleep(5000)])],
    ['SIGTERM', (app) => process.kill(app.pid, 'SIGTERM')],
    ['SIGINT', (app) => process.kill(app.pid, 'SIGINT')],
  ];
  const answered = [];
  let app = await startApp();
  try {
    for (const [how, end] of ends) {
      // Several actions, the last one just before the end.
      for (let i = 0; i < 3; i++) {
        const title = `${how} ${i}`;
        const created = await app.invoke('create_action', { input: { title } });
        assert.equal(created.title, title);
        answered.push(title);
      }
      await end(app);
      const { status } = await app.waitForExit();
      assert.equal(status, 0, how);
      assert.deepEqual(besideTheDatabase(app.dataDir), ['orvanta.db'], `${how}: nothing beside the database`);
      assert.deepEqual(await titlesInTheFileAlone(app.dataDir), answered, how);
      app = await restartApp(app);
    }

    // A kill: the log stays beside the file, and the next start has every row.
    const killed = 'after the kill';
    await app.invoke('create_action', { input: { title: killed } });
    answered.push(killed);
    const pid = app.pid;
    process.kill(pid, 'SIGKILL');
    await app.waitForExit();
    assert.ok(existsSync(join(app.dataDir, 'orvanta.db-wal')), 'a killed program leaves its log');
    app = await restartApp(app);
    const listed = (await app.invoke('list_actions', { filter: null })).map((a) => a.title).sort();
    assert.deepEqual(listed, [...answered].sort());
  } finally {
    await app.stop();
  }
});

test('a restore of another program\'s SQLite file is not carried out, and the start says why', async (t) => {
  const owner = await gdbusCall('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner',
    'org.freedesktop.Notifications');
  const monitor = spawn('dbus-monitor', ['--session',
    "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"], { stdio: ['ignore', 'pipe', 'ignore'] });
  let seen = '';
  monitor.stdout.on('data', (d) => { seen += d; });
  let app;
  try {
    await sleep(300);
    app = await startApp({
      prepare: async (dataDir) => {
        const scratch = join(dataDir, '..', 'made');
        mkdirSync(scratch, { recursive: true });
        await run('sqlite3', [join(scratch, 'orvanta.db'), 'CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT)']);
        const archive = join(scratch, 'orvanta_backup_20261201_080000.zip');
        await run('zip', ['-q', '-j', archive, join(scratch, 'orvanta.db')]);
        // As a build without the check wrote it.
        writeFileSync(join(dataDir, 'pending_restore.json'), JSON.stringify({ backup_path: archive }));
      },
    });
    // The start went on with a database of its own, and the marker is gone.
    await app.invoke('create_action', { input: { title: 'after the refused restore' } });
    assert.deepEqual((await app.invoke('list_actions', { filter: null })).map((a) => a.title), ['after the refused restore']);
    assert.equal(existsSync(join(app.dataDir, 'pending_restore.json')), false);
    if (!owner.includes('true')) {
      t.skip('no notification server');
      return;
    }
    await waitFor(() => seen.includes('恢复备份失败') && seen.includes('it is not an Orvanta database'),
      'the notice of the refused restore', 10000);
  } finally {
    monitor.kill();
    await app?.stop();
  }
});

// A write that never finishes holds the database (a trigger that another
// program left in the file spins at each new action): SIGTERM still ends the
// program within its cap of 5 s, and the file alone holds every action that was
// answered. With a second signal the end comes at once, and the file with its
// log holds them.
test('SIGTERM ends the program within its cap while a command holds the database', async () => {
  const spin = 'CREATE TRIGGER spin AFTER INSERT ON actions WHEN NEW.title = \'spinning\' BEGIN SELECT count(*) FROM '
    + '(WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END';
  let app = await startApp();
  try {
    const answered = [];
    for (const [how, signals] of [['one signal', ['SIGTERM']], ['a second signal', ['SIGTERM', 'SIGINT']]]) {
      for (let i = 0; i < 3; i++) {
        const title = `${how} ${i}`;
        assert.equal((await app.invoke('create_action', { input: { title } })).title, title);
        answered.push(title);
      }
      await run('sqlite3', [join(app.dataDir, 'orvanta.db'), spin]);
      await app.page(`window.__ORVANTA_HOST__.invoke('create_action', { input: { title: 'spinning' } }).catch(() => {});
        return null;`);
      await sleep(800); // the write is under way
      const began = Date.now();
      for (const [n, signal] of signals.entries()) {
        if (n > 0) await sleep(300);
        process.kill(app.pid, signal);
      }
      const { status } = await app.waitForExit(15000);
      const took = Date.now() - began;
      assert.equal(status, 0, how);
      assert.ok(took < (signals.length > 1 ? 2500 : 7000), `${how}: the end took ${took} ms`);
      if (signals.length === 1) {
        assert.deepEqual(besideTheDatabase(app.dataDir), ['orvanta.db'], `${how}: nothing beside the database`);
        assert.deepEqual(await titlesInTheFileAlone(app.dataDir), answered, how);
      } else {
        const { stdout } = await run('sqlite3', [join(app.dataDir, 'orvanta.db'), 'SELECT title FROM actions ORDER BY id']);
        assert.deepEqual(stdout.split('\n').filter(Boolean), answered, how);
      }
      await run('sqlite3', [join(app.dataDir, 'orvanta.db'), 'DROP TRIGGER spin']);
      app = await restartApp(app);
    }
  } finally {
    await app.stop();
  }
});
