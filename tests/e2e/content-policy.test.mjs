// The page's content policy and navigation rules, enforced in the real window: an
// inline script added to the page does not run, eval is refused, a fetch to an
// outside address never leaves, the main frame stays the program's page, and the
// view's own context menu offers text editing only.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startApp, sleep, waitFor, artifactsDir } from './harness.mjs';

const run = promisify(execFile);
const xdotool = async (...args) => (await run('xdotool', args, { timeout: 10000 })).stdout.trim();

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

// Starts collecting the page's policy violations (effective directive and blocked address).
const recordViolations = () => app.page(`window.__violations = [];
  document.addEventListener('securitypolicyviolation',
    (e) => window.__violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));
  return true;`);

// Waits in the page for a violation of a directive starting with `prefix`.
const violation = (prefix) => app.page(`const end = Date.now() + 5000;
  while (Date.now() < end) {
    const v = window.__violations.find((x) => x.directive.startsWith(args[0]));
    if (v) return v;
    await new Promise((r) => setTimeout(r, 50));
  }
  return null;`, prefix);

test('an inline script does not run, eval throws and an outside fetch is refused', async () => {
  let hits = 0;
  const server = createServer((req, res) => { hits++; res.end('{}'); });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  try {
    await recordViolations();

    const inline = await app.page(`const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true;';
      document.head.append(s);
      return window.__inlineRan === true;`);
    assert.equal(inline, false, 'the inline script ran');
    const scriptViolation = await violation('script-src');
    assert.ok(scriptViolation, 'no securitypolicyviolation event for the inline script');
    assert.equal(scriptViolation.blocked, 'inline');
    assert.equal(await app.page(`return window.__inlineRan === true;`), false);

    const evaluated = await app.page(`const out = {};
      try { out.eval = String(eval('1')); } catch (e) { out.eval = e.name; }
      try { out.fn = String(new Function('return 1')()); } catch (e) { out.fn = e.name; }
      return out;`);
    assert.deepEqual(evaluated, { eval: 'EvalError', fn: 'EvalError' });

    const outside = `http://127.0.0.1:${server.address().port}/data.json`;
    const fetched = await app.page(`try { await fetch(args[0]); return 'fetched'; }
      catch (e) { return e.name; }`, outside);
    assert.equal(fetched, 'TypeError');
    const connectViolation = await violation('connect-src');
    assert.ok(connectViolation, 'no securitypolicyviolation event for the fetch');
    assert.equal(connectViolation.blocked, outside);
    assert.equal(hits, 0, 'the fetch reached the server');
    await app.screenshot('content-policy');
  } finally {
    server.close();
  }
});

test('the main frame stays the program\'s page', async () => {
  const home = await app.page(`window.__sameDocument = true; return location.href;`);
  assert.match(home, /^orvanta:\/\/localhost\//);
  for (const target of ['about:blank', 'about:srcdoc', 'data:text/html,<p>elsewhere</p>']) {
    await app.page(`location.href = args[0]; return true;`, target);
    // A navigation the view took would have replaced the document well within this time.
    for (const end = Date.now() + 1000; Date.now() < end;) {
      const here = await app.page(`return { href: location.href, same: window.__sameDocument === true,
        host: !!window.__ORVANTA_HOST__ };`);
      assert.deepEqual(here, { href: home, same: true, host: true }, target);
      await sleep(100);
    }
  }
  // The page still serves.
  assert.ok(Array.isArray(await app.invoke('list_actions', {})));
});

test('the view\'s context menu offers text editing only, and the page still gets its own', async () => {
  // The program's windows on the display: the main one, and a menu while one is open.
  const windows = async () => (await xdotool('search', '--onlyvisible', '--pid', String(app.pid)).catch(() => ''))
    .split('\n').filter(Boolean);
  const [win] = await windows();
  const geo = Object.fromEntries((await xdotool('getwindowgeometry', '--shell', win)).split('\n')
    .map((l) => l.split('=')).map(([k, v]) => [k, Number(v)]));
  const rightClick = async ({ x, y }) => {
    await xdotool('mousemove', '--sync', String(geo.X + Math.round(x)), String(geo.Y + Math.round(y)));
    await xdotool('click', '3');
  };
  const menus = async () => (await windows()).filter((w) => w !== win);
  assert.deepEqual(await menus(), []);

  // A link: the page gets its contextmenu event, and the view offers nothing of its own
  // (no opening or downloading the link).
  const link = await app.page(`const a = document.querySelector('aside nav a');
    window.__menuEvents = 0;
    a.addEventListener('contextmenu', () => { window.__menuEvents++; });
    const r = a.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
  await rightClick(link);
  await waitFor(() => app.page(`return window.__menuEvents === 1;`), 'the page\'s contextmenu event', 5000);
  for (const end = Date.now() + 1000; Date.now() < end; await sleep(100))
    assert.deepEqual(await menus(), [], 'a menu opened on a link');

  // A text field with its text selected: the menu opens, and its first entry cuts.
  const field = await app.page(`const f = document.createElement('input');
    f.id = 'e2e-menu-field';
    f.value = 'cut by the menu';
    f.style.cssText = 'position:fixed;left:400px;top:300px;width:240px;height:32px;z-index:9999';
    document.body.append(f);
    f.focus();
    f.select();
    const r = f.getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2 };`);
  await rightClick(field);
  await waitFor(async () => (await menus()).length > 0, 'the editing menu', 5000);
  // The menu is a window of its own: a screenshot of the display shows it.
  mkdirSync(artifactsDir, { recursive: true });
  await run('import', ['-window', 'root', join(artifactsDir, 'context-menu-editing.png')], { timeout: 15000 });
  await xdotool('key', 'Down', 'Return');
  await waitFor(async () => (await menus()).length === 0, 'the menu to close', 5000);
  assert.equal(await app.page(`return document.getElementById('e2e-menu-field').value;`), '');
  assert.equal((await run('xclip', ['-selection', 'clipboard', '-o'])).stdout, 'cut by the menu');
  await app.page(`document.getElementById('e2e-menu-field').remove(); return true;`);
});
