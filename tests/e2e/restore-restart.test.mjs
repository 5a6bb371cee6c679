// A restore confirmed while the program cannot run itself again (its executable
// lost its execute permission): the page says the user must restart, every change
// is refused with that reason until then (reads go on), and the user's own restart
// carries the restore out.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { By } from 'selenium-webdriver';
import { reloadPage, repoRoot, restartApp, settledToast, startApp, waitFor } from './harness.mjs';

let app;
let scratch;
let binary;

before(async () => {
  scratch = mkdtempSync(join(tmpdir(), 'orvanta-restore-'));
  binary = join(scratch, 'orvanta');
  copyFileSync(join(repoRoot, 'build', 'orvanta'), binary);
  chmodSync(binary, 0o755);
  app = await startApp({ binary });
});

after(async () => {
  if (app) await app.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const toastTexts = () => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);
const waitForToast = (text) => waitFor(async () => (await toastTexts()).find((t) => t.includes(text)), `the toast ${text}`);
const titles = async () => (await app.invoke('list_actions', {})).map((a) => a.title).sort();

async function click(xpath) {
  const el = await waitFor(async () => (await app.driver.findElements(By.xpath(xpath)))[0], xpath);
  await el.click();
}

test('without a restart of its own the restore waits for the user\'s, and no change is taken until then', async () => {
  const backups = join(scratch, 'backups');
  await app.invoke('set_backup_config', { config: { enabled: false, backupDir: backups, intervalHours: 24, maxBackups: 7, lastBackupAt: null } });
  await app.invoke('create_action', { input: { title: '备份里的任务', status: 'ready' } });
  const made = await app.invoke('create_backup_now', {});
  await app.invoke('create_action', { input: { title: '备份之后的任务', status: 'ready' } });
  chmodSync(binary, 0o644);

  await reloadPage(app, '/settings');
  await click("//*[@data-testid='settings-tab-backup']");
  await click("//*[@data-testid='backup-entry']//button[normalize-space()='恢复']");
  await click("//*[@role='dialog']//button[normalize-space()='确认恢复']");
  const shown = await waitForToast('恢复成功，请手动重启应用以使更改生效');
  assert.equal(shown, '恢复成功，请手动重启应用以使更改生效应用无法自动重启；重启前不能保存更改');
  assert.equal(JSON.parse(readFileSync(join(app.dataDir, 'pending_restore.json'), 'utf8')).backup_path, made.backupPath);
  await settledToast(app, '恢复成功，请手动重启应用以使更改生效');
  await app.screenshot('restore-must-restart');

  // A change made with the mouse is refused and leaves the setting as it was.
  await click("//*[@data-testid='settings-tab-notification']");
  await click("//*[@role='switch']");
  await waitForToast('保存设置失败');
  assert.equal(await app.invoke('get_setting', { key: 'notification_enabled' }), null);
  // Every change says why; reads go on.
  const refused = await app.call('create_action', { input: { title: '恢复之前的任务', status: 'ready' } });
  assert.deepEqual(refused, { ok: false, error: '请重启 Orvanta 以完成备份恢复，在此之前不能保存更改', errorType: 'string' });
  assert.deepEqual(await titles(), ['备份之后的任务', '备份里的任务']);

  // The user's restart carries the restore out.
  chmodSync(binary, 0o755);
  app = await restartApp(app, { binary });
  assert.deepEqual(await titles(), ['备份里的任务']);
  assert.ok(!existsSync(join(app.dataDir, 'pending_restore.json')));
  await waitForToast('的备份');
});
