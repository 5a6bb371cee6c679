// Drives the real Orvanta window through WebKitWebDriver.
//
//   const app = await startApp();            // fresh data folder, WebDriver session
//   await app.invoke('list_actions', {});    // a command through window.__ORVANTA_HOST__
//   await app.screenshot('main');            // artifacts/main.png
//   await app.stop();
//
// Every process started here is stopped by its PID in stop(), also after a failure.

import { spawn, execFile } from 'node:child_process';
import { cpSync, mkdtempSync, mkdirSync, readFileSync, existsSync, writeFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { WebDriver, Capabilities } from 'selenium-webdriver';
import { Executor, HttpClient } from 'selenium-webdriver/http/index.js';

const here = dirname(fileURLToPath(import.meta.url));
export const repoRoot = resolve(here, '..', '..');
export const artifactsDir = join(repoRoot, 'artifacts');
const run = promisify(execFile);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
// A deadline for Promise.race: its timer does not keep the test's process alive
// once everything else is done (a plain sleep would hold it for the full time).
const deadline = (ms) => new Promise((r) => setTimeout(r, ms).unref());

// The local calendar date ("YYYY-MM-DD") `offsetDays` days after today, or after
// the date `from` when given: days as the program's pages count them.
export function localDate(offsetDays = 0, from = null) {
  const d = from ? new Date(`${from}T00:00:00`) : new Date();
  d.setDate(d.getDate() + offsetDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

// Waits until `probe` returns a truthy value; throws with `what` after `timeoutMs`.
export async function waitFor(probe, what, timeoutMs = 20000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await probe();
      if (v) return v;
    } catch (err) {
      last = err;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

// Reloads the page (at `path` when given) and waits until the NEW document's frame
// is mounted with its key handlers: `location.reload()` returns before the old
// document goes, so a check that the old one also passes would race the reload.
export async function reloadPage(app, path = null) {
  await app.page(`window.__orvantaOldDocument = true;
    if (args[0] !== null && location.pathname !== args[0]) history.pushState(null, '', args[0]);
    location.reload(); return true;`, path).catch(() => {});
  await waitFor(() => app.driver.executeScript(
    'return !window.__orvantaOldDocument && !!window.__ORVANTA_HOST__ && !!document.querySelector("aside nav a")'),
  'the page after the reload', 20000, 100);
  // The frame's effects (its key handlers among them) run after its first commit.
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
}

async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

export async function killPid(pid, graceMs = 3000) {
  if (!pid || !alive(pid)) return;
  try { process.kill(pid, 'SIGTERM'); } catch { return; }
  const end = Date.now() + graceMs;
  while (Date.now() < end && alive(pid)) await sleep(50);
  if (alive(pid)) try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
}

// Removes a test's folder. The web view's helper processes outlive the program by a
// moment and may still write their caches there: retry, and leave a folder that
// cannot be removed in the temporary directory rather than fail the test.
function removeFolder(dir) {
  try {
    rmSync(dir, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  } catch (err) {
    console.warn(`left ${dir} behind: ${err.message}`);
  }
}

export class App {
  constructor({ root, driverProcess, driver, state }) {
    this.root = root;
    this.dataHome = join(root, 'data');
    this.dataDir = join(root, 'data', 'app.orvanta.Orvanta');
    this.state = state;
    this.driverProcess = driverProcess;
    this.driver = driver;
  }

  // The program's PID (not the wrapper's).
  get pid() {
    const f = join(this.state, 'pid');
    return existsSync(f) ? Number(readFileSync(f, 'utf8').trim()) : 0;
  }

  // The program's exit status once it has ended, else null.
  get exitStatus() {
    const f = join(this.state, 'status');
    return existsSync(f) ? Number(readFileSync(f, 'utf8').trim()) : null;
  }

  async waitForExit(timeoutMs = 15000) {
    return waitFor(() => (this.exitStatus === null ? null : { status: this.exitStatus }), 'the program to exit', timeoutMs);
  }

  // Runs an async function body in the page: `done(value)` answers. Arguments are `args`.
  async page(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      const args = Array.prototype.slice.call(arguments, 0, arguments.length - 1);
      (async () => { ${body} })().then((v) => done({ ok: true, v }), (e) => done({ ok: false, e: String(e) }));`;
    const r = await this.driver.executeAsyncScript(script, ...args);
    if (!r.ok) throw new Error(r.e);
    return r.v;
  }

  // A program command through the host object: {ok, value} or {ok: false, error}.
  async call(cmd, args = {}) {
    return this.page(`try { return { ok: true, value: await window.__ORVANTA_HOST__.invoke(args[0], args[1]) }; }
      catch (e) { return { ok: false, error: e, errorType: typeof e }; }`, cmd, args);
  }

  // A command that must succeed; its JSON result.
  async invoke(cmd, args = {}) {
    const r = await this.call(cmd, args);
    if (!r.ok) throw new Error(`${cmd} failed: ${r.error}`);
    return r.value;
  }

  async plugin(name, method, args = {}) {
    return this.page(`try { return { ok: true, value: await window.__ORVANTA_HOST__.plugin(args[0], args[1], args[2]) }; }
      catch (e) { return { ok: false, error: e, errorType: typeof e }; }`, name, method, args);
  }

  // Starts recording an event in the page; events(name) reads what arrived.
  async record(event) {
    await this.page(`window.__e2e = window.__e2e || {};
      if (!window.__e2e[args[0]]) {
        window.__e2e[args[0]] = [];
        await window.__ORVANTA_HOST__.listen(args[0], (p) => window.__e2e[args[0]].push(p));
      }`, event);
  }

  async events(event) {
    return this.page(`return (window.__e2e && window.__e2e[args[0]]) || [];`, event);
  }

  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    // WebKit takes the screenshot at the window's next paint. Painted without
    // composited layers (no GPU), an idle page does not paint again, so the page
    // paints an empty 1 px box every 50 ms until the screenshot is in.
    const painting = await this.page(`
      const box = document.createElement('div');
      box.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none';
      const timer = setInterval(() => (box.isConnected ? box.remove() : document.documentElement.append(box)), 50);
      window.__screenshotPaints = () => { clearInterval(timer); box.remove(); };
      return true;`).catch(() => false); // no script while a dialog of the system is open
    const png = await this.driver.takeScreenshot().finally(() =>
      painting ? this.page('window.__screenshotPaints?.(); return null;').catch(() => {}) : undefined);
    const file = join(artifactsDir, `${name}.png`);
    writeFileSync(file, Buffer.from(png, 'base64'));
    return file;
  }

  // The program restarted itself in place (execv: the same process id, a new
  // program): its WebDriver session went with the old one. Waits until the new
  // program is on the session bus (its connection differs from `busNamesBefore`,
  // the names the old one had), then attaches a new WebKitWebDriver to it at the
  // inspector address it inherited, and waits for its host object.
  async followRelaunch(busNamesBefore, timeoutMs = 30000) {
    const pid = this.pid;
    await waitFor(async () => {
      const now = await busNamesOf(pid);
      return now.length > 0 && !now.some((n) => busNamesBefore.includes(n));
    }, 'the restarted program on the session bus', timeoutMs, 200);
    const environ = readFileSync(`/proc/${pid}/environ`, 'utf8').split('\0');
    const target = environ.find((l) => l.startsWith('WEBKIT_INSPECTOR_SERVER='))?.slice('WEBKIT_INSPECTOR_SERVER='.length);
    if (!target) throw new Error('the restarted program has no inspector address');
    await killPid(this.driverProcess?.pid);
    const port = await freePort();
    this.driverProcess = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`, `--target=${target}`], {
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.driverProcess.stderr.on('data', (d) => { if (process.env.ORVANTA_E2E_VERBOSE) process.stderr.write(d); });
    const url = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${url}/status`)).ok, 'WebKitWebDriver', 10000);
    this.driver = await waitFor(() => Promise.race([
      WebDriver.createSession(new Executor(new HttpClient(url)), new Capabilities({ 'webkitgtk:browserOptions': {} })),
      deadline(10000).then(() => null),
    ]).catch(() => null), 'a WebDriver session on the restarted program', timeoutMs, 500);
    await this.driver.manage().setTimeouts({ script: 20000 });
    await waitFor(() => this.driver.executeScript('return !!window.__ORVANTA_HOST__'), 'the host object', 20000, 200);
  }

  async stop() {
    try {
      if (this.driver) await Promise.race([this.driver.quit(), deadline(5000)]);
    } catch { /* the program may be gone already */ }
    await killPid(this.pid);
    await killPid(this.driverProcess?.pid);
    if (!process.env.ORVANTA_E2E_KEEP) removeFolder(this.root);
  }
}

// Starts the program under WebKitWebDriver with a fresh data folder.
// options.prepare(dataDir) runs before the start (to place files); options.cwd is the
// folder the program starts in; options.env adds to the program's environment.
export async function startApp(options = {}) {
  const binary = options.binary ?? process.env.ORVANTA_BINARY ?? join(repoRoot, 'build', 'orvanta');
  if (!existsSync(binary)) throw new Error(`no program at ${binary} (run scripts/build)`);
  const root = mkdtempSync(join(tmpdir(), 'orvanta-e2e-'));
  const state = join(root, 'state');
  mkdirSync(state);
  mkdirSync(join(root, 'data', 'app.orvanta.Orvanta'), { recursive: true });
  if (options.prepare) await options.prepare(join(root, 'data', 'app.orvanta.Orvanta'));

  const port = await freePort();
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    ORVANTA_E2E_BINARY: binary,
    ORVANTA_E2E_STATE: state,
    ...options.env,
  };
  const driverProcess = spawn('/usr/bin/WebKitWebDriver', [`--port=${port}`], {
    env,
    cwd: options.cwd, // the program's working folder (WebKitWebDriver's by default)
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  driverProcess.stderr.on('data', (d) => { if (process.env.ORVANTA_E2E_VERBOSE) process.stderr.write(d); });
  const app = new App({ root, driverProcess, driver: null, state });
  try {
    const url = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${url}/status`)).ok, 'WebKitWebDriver', 10000);
    const caps = new Capabilities({
      'webkitgtk:browserOptions': {
        binary: join(here, 'launch-app.sh'),
        args: ['--automation', ...(options.args ?? [])],
      },
    });
    app.driver = await Promise.race([
      WebDriver.createSession(new Executor(new HttpClient(url)), caps),
      deadline(30000).then(() => { throw new Error('timed out creating the WebDriver session'); }),
    ]);
    await app.driver.manage().setTimeouts({ script: 20000 });
    await waitFor(() => app.driver.executeScript('return !!window.__ORVANTA_HOST__'), 'the host object', 20000, 200);
    return app;
  } catch (err) {
    await app.stop();
    throw err;
  }
}

// Closes the program (its web view writes local storage out as it goes) and starts
// it again on a copy of the same data folder; the old folder is removed unless
// ORVANTA_E2E_KEEP is set. Answers the new App.
export async function restartApp(app, options = {}) {
  const oldData = app.dataDir;
  const oldRoot = app.root;
  const keep = process.env.ORVANTA_E2E_KEEP;
  process.env.ORVANTA_E2E_KEEP = '1';
  try {
    await app.stop();
  } finally {
    if (keep === undefined) delete process.env.ORVANTA_E2E_KEEP;
    else process.env.ORVANTA_E2E_KEEP = keep;
  }
  const next = await startApp({ ...options, prepare: (dataDir) => cpSync(oldData, dataDir, { recursive: true }) });
  if (keep === undefined) removeFolder(oldRoot);
  return next;
}

// The D-Bus connections of a process (their unique names), found by PID.
export async function busNamesOf(pid) {
  const names = [];
  const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
    '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.ListNames']);
  for (const name of stdout.match(/':[0-9.]+'/g) ?? []) {
    const n = name.slice(1, -1);
    try {
      const r = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
        '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.GetConnectionUnixProcessID', n]);
      if (Number(/\d+/.exec(r.stdout.replace(/uint32/, ''))?.[0]) === pid) names.push(n);
    } catch { /* gone meanwhile */ }
  }
  return names;
}

// Waits until the toast whose text holds `text` has come in (its animations done),
// so that a screenshot shows it as the user sees it; answers its text.
export async function settledToast(app, text) {
  return waitFor(() => app.page(`const t = [...document.querySelectorAll('[data-sonner-toast]')].find((e) => e.textContent.includes(args[0]));
    return t && t.getAnimations({ subtree: true }).length === 0 && getComputedStyle(t).opacity === '1' ? t.textContent : null;`, text),
  `the toast ${text} in place`);
}

// A D-Bus method call through gdbus; its printed answer.
export async function gdbusCall(dest, path, method, ...args) {
  const { stdout } = await run('gdbus', ['call', '--session', '--timeout', '3', '--dest', dest, '--object-path',
    path, '--method', method, '--', ...args]);
  return stdout;
}

// The rows a query gives on the database file at `db`, read by the sqlite3 shell (a
// connection of its own, as another program would read it).
export async function sqlRows(db, query) {
  const { stdout } = await run('sqlite3', ['-json', db, query]);
  return stdout.trim() ? JSON.parse(stdout) : [];
}
