// Synchronous commands run on a thread of their own: a 100,000-action list leaves the
// window responsive, calls run in the order they were sent, and a long answer reaches
// the page as bytes, in parts it parses between frames, to the same value as the
// reply text gives.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { join } from 'node:path';
import { promisify } from 'node:util';

import { startApp } from './harness.mjs';

const run = promisify(execFile);

const MANY = 100_000;
let app;

before(async () => {
  app = await startApp();
  for (let start = 0; start < MANY; start += 25_000) {
    const inputs = Array.from({ length: 25_000 }, (_, i) => ({
      title: `行动 ${start + i} "引号" \\ 🎯`,
      notes: i % 4 === 0 ? `备注\n第 ${i} 行` : null,
      time_estimate: i % 7 === 0 ? 30 : null,
    }));
    await app.invoke('batch_create_actions', { inputs });
  }
});

after(async () => {
  await app?.stop();
});

test('a 100,000-action list leaves the window responsive', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    let frames = 0, listDone = false, framesWhileListing = 0, bytesSeen = false, framesWhileParsing = 0;
    const tick = () => {
      frames++;
      if (bytesSeen && !listDone) framesWhileParsing++;
      if (!listDone) { framesWhileListing = frames; requestAnimationFrame(tick); }
    };
    const onBytes = () => { bytesSeen = true; };
    document.addEventListener('orvanta:bytes', onBytes);
    // Let the page settle, then start counting frames.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    requestAnimationFrame(tick);
    const order = [];
    const list = host.invoke('list_actions', { filter: null }).then((v) => { listDone = true; order.push('list'); return v; });
    const other = host.invoke('get_backup_config', {}).then(() => order.push('command'));
    const plugin = host.plugin('app', 'getVersion', {}).then(() => order.push('plugin'));
    const [actions] = await Promise.all([list, other, plugin]);
    document.removeEventListener('orvanta:bytes', onBytes);
    const first = actions.find((a) => a.title === '行动 0 "引号" \\\\ 🎯');
    return { order, framesWhileListing, framesWhileParsing, count: actions.length, first,
             keys: Object.keys(actions[0]), isArray: Array.isArray(actions) };
  `);
  assert.equal(r.count, MANY);
  assert.deepEqual(r.order.slice(-1), ['list'], `answered in the order ${r.order}`);
  assert.ok(r.framesWhileListing >= 2, `only ${r.framesWhileListing} frames while the list ran`);
  // The page parses the answer in slices: frames keep coming while it does.
  assert.ok(r.framesWhileParsing >= 2, `only ${r.framesWhileParsing} frames while the answer was parsed`);
  assert.equal(r.isArray, true);
  assert.equal(r.first.notes, '备注\n第 0 行');
  assert.equal(r.first.time_estimate, 30);
  assert.equal(r.first.project_id, null);
  assert.deepEqual(r.keys, ['id', 'title', 'notes', 'project_id', 'parent_id', 'status', 'energy_level',
    'time_estimate', 'due_date', 'scheduled_date', 'completed_at', 'waiting_for_person_id', 'waiting_since',
    'focus_slot', 'focus_date', 'sort_order', 'created_at', 'updated_at']);
});

test('calls sent without awaiting run in the order they were sent', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const a = await host.invoke('create_action', { input: { title: 'first' } });
    // Not awaited one by one: each must see the one before it.
    const calls = [];
    for (let i = 0; i < 20; i++) calls.push(host.invoke('create_action', { input: { title: 'order ' + i } }));
    calls.push(host.invoke('update_action', { id: a.id, input: { title: 'renamed' } }));
    calls.push(host.invoke('get_action', { id: a.id }));
    calls.push(host.invoke('delete_action', { id: a.id }));
    calls.push(host.invoke('get_action', { id: a.id }).then((v) => v, (e) => 'error: ' + e));
    const out = await Promise.all(calls);
    return { ids: out.slice(0, 20).map((x) => x.id), titles: out.slice(0, 20).map((x) => x.title),
             renamed: out[21].title, afterDelete: out[23] };
  `);
  for (let i = 1; i < r.ids.length; i++) assert.ok(r.ids[i] > r.ids[i - 1], `ids ${r.ids}`);
  assert.deepEqual(r.titles, Array.from({ length: 20 }, (_, i) => `order ${i}`));
  assert.equal(r.renamed, 'renamed');
  assert.match(String(r.afterDelete), /^error: /);
});

