// Hostile images through the real window: files that decode to billions of
// pixels from a few bytes, a thin 128 x 1,000,000 PNG and a JPEG on which the
// system's decoder never finishes, found in the images folder (as after a restore
// or a sync) and chosen for upload. Their tiles and the viewer show a placeholder
// or a refusal, uploads are refused with their reason and store nothing, and the
// program stays up: its own process below 500 MB and each of its processes below
// 1.5 GB while they are shown, no decoder left running and no core busy afterwards.
// A real photo beside them is shown as before, at full resolution in the viewer.
// Picked in the progress composer or pasted into quick capture, the hostile files
// are never decoded by the page: their tiles name the file instead of a picture.
// One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, sleep } from './harness.mjs';
import { openNoProjectPanel, pressKeys, waitForToast, withClipboardImage } from './pages.mjs';
import {
  ANY_RSS_BOUND, MB, OWN_RSS_BOUND, blackPng, checkAtRest, checkPeaksAndPlaceholder, checkViewerRefuses, decoders as decodersOf,
  hangingJpeg, hostileGif, inMB, processTree, rssOf, tinyPng, watchMemory as watchMemoryOf, writePhoto,
} from './hostile-files.mjs';

let app;
let files;

const decoders = () => decodersOf(app);
const watchMemory = () => watchMemoryOf(app);

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const sql = (statement) => execFileSync('sqlite3', [join(app.dataDir, 'orvanta.db'), statement]).toString();

// The placed files: stored name -> bytes.
const hostileFiles = {};
let photoName;

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'orvanta-hostile-images-'));
  Object.assign(hostileFiles, {
    'a1b2c3d4-0000-4000-8000-000000000001.png': hostileGif(),
    'a1b2c3d4-0000-4000-8000-000000000002.jpg': hangingJpeg(),
    'a1b2c3d4-0000-4000-8000-000000000003.png': blackPng(30000, 30000, 1),
    'a1b2c3d4-0000-4000-8000-000000000004.png': tinyPng(),
  });
  photoName = 'a1b2c3d4-0000-4000-8000-000000000005.jpg';
  writePhoto(join(files, 'photo.jpg'));
  writeFileSync(join(files, 'thin.png'), blackPng(128, 1000000, 8));
  // Within the sizes WebKit decodes, over the program's budget.
  writeFileSync(join(files, 'square.png'), blackPng(20000, 20000, 1));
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
  await checkPeaksAndPlaceholder(app, memory);
  await app.screenshot('hostile-images-tiles');
});

test('no decoder is left running and no core stays busy once the tiles are shown', () => checkAtRest(app));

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
  await checkViewerRefuses(app, 'hostile-images-viewer');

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
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${inMB(peak.own)}`);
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
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${inMB(peak.own)}`);
  assert.ok(peak.any < ANY_RSS_BOUND, `${peak.anyComm} peaked at ${inMB(peak.any)}`);
  await waitFor(() => decoders().length === 0, 'the decoders to end', 30000);
  assert.ok(existsSync(`/proc/${app.pid}`), 'the program is alive');
});

// The page's own process while hostile files wait in a composer: it decodes none of
// them for a preview (a 20000 x 20000 PNG took it up by 1.5 GB in the progress
// composer and by 4 GB pasted into quick capture when it did).
const WEB_GROWTH_BOUND = 300 * MB;
const webProcess = () => processTree(app.pid).find((p) => p.comm.startsWith('WebKitWebProces')).pid;
const storedImages = () => readdirSync(join(app.dataDir, 'images')).sort();
// What each pending tile shows: 'picture', or the name its placeholder gives; null
// until there are `count` tiles and each shows one or the other.
const pendingTiles = (tile, count) => app.page(`
  const tiles = [...document.querySelectorAll(args[0])];
  if (tiles.length !== args[1]) return null;
  const shown = tiles.map((t) => (t.querySelector('img') ? 'picture'
    : t.querySelector('[data-testid="image-no-preview"]')?.getAttribute('aria-label') ?? null));
  return shown.includes(null) ? null : shown;`, tile, count);

