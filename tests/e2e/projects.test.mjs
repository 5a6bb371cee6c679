// The projects page in the real window: its three views, the project detail with
// progress, drag and drop across statuses, the create dialog and uploaded logos.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By, Key } from 'selenium-webdriver';
import { startApp, waitFor, sleep, reloadPage } from './harness.mjs';

const run = promisify(execFile);
let app;
let scratch;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'orvanta-projects-'));
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function screenshot(name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return app.screenshot(name);
}

// Opens the projects page afresh, so that the stores read what the test stored.
async function openProjects() {
  await reloadPage(app, '/projects');
  await waitFor(() => app.page(`return !!window.__ORVANTA_HOST__ && !!document.querySelector('[data-testid=no-project-entry]');`),
    'the projects page');
}

const rowNames = () => app.page(`return [...document.querySelectorAll('[data-testid=project-row] [data-testid=project-name]')].map((n) => n.textContent);`);

// The element matching `selector` whose text is `text` (textContent, so that
// rows that cannot be selected as text are found too).
const elementByText = (selector, text) =>
  app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]) || null;`, selector, text);

// Clicks what `find` returns once it is there and takes the click: right after a
// view switch a row can exist while it is still being laid out or covered.
const clickWhenReady = (find, what) =>
  waitFor(async () => {
    const el = await find();
    if (!el) return false;
    await el.click();
    return true;
  }, what, 10000);

const clickText = (text, selector = 'button') =>
  clickWhenReady(() => elementByText(selector, text), `a ${selector} reading ${text}`);

const toastTexts = () => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);

const clickProject = (name) =>
  clickWhenReady(() => elementByText('[data-testid=project-row] [data-testid=project-name]', name), `the project row ${name}`);

const storedOrder = async () =>
  (await app.invoke('list_projects', { includeArchived: true })).map((p) => [p.id, p.sort_order, p.updated_at]);

// Drags a row with the sortable list's keys: Space picks it up, the arrows move
// it by rows, Space drops it.
async function dragRow(name, rowsDown) {
  const label = await elementByText('[data-testid=project-row] [data-testid=project-name]', name);
  const row = await app.driver.executeScript(`return arguments[0].closest('[data-testid=project-row]');`, label);
  await app.driver.executeScript(`arguments[0].focus();`, row);
  const keys = app.driver.actions({ async: true });
  keys.keyDown(Key.SPACE).keyUp(Key.SPACE).pause(150);
  for (let i = 0; i < Math.abs(rowsDown); i++) {
    const k = rowsDown > 0 ? Key.ARROW_DOWN : Key.ARROW_UP;
    keys.keyDown(k).keyUp(k).pause(150);
  }
  keys.keyDown(Key.SPACE).keyUp(Key.SPACE);
  await keys.perform();
  await sleep(500);
}

test('a fresh database shows only the entry for actions without a project', async () => {
  await openProjects();
  const shown = await app.page(`return {
    entry: document.querySelector('[data-testid=no-project-entry]').textContent,
    rows: document.querySelectorAll('[data-testid=project-row]').length,
    hint: document.body.textContent.includes('选择一个项目查看详情') };`);
  assert.match(shown.entry, /^无项目0$/);
  assert.equal(shown.rows, 0);
  assert.ok(shown.hint);
  await screenshot('projects-empty');
});

test('progress counts every action: one done and one dropped of three is 33 % · 1/3', async () => {
  const p = await app.invoke('create_project', { input: { name: '网站改版', status: 'active', color: 'green' } });
  for (const status of ['done', 'dropped', 'ready'])
    await app.invoke('create_action', { input: { title: `任务 ${status}`, project_id: p.id, status } });
  await app.invoke('create_project', { input: { name: '读书计划', status: 'pending' } });
  await app.invoke('create_project', { input: { name: '旧项目', status: 'completed' } });
  await openProjects();
  await clickProject('网站改版');
  const text = await waitFor(() => app.page(`const e = document.querySelector('[data-testid=project-progress]'); return e && e.textContent;`),
    'the progress text');
  assert.equal(text, '33% · 1/3');
  const sections = await app.page(`return [...document.querySelectorAll('[data-testid^=section-]')].map((s) => s.dataset.testid);`);
  assert.deepEqual(sections, ['section-ready', 'section-done']);
  await screenshot('projects-detail');

  // The inline capture adds a ready action to this project.
  const capture = await app.driver.findElement(By.css('input[placeholder="添加任务到此项目..."]'));
  await capture.sendKeys('从详情里记下的任务', Key.ENTER);
  const made = await waitFor(async () => (await app.invoke('list_actions', {})).find((a) => a.title === '从详情里记下的任务'), 'the captured action');
  assert.equal(made.project_id, p.id);
  assert.equal(made.status, 'ready');
  await waitFor(async () => (await app.page(`return document.querySelector('[data-testid=project-progress]').textContent;`)) === '25% · 1/4', 'the progress with the new action');
});

test('each view lists the projects it should', async () => {
  const views = [
    ['分组显示', ['网站改版', '读书计划']],
    ['平铺显示', ['网站改版', '读书计划']],
    ['按项目集分组', ['网站改版', '读书计划']],
  ];
  for (const [tip, names] of views) {
    await app.driver.findElement(By.css(`button[title="${tip}"]`)).click();
    await waitFor(async () => JSON.stringify(await rowNames()) === JSON.stringify(names), `the ${tip} rows`);
    await screenshot(`projects-view-${tip}`);
  }
  await app.driver.findElement(By.css('[data-testid=toggle-completed]')).click();
  await waitFor(async () => (await rowNames()).includes('旧项目'), 'the completed project');
  await app.driver.findElement(By.css('[data-testid=toggle-completed]')).click();
  await app.driver.findElement(By.css('button[title="平铺显示"]')).click();
});

test('a drag onto a project of another status sends nothing; within one status it reorders', async () => {
  await app.invoke('create_project', { input: { name: '第二个进行中', status: 'active' } });
  await openProjects();
  await app.driver.findElement(By.css('button[title="平铺显示"]')).click();
  await waitFor(async () => (await rowNames()).length === 3, 'three rows');
  const before = await storedOrder();
  const shown = await rowNames();
  assert.equal(shown[2], '读书计划');
  const [first, second] = shown;

  await dragRow(first, 2);
  assert.deepEqual(await rowNames(), shown);
  assert.deepEqual(await storedOrder(), before, 'nothing was stored');

  // The same gesture within one status does reorder, so the drag itself reached the list.
  await dragRow(second, -1);
  await waitFor(async () => JSON.stringify(await rowNames()) === JSON.stringify([second, first, '读书计划']), 'the reordered rows');
  await waitFor(async () => {
    const stored = await app.invoke('list_projects', { includeArchived: false });
    const order = (n) => stored.find((p) => p.name === n).sort_order;
    return order(second) < order(first);
  }, 'the stored order within one status');
});

test('a blank name in the create dialog toasts and sends nothing', async () => {
  await clickText('新建项目');
  const name = await waitFor(() => app.driver.findElement(By.css('input[placeholder="输入项目名称"]')), 'the name field');
  await name.sendKeys('   ');
  await screenshot('projects-editor');
  const before = await storedOrder();
  await clickText('创建');
  await waitFor(async () => (await toastTexts()).some((t) => t.includes('请输入项目名称')), 'the blank-name toast');
  assert.deepEqual(await storedOrder(), before, 'no project was made');
  assert.ok(await app.page(`return !!document.querySelector('[data-testid=project-editor]');`), 'the dialog stays');

  await name.sendKeys('新建的项目');
  await app.driver.findElement(By.css('input[placeholder="项目目标（可选）"]')).sendKeys('  月底上线 ');
  await clickText('创建');
  await waitFor(async () => (await toastTexts()).some((t) => t.includes('项目已创建')), 'the created toast');
  const stored = (await app.invoke('list_projects', { includeArchived: false })).find((p) => p.name === '新建的项目');
  assert.equal(stored.goal, '月底上线');
  assert.equal(stored.status, 'active');
  assert.equal(stored.color, 'blue');
});

// Types a path into the GTK file chooser that the picker opens.
async function chooseInFileDialog(path) {
  const env = { ...process.env };
  const { stdout } = await run('xdotool', ['search', '--sync', '--onlyvisible', '--name', 'Open File'], { env, timeout: 15000 });
  const win = stdout.trim().split('\n').pop();
  await run('xdotool', ['windowfocus', '--sync', win], { env });
  await sleep(300);
  await run('xdotool', ['key', '--window', win, 'ctrl+l'], { env });
  await sleep(200);
  await run('xdotool', ['type', '--window', win, '--delay', '10', path], { env });
  await sleep(200);
  await run('xdotool', ['key', '--window', win, 'Return'], { env });
}

test('a logo uploaded from a file shows through the asset address', async () => {
  const png = join(scratch, 'logo.png');
  await run('convert', ['-size', '48x48', 'xc:#e11d48', png]);
  await openProjects();
  await clickProject('网站改版');
  await app.driver.findElement(By.css('[data-testid=project-logo-button]')).click();
  await clickText('图片', '[role=tab]');
  await clickText('选择图片');
  await chooseInFileDialog(png);
  const img = await waitFor(() => app.page(`const i = document.querySelector('[data-testid=project-detail] img');
    return i && i.complete && i.naturalWidth > 0 ? { src: i.getAttribute('src'), w: i.naturalWidth } : null;`), 'the uploaded logo', 20000);
  assert.match(img.src, /^asset:\/\/localhost\//);
  assert.equal(img.w, 48);
  const stored = (await app.invoke('list_projects', { includeArchived: false })).find((p) => p.name === '网站改版');
  assert.match(stored.icon, /^image:[0-9a-f-]{36}\.png$/);
  assert.ok(decodeURIComponent(img.src).endsWith(stored.icon.slice('image:'.length)));
  await screenshot('projects-logo');
});

test('an SVG logo shows as an image; its script runs neither in <img> nor as a frame\'s document', async () => {
  const svg = join(scratch, 'logo.svg');
  writeFileSync(svg, '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="24">' +
    '<script>try { top.postMessage("svg-ran", "*"); } catch (_) {} try { top.__svgRan = true; } catch (_) {}</script>' +
    '<rect width="32" height="24" fill="#e11d48"/></svg>');
  const icon = await app.invoke('upload_project_logo', { filePath: svg });
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const src = host.convertFileSrc(await host.invoke('get_logo_path', { fileName: args[0] }));
    const ran = [];
    const on = (e) => ran.push(String(e.data));
    addEventListener('message', on);
    const img = new Image();
    img.src = src;
    await img.decode().catch(() => null);
    const f = document.createElement('iframe');
    f.src = src;
    document.body.appendChild(f);
    await new Promise((r) => setTimeout(r, 1500));
    f.remove();
    removeEventListener('message', on);
    return { w: img.naturalWidth, h: img.naturalHeight, ran, flag: window.__svgRan === true };`, icon.slice('image:'.length));
  assert.deepEqual({ w: r.w, h: r.h }, { w: 32, h: 24 });
  assert.deepEqual(r.ran, []);
  assert.equal(r.flag, false);
});

test('archiving from the status menu moves the project to the "已归档" section', async () => {
  await openProjects();
  await app.driver.findElement(By.css('button[title="分组显示"]')).click();
  await clickProject('读书计划');
  await clickWhenReady(() => app.driver.findElement(By.css('[data-testid=project-status-menu]')), 'the project status menu');
  await clickText('已归档', '[role=menuitem]');
  await waitFor(async () => !(await rowNames()).includes('读书计划'), 'the project gone from the open sections');
  const stored = (await app.invoke('list_projects', { includeArchived: true })).find((p) => p.name === '读书计划');
  assert.equal(stored.status, 'archived');
  assert.equal(stored.is_archived, true);
  const toggle = app.driver.findElement(By.css('[data-testid=toggle-completed]'));
  assert.equal(await app.page(`return document.querySelector('[data-testid=toggle-completed]').textContent;`), '显示已完成/已归档 (2)');
  await toggle.click();
  await waitFor(() => app.page(`const g = document.querySelector('[data-testid=project-group-archived]');
    return g && g.textContent.startsWith('已归档 (1)') && g.textContent.includes('读书计划');`), 'the archived section');
  await screenshot('projects-archived');
  await app.driver.findElement(By.css('[data-testid=toggle-completed]')).click();
});
