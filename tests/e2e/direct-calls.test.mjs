// The page's calls on the direct channel in the real window: small calls travel past
// the window's main thread, calls sent without awaiting still run in order with
// asynchronous and plug-in calls among them, long answers still come as bytes, a
// reload drops the answers meant for the page load that went, and the page's own
// world never sees the channel. The bridge's switch to the channel is driven step by
// step at the end.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import vm from 'node:vm';

import { startApp, reloadPage, repoRoot } from './harness.mjs';

let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  await app?.stop();
});

// The voluntary context switches of the program's main thread (a thread woken for
// every call shows at least one switch per call), and the CPU time (clock ticks) of
// its command thread, which keeps looking for the next call instead of sleeping
// between calls that come one after another.
function wakeUps() {
  const pid = app.pid;
  const switches = (tid) =>
    Number(/voluntary_ctxt_switches:\s*(\d+)/.exec(readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8'))[1]);
  const ticks = (tid) => {
    const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    return Number(fields[11]) + Number(fields[12]); // utime + stime
  };
  const calls = readdirSync(`/proc/${pid}/task`).find(
    (tid) => readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === 'orvanta-calls');
  assert.ok(calls, 'the command thread is named orvanta-calls');
  return { main: switches(pid), calls: ticks(calls) };
}

async function smallCalls(count) {
  // Settle first: the page's own start-up calls are done.
  await app.invoke('list_projects', {});
  const before = wakeUps();
  await app.page(`for (let i = 0; i < args[0]; i++) await window.__ORVANTA_HOST__.invoke('get_action', { id: 1 }).catch(() => null);`,
    count);
  const afterwards = wakeUps();
  return { main: afterwards.main - before.main, calls: afterwards.calls - before.calls };
}

test('small calls travel on the direct channel, past the window\'s main thread', async () => {
  const CALLS = 600;
  const woken = await smallCalls(CALLS);
  // On the script messages the main thread wakes at least twice a call (the message,
  // then the answer); here only the command thread wakes for them.
  assert.ok(woken.main < CALLS / 4, `the main thread woke ${woken.main} times for ${CALLS} calls`);
  assert.ok(woken.calls > 0, `the command thread used ${woken.calls} clock ticks for ${CALLS} calls`);
});

test('calls sent without awaiting run in order, with asynchronous and plug-in calls among them', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const calls = [], others = [];
    for (let i = 0; i < 60; i++) {
      calls.push(host.invoke('create_action', { input: { title: 'direct ' + i } }));
      if (i % 10 === 0) {
        others.push(host.plugin('app', 'getVersion', {}));
        others.push(host.invoke('get_backup_config', {}));
      }
    }
    const made = await Promise.all(calls);
    const settled = await Promise.allSettled(others);
    const list = await host.invoke('list_actions', { filter: null });
    const mine = list.filter((a) => a.title.startsWith('direct '));
    return { ids: made.map((a) => a.id), titles: made.map((a) => a.title),
             others: settled.map((s) => s.status), count: mine.length };
  `);
  assert.deepEqual(r.titles, Array.from({ length: 60 }, (_, i) => `direct ${i}`));
  for (let i = 1; i < r.ids.length; i++) assert.ok(r.ids[i] > r.ids[i - 1], `created out of order: ${r.ids}`);
  assert.deepEqual(r.others, Array(12).fill('fulfilled'));
  assert.equal(r.count, 60);
});

test('errors, unknown commands and long answers keep their forms on the channel', async () => {
  // Enough actions for a list over the threshold of the bytes path (1 MiB).
  const inputs = Array.from({ length: 3000 }, (_, i) => ({ title: `长 ${i} "q" \\ 🎯`, notes: 'n'.repeat(200) }));
  await app.invoke('batch_create_actions', { inputs });
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    let parts = 0;
    const onBytes = () => { parts++; };
    // Before the host object's own listener, which may finish the call inside the event.
    document.addEventListener('orvanta:bytes', onBytes, true);
    const list = await host.invoke('list_actions', { filter: null });
    document.removeEventListener('orvanta:bytes', onBytes, true);
    const missing = await host.invoke('get_action', { id: 987654321 }).then(() => 'answered', (e) => e);
    const unknown = await host.invoke('no_such_command', {}).then(() => 'answered', (e) => e);
    const badArgs = await host.invoke('get_action', { id: 'x' }).then(() => 'answered', (e) => e);
    return { count: list.length, parts, last: list.find((a) => a.title === '长 2999 "q" \\\\ 🎯'),
             missing, unknown, badArgs };
  `);
  assert.ok(r.count >= 3000);
  assert.ok(r.parts >= 1, 'the long answer came as bytes');
  assert.equal(r.last.notes, 'n'.repeat(200));
  assert.equal(typeof r.missing, 'string');
  assert.match(r.missing, /no rows|not found/i);
  assert.equal(r.unknown, 'command no_such_command not found');
  assert.match(r.badArgs, /get_action/);
});

