// A long inbox scrolled to its end: with 2,000 actions, the inbox's scroll container
// is set to its end on every frame for SECONDS seconds; prints how many cards are
// shown then, how many after each few seconds, and the longest gap between two frames.
// Run with bench/long_list.sh (a private D-Bus session and X display).

import { startApp, waitFor } from '../tests/e2e/harness.mjs';

const COUNT = Number(process.env.COUNT ?? 2000);
const SECONDS = Number(process.env.SECONDS_SCROLLED ?? 15);

const app = await startApp();
try {
  const inputs = Array.from({ length: COUNT }, (_, i) => ({
    title: `行动 ${i + 1}`,
    notes: i % 4 === 0 ? `**备注** ${i}` : null,
    status: 'inbox',
    project_id: null,
  }));
  for (let k = 0; k < inputs.length; k += 1000) {
    await app.invoke('batch_create_actions', { inputs: inputs.slice(k, k + 1000) });
  }
  await app.driver.get('orvanta://localhost/inbox');
  await waitFor(() => app.page(`return document.querySelector('main [data-testid="count-line"]')?.textContent === args[0];`,
    `${COUNT} 项待处理`), 'the loaded inbox');
  const r = await app.page(`
    const seconds = args[0];
    const root = document.querySelector('main [data-testid="action-card"]').closest('[data-scroll-root]');
    const cards = () => document.querySelectorAll('main [data-testid="action-card"]').length;
    const first = cards();
    const marks = [];
    let worst = 0;
    const t0 = performance.now();
    let last = t0;
    let next = 1000 * 5;
    await new Promise((resolve) => {
      const frame = (t) => {
        const now = performance.now();
        worst = Math.max(worst, now - last);
        last = now;
        if (now - t0 >= next) { marks.push([Math.round((now - t0) / 1000), cards()]); next += 5000; }
        if (now - t0 >= seconds * 1000) return resolve();
        root.scrollTop = root.scrollHeight;
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    return { first, marks, worst, last: cards() };`, SECONDS);
  console.log(`inbox with ${COUNT} actions, scrolled to its end every frame for ${SECONDS} s:`);
  console.log(`  cards shown at first: ${r.first}`);
  for (const [s, n] of r.marks) console.log(`  cards shown after ${s} s: ${n}`);
  console.log(`  cards shown at the end: ${r.last} of ${COUNT}`);
  console.log(`  worst gap between two frames: ${r.worst.toFixed(0)} ms`);
} finally {
  await app.stop();
}
