// A long inbox in the real window, with 2,000 actions:
// 1. its scroll container set to its end on every frame for SECONDS seconds: how many
//    cards the page holds then, when the last action's card is first shown, and the
//    longest gap between two frames;
// 2. scrolled from the top to the end one screen per frame: the median and longest gap
//    between two frames and the time to the end; its floor is the same sweep over a
//    page of plain copies of the cards as drawn (no script, nothing mounted), which
//    measures what drawing a new screen of cards costs in this window;
// 3. a drag started on a card in the middle of the list (press, move 10 px): the time
//    until the frame after the move is drawn, and the longest gap between two frames
//    in the half second after it; the drag is cancelled with Escape. Its floor is the
//    same drag on an inbox of 20 actions, in a second session.
// Run with bench/long_list.sh (a private D-Bus session and X display).

import { startApp, waitFor } from '../tests/e2e/harness.mjs';

const COUNT = Number(process.env.COUNT ?? 2000);
const SECONDS = Number(process.env.SECONDS_SCROLLED ?? 15);
const DRAGS = Number(process.env.DRAGS ?? 5);

const painted = 'const painted = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));';

async function seed(app, count) {
  const inputs = Array.from({ length: count }, (_, i) => ({
    title: `行动 ${i + 1}`,
    notes: i % 4 === 0 ? `**备注** ${i}` : null,
    status: 'inbox',
    project_id: null,
  }));
  for (let k = 0; k < inputs.length; k += 1000) {
    await app.invoke('batch_create_actions', { inputs: inputs.slice(k, k + 1000) });
  }
}

async function loadInbox(app, count) {
  await app.driver.get('orvanta://localhost/inbox');
  await waitFor(() => app.page(`return document.querySelector('main [data-testid="count-line"]')?.textContent === args[0];`,
    `${count} 项待处理`), 'the loaded inbox');
}

const IN_PAGE = `
  const root = document.querySelector('main [data-testid="action-card"]').closest('[data-scroll-root]');
  const cards = () => document.querySelectorAll('main [data-testid="action-card"]').length;
  ${painted}`;

// Frame gaps: the median and the longest.
const GAPS = `
  const summary = (gaps) => {
    const sorted = [...gaps].sort((a, b) => a - b);
    return { median: sorted[sorted.length >> 1] ?? 0, worst: sorted[sorted.length - 1] ?? 0 };
  };`;

// Starts a drag on a card in the middle of the inbox's visible part and cancels it.
async function drags(app, count, times) {
  const lastId = Math.max(...(await app.invoke('list_actions', {})).map((a) => a.id));
  const out = [];
  for (let k = 0; k < times; k++) {
    await loadInbox(app, count);
    out.push(await app.page(`${IN_PAGE}
      // The whole list first, as a user who has scrolled through it has it (a
      // list that grows as it is scrolled gets the frames to catch up), then
      // its middle.
      const lastId = args[0];
      const t0 = performance.now();
      while (!document.querySelector('main [data-testid="action-card"][data-action-id="' + lastId + '"]')
        && performance.now() - t0 < 30000) {
        root.scrollTop = root.scrollHeight;
        await painted();
      }
      for (let i = 0; i < 600; i++) {
        const target = root.scrollHeight / 2 - root.clientHeight / 2;
        if (Math.abs(root.scrollTop - target) < 2 && i > 10) break;
        root.scrollTop = target;
        await painted();
      }
      await new Promise((r) => setTimeout(r, 300));
      const box = root.getBoundingClientRect();
      const card = [...document.querySelectorAll('main [data-testid="action-card"]')].find((c) => {
        const b = c.getBoundingClientRect();
        return b.top > box.top + Math.min(box.height / 3, 150) && b.bottom < box.bottom;
      });
      const title = card.querySelector('[data-testid="card-title"]');
      const b = title.getBoundingClientRect();
      const x = b.left + 5;
      const y = b.top + b.height / 2;
      const pointer = (type, dy) => title.dispatchEvent(new PointerEvent(type, {
        bubbles: true, cancelable: true, composed: true, isPrimary: true, pointerId: 1,
        pointerType: 'mouse', button: 0, buttons: type === 'pointerup' ? 0 : 1,
        clientX: x, clientY: y + dy,
      }));
      pointer('pointerdown', 0);
      await painted();
      let worst = 0;
      let last = performance.now();
      let watching = true;
      const watch = () => {
        const now = performance.now();
        worst = Math.max(worst, now - last);
        last = now;
        if (watching) requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);
      const t0 = performance.now();
      pointer('pointermove', 10);
      await painted();
      const ms = performance.now() - t0;
      const started = !!document.querySelector('[data-testid="sortable-item"].opacity-50');
      await new Promise((r) => setTimeout(r, 500));
      watching = false;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true }));
      pointer('pointerup', 10);
      await painted();
      return { ms, worst, started, cards: cards() };`, lastId));
  }
  return out;
}

const range = (xs) => `${Math.min(...xs).toFixed(0)}-${Math.max(...xs).toFixed(0)} ms`;

