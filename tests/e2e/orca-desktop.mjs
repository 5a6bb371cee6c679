// A desktop of its own with the Orca screen reader listening, its speech recorded:
//
//   const desk = await startOrcaDesktop();   // X display, session bus, a11y bus, Orca
//   const app = await startApp({ env: desk.appEnv });
//   const mark = desk.mark();
//   await desk.key('Tab');
//   await desk.heard(/开始执行/, mark);      // waits for an utterance after the mark
//   await desk.stop();
//
// The display (Xvfb), session bus, accessibility bus, window manager (openbox),
// speech-dispatcher and Orca are all this desktop's: nothing of the test run's own
// session (its bus, its display, its settings) is touched. Settings are written into a
// throwaway configuration folder. Speech goes to speech-dispatcher, whose one output
// module appends every text it is given to a file; Orca's own record (orca_launch.py)
// gives each utterance as it was sent.

import { spawn, execFile } from 'node:child_process';
import { cpSync, mkdirSync, mkdtempSync, readFileSync, appendFileSync, existsSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { killPid, reloadPage, repoRoot, sleep, startApp, waitFor } from './harness.mjs';

const run = promisify(execFile);
const LAUNCH = join(repoRoot, 'tests', 'e2e', 'orca_launch.py');

// How long a key waits before the next one: Orca handles each key and its events in
// turn, and a key that arrives while it still speaks the last one is heard out of order.
const KEY_PAUSE_MS = 1500;

// The first line a child writes on one of its streams.
function firstLine(stream, what, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), timeoutMs);
    stream.on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) {
        clearTimeout(timer);
        resolve(text.slice(0, nl).trim());
      }
    });
    stream.on('error', reject);
  });
}

// How long the speech module takes over each text. A real synthesizer reports a
// text's end only once its sound has played, a good part of a second later; a module
// that only writes the text down ends it within a millisecond. Orca's speech client
// (python3-speechd) registers the callback of a text only after speech-dispatcher has
// answered with the text's number, so an end that comes before that is dropped, and
// Orca's say-all, which asks for its next line only on that end, stops for good (seen
// here on a loaded machine). The module takes this long, as a synthesizer speaking a
// short word does.
const SPEAK_SECONDS = 0.25;

// speech-dispatcher's configuration: the system's, with no sound device and one
// generic module that writes every text to `log`.
function speechConfig(dir, log) {
  cpSync('/etc/speech-dispatcher', dir, { recursive: true, dereference: true });
  appendFileSync(join(dir, 'speechd.conf'), [
    '',
    'AudioOutputMethod "alsa"',
    'AudioALSADevice "null"',
    'AddModule "textlog" "sd_generic" "textlog.conf"',
    'DefaultModule textlog',
    'LanguageDefaultModule "en" "textlog"',
    'LanguageDefaultModule "zh" "textlog"',
    '',
  ].join('\n'));
  writeFileSync(join(dir, 'modules', 'textlog.conf'), [
    `GenericExecuteSynth "printf '%s\\\\n' \\'$DATA\\' >> ${log}; sleep ${SPEAK_SECONDS}"`,
    'GenericLanguage "en" "en" "utf-8"',
    'GenericLanguage "zh" "zh" "utf-8"',
    'AddVoice "en" "MALE1" "en"',
    'AddVoice "zh" "MALE1" "zh"',
    'DefaultVoice "en"',
    '',
  ].join('\n'));
}

// Waits until `count()` has stayed the same for `quietMs`; answers whether it did so
// within `timeoutMs`.
async function untilQuiet(count, quietMs, timeoutMs) {
  const end = Date.now() + timeoutMs;
  let last = count();
  let since = Date.now();
  while (Date.now() < end) {
    await sleep(200);
    const now = count();
    if (now !== last) {
      last = now;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) return true;
  }
  return false;
}

export class OrcaDesktop {
  constructor(root) {
    this.root = root;
    this.pids = [];
    this.env = null;
    this.record = join(root, 'orca.log');
    this.speechLog = join(root, 'speech.txt');
    // Orca's process: SIGUSR1 writes the stacks of its threads into the record.
    this.orcaPid = null;
  }

  spawnLogged(name, cmd, args, extra = {}) {
    const child = spawn(cmd, args, { env: this.env, stdio: ['ignore', 'ignore', 'pipe'], ...extra });
    const log = join(this.root, `${name}.err`);
    child.stderr?.on('data', (d) => appendFileSync(log, d));
    this.pids.push(child.pid);
    return child;
  }

