// The window under a dark system theme: the page follows the system's appearance,
// and a help tip stays dark with light text.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';

import { By } from 'selenium-webdriver';
import { startApp, waitFor } from './harness.mjs';

let app;

before(async () => {
  app = await startApp({ env: { GTK_THEME: 'Adwaita:dark' } });
});

after(async () => {
  if (app) await app.stop();
});

// Relative luminance of an [r, g, b] colour (0-255 each).
function luminance(rgb) {
  const [r, g, b] = rgb.map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

test('a help tip under the dark theme is dark with light text', async () => {
  assert.equal(await app.page(`return matchMedia('(prefers-color-scheme: dark)').matches;`), true);
  const a = await app.invoke('create_action', { input: { title: '看说明的任务', energy_level: 'high' } });
  await app.driver.get('orvanta://localhost/inbox');
  const card = await waitFor(async () => (await app.driver.findElements(
    By.css(`main [data-testid="action-card"][data-action-id="${a.id}"]`)))[0], 'the inbox card');
  await card.click();
  const button = await waitFor(async () => (await app.driver.findElements(
    By.css('button[aria-label="精力等级说明"]')))[0], 'the panel with its help tip');
  await app.driver.actions().move({ origin: button }).perform();
  const tip = await waitFor(() => app.page(`const t = document.querySelector('[data-testid="help-tip"]');
    if (!t || !t.textContent) return null;
    // Computed colours may be in any CSS space: a canvas paints them as sRGB.
    const ctx = document.createElement('canvas').getContext('2d');
    const rgb = (css) => { ctx.clearRect(0, 0, 1, 1); ctx.fillStyle = css; ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)]; };
    const s = getComputedStyle(t);
    return { background: rgb(s.backgroundColor), color: rgb(s.color),
      page: rgb(getComputedStyle(document.body).backgroundColor) };`), 'the help tip on hover');
  assert.ok(luminance(tip.page) < 0.05, `a dark page, got ${tip.page}`);
  assert.ok(luminance(tip.background) < 0.05, `a dark tip, got ${tip.background}`);
  assert.ok(luminance(tip.color) > 0.7, `light text, got ${tip.color}`);
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await app.screenshot('help-tip-dark');
});

test('the page declares both appearances, so native controls are drawn dark; settings and the panel in the dark', async () => {
  assert.equal(await app.page(`return document.querySelector('meta[name="color-scheme"]')?.content ?? null;`), 'light dark');
  assert.equal(await app.page(`return getComputedStyle(document.documentElement).colorScheme;`), 'light dark');
  // The colours the engine paints its own controls with resolve to the dark set.
  const system = await app.page(`const ctx = document.createElement('canvas').getContext('2d');
    const rgb = (css) => { ctx.clearRect(0, 0, 1, 1); ctx.fillStyle = css; ctx.fillRect(0, 0, 1, 1);
      return [...ctx.getImageData(0, 0, 1, 1).data.slice(0, 3)]; };
    const probe = document.createElement('input');
    probe.type = 'number';
    probe.style.cssText = 'position:fixed;left:-100px;background-color:Field;color:FieldText';
    document.body.append(probe);
    const s = getComputedStyle(probe);
    const out = { field: rgb(s.backgroundColor), text: rgb(s.color) };
    probe.remove();
    return out;`);
  assert.ok(luminance(system.field) < 0.1, `a dark field colour, got ${system.field}`);
  assert.ok(luminance(system.text) > 0.6, `light field text, got ${system.text}`);

  await app.driver.get('orvanta://localhost/settings');
  await waitFor(() => app.page(`return document.querySelector('main h1')?.textContent === '设置';`), 'the settings page');
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await app.screenshot('dark-settings');

  const a = await app.invoke('create_action', { input: { title: '暗色下的详情', notes: '一段**备注**', time_estimate: 30 } });
  await app.driver.get('orvanta://localhost/inbox');
  const title = await waitFor(async () => (await app.driver.findElements(
    By.css(`main [data-testid="action-card"][data-action-id="${a.id}"] [data-testid="card-title"]`)))[0], 'the inbox card');
  await title.click();
  const more = await waitFor(async () => (await app.driver.findElements(
    By.xpath("//*[contains(@class,'action-detail-panel')]//button[starts-with(normalize-space(), '+ 添加更多字段')]")))[0], 'the panel');
  await more.click();
  const estimate = await waitFor(async () => (await app.driver.findElements(
    By.css('.action-detail-panel input[type="number"]')))[0], 'the estimate field');
  assert.equal(await estimate.getAttribute('value'), '30');
  await app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
  await app.screenshot('dark-panel');
});