test('a reload drops the answers meant for the page load that went', async () => {
  // Calls queued behind long lists are still unanswered when the page goes; the
  // ones that came before it went are counted where the reload keeps them.
  const SENT = 440;
  await app.page(`
    const host = window.__ORVANTA_HOST__;
    sessionStorage.setItem('e2e-answered', '0');
    const count = () => sessionStorage.setItem('e2e-answered', String(Number(sessionStorage.getItem('e2e-answered')) + 1));
    for (let i = 0; i < 40; i++) host.invoke('list_actions', { filter: null }).then(count, count);
    for (let i = 0; i < args[0] - 40; i++) host.invoke('get_action', { id: 1 }).then(count, count);
    return true;`, SENT);
  await reloadPage(app);
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const seen = [];
    const onResponse = (e) => { try { seen.push(JSON.parse(e.detail).id); } catch (_) { seen.push(null); } };
    const onBytes = (e) => seen.push(e.detail.id);
    let mineId = null;
    const onRequest = (e) => { if (mineId === null) mineId = JSON.parse(e.detail).id; };
    document.addEventListener('orvanta:response', onResponse);
    document.addEventListener('orvanta:bytes', onBytes);
    document.addEventListener('orvanta:request', onRequest);
    // Queued behind the old load's calls on the command thread: once it is answered,
    // all of those were answered too.
    const mine = await host.invoke('get_action', { id: 1 }).then((a) => a.id, (e) => 'error: ' + e);
    for (let i = 0; i < 5; i++) await new Promise((r) => requestAnimationFrame(r));
    document.removeEventListener('orvanta:response', onResponse);
    document.removeEventListener('orvanta:bytes', onBytes);
    document.removeEventListener('orvanta:request', onRequest);
    // This load's calls have ids near mine (counted up from its own random start); the
    // old load's lie elsewhere.
    const foreign = seen.filter((id) => !(typeof id === 'number' && Math.abs(id - mineId) < 1e6));
    return { mine, mineId, foreign, answeredBefore: Number(sessionStorage.getItem("e2e-answered")) };
  `);
  assert.equal(r.mine, 1);
  assert.ok(r.answeredBefore < SENT, 'every call of the old load was answered before it went: nothing was tested');
  assert.deepEqual(r.foreign, [], JSON.stringify(r));
  // The new load keeps to the channel.
  const CALLS = 300;
  const woken = await smallCalls(CALLS);
  assert.ok(woken.main < CALLS / 4, `after the reload the main thread woke ${woken.main} times for ${CALLS} calls`);
});

test('neither the page\'s own world nor a frame sees the channel', async () => {
  assert.equal(await app.driver.executeScript('return typeof window.__orvantaNative'), 'undefined');
  await app.page(`const f = document.createElement('iframe');
    f.src = '/e2e-frame.txt'; // a same-origin document: the view refuses about:srcdoc
    f.id = 'e2e-direct-frame';
    await new Promise((r) => { f.onload = r; document.body.appendChild(f); });`);
  const frame = await app.driver.findElement({ id: 'e2e-direct-frame' });
  await app.driver.switchTo().frame(frame);
  try {
    assert.equal(await app.driver.executeScript('return typeof window.__orvantaNative'), 'undefined');
  } finally {
    await app.driver.switchTo().defaultContent();
    await app.page(`document.getElementById('e2e-direct-frame').remove(); return true;`);
  }
  // A page script sending its own calls gets the answers the host object would.
  const id = 77;
  const answer = await app.page(`
    return await new Promise((resolve) => {
      const on = (e) => { const m = JSON.parse(e.detail); if (m.id === args[0]) { document.removeEventListener('orvanta:response', on); resolve(m); } };
      document.addEventListener('orvanta:response', on);
      document.dispatchEvent(new CustomEvent('orvanta:request',
        { detail: JSON.stringify({ id: args[0], kind: 'invoke', cmd: 'get_action', args: { id: 'nope' } }) }));
    });`, id);
  assert.equal(answer.ok, false);
  assert.match(answer.error, /get_action/);
});

// Malformed calls of a command the channel takes, sent as any page script can: the
// bridge reads an id from each, so each goes on the channel where there is one.
const MALFORMED = [
  [9101, '{"id":9101,"kind":"invoke","cmd":"get_action","args":{"id":1e400}}'],
  [9102e3, '{"id":9102e3,"kind":"invoke","cmd":"get_action","args":{"id":1}}'],
  [9103, `{"id":9103,"kind":"invoke","cmd":"get_action","args":{"id":${'['.repeat(100)}${']'.repeat(100)}}}`],
  [9104, '{"id":9104,"kind":"invoke","cmd":"get_action","args":{"id":"\\ud800"}}'],
  [9105, '{"id":9105,"kind":"invoke","cmd":"get_action","args":5}'],
  [9106, '{"id":9106,"kind":"invoke","cmd":"get_action","args":{"id":"x"}}'],
];

// Malformed calls that travel as messages where there is the extension: no command
// of the channel, or no id to answer by.
const MALFORMED_MESSAGES = [
  [9201, '{"id":9201,"kind":5}'],
  [9202, '{"id":9202,"kind":"plugin","name":"os","method":"platform","args":{"x":"\\udc00"}}'],
  [9203, '{"id":9203,"kind":"plugin","name":"process","method":"nope"}'],
  ['seven', '{"id":"seven","kind":"plugin","name":"os","method":"platform"}'],
];

// The answer the page gets for each (null when none came within 5 s).
async function malformedAnswers(target, cases = MALFORMED) {
  return target.page(`
    const answers = [];
    for (const [id, text] of args[0]) {
      answers.push(await new Promise((resolve) => {
        const timer = setTimeout(() => { document.removeEventListener('orvanta:response', on); resolve(null); }, 5000);
        function on(e) {
          const m = JSON.parse(e.detail);
          if (m.id !== id) return;
          clearTimeout(timer);
          document.removeEventListener('orvanta:response', on);
          resolve(m);
        }
        document.addEventListener('orvanta:response', on);
        document.dispatchEvent(new CustomEvent('orvanta:request', { detail: text }));
      }));
    }
    return answers;`, cases);
}

test('without the web extension every call travels as a script message, as before', async () => {
  // The program alone, in a folder without the extension beside it.
  const folder = mkdtempSync(join(tmpdir(), 'orvanta-alone-'));
  const binary = join(folder, 'orvanta');
  copyFileSync(process.env.ORVANTA_BINARY ?? join(repoRoot, 'build', 'orvanta'), binary);
  chmodSync(binary, 0o755);
  const alone = await startApp({ binary });
  try {
    const r = await alone.page(`
      const host = window.__ORVANTA_HOST__;
      const calls = [];
      for (let i = 0; i < 30; i++) calls.push(host.invoke('create_action', { input: { title: 'alone ' + i } }));
      const made = await Promise.all(calls);
      const version = await host.plugin('app', 'getVersion', {});
      return { ids: made.map((a) => a.id), version: typeof version };`);
    for (let i = 1; i < r.ids.length; i++) assert.ok(r.ids[i] > r.ids[i - 1], `created out of order: ${r.ids}`);
    assert.equal(r.version, 'string');
    const pid = alone.pid;
    const mainWakes = () =>
      Number(/voluntary_ctxt_switches:\s*(\d+)/.exec(readFileSync(`/proc/${pid}/task/${pid}/status`, 'utf8'))[1]);
    const before = mainWakes();
    await alone.page(`for (let i = 0; i < 200; i++) await window.__ORVANTA_HOST__.invoke('get_action', { id: 1 });`);
    // Every call passes the main thread here.
    assert.ok(mainWakes() - before >= 200, `the main thread woke ${mainWakes() - before} times for 200 calls`);
    // The channel and the script messages refuse the same malformed calls with the same texts.
    const direct = await malformedAnswers(app);
    const scripted = await malformedAnswers(alone);
    for (const [i, a] of direct.entries()) {
      assert.ok(a && a.ok === false, `${MALFORMED[i][1].slice(0, 80)}: ${JSON.stringify(a)}`);
    }
    assert.deepEqual(direct, scripted);
    assert.match(direct[0].error, /a number out of range/);
    // The user messages and the script messages refuse the same calls with the same texts.
    const messaged = await malformedAnswers(app, MALFORMED_MESSAGES);
    for (const [i, a] of messaged.entries()) {
      assert.ok(a && a.ok === false, `${MALFORMED_MESSAGES[i][1]}: ${JSON.stringify(a)}`);
    }
    assert.deepEqual(messaged, await malformedAnswers(alone, MALFORMED_MESSAGES));
    assert.match(messaged[3].error, /no integer `id`/);
  } finally {
    await alone.stop();
    rmSync(folder, { recursive: true, force: true });
  }
});

// The bridge's switch from the messages to the channel, driven step by step: the
// bridge script itself, in a context of its own with a stand-in message handler and
// channel, so that the moment the channel opens can be placed between calls. With
// `messages` 'user', the stand-in extension also carries the calls and notes as user
// messages (post, note), as the real one does; with 'script', it offers only the
// channel, and calls and notes go as script messages.
function bridgeRig(messages) {
  const listeners = new Map();
  const document = {
    addEventListener: (type, fn) => listeners.set(type, fn),
    dispatchEvent: (e) => { if (e.type === 'orvanta:response') answers.push(JSON.parse(e.detail)); return true; },
  };
  const answers = [];
  const posted = []; // {text, answer(replyText), refuse(why): refused unread}
  const sent = [];
  const notes = [];
  const scriptPosts = [];
  let receiver = null;
  let channelState = 0; // what send answers: 0 sent, 1 no channel, 2 refused
  const native = {
    attach: (fn) => { receiver = fn; },
    send: (text, id) => { if (channelState === 0) sent.push({ text, id }); return channelState; },
  };
  if (messages === 'user') {
    native.post = (text, done) => posted.push({ text, answer: (reply) => done(true, reply), refuse: (why) => done(false, why) });
    native.note = (on) => notes.push(on);
  }
  const script = (channel) => (text) => new Promise((resolve, reject) => {
    scriptPosts.push(channel);
    if (channel === 'orvantaNote') notes.push(text === 'unsaved-edit');
    else posted.push({ text, answer: resolve, refuse: (why) => reject(new Error(why)) });
  });
  const window = {
    webkit: { messageHandlers: { orvanta: { postMessage: script('orvanta') }, orvantaNote: { postMessage: script('orvantaNote') } } },
    __orvantaNative: native,
  };
  const context = vm.createContext({
    window, document, location: { protocol: 'orvanta:', host: 'localhost' },
    CustomEvent: class { constructor(type, init) { this.type = type; this.detail = init.detail; } },
    JSON, Promise, Set, Map, Number, String, Array, Math, Object,
  });
  vm.runInContext(readFileSync(new URL('../../src/platform/window/js/bridge.js', import.meta.url), 'utf8'), context);
  let id = 0;
  const call = (cmd, kind = 'invoke') => {
    id += 1;
    listeners.get('orvanta:request')({ detail: JSON.stringify({ id, kind, cmd, name: cmd, method: 'm', args: {} }) });
    return id;
  };
  const tick = () => new Promise((r) => setImmediate(r));
  return {
    call, answers, posted, sent, notes, scriptPosts, tick,
    request: (detail) => listeners.get('orvanta:request')({ detail }),
    note: (on) => listeners.get('orvanta:note')({ detail: on }),
    open: (names) => receiver('open', names),
    reply: (text) => receiver('reply', text),
    close: (how) => receiver('closed', how),
    setChannel: (state) => { channelState = state; },
    via: () => ({ posted: posted.map((p) => JSON.parse(p.text).id), sent: sent.map((s) => s.id) }),
  };
}

for (const messages of ['user', 'script']) {

test(`the bridge takes the channel only when no call of its commands waits on the ${messages} messages`, async () => {
  const b = bridgeRig(messages);
  const first = b.call('create_action');          // before the channel: a message
  b.open(['create_action', 'get_action']);
  const second = b.call('get_action');            // `first` still waits: a message too
  const plugin = b.call('app', 'plugin');         // never on the channel
  const asyncCall = b.call('get_backup_config');  // not one of its commands
  assert.deepEqual(b.via(), { posted: [first, second, plugin, asyncCall], sent: [] });
  b.posted[0].answer(JSON.stringify({ id: first, ok: true, value: 1 }));
  await b.tick();
  const third = b.call('create_action');          // `second` still waits
  b.posted[1].answer(JSON.stringify({ id: second, ok: true, value: 2 }));
  b.posted[4].answer(JSON.stringify({ id: third, ok: true, value: 3 }));
  await b.tick();
  // Only the plug-in and the async call wait now, and they do not count.
  const fourth = b.call('create_action');
  const fifth = b.call('get_action');
  assert.deepEqual(b.via(), { posted: [first, second, plugin, asyncCall, third], sent: [fourth, fifth] });
  b.reply(`{"id":${fourth},"ok":true,"value":4}`);
  assert.deepEqual(b.answers.map((a) => a.id), [first, second, third, fourth]);

  // The program closed the channel: what waited on it fails, later calls go back to
  // the messages.
  b.close('gone');
  const sixth = b.call('get_action');
  assert.deepEqual(b.answers.at(-1).id, fifth);
  assert.equal(b.answers.at(-1).ok, false);
  assert.equal(b.via().posted.at(-1), sixth);
});

test(`a channel the page gave up on fails its commands for the rest of the page load (${messages} messages)`, async () => {
  const b = bridgeRig(messages);
  b.open(['create_action']);
  const first = b.call('create_action');
  assert.deepEqual(b.via().sent, [first]);
  b.setChannel(2);  // refused: too much waiting
  const second = b.call('create_action');
  assert.deepEqual(b.answers.at(-1), { id: second, ok: false, error: 'too many calls are waiting for the program' });
  b.close('refused');
  assert.equal(b.answers.at(-1).id, first);
  const third = b.call('create_action');
  assert.deepEqual(b.answers.at(-1), { id: third, ok: false, error: 'the connection to the program failed: reload the page' });
  const other = b.call('get_backup_config');  // other commands keep the messages
  assert.equal(b.via().posted.at(-1), other);
});

test(`a call refused unread is answered by the id the bridge read, and notes pass on (${messages} messages)`, async () => {
  const b = bridgeRig(messages);
  b.request('{"id":"seven","kind":"invoke","cmd":"list_actions"}');
  b.posted[0].refuse('malformed call: the message has no integer `id`');
  await b.tick();
  assert.deepEqual(b.answers, [{ id: 'seven', ok: false, error: 'malformed call: the message has no integer `id`' }]);
  b.note(true);
  b.note(false);
  b.note('yes');  // not a note
  await b.tick();
  assert.deepEqual(b.notes, [true, false]);
  // With the extension's messages nothing goes as a script message.
  assert.deepEqual(b.scriptPosts, messages === 'user' ? [] : ['orvanta', 'orvantaNote', 'orvantaNote']);
});

}
