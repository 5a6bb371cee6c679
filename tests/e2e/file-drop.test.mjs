// A photo dragged in from another program, as a file manager offers it (a drag of
// text/uri-list from a window of its own), dropped with real X input (xdotool) onto
// the notes images and onto the progress composer of the detail panel, and onto a
// place that takes no image. One program session.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile, execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { startApp, waitFor, killPid, reloadPage, repoRoot, sleep } from './harness.mjs';
import { paintedScreenshot } from './pages.mjs';

const run = promisify(execFile);
const SOURCE = join(repoRoot, 'tests', 'e2e', 'drag_source.py');

let app;
let dir;
const sources = [];

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'orvanta-drop-'));
  app = await startApp();
});

after(async () => {
  for (const s of sources) await killPid(s.pid);
  if (app) await app.stop();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

// A window of another program offering `files` for dragging; answers its process
// and the centre of its drag box on the screen.
async function dragSource(title, files) {
  const child = spawn('/usr/bin/python3', [SOURCE, title, ...files], { stdio: ['ignore', 'pipe', 'inherit'] });
  sources.push(child);
  const lines = [];
  child.stdout.on('data', (d) => lines.push(...String(d).split('\n').filter(Boolean)));
  const ready = await waitFor(() => lines.find((l) => l.startsWith('ready ')), 'the drag source');
  const [, sx, sy] = ready.split(' ').map(Number);
  return { child, lines, x: sx, y: sy };
}

// The screen point of the middle of the page element `css` (scrolled into view first).
// The window's place is read before a drag starts (while one runs, its icon is a
// window of the same name).
let windowAt = null;
async function screenPoint(css, scroll = true) {
  if (!windowAt) {
    const { stdout } = await run('xdotool', ['search', '--onlyvisible', '--name', '^Orvanta$']);
    const info = (await run('xwininfo', ['-id', stdout.trim().split('\n')[0]])).stdout;
    windowAt = { x: Number(/Absolute upper-left X:\s+(-?\d+)/.exec(info)[1]), y: Number(/Absolute upper-left Y:\s+(-?\d+)/.exec(info)[1]) };
  }
  const { x: wx, y: wy } = windowAt;
  const r = await app.page(`const el = document.querySelector(args[0]);
    if (args[1]) {
      el.scrollIntoView({ block: 'center', behavior: 'instant' });
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    }
    const b = el.getBoundingClientRect(); return { x: b.left + b.width / 2, y: b.top + b.height / 2 };`, css, scroll);
  return { x: Math.round(wx + r.x), y: Math.round(wy + r.y) };
}

const move = (p) => run('xdotool', ['mousemove', String(p.x), String(p.y)]);

// Presses on the source, moves in steps onto the element `css` (measured again
// once the drag is under way, as the page may have moved) and lets go there;
// `over` runs while the pointer rests on it.
async function drag(from, css, over = null) {
  let to = await screenPoint(css);
  await move(from);
  await run('xdotool', ['mousedown', '1']);
  for (let i = 1; i <= 12; i++) {
    await move({ x: Math.round(from.x + ((to.x - from.x) * i) / 12), y: Math.round(from.y + ((to.y - from.y) * i) / 12) });
    await sleep(60);
  }
  await sleep(300);
  // The page may have moved meanwhile (a thumbnail that came in above): aim again.
  const again = await screenPoint(css, false);
  if (again.x !== to.x || again.y !== to.y) {
    await move(again);
    await sleep(300);
  }
  try {
    if (over) await over();
  } finally {
    await run('xdotool', ['mouseup', '1']);
  }
}

const exists = (css) => app.page(`return !!document.querySelector(args[0]);`, css);
const storedFiles = () => (existsSync(join(app.dataDir, 'images')) ? readdirSync(join(app.dataDir, 'images')).sort() : []);

test('a photo dragged from another program onto the notes images and the composer is stored and shown; elsewhere it is ignored', async () => {
  const photo = join(dir, '手机照片.png');
  execFileSync('convert', ['-size', '40x30', 'xc:#3366cc', photo]);
  const action = await app.invoke('create_action', { input: { title: '拖入照片', status: 'ready' } });
  await reloadPage(app, '/today');
  await app.driver.findElement(By.css(`main [data-testid="action-card"][data-action-id="${action.id}"] [data-testid="card-title"]`)).click();
  await waitFor(() => exists('[data-testid=notes-images]'), 'the panel');
  const source = await dragSource('drag-source', [photo]);

  // Onto the notes images: the overlay while over them, then the stored image.
  await drag(source, '[data-testid=notes-images]', async () => {
    await waitFor(() => app.page(`return document.querySelector('[data-testid=notes-images]').textContent.includes('释放以上传图片');`),
      'the drop overlay');
  });
  const images = await waitFor(async () => {
    const list = await app.invoke('get_action_notes_images', { actionId: action.id });
    return list.length === 1 ? list : null;
  }, 'the stored notes image');
  assert.equal(images[0].original_name, '手机照片.png');
  assert.ok(readFileSync(join(app.dataDir, 'images', images[0].file_name)).equals(readFileSync(photo)), 'the stored file is the photo');
  await waitFor(() => app.page(`const i = document.querySelector('[data-testid=notes-image] img'); return !!i && i.complete && i.naturalWidth > 0;`),
    'the thumbnail');
  await paintedScreenshot(app, 'file-drop-notes');

  // Onto the progress composer: a pending image, stored with the entry.
  await drag(source, '[data-testid=progress-composer]');
  await waitFor(() => exists('[data-testid="pending-image"]'), 'the pending image in the composer');
  await (await app.driver.findElement(By.css('[aria-label="新进度内容"]'))).sendKeys('现场照片');
  await app.page(`[...document.querySelectorAll('[data-testid="progress-composer"] button')].find((b) => b.textContent.includes('添加更新')).click(); return null;`);
  const entries = await waitFor(async () => {
    const list = await app.invoke('list_progress', { actionId: action.id });
    return list.length > 0 && list[0].images.length > 0 ? list : null;
  }, 'the entry with its image');
  assert.equal(entries[0].images[0].original_name, '手机照片.png');
  await waitFor(() => app.page(`const i = document.querySelector('[data-testid="progress-image"] img'); return !!i && i.complete && i.naturalWidth > 0;`),
    'the entry image shown');
  assert.equal(storedFiles().length, 2);

  // Anywhere else (the sidebar): nothing is stored and the page stays.
  await drag(source, 'aside nav');
  await sleep(1500);
  assert.equal(storedFiles().length, 2);
  assert.equal(await app.page('return location.pathname;'), '/today');
  assert.ok(await exists('[data-testid=notes-images]'), 'the panel is still shown');
});
