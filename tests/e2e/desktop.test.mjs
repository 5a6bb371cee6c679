// The program as a desktop sees it: the bundle icons, the files `cmake --install`
// places and their validators, the installed program started from elsewhere, one
// program per user (a second start hands over, or refuses without a session bus),
// the dialog of a failed start, and the Debian package built, installed (as root),
// started once and removed again; scripts/package fails on lintian's errors and warnings.

import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { promisify } from 'node:util';
import { gunzipSync } from 'node:zlib';

import { artifactsDir, repoRoot, sleep, startApp, waitFor } from './harness.mjs';

const run = promisify(execFile);
const appId = 'app.orvanta.Orvanta';
const built = process.env.ORVANTA_BINARY ?? join(repoRoot, 'build', 'orvanta');
const scratch = mkdtempSync(join(tmpdir(), 'orvanta-desktop-'));
const stops = [];

after(async () => {
  for (const stop of stops.reverse()) await stop().catch(() => {});
  rmSync(scratch, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
});

// Every regular file below `dir`, as paths relative to it.
function filesBelow(dir) {
  const out = [];
  const walk = (d) => {
    for (const e of readdirSync(d, { withFileTypes: true })) {
      if (e.isDirectory()) walk(join(d, e.name));
      else out.push(relative(dir, join(d, e.name)));
    }
  };
  walk(dir);
  return out.sort();
}

const installed = [
  'bin/orvanta',
  'lib/orvanta/web-extension/liborvanta-web-extension.so',
  'libexec/orvanta/orvanta-thumbnailer',
  `share/applications/${appId}.desktop`,
  'share/doc/orvanta/changelog.gz',
  'share/doc/orvanta/copyright',
  `share/icons/hicolor/128x128/apps/${appId}.png`,
  `share/icons/hicolor/256x256/apps/${appId}.png`,
  `share/icons/hicolor/32x32/apps/${appId}.png`,
  `share/icons/hicolor/scalable/apps/${appId}.svg`,
  'share/lintian/overrides/orvanta',
  'share/man/man1/orvanta.1.gz',
  `share/metainfo/${appId}.metainfo.xml`,
  'share/orvanta/CHANGELOG.md',
];

// A home of its own: data, cache and settings folders under a fresh folder.
function home(name, extra = {}) {
  const root = join(scratch, name);
  const dataHome = join(root, 'data');
  const dataDir = join(dataHome, appId);
  mkdirSync(dataDir, { recursive: true });
  const env = {
    ...process.env,
    XDG_DATA_HOME: dataHome,
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_CONFIG_HOME: join(root, 'config'),
    NO_AT_BRIDGE: '1',
    ...extra,
  };
  return { root, dataDir, env };
}

// The program started as from a menu: no WebDriver, no --automation.
function launch(binary, env, args = [], cwd = scratch) {
  const proc = spawn(binary, args, { env, cwd, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  proc.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.once('exit', (code, signal) => resolve({ code, signal })));
  const stop = async () => {
    if (proc.exitCode !== null || proc.signalCode !== null) return;
    proc.kill('SIGTERM');
    await Promise.race([exited, sleep(3000)]);
    if (proc.exitCode === null && proc.signalCode === null) proc.kill('SIGKILL');
  };
  stops.push(stop);
  return { proc, exited, stop, stderr: () => stderr };
}

async function xdotool(...args) {
  try {
    return (await run('xdotool', args)).stdout.trim();
  } catch {
    return ''; // xdotool search answers "nothing found" with status 1
  }
}

// The program's visible top-level windows titled "Orvanta", with their window types.
async function windowsOf(pid) {
  const ids = (await xdotool('search', '--onlyvisible', '--pid', String(pid), '--name', '^Orvanta$'))
    .split('\n').filter(Boolean);
  const out = [];
  for (const id of ids) {
    const { stdout } = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE', 'WM_CLASS']);
    out.push({ id, dialog: stdout.includes('_NET_WM_WINDOW_TYPE_DIALOG'), props: stdout });
  }
  return out;
}

const mainWindow = (pid) => waitFor(async () => (await windowsOf(pid)).find((w) => !w.dialog), 'the main window', 20000, 200);
const dialogOf = (pid) => waitFor(async () => (await windowsOf(pid)).find((w) => w.dialog), 'the dialog "Orvanta"', 20000, 200);

async function closeDialog(dialog, name) {
  mkdirSync(artifactsDir, { recursive: true });
  await run('import', ['-window', dialog.id, join(artifactsDir, `${name}.png`)]);
  await run('xdotool', ['windowfocus', '--sync', dialog.id]);
  await run('xdotool', ['key', 'Return']);
}

// A session bus of the test's own: the program's name on it belongs to this test.
async function privateBus() {
  const proc = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  stops.push(async () => proc.kill());
  let out = '';
  await new Promise((resolve, reject) => {
    proc.stdout.on('data', (d) => { out += d; if (out.includes('\n')) resolve(); });
    proc.once('error', reject);
  });
  return out.trim();
}

const pngSize = (file) => {
  const b = readFileSync(file);
  return [b.readUInt32BE(16), b.readUInt32BE(20)];
};

test('the bundle icons come in their sizes, and the ICNS and ICO hold the large ones', async () => {
  const icons = join(repoRoot, 'config', 'icons');
  for (const [file, size] of [['32x32.png', 32], ['128x128.png', 128], ['128x128@2x.png', 256]]) {
    assert.deepEqual(pngSize(join(icons, file)), [size, size], file);
  }
  const icns = (await run('icns2png', ['-l', join(icons, 'icon.icns')])).stdout;
  for (const size of ['32x32', '128x128', '256x256']) assert.match(icns, new RegExp(`${size} 32-bit`), `ICNS ${size}`);
  const ico = (await run('/usr/bin/identify', ['-format', '%wx%h\n', join(icons, 'icon.ico')])).stdout;
  for (const size of ['16x16', '32x32', '48x48', '256x256']) assert.ok(ico.split('\n').includes(size), `ICO ${size}: ${ico}`);
});

const prefix = join(scratch, 'prefix');

test('cmake --install puts every file in its place, and the installed entry and metadata validate', async () => {
  await run('cmake', ['--install', join(repoRoot, 'build'), '--prefix', prefix]);
  assert.deepEqual(filesBelow(prefix), installed);

  const desktop = join(prefix, 'share', 'applications', `${appId}.desktop`);
  const validated = await run('desktop-file-validate', [desktop]);
  assert.equal(validated.stdout + validated.stderr, '', 'desktop-file-validate has nothing to say');
  const entry = readFileSync(desktop, 'utf8');
  for (const line of ['Exec=orvanta', `Icon=${appId}`, `StartupWMClass=${appId}`, 'StartupNotify=true',
    'Categories=Office;ProjectManagement;', 'Exec=orvanta --quick-capture']) {
    assert.ok(entry.split('\n').includes(line), `the entry has ${line}`);
  }
  assert.match(entry, /^Comment\[zh_CN\]=/m);

  const metainfo = join(prefix, 'share', 'metainfo', `${appId}.metainfo.xml`);
  const checked = await run('appstreamcli', ['validate', '--no-net', metainfo]);
  assert.doesNotMatch(checked.stdout, /^[EW]: /m, checked.stdout);
  const xml = readFileSync(metainfo, 'utf8');
  assert.match(xml, new RegExp(`<launchable type="desktop-id">${appId}.desktop</launchable>`));
  assert.match(xml, /<binary>orvanta<\/binary>/);
  assert.match(xml, /<content_rating type="oars-1\.1"/);
  const first = /<release version="([^"]+)"/.exec(xml);
  assert.equal(first?.[1], '1.14.0', 'the newest release of the change log comes first');

  // The copyright file names every package the front end's lock file installs for
  // the bundle (not its build tools), each with a licence; the change log is
  // CHANGELOG.md in Debian's format, newest release first.
  const copyright = readFileSync(join(prefix, 'share', 'doc', 'orvanta', 'copyright'), 'utf8');
  assert.match(copyright, /^Format: https:\/\/www\.debian\.org\/doc\/packaging-manuals\/copyright-format\/1\.0\/\n/);
  const lock = JSON.parse(readFileSync(join(repoRoot, 'frontend', 'package-lock.json'), 'utf8')).packages;
  const bundled = Object.entries(lock).filter(([path, p]) => path && !p.dev && !p.devOptional && !p.optional);
  assert.ok(bundled.some(([path]) => path === 'node_modules/react'), 'react is bundled');
  for (const [path] of bundled) {
    assert.match(copyright, new RegExp(`^Files: frontend/${path.replace(/[.+]/g, '\\$&')}/\\*\nCopyright:(\n .+)+\nLicense: \\S`, 'm'),
      `the copyright file covers ${path}`);
  }
  const changelog = gunzipSync(readFileSync(join(prefix, 'share', 'doc', 'orvanta', 'changelog.gz'))).toString('utf8');
  assert.match(changelog, /^orvanta \(1\.14\.0\) unstable; urgency=medium\n/);
  assert.match(changelog, /^ -- Orvanta <support@orvanta\.app>  \w{3}, \d{2} \w{3} \d{4} 00:00:00 \+0000$/m);
  // Its screenshots are the end-to-end run's own.
  const e2eSources = readdirSync(join(repoRoot, 'tests', 'e2e')).filter((f) => f.endsWith('.test.mjs'))
    .map((f) => readFileSync(join(repoRoot, 'tests', 'e2e', f), 'utf8')).join('\n');
  const shots = [...xml.matchAll(/<image>[^<]*\/([^/<]+)\.png<\/image>/g)].map((m) => m[1]);
  assert.ok(shots.length >= 2, 'screenshots are named');
  for (const name of shots) assert.ok(e2eSources.includes(`screenshot('${name}')`), `the end-to-end run makes ${name}.png`);
});

