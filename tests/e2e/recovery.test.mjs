// The window survives its web process. WebDriver drops its session when the page's
// process dies, so the crashes are tried on a plain start of the program, driven as a
// user would: clicks and keys through xdotool, the page's text read by selecting all
// of it and copying it, screenshots of the X display. A first start under WebDriver
// makes the row that must survive and measures where the sidebar's entries are.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startApp, waitFor, repoRoot, artifactsDir } from './harness.mjs';

const run = promisify(execFile);
const TITLE = 'kept across crashes';
const IMAGE = Buffer.from('stored image bytes');
// Texts of the page: the today page, the toast after a reload, the error page.
const TODAY = '最重要的事';
const RELOADED = '页面已重新加载';
const LOST_EDIT = '未保存的编辑已丢失';
const ERROR_PAGE = '页面多次意外退出';

const xdotool = (...args) => run('xdotool', args, { timeout: 10000 });
const clipboard = async () => (await run('xclip', ['-selection', 'clipboard', '-o'], { timeout: 5000 })).stdout;

// The web processes the program runs now (its children of that name).
async function webProcesses(pid) {
  const { stdout } = await run('ps', ['--ppid', String(pid), '-o', 'pid=,comm=']).catch(() => ({ stdout: '' }));
  return stdout.split('\n').map((l) => l.trim().split(/\s+/))
    .filter(([, comm]) => comm?.startsWith('WebKitWebProces')).map(([p]) => Number(p));
}

async function screenshot(name) {
  mkdirSync(artifactsDir, { recursive: true });
  await run('import', ['-window', 'root', join(artifactsDir, `${name}.png`)], { timeout: 15000 });
}

