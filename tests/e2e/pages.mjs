// Page helpers shared by the end-to-end files of the action lists and pages.
import { execFileSync, spawn } from 'node:child_process';
import { By } from 'selenium-webdriver';
import { waitFor, reloadPage, sleep } from './harness.mjs';

// Screenshots show the last frame drawn: wait for two frames first.
export async function paintedScreenshot(app, name) {
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  return app.screenshot(name);
}

// Reloads the page, so that the stores read what commands made behind its back,
// then opens a page from the sidebar and waits for its heading.
export async function reloadAndOpen(app, path, title) {
  await reloadPage(app);
  await app.page(`[...document.querySelectorAll('aside nav a')].find((a) => a.getAttribute('href') === args[0]).click();
    return true;`, path);
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === args[0];`, title), `the page ${title}`);
}

// Presses keys together, the last one while the others (modifiers) are held.
export async function pressKeys(app, ...pressed) {
  const modifiers = pressed.slice(0, -1);
  let a = app.driver.actions();
  for (const m of modifiers) a = a.keyDown(m);
  a = a.sendKeys(pressed[pressed.length - 1]);
  for (const m of [...modifiers].reverse()) a = a.keyUp(m);
  await a.perform();
}

// Loads the projects page afresh (the frame reads the actions when it starts)
// and shows the actions without a project, among them the card of `id`.
export async function showNoProjectCard(app, id) {
  const $$ = (css) => app.driver.findElements(By.css(css));
  await app.page(`setTimeout(() => { location.href = '/projects'; }, 0); return null;`);
  await sleep(300);
  const entry = await waitFor(async () => (await $$('[data-testid="no-project-entry"]'))[0], 'the no-project entry');
  await entry.click();
  const card = `[data-testid="action-card"][data-action-id="${id}"]`;
  await waitFor(async () => (await $$(card)).length > 0, `the card of ${id}`);
  return card;
}

// Opens the detail panel on the card of `id` (shown as by showNoProjectCard).
export async function openNoProjectPanel(app, id) {
  await app.driver.findElement(By.css(await showNoProjectCard(app, id))).click();
  const panel = `.action-detail-panel[data-action-id="${id}"]`;
  await waitFor(async () => (await app.driver.findElements(By.css(panel))).length > 0, `the panel of ${id}`);
}

// The texts of the sonner toasts on screen; waits for one that contains a text.
export const toasts = (app) => app.page(`return [...document.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent);`);
export const waitForToast = (app, text) =>
  waitFor(async () => (await toasts(app)).some((t) => t.includes(text)), `the toast ${text}`);

// Serves the image file `file` on the X clipboard as `type` (by default a PNG, the
// one type WebKitGTK asks for) until `body` ends: xclip stays in the foreground as
// the clipboard's owner until it is stopped.
export async function withClipboardImage(file, body, type = 'image/png') {
  const owner = spawn('xclip', ['-quiet', '-selection', 'clipboard', '-t', type, '-i', file], { stdio: 'ignore' });
  try {
    await waitFor(() => {
      try {
        return execFileSync('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], { stdio: ['ignore', 'pipe', 'ignore'] })
          .toString().includes(type);
      } catch {
        return false;
      }
    }, `the ${type} image on the clipboard`);
    return await body();
  } finally {
    owner.kill('SIGTERM');
  }
}
