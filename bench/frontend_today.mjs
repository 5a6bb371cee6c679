// Time from navigating to the today page until it is painted with its data, in the
// real program, with 1 action and with 5,000 actions in the database.
// Run with bench/frontend_today.sh (a private D-Bus session and X display).

import { startApp } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.ROUNDS ?? 7);
const MANY = 5000;

// Navigates and, inside the page, waits until the inbox badge shows `count` and the
// frame after it has been drawn; answers milliseconds since the navigation began.
async function paintTime(app, count) {
  await app.driver.get('orvanta://localhost/today');
  return app.page(`
    const want = String(args[0]);
    const ready = () => {
      const h = document.querySelector('main h1');
      const b = [...document.querySelectorAll('aside a')].find((a) => a.getAttribute('href') === '/inbox');
      return h && h.textContent === '今天' && b && b.textContent.endsWith(want);
    };
    await new Promise((resolve) => {
      const check = () => (ready() ? resolve() : requestAnimationFrame(check));
      check();
    });
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return performance.now();`, count);
}

async function measure(app, count) {
  await paintTime(app, count); // warm-up
  const times = [];
  for (let i = 0; i < ROUNDS; i++) times.push(await paintTime(app, count));
  times.sort((a, b) => a - b);
  return times[Math.floor(times.length / 2)];
}

const app = await startApp();
try {
  await app.invoke('create_action', { input: { title: 'one' } });
  const one = await measure(app, 1);

  const inputs = Array.from({ length: MANY - 1 }, (_, i) => ({
    title: `行动 ${i + 2}`,
    notes: i % 3 === 0 ? `备注 ${i}` : null,
  }));
  await app.invoke('batch_create_actions', { inputs });
  const many = await measure(app, MANY);

  const f = (ms) => `${ms.toFixed(1)} ms`;
  console.log(`today page painted after navigation (median of ${ROUNDS}):`);
  console.log(`  1 action:     ${f(one)}`);
  console.log(`  ${MANY} actions: ${f(many)}`);
  console.log(`  ratio ${MANY}/1: ${(many / one).toFixed(2)}`);
} finally {
  await app.stop();
}