// Under WebDriver: the row and a stored file, and the centres of the sidebar's
// entries in the page. The data folder is copied to `dataDir` once the program ended.
async function prepare(dataDir) {
  const app = await startApp({
    prepare: (dir) => {
      mkdirSync(join(dir, 'images'));
      writeFileSync(join(dir, 'images', 'kept.png'), IMAGE);
    },
  });
  let links;
  try {
    await app.invoke('create_action', { input: { title: TITLE } });
    links = await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const out = [];
      for (const a of document.querySelectorAll('aside nav a')) {
        const r = a.getBoundingClientRect();
        out.push({ label: a.textContent.trim(), x: Math.round(r.x + r.width / 2), y: Math.round(r.y + r.height / 2) });
      }
      return out;`);
  } finally {
    process.env.ORVANTA_E2E_KEEP = '1';
    await app.stop().finally(() => delete process.env.ORVANTA_E2E_KEEP);
  }
  cpSync(app.dataDir, dataDir, { recursive: true });
  rmSync(app.root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  const at = (label) => {
    const link = links.find((l) => l.label.startsWith(label));
    assert.ok(link, `no sidebar entry ${label} in ${JSON.stringify(links)}`);
    return link;
  };
  return { inbox: at('收件箱'), today: at('今天') };
}

test('the window reloads its page when the web process dies, and stops at the third death in a minute', async () => {
  const root = mkdtempSync(join(tmpdir(), 'orvanta-recovery-'));
  const dataDir = join(root, 'data', 'app.orvanta.Orvanta');
  const log = join(root, 'program.log');
  let program = null;
  try {
    const links = await prepare(dataDir);

    program = spawn(join(repoRoot, 'build', 'orvanta'), [], {
      env: { ...process.env, XDG_DATA_HOME: join(root, 'data'), XDG_CACHE_HOME: join(root, 'cache'),
        XDG_CONFIG_HOME: join(root, 'config') },
      stdio: ['ignore', openSync(log, 'a'), openSync(log, 'a')],
    });
    const pid = program.pid;
    const win = await waitFor(async () =>
      (await xdotool('search', '--onlyvisible', '--pid', String(pid))).stdout.trim().split('\n')[0],
    'the window', 20000, 200);
    const geo = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', win)).stdout.trim().split('\n')
      .map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
    const click = async ({ x, y }) => {
      await xdotool('mousemove', '--sync', String(geo.X + x), String(geo.Y + y));
      await xdotool('click', '1');
    };
    // Everything the page shows as text (the selection of all of it, copied); in a
    // field that has the focus, the field's text. Empty when nothing was copied within
    // half a second (the page was still loading, or the field is empty): the clipboard
    // then still holds a marker put there first.
    const pageText = async () => {
      const marker = `not copied ${Date.now()}`;
      const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'], { stdio: ['pipe', 'ignore', 'ignore'] });
      owner.stdin.end(marker);
      try {
        // On a loaded machine the marker can be late; this look then counts as
        // nothing copied, and the caller looks again with a new one.
        const marked = await waitFor(async () => (await clipboard()) === marker, 'the marker on the clipboard', 5000, 20)
          .then(() => true, () => false);
        if (!marked) return '';
        await xdotool('windowfocus', '--sync', win);
        await xdotool('key', '--clearmodifiers', 'ctrl+a', 'ctrl+c');
        let text = marker;
        for (const end = Date.now() + 500; text === marker && Date.now() < end;) text = await clipboard();
        return text === marker ? '' : text;
      } finally {
        owner.kill();
      }
    };
    const waitForText = async (what, ok, timeoutMs = 20000) => (await waitFor(async () => {
      const text = await pageText();
      return ok(text) ? { text } : null;
    }, what, timeoutMs, 200)).text;
    const inboxListed = (t) => t.includes(TITLE) && !t.includes(TODAY);
    // Kills the page's web process; answers the milliseconds until a new one ran.
    const killWebProcess = async () => {
      const before = await webProcesses(pid);
      assert.ok(before.length > 0, 'no web process to kill');
      const start = Date.now();
      for (const p of before) process.kill(p, 'SIGKILL');
      await waitFor(async () => (await webProcesses(pid)).some((p) => !before.includes(p)), 'a new web process',
        5000, 50);
      return Date.now() - start;
    };
    const measured = {};

    await waitForText('the today page', (t) => t.includes(TODAY));
    await click(links.inbox);
    await waitForText('the row in the inbox', inboxListed);
    // An edit still being typed: the quick-capture field holds text not yet saved.
    await xdotool('key', '--clearmodifiers', 'ctrl+n');
    // The dialog's empty field has the focus once selecting all copies nothing.
    await waitForText('the quick-capture field', (t) => t === '', 5000);
    await xdotool('type', '--delay', '20', 'draft');
    await waitForText('the typed draft', (t) => t.trim() === 'draft', 5000);
    await screenshot('recovery-before-crash');

    // 1. The page comes back where it was, says so and what was lost, and answers a click.
    const start = Date.now();
    measured.firstProcessMs = await killWebProcess();
    const reloaded = await waitForText('the reloaded inbox with its toast', (t) => inboxListed(t) && t.includes(RELOADED));
    measured.firstPageMs = Date.now() - start;
    assert.ok(reloaded.includes(LOST_EDIT), `the toast does not name the lost edit: ${reloaded}`);
    await screenshot('recovery-reloaded');
    await click(links.today);
    await waitForText('the today page after the click', (t) => t.includes(TODAY));
    measured.firstClickMs = Date.now() - start;
    assert.ok(measured.firstClickMs < 5000, `the page answered a click ${measured.firstClickMs} ms after the kill`);
    await click(links.inbox);
    await waitForText('the row in the inbox after the reload', inboxListed);

    // 2. Again: nothing was typed this time.
    measured.secondProcessMs = await killWebProcess();
    const again = await waitForText('the page reloaded a second time', (t) => inboxListed(t) && t.includes(RELOADED));
    assert.ok(!again.includes(LOST_EDIT), `the toast names a lost edit: ${again}`);

    // 3. The third death within the minute ends on the error page.
    measured.thirdProcessMs = await killWebProcess();
    const error = await waitForText('the error page', (t) => t.includes(ERROR_PAGE));
    assert.ok(error.includes('重新加载') && !error.includes(TITLE), error);
    await screenshot('recovery-error-page');

    // Its button (in the middle of the window) brings the program back.
    await click({ x: Math.round(geo.WIDTH / 2), y: Math.round(geo.HEIGHT / 2) });
    await waitForText('the program after the error page', (t) => t.includes(TODAY) && !t.includes(ERROR_PAGE));
    await click(links.inbox);
    await waitForText('the row in the inbox after the error page', inboxListed);
    await screenshot('recovery-back');
    // Deaths count afresh: the next one reloads again.
    await killWebProcess();
    await waitForText('the page reloaded after the error page', (t) => inboxListed(t) && t.includes(RELOADED));
    console.log(`recovery timings (ms): ${JSON.stringify(measured)}`);

    const lines = readFileSync(log, 'utf8');
    assert.equal(lines.match(/the web process crashed/g)?.length, 4, lines);
    assert.equal(lines.match(/showing the error page/g)?.length, 1, lines);
    assert.equal(program.exitCode, null, 'the program ended');

    program.kill('SIGTERM');
    await waitFor(() => program.exitCode !== null || program.signalCode !== null, 'the program to end', 10000);
    program = null;
    // The database and the stored file are untouched.
    const db = join(dataDir, 'orvanta.db');
    assert.equal((await run('sqlite3', [db, 'PRAGMA integrity_check'])).stdout.trim(), 'ok');
    assert.equal((await run('sqlite3', [db, `SELECT count(*) FROM actions WHERE title = '${TITLE}'`])).stdout.trim(), '1');
    assert.deepEqual(readFileSync(join(dataDir, 'images', 'kept.png')), IMAGE);
  } finally {
    if (program) program.kill('SIGKILL');
    rmSync(root, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
});