  async hasOwner(name) {
    const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.freedesktop.DBus', '--object-path',
      '/org/freedesktop/DBus', '--method', 'org.freedesktop.DBus.NameHasOwner', name], { env: this.env });
    return stdout.includes('true');
  }

  // Every utterance so far: the texts of Orca's SPEECH OUTPUT lines, in order. An
  // utterance with a line break in it goes on over the lines after (indented); it is
  // given without its trailing breaks.
  utterances() {
    if (!existsSync(this.record)) return [];
    const out = [];
    const lines = readFileSync(this.record, 'utf8').split('\n');
    const whole = /SPEECH OUTPUT: '([^]*)'\s*(?:voice=\S+)?\s*\[?(?:\{.*\})?\]?\s*$/;
    for (let i = 0; i < lines.length; i++) {
      if (!lines[i].includes("SPEECH OUTPUT: '")) continue;
      let text = lines[i];
      let m = whole.exec(text);
      for (let j = i + 1; !m && j < lines.length && /^\s{10,}/.test(lines[j]); j++) {
        text += `\n${lines[j].trimStart()}`;
        m = whole.exec(text);
      }
      if (m) out.push(m[1].replace(/\n+$/, ''));
    }
    return out;
  }

  // What speech-dispatcher was given to speak, one text a line, in order: say-all's
  // speech too, which Orca's record does not hold. A place in it is speechMark().
  speech(since = 0) {
    if (!existsSync(this.speechLog)) return [];
    return readFileSync(this.speechLog, 'utf8').split('\n').filter((l) => l.trim() !== '').slice(since);
  }

  speechMark() {
    return this.speech().length;
  }

  // Waits until speech-dispatcher has been given nothing new for `quietMs`.
  async speechSettle(quietMs = 3000, timeoutMs = 60000) {
    if (!(await untilQuiet(() => this.speechMark(), quietMs, timeoutMs)))
      throw new Error(`speech went on for ${timeoutMs} ms: ${JSON.stringify(this.speech().slice(-20))}`);
  }

  // A place in the record: heard() and spoken() look only at what came after it.
  mark() {
    return this.utterances().length;
  }

  spoken(since = 0) {
    return this.utterances().slice(since);
  }

  // Waits until an utterance after `since` matches `pattern` (a RegExp or a text it
  // holds); answers that utterance.
  async heard(pattern, since, what = String(pattern), timeoutMs = 15000) {
    const test = (u) => (pattern instanceof RegExp ? pattern.test(u) : u.includes(pattern));
    try {
      return await waitFor(() => this.spoken(since).find(test), `Orca to say ${what}`, timeoutMs, 200);
    } catch (err) {
      err.message += `; Orca said: ${JSON.stringify(this.spoken(since))}`;
      throw err;
    }
  }

  // Waits until Orca has said nothing for `quietMs` (it answers a key with a few
  // utterances, one after another).
  async settle(quietMs = 1200, timeoutMs = 10000) {
    await untilQuiet(() => this.mark(), quietMs, timeoutMs);
  }

  // Presses keys (xdotool names: Tab, shift+Tab, Return, space, Down, h...) one after
  // another, as a user does, with a pause after each.
  async key(...keys) {
    for (const k of keys) await this.keyThen(k, KEY_PAUSE_MS);
  }

  // One key and a pause of `pauseMs` after it (for keys followed by a wait on speech).
  async keyThen(k, pauseMs) {
    await run('xdotool', ['key', '--clearmodifiers', k], { env: this.env });
    await sleep(pauseMs);
  }

  // Starts the program on this desktop and waits until Orca has said its first page.
  async startApp(options = {}) {
    const mark = this.mark();
    const app = await startApp({ ...options, env: { ...appEnv(this), ...options.env } });
    await this.heard(/landmark 今天/, mark, 'the first page', 30000);
    return app;
  }

  // Shows the page at `path` anew (a reload) and waits until Orca has said its
  // arrival, `page` being the page's name, and gone quiet.
  async arrive(app, path, page) {
    const mark = this.mark();
    await reloadPage(app, path);
    await this.heard(new RegExp(`landmark ${page}`), mark, `the page ${page}`, 30000);
    await this.settle();
  }

  // Presses a key and waits for Orca to say something matching `pattern` after it
  // (only presses when no pattern is given).
  async press(key, pattern, what) {
    const mark = this.mark();
    await this.key(key);
    return pattern ? this.heard(pattern, mark, what ?? `${pattern} after ${key}`) : undefined;
  }

  // Presses `key` until Orca says something matching `pattern`, at most `max` times.
  // Gives the matching utterance and all that was said on the way.
  async pressUntil(key, pattern, max = 40) {
    const mark = this.mark();
    for (let i = 0; i < max; i++) {
      const before = this.mark();
      await this.keyThen(key, 300);
      await this.settle(600, 5000);
      const hit = this.spoken(before).find((u) => pattern.test(u));
      if (hit) return { hit, said: this.spoken(mark) };
    }
    throw new Error(`${key} x${max} never reached ${pattern}; Orca said: ${JSON.stringify(this.spoken(mark))}`);
  }

  // Types text one character at a time (xdotool types Chinese only so).
  async type(text) {
    for (const ch of text) {
      await run('xdotool', ['type', '--delay', '50', ch], { env: this.env });
      await sleep(150);
    }
    await sleep(KEY_PAUSE_MS);
  }

  async stop() {
    for (const pid of [...this.pids].reverse()) await killPid(pid);
    if (!process.env.ORVANTA_E2E_KEEP) {
      try { rmSync(this.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }); } catch { /* left */ }
    }
  }
}