test('the installed program, started from another folder by the entry\'s quick-capture action, loads its web extension, reads its change log and opens quick capture', async () => {
  const elsewhere = join(scratch, 'elsewhere');
  mkdirSync(elsewhere, { recursive: true });
  const app = await startApp({ binary: join(prefix, 'bin', 'orvanta'), cwd: elsewhere, args: ['--quick-capture'] });
  stops.push(() => app.stop());
  try {
    await waitFor(() => app.page(`return document.querySelector('[role="dialog"] h2')?.textContent === '快速记录';`),
      'the quick-capture dialog', 15000);
    const changelog = await app.invoke('get_changelog', {});
    assert.equal(changelog[0]?.version, '1.14.0');
    // The web process maps the installed extension.
    const extension = join(prefix, 'lib', 'orvanta', 'web-extension', 'liborvanta-web-extension.so');
    const children = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).filter((d) => {
      try {
        return readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(app.pid);
      } catch { return false; }
    });
    await waitFor(() => children.some((d) => {
      try { return readFileSync(`/proc/${d}/maps`, 'utf8').includes(extension); } catch { return false; }
    }), 'a web process with the installed extension', 10000);
    const [window] = await windowsOf(app.pid);
    assert.match(window.props, new RegExp(`WM_CLASS\\(STRING\\) = "${appId}", "${appId}"`));
    const { stdout: icon } = await run('xprop', ['-id', window.id, '_NET_WM_ICON'], { maxBuffer: 1 << 24 });
    assert.match(icon, /Icon \(32 x 32\)/, 'the window has its icon');
    await app.screenshot('desktop-installed');
  } finally {
    await app.stop();
  }
});

