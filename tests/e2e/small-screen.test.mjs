// The smallest screen the program is made for, 800 × 600, with a window manager
// (openbox) that frames the window with its title bar: the whole window stays on
// screen, the sidebar's last entry and the detail panel's footer are inside it, and
// every field of the panel reads whole. A display of its own; a screenshot of the
// whole screen goes to artifacts/.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFile } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { startApp, waitFor, killPid, reloadPage, artifactsDir, localDate } from './harness.mjs';

const run = promisify(execFile);
const SCREEN = { width: 800, height: 600 };

let xvfb;
let wm;
let display;
let app;

// An X display of its own: Xvfb tells the number it took on a pipe.
async function startDisplay() {
  const child = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', `${SCREEN.width}x${SCREEN.height}x24`, '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const number = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('Xvfb did not start')), 15000);
    child.stdio[3].on('data', (d) => {
      text += d;
      if (text.includes('\n')) { clearTimeout(timer); resolve(text.trim()); }
    });
  });
  return { child, display: `:${number}` };
}

const x = (cmd, args) => run(cmd, args, { env: { ...process.env, DISPLAY: display } });

before(async () => {
  ({ child: xvfb, display } = await startDisplay());
  wm = spawn('openbox', ['--sm-disable'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
  await waitFor(async () => (await x('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'])).stdout.includes('window id'),
    'the window manager');
  app = await startApp({ env: { DISPLAY: display } });
});

after(async () => {
  if (app) await app.stop();
  await killPid(wm?.pid);
  await killPid(xvfb?.pid);
});

// The program's window as the window manager placed it, with its frame.
async function placedWindow() {
  const { stdout } = await x('xdotool', ['search', '--onlyvisible', '--name', '^Orvanta$']);
  const id = stdout.trim().split('\n').pop();
  const info = (await x('xwininfo', ['-id', id])).stdout;
  const num = (label) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)[1]);
  const extents = (await x('xprop', ['-id', id, '_NET_FRAME_EXTENTS'])).stdout;
  const [left, right, top, bottom] = (/=\s*(.*)$/m.exec(extents)?.[1] ?? '0, 0, 0, 0').split(',').map(Number);
  return { x: num('Absolute upper-left X'), y: num('Absolute upper-left Y'), width: num('Width'), height: num('Height'),
    left, right, top, bottom };
}

test('at 800 × 600 with a title bar the whole window and every panel field are on screen', async () => {
  const action = await app.invoke('create_action', { input: { title: '整理第四季度客户回访记录', status: 'ready',
    due_date: localDate(12), scheduled_date: localDate(3), time_estimate: 45, energy_level: 'medium' } });
  await waitFor(async () => (await placedWindow()).top > 0, 'the frame around the window');
  const w = await placedWindow();
  assert.ok(w.x - w.left >= 0 && w.y - w.top >= 0, `the frame's top left is on screen: ${JSON.stringify(w)}`);
  assert.ok(w.x + w.width + w.right <= SCREEN.width, `the frame's right edge is on screen: ${JSON.stringify(w)}`);
  assert.ok(w.y + w.height + w.bottom <= SCREEN.height, `the frame's bottom is on screen: ${JSON.stringify(w)}`);

  await reloadPage(app, '/today');
  await waitFor(() => app.page(`return !!document.querySelector('main [data-testid="action-card"]');`), 'the card');
  await app.driver.findElement(By.css(`main [data-testid="action-card"][data-action-id="${action.id}"] [data-testid="card-title"]`)).click();
  await waitFor(() => app.page(`return !!document.querySelector('.action-detail-panel');`), 'the panel');
  await app.page(`await new Promise((r) => setTimeout(r, 300)); return null;`);

  const seen = await app.page(`
    const inside = (el) => { const r = el.getBoundingClientRect(); return r.bottom <= innerHeight && r.right <= innerWidth && r.top >= 0; };
    const settings = [...document.querySelectorAll('aside a')].find((a) => a.textContent.trim() === '设置');
    const panel = document.querySelector('.action-detail-panel');
    const primary = [...panel.querySelectorAll('button')].find((b) => b.textContent.trim() === '开始执行');
    const fields = [...panel.querySelectorAll('[data-field]')].map((f) => {
      const cut = [...f.querySelectorAll('span, input, button')].filter((e) => e.scrollWidth > e.clientWidth + 1);
      return { field: f.dataset.field, text: f.innerText.replace(/\\s+/g, ' ').trim(), cut: cut.map((e) => e.textContent) };
    });
    return { settings: !!settings && inside(settings), primary: !!primary && inside(primary), fields };`);
  assert.ok(seen.settings, 'the sidebar entry 设置 is inside the window');
  assert.ok(seen.primary, 'the panel footer\'s 开始执行 is inside the window');
  assert.deepEqual(seen.fields.map((f) => f.field).sort(), ['due_date', 'energy_level', 'scheduled_date', 'time_estimate']);
  for (const f of seen.fields) assert.deepEqual(f.cut, [], `${f.field} reads whole: ${f.text}`);
  const due = seen.fields.find((f) => f.field === 'due_date');
  assert.ok(due.text.includes(localDate(12).replaceAll('-', '/')), `the due date shows whole: ${due.text}`);

  mkdirSync(artifactsDir, { recursive: true });
  await x('import', ['-window', 'root', join(artifactsDir, 'small-screen-800x600.png')]);
});