test('hostile files picked in the progress composer show their names, not a picture, and adding the entry refuses them', async () => {
  await openNoProjectPanel(app, photoAction.id);
  const before = storedImages();
  const picked = ['a1b2c3d4-0000-4000-8000-000000000001.png', 'square.png', 'a1b2c3d4-0000-4000-8000-000000000004.png',
    'a1b2c3d4-0000-4000-8000-000000000002.jpg'];
  const start = rssOf(webProcess());
  const memory = watchMemory();
  await (await $('[data-testid="progress-image-input"]')).sendKeys([...picked, 'photo.jpg'].map((f) => join(files, f)).join('\n'));
  const tiles = await waitFor(() => pendingTiles('[data-testid="pending-image"]', 5), 'the composer\'s tiles', 30000);
  assert.deepEqual(tiles, [...picked, 'picture']);
  const peak = memory.stop();
  assert.ok(peak.web - start < WEB_GROWTH_BOUND, `the web process grew by ${inMB(peak.web - start)} (to ${inMB(peak.web)})`);
  await app.page(`document.querySelector('[data-testid="pending-image"]').scrollIntoView({ block: 'center' }); return null;`);
  await app.screenshot('hostile-images-composer');

  // Without the photo, the entry is added: the first hostile file is refused with its reason.
  const tilesNow = await $$('[data-testid="pending-image"]');
  await (await tilesNow[4].findElement(By.css('button[aria-label="移除图片"]'))).click();
  await (await waitFor(async () => {
    for (const b of await $$('[data-testid="progress-composer"] button')) if ((await b.getText()).includes('添加更新')) return b;
    return null;
  }, 'the add button')).click();
  await waitForToast(app, '添加更新失败: 图片尺寸过大：30000 × 30000 像素，超过了 2.5 亿像素的上限');
  assert.deepEqual(storedImages(), before, 'nothing was stored');
  for (const entry of await app.invoke('list_progress', { actionId: photoAction.id })) assert.deepEqual(entry.images, []);
  assert.equal((await $$('[data-testid="pending-image"]')).length, 4, 'the composer keeps the refused files');
});

test('hostile images pasted into quick capture show a named tile, not a picture, and the new action gets none', async () => {
  const before = storedImages();
  const start = rssOf(webProcess());
  const memory = watchMemory();
  await pressKeys(app, Key.CONTROL, 'n');
  const dialog = '[data-testid=quick-capture-dialog]';
  const single = await waitFor(async () => {
    for (const b of await $$(`${dialog} [role=group] button`)) if ((await b.getText()).trim() === '单条') return b;
    return null;
  }, 'the capture dialog');
  await single.click();
  const line = await waitFor(async () => (await $$(`${dialog} [data-quick-capture-input]`))[0], 'the capture line');
  await line.click();
  const pasted = ['a1b2c3d4-0000-4000-8000-000000000001.png', 'square.png', 'a1b2c3d4-0000-4000-8000-000000000004.png',
    'a1b2c3d4-0000-4000-8000-000000000002.jpg'];
  for (const [i, f] of pasted.entries()) {
    await withClipboardImage(join(files, f), async () => {
      await pressKeys(app, Key.CONTROL, 'v');
      await waitFor(() => pendingTiles('[data-testid=image-preview-strip] > div', i + 1), `the tile of ${f}`, 30000);
    });
  }
  const tiles = await pendingTiles('[data-testid=image-preview-strip] > div', pasted.length);
  assert.deepEqual(tiles, pasted.map(() => 'image.png'));
  const peak = memory.stop();
  assert.ok(peak.web - start < WEB_GROWTH_BOUND, `the web process grew by ${inMB(peak.web - start)} (to ${inMB(peak.web)})`);
  await app.screenshot('hostile-images-quick-capture');

  await line.sendKeys('粘贴的图片', Key.ENTER);
  await waitForToast(app, '已添加任务，但图片上传失败，请在详情中重新添加');
  const created = (await app.invoke('list_actions', {})).find((a) => a.title === '粘贴的图片');
  assert.ok(created, 'the action was created');
  assert.deepEqual(await app.invoke('get_action_notes_images', { actionId: created.id }), []);
  assert.deepEqual(storedImages(), before, 'nothing was stored');
  await waitFor(() => decoders().length === 0, 'the decoders to end', 30000);
  assert.ok(existsSync(`/proc/${app.pid}`), 'the program is alive');
});