test('calls around long answers still run in the order they were sent', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const calls = [
      host.invoke('list_actions', { filter: null }),
      host.invoke('create_action', { input: { title: 'between lists' } }),
      host.invoke('list_actions', { filter: null }),
      host.invoke('count_subtasks', { parentId: 1 }),
    ];
    const settled = [];
    calls.forEach((c, i) => c.then(() => settled.push(i)));
    const [before, created, after, small] = await Promise.all(calls);
    return { before: before.length, after: after.length, inAfter: after.some((a) => a.id === created.id),
             inBefore: before.some((a) => a.id === created.id), small, settled };
  `);
  assert.equal(r.after, r.before + 1);
  assert.equal(r.inBefore, false);
  assert.equal(r.inAfter, true);
  assert.deepEqual(r.small, [0, 0]);
  assert.equal(r.settled.indexOf(0) < r.settled.indexOf(2), true, `settled in the order ${r.settled}`);
});

// Texts that stress the text's escaping and its decoding from bytes.
const TRICKY = [
  '周报：完成了 3 项任务', 'emoji 🎯🚀 and 👨‍👩‍👧 family', 'quote " and backslash \\ and slash /',
  'tab\tnew\nline\rreturn\bback\fform', 'nul \u0000 and \u001f and \u007f', '\u2028\u2029 separators',
  'surrogate pair 𝄞 and \uffff', '[brackets], {braces}, "a,b"', '\\"', '', ' ',
  '长长的笔记 '.repeat(3000),
];

test('a long answer comes as bytes, only to the page, with the value of the reply text', async () => {
  const project = await app.invoke('create_project', { input: { name: '转义 "测试" \\ 🎉' } });
  const inputs = [];
  for (const [i, t] of TRICKY.entries()) {
    inputs.push({ title: `${i} ${t}`, notes: TRICKY[(i + 5) % TRICKY.length], project_id: project.id,
                  time_estimate: i * 10 });
  }
  await app.invoke('batch_create_actions', { inputs });
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const messages = [], parts = [], inFrame = [];
    const onResponse = (e) => { const m = JSON.parse(e.detail); if (m.bytes || m.value?.length > 1000) messages.push(m); };
    const onBytes = (e) => parts.push({ size: e.detail.bytes.length, bytes: e.detail.bytes instanceof Uint8Array,
      part: e.detail.part, last: e.detail.last });
    // A frame of the page: nothing is handed to its document.
    const f = document.createElement('iframe');
    f.src = '/e2e-frame.txt'; // a document of the program's scheme: the view refuses about:srcdoc
    await new Promise((r) => { f.onload = r; document.body.appendChild(f); });
    f.contentDocument.addEventListener('orvanta:bytes', () => inFrame.push(1));
    document.addEventListener('orvanta:response', onResponse);
    document.addEventListener('orvanta:bytes', onBytes);
    const big = await host.invoke('list_actions', { filter: null });
    const small = await host.invoke('list_actions', { filter: { project_id: args[0] } });
    document.removeEventListener('orvanta:response', onResponse);
    document.removeEventListener('orvanta:bytes', onBytes);
    f.remove();
    const mine = big.filter((a) => a.project_id === args[0]);
    return { messages, parts, inFrame: inFrame.length, mine, small, count: big.length,
             sameText: JSON.stringify(mine) === JSON.stringify(small) };
  `, project.id);
  // The long answer's message carries no answer text, only that bytes come.
  assert.equal(r.messages.length, 1);
  assert.deepEqual(Object.keys(r.messages[0]).sort(), ['bytes', 'id', 'ok']);
  assert.ok(r.parts.length >= 2, `${r.parts.length} parts`);
  assert.ok(r.parts.every((p) => p.bytes), JSON.stringify(r.parts.slice(0, 3)));
  // In order, every one but the last of at least a mebibyte of whole elements.
  assert.deepEqual(r.parts.map((p) => p.part), r.parts.map((_, i) => i));
  assert.deepEqual(r.parts.map((p) => p.last), r.parts.map((_, i) => i === r.parts.length - 1));
  assert.ok(r.parts.slice(0, -1).every((p) => p.size >= 1 << 20), JSON.stringify(r.parts.slice(0, 3)));
  assert.equal(r.inFrame, 0);
  // The same records, parsed from bytes in pieces and from the reply text.
  assert.equal(r.small.length, TRICKY.length);
  assert.deepEqual(r.mine, r.small);
  assert.equal(r.sameText, true);
  assert.deepEqual(r.small.map((a) => a.title).sort(), TRICKY.map((t, i) => `${i} ${t}`).sort());
  assert.deepEqual(r.small.map((a) => a.notes).sort(), [...TRICKY].sort());
});

