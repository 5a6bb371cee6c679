// Image uploads in the real window: JPEGs of about 1, 6, 12 and 25 MB and a 10 MB
// PNG chosen in turn through the notes images' file chooser of an open detail panel.
// For each: the time from the chooser handing the file to the page (its change
// event) until the stored image's thumbnail is shown, against the floor of writing
// the same bytes to a file; and the resident memory of the program and of its web
// process before, at the peak (read every 20 ms) and 10 s after. Goals: the 12 MB
// JPEG within 1 s; memory 10 s after within 50 MB of before.
// Run with bench/upload.sh (a private D-Bus session and X display). The pictures are
// made once with ImageMagick (noise, so that their size is all picture) and kept in
// $FILES (default: a folder in the temporary folder).

import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { sleep, startApp, waitFor } from '../tests/e2e/harness.mjs';
import { memory } from './process_memory.mjs';

const files = process.env.FILES ?? join(tmpdir(), 'orvanta-upload-bench');
mkdirSync(files, { recursive: true });

// Noise takes about 1.6 bytes a pixel as a JPEG of quality 90, 3 as an RGB PNG.
const samples = [
  { name: 'photo-1mb.jpg', size: '900x680' },
  { name: 'photo-6mb.jpg', size: '2200x1660' },
  { name: 'photo-12mb.jpg', size: '3100x2340' },
  { name: 'photo-25mb.jpg', size: '4480x3360' },
  { name: 'scan-10mb.png', size: '2100x1600' },
];
for (const s of samples) {
  const path = join(files, s.name);
  if (existsSync(path)) continue;
  const args = ['-size', s.size, 'xc:', '+noise', 'Random'];
  args.push('-depth', '8');
  if (s.name.endsWith('.jpg')) args.push('-quality', '90');
  execFileSync('convert', [...args, path]);
}

// MB of the program and of its web process.
function memoryMB(pid) {
  const m = memory(pid);
  return { program: m.ui / 1024, web: m.web / 1024 };
}

// The floor: the same bytes written to a new file (median of 5).
function floorMs(bytes) {
  const out = join(files, 'floor.out');
  const times = [];
  for (let i = 0; i < 5; i++) {
    rmSync(out, { force: true });
    const t = process.hrtime.bigint();
    writeFileSync(out, bytes);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  rmSync(out, { force: true });
  return times.sort((a, b) => a - b)[2];
}

const app = await startApp();
const $ = (css) => app.driver.findElement({ css });
const $$ = (css) => app.driver.findElements({ css });
try {
  const action = await app.invoke('create_action', { input: { status: 'ready', title: '上传基准' } });
  await app.page(`setTimeout(() => { location.href = '/projects'; }, 0); return null;`);
  await sleep(300);
  (await waitFor(async () => (await $$('[data-testid="no-project-entry"]'))[0], 'the no-project entry')).click();
  const card = `[data-testid="action-card"][data-action-id="${action.id}"]`;
  await (await waitFor(async () => (await $$(card))[0], 'the card')).click();
  await waitFor(async () => (await $$('[data-testid="notes-image-input"]'))[0], 'the panel');
  await sleep(3000);

  const rows = [];
  for (const s of samples) {
    const path = join(files, s.name);
    const bytes = readFileSync(path);
    const shownBefore = (await app.invoke('get_action_notes_images', { actionId: action.id })).length;
    const before = memoryMB(app.pid);
    const peak = { ...before };
    const sampler = setInterval(() => {
      const m = memoryMB(app.pid);
      peak.program = Math.max(peak.program, m.program);
      peak.web = Math.max(peak.web, m.web);
    }, 20);
    // In the page: from the chooser's change event until one more thumbnail is
    // loaded and no upload is under way.
    await app.page(`
      const want = args[0] + 1;
      window.__upload = new Promise((resolve) => {
        let t0 = 0;
        document.addEventListener('change', () => { t0 = performance.now(); }, { capture: true, once: true });
        const check = () => {
          const imgs = [...document.querySelectorAll('[data-testid="notes-image"] img')];
          const busy = document.querySelector('[data-testid="image-uploading"], [data-testid="notes-image-placeholder"]');
          if (t0 && imgs.length >= want && imgs.every((i) => i.complete && i.naturalWidth > 0) && !busy) {
            resolve(performance.now() - t0);
          } else {
            requestAnimationFrame(check);
          }
        };
        requestAnimationFrame(check);
      });
      return null;`, shownBefore);
    await (await $('[data-testid="notes-image-input"]')).sendKeys(path);
    const ms = await app.page(`return await window.__upload;`);
    clearInterval(sampler);
    await sleep(10_000);
    const after = memoryMB(app.pid);
    rows.push({ s, mb: statSync(path).size / 1e6, ms, floor: floorMs(bytes), before, peak, after });
  }

  const f = (n, d = 0) => n.toFixed(d).padStart(7);
  console.log('file              MB      ms   floor ms   ratio | program MB before  peak after | web MB before  peak after');
  for (const r of rows) {
    console.log(
      `${r.s.name.padEnd(15)} ${f(r.mb, 1)} ${f(r.ms)} ${f(r.floor, 1)}   ${f(r.ms / r.floor, 1)}x |` +
        `          ${f(r.before.program)}${f(r.peak.program)}${f(r.after.program)} |` +
        `      ${f(r.before.web)}${f(r.peak.web)}${f(r.after.web)}`,
    );
  }
  const twelve = rows.find((r) => r.s.name === 'photo-12mb.jpg');
  const first = rows[0].before;
  const last = rows[rows.length - 1].after;
  console.log(`12 MB JPEG: ${twelve.ms.toFixed(0)} ms (goal <= 1000)`);
  console.log(
    `memory 10 s after each upload, against before it: program ${rows.map((r) => (r.after.program - r.before.program).toFixed(0)).join(', ')} MB; ` +
      `web ${rows.map((r) => (r.after.web - r.before.web).toFixed(0)).join(', ')} MB (goal: within 50 MB)`,
  );
  console.log(
    `whole run: program ${first.program.toFixed(0)} -> ${last.program.toFixed(0)} MB, web ${first.web.toFixed(0)} -> ${last.web.toFixed(0)} MB`,
  );
} finally {
  await app.stop();
}
