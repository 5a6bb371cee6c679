// Image uploads in the real window: a 12 MB photo through the notes images' file
// chooser and through the progress composer's, stored byte for byte and shown;
// refused files (a TIFF, a file over the limit) toasted and not stored; a JPEG on
// the X clipboard, which WebKitGTK does not pass, toasted; and the host object's
// forms of bytes (beside the call, and the list of byte values).
// One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { randomBytes } from 'node:crypto';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, sleep } from './harness.mjs';
import { openNoProjectPanel, toasts, withClipboardImage } from './pages.mjs';

let app;
let files;
const MiB = 1024 * 1024;

before(async () => {
  files = mkdtempSync(join(tmpdir(), 'orvanta-upload-'));
  // A real picture with 12 MB after it (a decoder stops at its end), as big as a
  // phone's photo without the seconds ImageMagick needs to encode one.
  const small = join(files, 'small.jpg');
  execFileSync('convert', ['-size', '320x240', 'gradient:#3366cc-#cc6633', small]);
  writeFileSync(join(files, 'photo.jpg'), Buffer.concat([readFileSync(small), randomBytes(12 * MiB)]));
  writeFileSync(join(files, 'entry.jpg'), Buffer.concat([readFileSync(small), randomBytes(12 * MiB)]));
  execFileSync('convert', ['-size', '32x32', 'xc:#22aa44', join(files, 'scan.tiff')]);
  writeFileSync(join(files, 'huge.jpg'), Buffer.concat([readFileSync(small), Buffer.alloc(65 * MiB - readFileSync(small).length)]));
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
  if (files) rmSync(files, { recursive: true, force: true });
});

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const exists = async (css) => (await $$(css)).length > 0;
const storedFiles = () => readdirSync(join(app.dataDir, 'images')).sort();
const stored = (name) => readFileSync(join(app.dataDir, 'images', name));
const toastTexts = () => toasts(app);

const openPanel = (id) => openNoProjectPanel(app, id);

// Notes whether an element of `css` appears from now on (an upload's placeholder).
const watchFor = (css) => app.page(`
  window.__seen = false;
  const look = () => { if (document.querySelector(args[0])) window.__seen = true; };
  window.__watch?.disconnect();
  window.__watch = new MutationObserver(look);
  window.__watch.observe(document.body, { childList: true, subtree: true });
  return null;`, css);
const seen = () => app.page(`window.__watch?.disconnect(); return window.__seen;`);

// Waits until the image in `css` is shown: loaded, decoded, drawn at its tile's size.
const shownImage = (css) => waitFor(() => app.page(`
  const img = document.querySelector(args[0]);
  if (!img || !img.complete || img.naturalWidth === 0) return null;
  if (document.querySelector('[data-testid="image-uploading"]')) return null;
  return { src: img.getAttribute('src'), width: img.naturalWidth, height: img.naturalHeight };`, css),
  `the image ${css} shown`, 30000);

let action;

test('a 12 MB photo chosen for the notes is stored byte for byte and shown as a small thumbnail', async () => {
  action = await app.invoke('create_action', { input: { status: 'ready', title: '照片上传' } });
  await openPanel(action.id);
  await watchFor('[data-testid="notes-image-placeholder"]');
  await (await $('[data-testid="notes-image-input"]')).sendKeys(join(files, 'photo.jpg'));
  const images = await waitFor(async () => {
    const list = await app.invoke('get_action_notes_images', { actionId: action.id });
    return list.length > 0 ? list : null;
  }, 'the stored notes image', 30000);
  assert.equal(images.length, 1);
  assert.equal(images[0].original_name, 'photo.jpg');
  assert.match(images[0].file_name, /\.jpg$/);
  assert.ok(stored(images[0].file_name).equals(readFileSync(join(files, 'photo.jpg'))), 'the stored file is the original');
  const shown = await shownImage('[data-testid="notes-image"] img');
  assert.ok(await seen(), 'a placeholder showed while the photo was on its way');
  // The tile's picture is decoded at its size, not at the photo's.
  assert.match(shown.src, /\?thumb=128$/);
  assert.equal(Math.max(shown.width, shown.height), 128);
  assert.deepEqual(storedFiles(), [images[0].file_name]);
});

test('a 12 MB photo chosen in the progress composer is stored with the new entry and shown', async () => {
  await watchFor('[data-testid="pending-image"]');
  await (await $('[data-testid="progress-image-input"]')).sendKeys(join(files, 'entry.jpg'));
  await waitFor(() => exists('[data-testid="pending-image"] img'), 'the pending image with its small picture');
  assert.ok(await seen());
  const preview = await app.page(`const i = document.querySelector('[data-testid="pending-image"] img');
    return { src: i.src.slice(0, 22), width: i.naturalWidth };`);
  assert.deepEqual(preview, { src: 'data:image/png;base64,', width: 128 });
  await (await waitFor(async () => {
    for (const b of await $$('[data-testid="progress-composer"] button')) if ((await b.getText()).includes('添加更新')) return b;
    return null;
  }, 'the add button')).click();
  const entries = await waitFor(async () => {
    const list = await app.invoke('list_progress', { actionId: action.id });
    return list.length > 0 && list[0].images.length > 0 ? list : null;
  }, 'the entry with its image', 30000);
  const image = entries[0].images[0];
  assert.equal(image.original_name, 'entry.jpg');
  assert.ok(stored(image.file_name).equals(readFileSync(join(files, 'entry.jpg'))), 'the stored file is the original');
  await shownImage('[data-testid="progress-image"] img');
  assert.equal(await exists('[data-testid="pending-image"]'), false, 'the composer is empty again');
  assert.equal(storedFiles().length, 2);
});

