// Hostile images through the real window: files that decode to billions of
// pixels from a few bytes, a thin 128 x 1,000,000 PNG and a JPEG on which the
// system's decoder never finishes, found in the images folder (as after a restore
// or a sync) and chosen for upload. Their tiles and the viewer show a placeholder
// or a refusal, uploads are refused with their reason and store nothing, and the
// program stays up: its own process below 500 MB and each of its processes below
// 1.5 GB while they are shown, no decoder left running and no core busy afterwards.
// A real photo beside them is shown as before, at full resolution in the viewer.
// One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

import { By } from 'selenium-webdriver';
import { repoRoot, startApp, waitFor, sleep } from './harness.mjs';
import { openNoProjectPanel } from './pages.mjs';

const shared = resolve(repoRoot, '..', 'shared', 'fixtures', 'hostile');
const MB = 1024 * 1024;
const OWN_RSS_BOUND = 500 * MB;
const ANY_RSS_BOUND = 1536 * MB;

let app;
let files;

// --- PNG files made here: black grey rows, compressed, of any size.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
const crc32 = (buf) => {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
const chunk = (type, data) => {
  const head = Buffer.alloc(4);
  head.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([head, body, crc]);
};
const png = (width, height, bitDepth, idat) => {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = bitDepth; // grey, deflate, no filter method, no interlace
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', idat), chunk('IEND', Buffer.alloc(0))]);
};
const blackPng = (width, height, bitDepth) =>
  png(width, height, bitDepth, deflateSync(Buffer.alloc((1 + Math.ceil((width * bitDepth) / 8)) * height), { level: 9 }));
// 73 bytes that claim 50000 x 50000 pixels: a header and a scrap of data.
const tinyPng = () => {
  for (let n = 1; n < 100000; n++) {
    const idat = deflateSync(Buffer.alloc(n), { level: 9 });
    if (idat.length === 16) return png(50000, 50000, 8, idat);
  }
  throw new Error('no 16-byte stream');
};

// --- The program's processes, read from /proc.
function procStat(pid) {
  try {
    const line = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = line.lastIndexOf(')');
    const f = line.slice(close + 2).split(' ');
    return { comm: line.slice(line.indexOf('(') + 1, close), ppid: Number(f[1]), cpu: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}
function tree(root) {
  const all = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const s = procStat(name);
    if (s) all.set(Number(name), s);
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, s] of all) if (s.ppid === out[i]) out.push(pid);
  return out.map((pid) => ({ pid, ...(all.get(pid) ?? { comm: '?', cpu: 0 }) }));
}
const rssOf = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
};
const decoders = () => tree(app.pid).filter((p) => p.comm.startsWith('orvanta-thumbn'));
const cpuTicks = () => tree(app.pid).reduce((sum, p) => sum + p.cpu, 0);

// Samples the memory of the program's processes until stopped: the peaks seen.
function watchMemory() {
  const peak = { own: 0, any: 0, anyComm: '' };
  const timer = setInterval(() => {
    if (!app.pid) return;
    for (const p of tree(app.pid)) {
      const rss = rssOf(p.pid);
      if (p.pid === app.pid) peak.own = Math.max(peak.own, rss);
      if (rss > peak.any) Object.assign(peak, { any: rss, anyComm: p.comm });
    }
  }, 100);
  timer.unref();
  return { stop: () => (clearInterval(timer), peak) };
}

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const sql = (statement) => execFileSync('sqlite3', [join(app.dataDir, 'orvanta.db'), statement]).toString();

