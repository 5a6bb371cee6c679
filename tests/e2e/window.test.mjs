// Closing the main window ends the program.

import { test } from 'node:test';
import assert from 'node:assert/strict';

import { startApp, sleep } from './harness.mjs';

test('closing the main window ends the program with status 0', async () => {
  const app = await startApp();
  try {
    await app.record('open-quick-capture');
    await Promise.race([app.driver.close().catch(() => {}), sleep(5000)]);
    const { status } = await app.waitForExit();
    assert.equal(status, 0);
  } finally {
    await app.stop();
  }
});
