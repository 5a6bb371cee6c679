// Hostile messages from page scripts through the real window: every message that
// is not a well-formed call is answered or dropped, the program stays up and
// keeps serving.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startApp } from './harness.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

// Sends one raw message text the way any page script can, and waits for the
// answer carrying `id` (null when none came within `waitMs`).
async function send(text, id, waitMs = 5000) {
  return app.page(`
    const [text, id, waitMs] = args;
    return await new Promise((resolve) => {
      const timer = setTimeout(() => { document.removeEventListener('orvanta:response', on); resolve(null); }, waitMs);
      function on(e) {
        let m;
        try { m = JSON.parse(e.detail); } catch (_) { return; }
        if (m.id !== id) return;
        clearTimeout(timer);
        document.removeEventListener('orvanta:response', on);
        resolve(m);
      }
      document.addEventListener('orvanta:response', on);
      document.dispatchEvent(new CustomEvent('orvanta:request', { detail: typeof text === 'function' ? text() : text }));
    });`, text, id, waitMs);
}

// A text nested `depth` arrays deep, built in the page (too large to pass in).
const deepArgs = (prefix, depth) => `${prefix}${'['.repeat(depth)}${']'.repeat(depth)}}`;

test('malformed page messages are answered and the program keeps serving', async () => {
  const pid = app.pid;
  assert.ok(pid > 0);
  const actionsBefore = (await app.invoke('list_actions', {})).length;
  const cases = [
    { what: 'kind is a number', text: '{"id":9001,"kind":5}', id: 9001, error: /`kind` must be/ },
    { what: 'kind is an object', text: '{"id":9002,"kind":{"x":1},"cmd":"list_actions"}', id: 9002, error: /`kind` must be/ },
    { what: 'cmd is a number', text: '{"id":9003,"kind":"invoke","cmd":5}', id: 9003, error: /`cmd` must be a text/ },
    {
      what: 'command arguments nested 200,000 deep',
      text: deepArgs('{"id":9004,"kind":"invoke","cmd":"get_action","args":{"id":', 200000) + '}',
      id: 9004,
      error: /nests deeper than 64 levels/,
    },
    {
      what: 'plug-in arguments nested 200,000 deep',
      text: deepArgs('{"id":9005,"kind":"plugin","name":"analytics","method":"track","args":', 200000),
      id: 9005,
      error: /nests deeper than 64 levels/,
    },
    {
      what: 'a lone surrogate in an argument',
      text: '{"id":9006,"kind":"invoke","cmd":"create_action","args":{"input":{"title":"a\\ud800"}}}',
      id: 9006,
      error: /^invalid args `input` for command `create_action`: the text holds a lone UTF-16 surrogate$/,
    },
  ];
  for (const c of cases) {
    const answer = await send(c.text, c.id);
    assert.ok(answer, `${c.what}: no answer`);
    assert.equal(answer.ok, false, c.what);
    assert.match(String(answer.error), c.error, c.what);
  }
  // Without an id the bridge's own answer says the call failed.
  const noId = await send('{"kind":"invoke","cmd":"list_actions"}', undefined, 2000);
  assert.ok(noId === null || noId.ok === false);
  // The same program is still serving, and nothing was created.
  assert.equal(app.pid, pid);
  assert.equal(app.exitStatus, null);
  assert.equal((await app.invoke('list_actions', {})).length, actionsBefore);
  await app.screenshot('hostile-after-malformed-messages');
});

test('a lone surrogate through the host object names the command and the key', async () => {
  const projectsBefore = (await app.invoke('list_projects', { includeArchived: true })).length;
  const r = await app.page(`
    try { await window.__ORVANTA_HOST__.invoke('create_project', { input: { name: 'p\\udc00' } }); return 'ok'; }
    catch (e) { return String(e); }`);
  assert.equal(r, 'invalid args `input` for command `create_project`: the text holds a lone UTF-16 surrogate');
  assert.equal((await app.invoke('list_projects', { includeArchived: true })).length, projectsBefore);
});