test('a long answer of plain ASCII text and one with Latin-1 letters both come whole', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const results = {};
    for (const [name, letter] of [['ascii', 'a'], ['latin1', '\u00e9\u00ff\u0080']]) {
      const project = await host.invoke('create_project', { input: { name: 'parts ' + name } });
      const inputs = Array.from({ length: 3000 }, (_, i) => ({
        title: 'plain ' + i + ' ' + letter, notes: (letter + ' notes, "quoted" \\ ').repeat(20), project_id: project.id }));
      await host.invoke('batch_create_actions', { inputs });
      const flags = [];
      const onBytes = (e) => flags.push(e.detail.ascii);
      document.addEventListener('orvanta:bytes', onBytes);
      const list = await host.invoke('list_actions', { filter: { project_id: project.id } });
      document.removeEventListener('orvanta:bytes', onBytes);
      const expected = new Map(inputs.map((x) => [x.title, x.notes]));
      results[name] = { flags, count: list.length, same: list.every((a) => expected.get(a.title) === a.notes) };
    }
    return results;
  `);
  assert.ok(r.ascii.flags.length >= 2 && r.ascii.flags.every((f) => f === true), JSON.stringify(r.ascii.flags));
  assert.ok(r.latin1.flags.length >= 2 && r.latin1.flags.every((f) => f === false), JSON.stringify(r.latin1.flags));
  for (const name of ['ascii', 'latin1']) {
    assert.equal(r[name].count, 3000);
    assert.equal(r[name].same, true, name);
  }
});

test('a long answer that fails after its first parts rejects the call, never half a list', async () => {
  const all = await app.invoke('list_actions', { filter: null });
  // A row late in the list that cannot be read: a title stored as bytes.
  const bad = all[Math.floor(all.length * 0.8)];
  const db = join(app.dataDir, 'orvanta.db');
  await run('sqlite3', [db, `UPDATE actions SET title = X'00ff' WHERE id = ${bad.id};`]);
  try {
    const r = await app.page(`
      const host = window.__ORVANTA_HOST__;
      let parts = 0;
      const onBytes = () => { parts++; };
      document.addEventListener('orvanta:bytes', onBytes);
      const outcome = await host.invoke('list_actions', { filter: null }).then(
        (v) => ({ resolved: Array.isArray(v) ? v.length : typeof v }), (e) => ({ rejected: String(e) }));
      // The parts written before the failure were sent: wait for them to be seen.
      for (let i = 0; i < 200 && parts === 0; i++) await new Promise((r) => setTimeout(r, 10));
      document.removeEventListener('orvanta:bytes', onBytes);
      return { outcome, parts };
    `);
    assert.equal(r.outcome.resolved, undefined, `resolved with ${r.outcome.resolved}`);
    assert.match(r.outcome.rejected, /Invalid column type Blob/);
    assert.ok(r.parts >= 1, `${r.parts} parts before the failure`);
  } finally {
    await run('sqlite3', [db, `UPDATE actions SET title = 'repaired' WHERE id = ${bad.id};`]);
  }
  // The next list is whole again.
  const again = await app.invoke('list_actions', { filter: null });
  assert.equal(again.length, all.length);
  assert.equal(again.find((a) => a.id === bad.id).title, 'repaired');
});