let app = await startApp();
let long;
try {
  await seed(app, COUNT);
  const lastId = Math.max(...(await app.invoke('list_actions', {})).map((a) => a.id));

  await loadInbox(app, COUNT);
  const r = await app.page(`${IN_PAGE}
    const [seconds, lastId] = args;
    const lastShown = () => !!document.querySelector('main [data-testid="action-card"][data-action-id="' + lastId + '"]');
    const first = cards();
    const marks = [];
    let worst = 0;
    let reached = null;
    const t0 = performance.now();
    let last = t0;
    let next = 1000 * 5;
    await new Promise((resolve) => {
      const frame = () => {
        const now = performance.now();
        worst = Math.max(worst, now - last);
        last = now;
        if (reached === null && lastShown()) reached = now - t0;
        if (now - t0 >= next) { marks.push([Math.round((now - t0) / 1000), cards()]); next += 5000; }
        if (now - t0 >= seconds * 1000) return resolve();
        root.scrollTop = root.scrollHeight;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    return { first, marks, worst, reached, last: cards() };`, SECONDS, lastId);
  console.log(`inbox with ${COUNT} actions, scrolled to its end every frame for ${SECONDS} s:`);
  console.log(`  cards in the page at first: ${r.first}`);
  for (const [s, n] of r.marks) console.log(`  cards in the page after ${s} s: ${n}`);
  console.log(`  cards in the page at the end: ${r.last} of ${COUNT}`);
  console.log(`  last action's card shown after: ${r.reached === null ? 'never' : `${r.reached.toFixed(0)} ms`}`);
  console.log(`  worst gap between two frames: ${r.worst.toFixed(0)} ms`);

  // One screen per frame from the top, until the last card is shown (or, over a
  // static copy, the end is reached).
  const SWEEP = `${GAPS}
    const sweep = async (scroller, done) => {
      const gaps = [];
      let most = 0;
      const t0 = performance.now();
      let last = t0;
      await new Promise((resolve) => {
        const frame = () => {
          const now = performance.now();
          if (now > t0) gaps.push(now - last);
          last = now;
          most = Math.max(most, scroller.querySelectorAll('[data-testid="action-card"]').length);
          if (done() || now - t0 > 120000) return resolve();
          scroller.scrollTop += scroller.clientHeight;
          requestAnimationFrame(frame);
        };
        requestAnimationFrame(frame);
      });
      return { ...summary(gaps.slice(1)), most, ms: performance.now() - t0, end: done() };
    };`;
  await loadInbox(app, COUNT);
  const swept = await app.page(`${IN_PAGE}${SWEEP}
    const lastId = args[0];
    return sweep(root, () => !!document.querySelector('main [data-testid="action-card"][data-action-id="' + lastId + '"]'));`, lastId);
  // The floor: the cards as drawn now, copied as plain markup (padding dropped)
  // often enough to be as many as the list, in a copy of the scroll container.
  const floor = await app.page(`${IN_PAGE}${SWEEP}
    const count = args[0];
    const list = root.querySelector('[data-testid="action-list"]');
    const html = [...list.children].map((c) => c.outerHTML).join('');
    const copy = root.cloneNode(false);
    const inner = root.firstElementChild.cloneNode(false);
    const plain = list.cloneNode(false);
    plain.removeAttribute('style');
    plain.innerHTML = html.repeat(Math.ceil(count / list.children.length));
    inner.appendChild(plain);
    copy.appendChild(inner);
    root.replaceWith(copy);
    await new Promise((r) => setTimeout(r, 500));
    return sweep(copy, () => copy.scrollTop + copy.clientHeight >= copy.scrollHeight - 1);`, COUNT);
  console.log(`scrolled from the top one screen per frame (floor: plain copies of the cards):`);
  console.log(`  end reached: ${swept.end ? `after ${swept.ms.toFixed(0)} ms` : 'no (gave up after 120 s)'} (floor ${floor.ms.toFixed(0)} ms)`);
  console.log(`  most cards in the page at once: ${swept.most}`);
  console.log(`  median gap between two frames: ${swept.median.toFixed(0)} ms (floor ${floor.median.toFixed(0)} ms, ratio ${(swept.median / floor.median).toFixed(2)})`);
  console.log(`  worst gap between two frames: ${swept.worst.toFixed(0)} ms (floor ${floor.worst.toFixed(0)} ms, ratio ${(swept.worst / floor.worst).toFixed(2)})`);

  long = await drags(app, COUNT, DRAGS);
} finally {
  await app.stop();
}

app = await startApp();
let short;
try {
  await seed(app, 20);
  short = await drags(app, 20, DRAGS);
} finally {
  await app.stop();
}
console.log(`drag started in the middle of the list (press, move 10 px), ${DRAGS} times (floor: an inbox of 20):`);
console.log(`  drag started every time: ${long.every((d) => d.started) && short.every((d) => d.started) ? 'yes' : 'no'}`);
console.log(`  cards in the page: ${long.map((d) => d.cards).join(', ')} (floor ${short.map((d) => d.cards).join(', ')})`);
console.log(`  move until the next frame is drawn: ${range(long.map((d) => d.ms))} (floor ${range(short.map((d) => d.ms))})`);
console.log(`  worst gap between two frames in the next 0.5 s: ${range(long.map((d) => d.worst))} (floor ${range(short.map((d) => d.worst))})`);