// The placed files: stored name -> bytes.
const hostileFiles = {};
let photoName;

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'orvanta-hostile-images-'));
  Object.assign(hostileFiles, {
    'a1b2c3d4-0000-4000-8000-000000000001.png': readFileSync(join(shared, 'gif-screen-30000-named.png')),
    'a1b2c3d4-0000-4000-8000-000000000002.jpg': readFileSync(join(shared, 'jpeg-hang.jpg')),
    'a1b2c3d4-0000-4000-8000-000000000003.png': blackPng(30000, 30000, 1),
    'a1b2c3d4-0000-4000-8000-000000000004.png': tinyPng(),
  });
  photoName = 'a1b2c3d4-0000-4000-8000-000000000005.jpg';
  // A camera's 12 MP photo.
  execFileSync('convert', ['-size', '4000x3000', 'gradient:#3366cc-#cc6633', '-quality', '80', join(files, 'photo.jpg')]);
  writeFileSync(join(files, 'thin.png'), blackPng(128, 1000000, 8));
  for (const [name, bytes] of Object.entries(hostileFiles)) writeFileSync(join(files, name), bytes);
  assert.equal(hostileFiles['a1b2c3d4-0000-4000-8000-000000000001.png'].length, 35);
  assert.equal(hostileFiles['a1b2c3d4-0000-4000-8000-000000000002.jpg'].length, 179);
  assert.ok(hostileFiles['a1b2c3d4-0000-4000-8000-000000000003.png'].length < 120 * 1024);
  assert.equal(hostileFiles['a1b2c3d4-0000-4000-8000-000000000004.png'].length, 73);
  app = await startApp({
    prepare: (dataDir) => {
      // Files that arrived with the data folder, as a restore or a sync leaves them.
      mkdirSync(join(dataDir, 'images'), { recursive: true });
      for (const name of Object.keys(hostileFiles)) writeFileSync(join(dataDir, 'images', name), hostileFiles[name]);
      writeFileSync(join(dataDir, 'images', photoName), readFileSync(join(files, 'photo.jpg')));
    },
  });
});

