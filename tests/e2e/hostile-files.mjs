// What the end-to-end files on hostile images share: the hostile files (the
// shared fixtures and PNG files made here of any size), and what the program's
// processes do with them, read from /proc.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { deflateSync } from 'node:zlib';

import { By, Key } from 'selenium-webdriver';
import { repoRoot, sleep, waitFor } from './harness.mjs';

export const hostileFixtures = resolve(repoRoot, '..', 'shared', 'fixtures', 'hostile');
export const MB = 1024 * 1024;
// The program's own process while hostile images are shown, and any of its processes.
export const OWN_RSS_BOUND = 500 * MB;
export const ANY_RSS_BOUND = 1536 * MB;
export const UNAVAILABLE = '无法显示这张图片：它过大或已损坏';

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
export const blackPng = (width, height, bitDepth) =>
  png(width, height, bitDepth, deflateSync(Buffer.alloc((1 + Math.ceil((width * bitDepth) / 8)) * height), { level: 9 }));
// 73 bytes that claim 50000 x 50000 pixels: a header and a scrap of data.
export const tinyPng = () => {
  for (let n = 1; n < 100000; n++) {
    const idat = deflateSync(Buffer.alloc(n), { level: 9 });
    if (idat.length === 16) return png(50000, 50000, 8, idat);
  }
  throw new Error('no 16-byte stream');
};
export const hostileGif = () => readFileSync(resolve(hostileFixtures, 'gif-screen-30000-named.png'));
export const hangingJpeg = () => readFileSync(resolve(hostileFixtures, 'jpeg-hang.jpg'));
// A camera's 12 MP photo, written to `path`.
export const writePhoto = (path) =>
  execFileSync('convert', ['-size', '4000x3000', 'gradient:#3366cc-#cc6633', '-quality', '80', path]);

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
// The process `root` and all its descendants: {pid, comm, ppid, cpu} (cpu in clock ticks).
export function processTree(root) {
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
export const rssOf = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0) * 1024;
  } catch {
    return 0;
  }
};
// The program's image decoders running now.
export const decoders = (app) => processTree(app.pid).filter((p) => p.comm.startsWith('orvanta-thumbn'));
// CPU time the program and its processes have spent, in clock ticks of 10 ms.
export const cpuTicks = (app) => processTree(app.pid).reduce((sum, p) => sum + p.cpu, 0);

// Samples the memory of the program's processes until stopped: the peaks seen,
// the program's own (`own`), the web process's (`web`) and that of any of them.
export function watchMemory(app) {
  const peak = { own: 0, web: 0, any: 0, anyComm: '' };
  const timer = setInterval(() => {
    if (!app.pid) return;
    for (const p of processTree(app.pid)) {
      const rss = rssOf(p.pid);
      if (p.pid === app.pid) peak.own = Math.max(peak.own, rss);
      if (p.comm.startsWith('WebKitWebProces')) peak.web = Math.max(peak.web, rss);
      if (rss > peak.any) Object.assign(peak, { any: rss, anyComm: p.comm });
    }
  }, 100);
  timer.unref();
  return { stop: () => (clearInterval(timer), peak) };
}
export const inMB = (bytes) => `${(bytes / MB).toFixed(0)} MB`;

// The peaks `memory` (watchMemory) saw are within the bounds, and a placeholder
// on the page is named by its message.
export async function checkPeaksAndPlaceholder(app, memory) {
  const peak = memory.stop();
  assert.ok(peak.own < OWN_RSS_BOUND, `the program's own process peaked at ${inMB(peak.own)}`);
  assert.ok(peak.any < ANY_RSS_BOUND, `${peak.anyComm} peaked at ${inMB(peak.any)}`);
  const label = await (await app.driver.findElement(By.css('[data-testid="image-unavailable"]'))).getAttribute('aria-label');
  assert.equal(label, UNAVAILABLE);
  return peak;
}

// Once every decoder has ended, the program and its processes rest: less than a
// second of CPU in three seconds, and the program is alive.
export async function checkAtRest(app) {
  await waitFor(() => decoders(app).length === 0, 'the decoders to end', 30000);
  const before = cpuTicks(app);
  await sleep(3000);
  const spent = (cpuTicks(app) - before) / 100;
  assert.ok(spent < 1.0, `the program and its processes spent ${spent.toFixed(2)} s of CPU in 3 s of rest`);
  assert.ok(app.pid > 0 && existsSync(`/proc/${app.pid}`), 'the program is alive');
}

// Opens the viewer on the first notes image of the open panel, which must refuse
// it with the placeholder's message; the screenshot `shot`, then Escape closes it.
export async function checkViewerRefuses(app, shot) {
  const $$ = (css) => app.driver.findElements(By.css(css));
  await (await app.driver.findElement(By.css('[data-testid="notes-image"]'))).click();
  const refusal = await waitFor(async () => {
    const found = await $$('[data-testid="viewer-refusal"]');
    return found.length > 0 ? found[0].getText() : null;
  }, 'the viewer refusal');
  assert.equal(refusal, UNAVAILABLE);
  await app.screenshot(shot);
  await app.driver.actions().sendKeys(Key.ESCAPE).perform();
  await waitFor(async () => (await $$('[data-testid="viewer-refusal"]')).length === 0, 'the viewer closed');
}
