// Synchronous commands run on a thread of their own: a 100,000-action list leaves the
// window responsive, calls run in the order they were sent, and a long answer reaches
// the page through a reply body that can be fetched only once.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { startApp } from './harness.mjs';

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
    let frames = 0, listDone = false, framesWhileListing = 0;
    const tick = () => { frames++; if (!listDone) { framesWhileListing = frames; requestAnimationFrame(tick); } };
    // Let the page settle, then start counting frames.
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    requestAnimationFrame(tick);
    const order = [];
    const list = host.invoke('list_actions', { filter: null }).then((v) => { listDone = true; order.push('list'); return v; });
    const other = host.invoke('get_backup_config', {}).then(() => order.push('command'));
    const plugin = host.plugin('app', 'getVersion', {}).then(() => order.push('plugin'));
    const [actions] = await Promise.all([list, other, plugin]);
    const first = actions.find((a) => a.title === '行动 0 "引号" \\\\ 🎯');
    return { order, framesWhileListing, count: actions.length, first, keys: Object.keys(actions[0]) };
  `);
  assert.equal(r.count, MANY);
  assert.deepEqual(r.order.slice(-1), ['list'], `answered in the order ${r.order}`);
  assert.ok(r.framesWhileListing >= 2, `only ${r.framesWhileListing} frames while the list ran`);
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

test('a long answer is served once, only by its id', async () => {
  const r = await app.page(`
    const host = window.__ORVANTA_HOST__;
    const seen = [];
    const spy = (e) => { try { const m = JSON.parse(e.detail); if (m.reply) seen.push(m.reply); } catch (_) {} };
    document.addEventListener('orvanta:response', spy);
    const list = await host.invoke('list_actions', { filter: null });
    const small = await host.invoke('count_subtasks', { parentId: 1 });
    document.removeEventListener('orvanta:response', spy);
    const base = 'orvanta://localhost/__reply/';
    const again = await fetch(base + seen[0]);
    const guessed = await fetch(base + '0'.repeat(32));
    return { count: list.length, ids: seen, again: again.status, guessed: guessed.status, small };
  `);
  assert.equal(r.count, MANY + 20);
  assert.equal(r.ids.length, 1);
  assert.match(r.ids[0], /^[0-9a-f]{32}$/);
  assert.equal(r.again, 404);
  assert.equal(r.guessed, 404);
  assert.deepEqual(r.small, [0, 0]); // a short answer comes inside the reply (one id seen above)
});