// Starts the desktop and Orca; answers once Orca has spoken its first words.
export async function startOrcaDesktop() {
  const root = mkdtempSync(join(tmpdir(), 'orvanta-orca-'));
  const desk = new OrcaDesktop(root);
  try {
    for (const d of ['run', 'config', 'data', 'cache', 'speech', 'speech-logs']) mkdirSync(join(root, d));
    chmodSync(join(root, 'run'), 0o700);
    const base = {
      ...process.env,
      XDG_RUNTIME_DIR: join(root, 'run'),
      XDG_CONFIG_HOME: join(root, 'config'),
      XDG_DATA_HOME: join(root, 'data'),
      XDG_CACHE_HOME: join(root, 'cache'),
      LANG: 'C.UTF-8',
    };
    delete base.AT_SPI_BUS_ADDRESS;
    delete base.DBUS_SESSION_BUS_ADDRESS;
    delete base.DISPLAY;
    desk.env = base;

    // The display: Xvfb names the display it took on the descriptor given.
    const x = desk.spawnLogged('xvfb', 'Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-ac'],
      { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    const display = `:${await firstLine(x.stdio[3], 'the X display')}`;
    desk.env = { ...desk.env, DISPLAY: display };

    const bus = desk.spawnLogged('dbus', 'dbus-daemon', ['--session', '--nofork', '--print-address=1'],
      { stdio: ['ignore', 'pipe', 'pipe'] });
    desk.env = { ...desk.env, DBUS_SESSION_BUS_ADDRESS: await firstLine(bus.stdout, 'the session bus') };

    desk.spawnLogged('a11y-bus', '/usr/libexec/at-spi-bus-launcher', ['--launch-immediately']);
    await waitFor(() => desk.hasOwner('org.a11y.Bus'), 'the accessibility bus', 10000, 100);
    const { stdout } = await run('gdbus', ['call', '--session', '--dest', 'org.a11y.Bus', '--object-path', '/org/a11y/bus',
      '--method', 'org.a11y.Bus.GetAddress'], { env: desk.env });
    const a11y = /\('(.*)',\)/.exec(stdout.trim())?.[1];
    if (!a11y) throw new Error(`no accessibility bus address: ${stdout}`);
    desk.env = { ...desk.env, AT_SPI_BUS_ADDRESS: a11y };

    for (const [schema, key] of [['org.gnome.desktop.interface', 'toolkit-accessibility'],
      ['org.gnome.desktop.a11y.applications', 'screen-reader-enabled']]) {
      await run('gsettings', ['set', schema, key, 'true'], { env: desk.env });
    }

    desk.spawnLogged('openbox', 'openbox', ['--sm-disable']);
    await waitFor(async () => {
      const { stdout: p } = await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env: desk.env });
      return p.includes('window id');
    }, 'the window manager', 30000, 100);

    const socket = join(root, 'run', 'speechd.sock');
    speechConfig(join(root, 'speech'), desk.speechLog);
    desk.env = { ...desk.env, SPEECHD_ADDRESS: `unix_socket:${socket}` };
    desk.spawnLogged('speechd', 'speech-dispatcher', ['-s', '-t', '0', '-C', join(root, 'speech'), '-L', join(root, 'speech-logs'),
      '-c', 'unix_socket', '-S', socket]);
    await waitFor(() => existsSync(socket), 'speech-dispatcher', 10000, 100);

    desk.orcaPid = desk.spawnLogged('orca', '/usr/bin/python3', [LAUNCH, desk.record]).pid;
    await desk.heard(/./, 0, 'its first words', 30000);
    await desk.settle();
    return desk;
  } catch (err) {
    await desk.stop();
    throw err;
  }
}

// What the program needs to live on this desktop (startApp's `env`).
export function appEnv(desk) {
  const keys = ['DISPLAY', 'DBUS_SESSION_BUS_ADDRESS', 'AT_SPI_BUS_ADDRESS', 'XDG_RUNTIME_DIR'];
  return { ...Object.fromEntries(keys.map((k) => [k, desk.env[k]])), NO_AT_BRIDGE: '0', GTK_A11Y: 'atspi' };
}
