// Hostile images that arrive inside a backup archive: the program's own backup of
// a data folder whose notes images are a GIF of 30000 x 30000 pixels named .png,
// a JPEG on which the system's decoder never finishes and a 73-byte PNG claiming
// 50000 x 50000 pixels, beside a camera's photo. The archive is restored through
// the settings page (the program runs itself again); the restored action's tiles
// then show a placeholder for each hostile image and the photo, the viewer refuses
// a hostile one, and the program stays below its memory bound with no decoder
// left and no core busy afterwards.
// One program start and its restart.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { busNamesOf, reloadPage, startApp, waitFor } from './harness.mjs';
import { openNoProjectPanel } from './pages.mjs';
import {
  checkAtRest, checkPeaksAndPlaceholder, checkViewerRefuses, decoders, hangingJpeg, hostileGif, tinyPng,
  watchMemory, writePhoto,
} from './hostile-files.mjs';

let app;
let scratch;

// The images the backed-up data folder holds: stored name -> bytes.
const hostile = {
  'b7e0c9a2-0000-4000-8000-000000000001.png': hostileGif(),
  'b7e0c9a2-0000-4000-8000-000000000002.jpg': hangingJpeg(),
  'b7e0c9a2-0000-4000-8000-000000000003.png': tinyPng(),
};
const photoName = 'b7e0c9a2-0000-4000-8000-000000000004.jpg';
const TITLE = '同步文件夹里的备份';

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'orvanta-hostile-restore-'));
  writePhoto(join(scratch, 'photo.jpg'));
  app = await startApp({
    prepare: (dataDir) => {
      mkdirSync(join(dataDir, 'images'));
      for (const [name, bytes] of Object.entries(hostile)) writeFileSync(join(dataDir, 'images', name), bytes);
      writeFileSync(join(dataDir, 'images', photoName), readFileSync(join(scratch, 'photo.jpg')));
    },
  });
});

after(async () => {
  if (app) await app.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const $ = (css) => app.driver.findElement(By.css(css));
const $$ = (css) => app.driver.findElements(By.css(css));
const sql = (statement) => execFileSync('sqlite3', [join(app.dataDir, 'orvanta.db'), statement]).toString();

async function click(xpath) {
  const el = await waitFor(async () => (await app.driver.findElements(By.xpath(xpath)))[0], xpath);
  await el.click();
}

let restoredAction;

test('a backup archive carrying hostile images is restored through the settings page', async () => {
  // The backup of a data folder whose action has the hostile images and the photo as notes images.
  const backups = join(scratch, 'backups');
  await app.invoke('set_backup_config', { config: { enabled: false, backupDir: backups, intervalHours: 24, maxBackups: 7, lastBackupAt: null } });
  const action = await app.invoke('create_action', { input: { status: 'ready', title: TITLE } });
  const names = [...Object.keys(hostile), photoName];
  sql(`INSERT INTO action_notes_images (action_id, file_name, original_name) VALUES
    ${names.map((n) => `(${action.id}, '${n}', '${n}')`).join(', ')};`);
  const made = await app.invoke('create_backup_now', {});
  const entries = execFileSync('unzip', ['-Z1', made.backupPath]).toString().split('\n');
  for (const n of names) assert.ok(entries.includes(`images/${n}`), `the archive holds ${n}`);
  // The user's data now: without that action, and without its images.
  await app.invoke('delete_action', { id: action.id });
  for (const n of names) rmSync(join(app.dataDir, 'images', n), { force: true });

  const busBefore = await busNamesOf(app.pid);
  await reloadPage(app, '/settings');
  await click("//*[@data-testid='settings-tab-backup']");
  await click("//*[@data-testid='backup-entry']//button[normalize-space()='恢复']");
  await click("//*[@role='dialog']//button[normalize-space()='确认恢复']");
  await app.followRelaunch(busBefore);
  restoredAction = await waitFor(async () => (await app.invoke('list_actions', {})).find((a) => a.title === TITLE),
    'the restored action');
  assert.deepEqual(readdirSync(join(app.dataDir, 'images')).sort(), [...names].sort());
});

test('the restored hostile images show placeholders, all at once, and the photo its picture', async () => {
  const memory = watchMemory(app);
  await openNoProjectPanel(app, restoredAction.id);
  const count = Object.keys(hostile).length;
  await waitFor(async () => (await $$('[data-testid="notes-image"] [data-testid="image-unavailable"]')).length === count,
    'a placeholder in every hostile tile', 90000);
  const photo = await waitFor(() => app.page(`
    const i = document.querySelector('[data-testid="notes-image"] img[src*="${photoName}"]');
    return i && i.complete && i.naturalWidth > 0 ? [i.naturalWidth, i.naturalHeight] : null;`), 'the photo tile', 30000);
  assert.deepEqual(photo, [128, 96]);
  await checkPeaksAndPlaceholder(app, memory);
  await app.screenshot('hostile-restore-tiles');
});

test('no decoder is left running and no core stays busy after the restored tiles', () => checkAtRest(app));

test('the viewer refuses a restored hostile image with a message', async () => {
  await checkViewerRefuses(app, 'hostile-restore-viewer');
  assert.equal(decoders(app).length, 0, 'the viewer started no decoder for an image that failed before');
});