test('a second start hands over to the first, which brings its window forward, and ends with status 0', async () => {
  const h = home('twice', { DBUS_SESSION_BUS_ADDRESS: await privateBus() });
  const first = launch(built, h.env);
  const window = await mainWindow(first.proc.pid);
  await waitFor(() => existsSync(join(h.dataDir, 'orvanta.db')), 'the database', 20000);
  // Hidden, as behind other windows or minimised.
  await run('xdotool', ['windowunmap', '--sync', window.id]);
  assert.equal((await windowsOf(first.proc.pid)).length, 0);
  const dbBefore = statSync(join(h.dataDir, 'orvanta.db')).mtimeMs;

  const started = Date.now();
  const second = launch(built, h.env);
  const { code } = await second.exited;
  assert.equal(code, 0, second.stderr());
  assert.ok(Date.now() - started < 5000, `the second start took ${Date.now() - started} ms`);

  await waitFor(async () => (await windowsOf(first.proc.pid)).length === 1, 'the first window shown again', 5000);
  assert.equal((await windowsOf(first.proc.pid))[0].id, window.id, 'one window of the program: the first one');
  await waitFor(async () => (await xdotool('getwindowfocus')) === window.id, 'the first window focused', 5000);
  assert.equal(first.proc.exitCode, null, 'the first program runs on');
  assert.equal(statSync(join(h.dataDir, 'orvanta.db')).mtimeMs, dbBefore, 'the second start left the database alone');
  // The entry's quick-capture action hands over the same way.
  const third = launch(built, h.env, ['--quick-capture']);
  assert.equal((await third.exited).code, 0, third.stderr());
  assert.equal((await windowsOf(first.proc.pid)).length, 1);
  await first.stop();
});

