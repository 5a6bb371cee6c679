// The update flow in the real window against a loopback manifest signed with a
// minisign key made here. The default build keeps no update key, so this file runs
// the test build of the program (build/orvanta-update-e2e), which takes its manifest
// address and public key from ORVANTA_TEST_UPDATER_ENDPOINT and _PUBKEY.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { repoRoot, startApp, waitFor, sleep, reloadPage } from './harness.mjs';
import { failingViolations } from './axe.mjs';

const run = promisify(execFile);
const OFFERED = '99.1.0';

let app;
let scratch;
let server;
let binary;
let manifest = null;
let goodManifest;
let badManifest;
let manifestHits = 0;
let packageGate = null;
let marker;
const served = {};

const b64 = (file) => readFileSync(file).toString('base64');

async function makeKeys(dir, name) {
  const pub = join(dir, `${name}.pub`);
  const sec = join(dir, `${name}.key`);
  if (!existsSync(pub)) await run('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec]);
  return { pub, sec };
}

async function sign(keys, file) {
  await run('minisign', ['-S', '-s', keys.sec, '-m', file, '-x', `${file}.minisig`, '-t', 'e2e']);
  return b64(`${file}.minisig`);
}

// The manifest and packages; the package is sent in chunks without a length and
// waits at `packageGate` after its first chunk, so the page can be seen mid-download.
function listen(port) {
  return new Promise((resolveListen, reject) => {
    const s = createServer(async (req, res) => {
      if (req.url === '/latest.json') {
        manifestHits += 1;
        if (!manifest) { res.statusCode = 204; res.end(); return; }
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify(manifest));
        return;
      }
      const body = served[req.url];
      if (!body) { res.statusCode = 404; res.end(); return; }
      res.writeHead(200, { 'content-type': 'application/octet-stream', 'transfer-encoding': 'chunked' });
      res.write(body.subarray(0, 16));
      if (packageGate) await packageGate.promise;
      res.end(body.subarray(16));
    });
    s.once('error', reject);
    s.listen(port, '127.0.0.1', () => resolveListen(s));
  });
}

function gate() {
  let open;
  const promise = new Promise((r) => { open = r; });
  return { promise, open };
}

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'orvanta-updates-'));
  const keys = await makeKeys(scratch, 'release');
  server = await listen(0);
  const port = server.address().port;
  process.env.ORVANTA_TEST_UPDATER_ENDPOINT = `http://127.0.0.1:${port}/latest.json`;
  process.env.ORVANTA_TEST_UPDATER_PUBKEY = b64(keys.pub);

  // The program runs from a copy of its own, which the install replaces.
  binary = join(scratch, 'bin', 'orvanta');
  mkdirSync(join(scratch, 'bin'));
  copyFileSync(join(repoRoot, 'build', 'orvanta-update-e2e'), binary);
  chmodSync(binary, 0o755);

  // The good package: a program that notes that it was started, and with what.
  marker = join(scratch, 'relaunched');
  const good = join(scratch, 'good.bin');
  writeFileSync(good, `#!/bin/sh\necho "$@" > '${marker}'\n`);
  served['/good.bin'] = readFileSync(good);
  const goodSig = await sign(keys, good);
  const other = await makeKeys(scratch, 'other');
  const otherSig = await sign(other, good);
  served['/bad.bin'] = served['/good.bin'];
  const entry = (url, signature) => ({ platforms: { 'linux-x86_64': { url: `http://127.0.0.1:${port}${url}`, signature } } });
  goodManifest = { version: OFFERED, notes: '修复了若干问题\n提升了速度', pub_date: '2026-12-01T00:00:00Z', ...entry('/good.bin', goodSig) };
  badManifest = { version: OFFERED, notes: '签名不对的版本', pub_date: '2026-12-01T00:00:00Z', ...entry('/bad.bin', otherSig) };
  manifest = goodManifest;

  app = await startApp({ binary });
});