after(async () => {
  if (app) await app.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

let hostileAction;
let photoAction;

test('tiles of hostile images in the data folder show a placeholder, all at once, and the program stays small', async () => {
  hostileAction = await app.invoke('create_action', { input: { status: 'ready', title: '来自备份的图片' } });
  photoAction = await app.invoke('create_action', { input: { status: 'ready', title: '照片' } });
  const rows = Object.keys(hostileFiles).map((n) => `(${hostileAction.id}, '${n}', '${n}')`).join(', ');
  sql(`INSERT INTO action_notes_images (action_id, file_name, original_name) VALUES ${rows};
       INSERT INTO action_notes_images (action_id, file_name, original_name) VALUES (${photoAction.id}, '${photoName}', 'photo.jpg');`);
  const memory = watchMemory();
  await openNoProjectPanel(app, hostileAction.id);
  const count = Object.keys(hostileFiles).length;
  // Every tile ends as the placeholder; the JPEG that never finishes is stopped at its CPU limit.
  await waitFor(async () => (await $$('[data-testid="notes-image"] [data-testid="image-unavailable"]')).length === count,
    'a placeholder in every tile', 90000);
  const peak = memory.stop();
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${(peak.own / MB).toFixed(0)} MB`);
  assert.ok(peak.any < ANY_RSS_BOUND, `${peak.anyComm} peaked at ${(peak.any / MB).toFixed(0)} MB`);
  const label = await (await $('[data-testid="image-unavailable"]')).getAttribute('aria-label');
  assert.equal(label, '无法显示这张图片：它过大或已损坏');
  await app.screenshot('hostile-images-tiles');
});

test('no decoder is left running and no core stays busy once the tiles are shown', async () => {
  await waitFor(() => decoders().length === 0, 'the decoders to end', 30000);
  const before = cpuTicks();
  await sleep(3000);
  const spent = (cpuTicks() - before) / 100; // clock ticks of 10 ms
  assert.ok(spent < 1.0, `the program and its processes spent ${spent.toFixed(2)} s of CPU in 3 s of rest`);
  assert.ok(app.pid > 0 && existsSync(`/proc/${app.pid}`), 'the program is alive');
});

test('a failed image is remembered: showing its tiles again starts no decoder', async () => {
  // Away to the other action (whose photo decodes) and back.
  await openNoProjectPanel(app, photoAction.id);
  await waitFor(() => app.page(`const i = document.querySelector('[data-testid="notes-image"] img');
    return i && i.complete && i.naturalWidth > 0 ? true : null;`), 'the photo tile');
  await waitFor(() => decoders().length === 0, 'the photo decode to end', 30000);
  let started = 0;
  const watch = setInterval(() => (started += decoders().length), 20);
  watch.unref();
  try {
    await openNoProjectPanel(app, hostileAction.id);
    await waitFor(async () => (await $$('[data-testid="image-unavailable"]')).length === Object.keys(hostileFiles).length,
      'the placeholders again');
    await sleep(500);
  } finally {
    clearInterval(watch);
  }
  assert.equal(started, 0, 'no decoder ran for an image that failed before');
});

test('the viewer refuses a hostile image with a message and shows a photo at full resolution', async () => {
  await (await $('[data-testid="notes-image"]')).click();
  const refusal = await waitFor(async () => {
    const found = await $$('[data-testid="viewer-refusal"]');
    return found.length > 0 ? found[0].getText() : null;
  }, 'the viewer refusal');
  assert.equal(refusal, '无法显示这张图片：它过大或已损坏');
  await app.screenshot('hostile-images-viewer');
  await app.driver.actions().sendKeys('\uE00C').perform(); // Escape
  await waitFor(async () => (await $$('[data-testid="viewer-refusal"]')).length === 0, 'the viewer closed');

  const memory = watchMemory();
  await openNoProjectPanel(app, photoAction.id);
  await waitFor(() => app.page(`const i = document.querySelector('[data-testid="notes-image"] img');
    return i && i.complete && i.naturalWidth > 0 ? true : null;`), 'the photo tile');
  await (await $('[data-testid="notes-image"]')).click();
  const full = await waitFor(() => app.page(`
    for (const i of document.querySelectorAll('.yarl__slide_image')) if (i.complete && i.naturalWidth > 0) return [i.naturalWidth, i.naturalHeight];
    return null;`), 'the photo in the viewer', 30000);
  assert.deepEqual(full, [4000, 3000]);
  const peak = memory.stop();
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${(peak.own / MB).toFixed(0)} MB`);
  await app.driver.actions().sendKeys('\uE00C').perform();
  await waitFor(async () => (await $$('.yarl__slide_image')).length === 0, 'the viewer closed');
});

test('hostile images chosen for upload are refused with their reason and nothing is stored', async () => {
  await openNoProjectPanel(app, photoAction.id);
  const stored = () => readdirSync(join(app.dataDir, 'images')).sort();
  const before = stored();
  // Every toast that appears from now on (they go after a few seconds, a few at a time).
  await app.page(`window.__toastsSeen = [];
    const seen = new WeakSet();
    new MutationObserver(() => {
      for (const t of document.querySelectorAll('[data-sonner-toast]'))
        if (!seen.has(t) && t.textContent) { seen.add(t); window.__toastsSeen.push(t.textContent); }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
    return null;`);
  const memory = watchMemory();
  const chosen = [
    [join(files, 'a1b2c3d4-0000-4000-8000-000000000001.png'), '图片上传失败: 图片尺寸过大：30000 × 30000 像素，超过了 2.5 亿像素的上限'],
    [join(files, 'a1b2c3d4-0000-4000-8000-000000000003.png'), '图片上传失败: 图片尺寸过大：30000 × 30000 像素，超过了 2.5 亿像素的上限'],
    [join(files, 'a1b2c3d4-0000-4000-8000-000000000004.png'), '图片上传失败: 图片尺寸过大：50000 × 50000 像素，超过了 2.5 亿像素的上限'],
    [join(files, 'a1b2c3d4-0000-4000-8000-000000000002.jpg'), '图片上传失败: 无法读取这张图片：文件已损坏，或无法在限定的时间和内存内解码'],
  ];
  // All chosen at once, as several files in one choice.
  await (await $('[data-testid="notes-image-input"]')).sendKeys(chosen.map(([f]) => f).join('\n'));
  const wanted = chosen.map(([, t]) => t);
  await waitFor(async () => {
    const shown = await app.page('return window.__toastsSeen;');
    return wanted.every((t) => shown.filter((s) => s.includes(t)).length >= wanted.filter((w) => w === t).length);
  }, 'a toast with the reason of each refused file', 90000);
  await app.screenshot('hostile-images-upload');
  assert.deepEqual(stored(), before, 'nothing was stored');
  assert.equal((await app.invoke('get_action_notes_images', { actionId: photoAction.id })).length, 1);

  // The thin PNG is within the budget: stored, and its tile is a 1 x 128 picture, not 128 x 1,000,000.
  await (await $('[data-testid="notes-image-input"]')).sendKeys(join(files, 'thin.png'));
  const tile = await waitFor(() => app.page(`
    for (const i of document.querySelectorAll('[data-testid="notes-image"] img'))
      if (i.complete && i.naturalHeight === 128) return [i.naturalWidth, i.naturalHeight];
    return null;`), 'the thin image\'s tile', 60000);
  assert.deepEqual(tile, [1, 128]);
  const peak = memory.stop();
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${(peak.own / MB).toFixed(0)} MB`);
  assert.ok(peak.any < ANY_RSS_BOUND, `${peak.anyComm} peaked at ${(peak.any / MB).toFixed(0)} MB`);
  await waitFor(() => decoders().length === 0, 'the decoders to end', 30000);
  assert.ok(existsSync(`/proc/${app.pid}`), 'the program is alive');
});