test('without a session bus a second start on the same data folder refuses and leaves the database as it was', async () => {
  const h = home('nobus', { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(scratch, 'no-bus')}` });
  const first = launch(built, h.env);
  await mainWindow(first.proc.pid);
  const db = join(h.dataDir, 'orvanta.db');
  await waitFor(() => existsSync(db), 'the database', 20000);
  await sleep(300);
  const before = readFileSync(db);

  const second = launch(built, h.env);
  await closeDialog(await dialogOf(second.proc.pid), 'desktop-second-start-refused');
  const { code } = await second.exited;
  assert.notEqual(code, 0);
  assert.match(second.stderr(), /^Another Orvanta \(process \d+\) is using the data folder .*app\.orvanta\.Orvanta$/m);
  assert.ok(readFileSync(db).equals(before), 'the database is byte for byte the same');
  assert.equal(first.proc.exitCode, null, 'the first program runs on');
  await first.stop();
});

test('a damaged database stops the start with the dialog, status 101, and the file as it was', async () => {
  const h = home('damaged', { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(scratch, 'no-bus')}` });
  const db = join(h.dataDir, 'orvanta.db');
  const garbage = Buffer.alloc(8192, 'this is no database ');
  writeFileSync(db, garbage);
  // A backup for the dialog to offer.
  const backups = join(h.dataDir, 'backups');
  mkdirSync(backups);
  writeFileSync(join(scratch, 'orvanta.db'), 'stand-in');
  await run('zip', ['-q', '-j', join(backups, 'orvanta_backup_20261201_080000.zip'), join(scratch, 'orvanta.db')]);

  const app = launch(built, h.env);
  await closeDialog(await dialogOf(app.proc.pid), 'desktop-damaged-database');
  const { code } = await app.exited;
  assert.equal(code, 101);
  assert.match(app.stderr(), /^Failed to initialize database: Database error: file is not a database$/m);
  assert.ok(readFileSync(db).equals(garbage), 'the damaged file is left as it was');
  assert.deepEqual(readdirSync(h.dataDir).filter((f) => f.startsWith('orvanta.db')), ['orvanta.db'], 'no journal or copy beside it');
});

let deb;