test('a TIFF and a file over the limit are refused with a toast, in the notes and in the composer; nothing is stored', async () => {
  const before = storedFiles();
  const cases = [
    { input: 'notes-image-input', file: 'scan.tiff', toast: '图片上传失败: 不支持的图片格式: tiff' },
    { input: 'notes-image-input', file: 'huge.jpg', toast: '图片上传失败: 图片过大: 65.0 MiB，上限为 64 MiB' },
    { input: 'progress-image-input', file: 'scan.tiff', toast: '图片上传失败: 不支持的图片格式: tiff' },
    { input: 'progress-image-input', file: 'huge.jpg', toast: '图片上传失败: 图片过大: 65.0 MiB，上限为 64 MiB' },
  ];
  for (const c of cases) {
    const shown = async () => (await toastTexts()).filter((t) => t.includes(c.toast)).length;
    const earlier = await shown();
    await (await $(`[data-testid="${c.input}"]`)).sendKeys(join(files, c.file));
    await waitFor(async () => (await shown()) > earlier, `the toast ${c.toast} (${c.input})`);
  }
  await sleep(300);
  assert.equal(await exists('[data-testid="pending-image"]'), false, 'no refused file waits in the composer');
  assert.equal(await exists('[data-testid="notes-image-placeholder"]'), false);
  assert.equal((await app.invoke('get_action_notes_images', { actionId: action.id })).length, 1);
  assert.deepEqual(storedFiles(), before);
});

test('the commands take bytes beside the call and as a list of byte values; refusals store nothing', async () => {
  const png = readFileSync(join(files, 'small.jpg'));
  const byHost = (args, bytes) => app.page(`
    const a = Object.assign({}, args[0]);
    if (args[1]) a.imageData = new Uint8Array(args[1].length === 1 ? args[1][0] : args[1]);
    try { return { ok: true, value: await window.__ORVANTA_HOST__.invoke('upload_action_notes_image', a) }; }
    catch (e) { return { ok: false, error: String(e) }; }`, args, bytes);
  const before = storedFiles().length;
  // Bytes beside the call (a Uint8Array), and the list of byte values in the text.
  const asBytes = await byHost({ actionId: action.id, originalName: 'b.jpg' }, [...png]);
  assert.ok(asBytes.ok, asBytes.error);
  assert.ok(stored(asBytes.value.file_name).equals(png));
  const asList = await app.call('upload_action_notes_image', { actionId: action.id, imageData: [...png], originalName: 'l.jpg' });
  assert.ok(asList.ok, asList.error);
  assert.ok(stored(asList.value.file_name).equals(png));
  assert.equal(storedFiles().length, before + 2);
  // Refused: bytes over the limit (never leave the page), content that is no
  // image, an action that does not exist (its file is removed again), and bytes
  // for a command whose argument is no list of bytes.
  const refusals = [
    [await byHost({ actionId: action.id, originalName: 'x.jpg' }, [65 * MiB]), /longer than 64 MiB/],
    [await byHost({ actionId: action.id, originalName: 'x.jpg' }, [1, 2, 3]), /不支持的图片格式/],
    [await byHost({ actionId: 999999, originalName: 'x.jpg' }, [...png]), /./],
    [await app.page(`try { await window.__ORVANTA_HOST__.invoke('get_action', { id: new Uint8Array([1]) }); return { ok: true }; }
      catch (e) { return { ok: false, error: String(e) }; }`), /invalid args `id`/],
  ];
  for (const [r, why] of refusals) {
    assert.equal(r.ok, false);
    assert.match(r.error, why);
  }
  assert.equal(storedFiles().length, before + 2, 'no refused upload left a file');
  assert.equal((await app.invoke('get_action_notes_images', { actionId: action.id })).length, 3);
});

test('a JPEG on the X clipboard, which WebKitGTK does not hand to the page, is toasted when pasted', async () => {
  const jpeg = join(files, 'copied.jpg');
  execFileSync('convert', ['-size', '40x30', 'xc:#3b82f6', jpeg]);
  const before = storedFiles();
  await withClipboardImage(jpeg, async () => {
    const composer = await $('[data-testid="progress-composer"] textarea');
    await composer.click();
    await composer.sendKeys(Key.CONTROL, 'v');
    await waitFor(async () => (await toastTexts()).some((t) => t.includes('图片上传失败: 剪贴板里的图片是窗口读不了的格式')),
      'the toast of the unreadable clipboard image');
  }, 'image/jpeg');
  assert.equal(await exists('[data-testid="pending-image"]'), false);
  assert.deepEqual(storedFiles(), before);
});