after(async () => {
  packageGate?.open();
  if (app) await app.stop();
  if (server) server.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// Each state of the dialog is also checked with axe-core while it is on screen.
async function screenshot(name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  const violations = await failingViolations(app, name);
  assert.deepEqual(violations, [], violations.join('\n'));
  return app.screenshot(name);
}

const dialogText = () => app.page(`const d = document.querySelector('[data-testid=update-modal]'); return d ? d.textContent : null;`);

async function clickText(text) {
  return waitFor(async () => {
    for (const el of await app.driver.findElements(By.css('button'))) {
      if ((await el.getText()).trim() === text && (await el.isEnabled())) {
        await el.click();
        return true;
      }
    }
    return false;
  }, `a button reading ${text}`, 10000);
}

async function openAbout() {
  await reloadPage(app, '/settings');
  await waitFor(() => app.page(`return !!window.__ORVANTA_HOST__ && !!document.querySelector('[data-testid=settings-tab-about]');`), 'the settings page');
  await app.driver.findElement(By.css('[data-testid=settings-tab-about]')).click();
}

test('the first check after start offers the update; a skipped version opens no dialog at start but "检查更新" does', async () => {
  const text = await waitFor(dialogText, 'the update dialog at start', 15000);
  assert.match(text, new RegExp(`发现新版本v${OFFERED.replace(/\./g, '\\.')}更新内容修复了若干问题\\n提升了速度`));
  await screenshot('update-dialog');
  assert.deepEqual(await app.page(`return [...document.querySelectorAll('[data-testid=update-modal] button')]
    .map((b) => b.textContent.trim()).filter(Boolean);`), ['立即更新', '稍后提醒', '跳过此版本']);
  await clickText('跳过此版本');
  await waitFor(async () => (await dialogText()) === null || !(await app.page(`return !!document.querySelector('[data-testid=update-modal][data-state=open]');`)), 'the closed dialog');
  assert.equal(await app.page(`return localStorage.getItem('orvanta_version_skipped');`), OFFERED);

  const hits = manifestHits;
  await openAbout();
  await waitFor(() => manifestHits > hits, 'the check after the reload', 10000);
  await sleep(800);
  assert.equal(await dialogText(), null, 'no dialog for the skipped version');

  await clickText('检查更新');
  const again = await waitFor(dialogText, 'the dialog on request');
  assert.match(again, /发现新版本/);
  await clickText('稍后提醒');
});

test('a manifest with a bad signature installs nothing and shows the error', async () => {
  manifest = badManifest;
  const before = readFileSync(binary);
  await clickText('检查更新');
  await waitFor(async () => (await dialogText())?.includes('签名不对的版本'), 'the offered update');
  await clickText('立即更新');
  const text = await waitFor(async () => { const t = await dialogText(); return t?.startsWith('更新失败') ? t : null; }, 'the failed update', 20000);
  assert.match(text, /the update package failed verification/);
  assert.ok(readFileSync(binary).equals(before), 'the program is unchanged');
  assert.ok(!existsSync(marker));
  await screenshot('update-dialog-error');
  await clickText('关闭');
});

test('progress without a total shows "0%"; a finished install relaunches the program', async () => {
  manifest = goodManifest;
  packageGate = gate();
  await clickText('检查更新');
  await waitFor(async () => (await dialogText())?.includes('修复了若干问题'), 'the offered update');
  await clickText('立即更新');
  const progress = await waitFor(async () => {
    const t = await app.page(`const e = document.querySelector('[data-testid=update-progress]'); return e ? e.textContent : null;`);
    return t && t.includes('16 B') ? t : null;
  }, 'the download in progress', 20000);
  assert.equal(progress, '0%16 B');
  assert.match(await dialogText(), /正在下载.*请勿关闭应用，下载完成后将自动安装/);
  await screenshot('update-dialog-downloading');
  packageGate.open();
  await waitFor(() => existsSync(marker), 'the relaunched program', 20000);
  assert.ok(readFileSync(binary).equals(served['/good.bin']), 'the verified package replaced the program');
  assert.match(readFileSync(marker, 'utf8'), /--automation/);
  await app.waitForExit();
  assert.equal(app.exitStatus, 0);
});