test('the Debian package holds every installed file and names its dependencies', async () => {
  deb = (await run(join(repoRoot, 'scripts', 'package'), [], { maxBuffer: 1 << 24 })).stdout.trim().split('\n').pop();
  assert.match(deb, /\/orvanta_1\.14\.0_[a-z0-9]+\.deb$/);
  const contents = (await run('dpkg-deb', ['-c', deb])).stdout.split('\n')
    .filter((l) => l.startsWith('-')).map((l) => l.split(/\s+/).pop().replace(/^\.\/usr\//, '')).sort();
  assert.deepEqual(contents, installed);
  const field = async (name) => (await run('dpkg-deb', ['-f', deb, name])).stdout.trim();
  const depends = await field('Depends');
  for (const lib of ['libc6', 'libgtk-3-0', 'libwebkit2gtk-4.1-0', 'libsqlite3-0', 'xdg-utils', 'libcurl4']) {
    assert.match(depends, new RegExp(`(^|, )${lib.replace(/[.+]/g, '\\$&')}( |,|$)`), `Depends names ${lib}: ${depends}`);
  }
  // libcurl is opened by the first HTTP request: the package names it, the program does not link it.
  const links = (await run('readelf', ['-d', built])).stdout;
  assert.doesNotMatch(links, /\(NEEDED\).*libcurl/, links);
  const recommends = await field('Recommends');
  for (const pkg of ['gstreamer1.0-plugins-good', 'fonts-noto-cjk', 'fonts-noto-color-emoji', 'gnome-keyring']) {
    assert.ok(recommends.includes(pkg), `Recommends names ${pkg}: ${recommends}`);
  }
});

// Installs the package on this machine: only as root (CI), and only where no
// package of that name is installed already.
const installedAlready = async () => {
  try {
    return (await run('dpkg-query', ['-W', '-f=${Status}', 'orvanta'])).stdout.includes('install ok installed');
  } catch { return false; }
};
const canInstall = process.getuid?.() === 0 && !process.env.ORVANTA_E2E_NO_INSTALL;

test('installed with apt-get, /usr/bin/orvanta starts with its data in the XDG folder; removal leaves the data', {
  skip: !canInstall && 'needs root',
}, async (t) => {
  assert.ok(deb, 'the package was built');
  if (await installedAlready()) return t.skip('an orvanta package is installed on this machine');
  const apt = (...args) => run('apt-get', ['-o', 'DPkg::Lock::Timeout=120', '-y', '-q', ...args],
    { env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' }, maxBuffer: 1 << 24 });
  await apt('install', '--no-install-recommends', deb);
  let removed = false;
  stops.push(async () => { if (!removed) await apt('remove', 'orvanta'); });
  try {
    for (const f of installed) assert.ok(existsSync(join('/usr', f)), `/usr/${f}`);
    // Debian's trigger has put the icons into the theme's cache.
    assert.ok(readFileSync('/usr/share/icons/hicolor/icon-theme.cache').includes(appId), 'the icon cache knows the icon');
    const { stdout: found } = await run('sh', ['-c', 'command -v orvanta']);
    assert.equal(found.trim(), '/usr/bin/orvanta');
    const h = home('from-package', { DBUS_SESSION_BUS_ADDRESS: await privateBus() });
    const app = launch('orvanta', { ...h.env, PATH: process.env.PATH }, [], '/');
    await mainWindow(app.proc.pid);
    await waitFor(() => existsSync(join(h.dataDir, 'orvanta.db')), 'the database in the XDG data folder', 20000);
    await app.stop();
  } finally {
    await apt('remove', 'orvanta');
    removed = true;
  }
  for (const f of [...installed, 'lib/orvanta', 'share/orvanta']) assert.ok(!existsSync(join('/usr', f)), `/usr/${f} is gone`);
  assert.ok(existsSync(join(scratch, 'from-package', 'data', appId, 'orvanta.db')), 'the user\'s data stays');
});
