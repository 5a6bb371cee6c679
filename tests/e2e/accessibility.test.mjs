// axe-core in the real window: every page, the detail panel, each quick-capture mode,
// the card menu, the settings and AI tabs and every modal dialog, in the light and the
// dark appearance, over a month of data made through the program's own commands.
// A serious or critical violation fails; the report names the rule and the elements.
// Screenshots of the today page and the detail panel in both appearances go to artifacts/.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { By, Key } from 'selenium-webdriver';
import { startApp, reloadPage, waitFor, sleep, artifactsDir, localDate } from './harness.mjs';
import { runAxe, fails, describe } from './axe.mjs';

let app;
let seeded;

before(async () => {
  app = await startApp();
  await seedMonth();
});

after(async () => {
  if (app) await app.stop();
});

// ---- a month of data ----


async function seedMonth() {
  const inv = (cmd, args) => app.invoke(cmd, args);
  const work = await inv('create_collection', { input: { name: '工作', color: 'green' } });
  const life = await inv('create_collection', { input: { name: '生活', color: 'rose' } });
  const site = await inv('create_project', { input: { name: '官网改版', color: 'blue', icon: '🚀', status: 'active' } });
  const plan = await inv('create_project', { input: { name: '季度计划', color: 'amber', status: 'active', deadline: localDate(20) } });
  const home = await inv('create_project', { input: { name: '家庭装修', color: 'orange', icon: '🏠', status: 'pending' } });
  const books = await inv('create_project', { input: { name: '读书', color: 'purple', status: 'active', description: '每月两本' } });
  await inv('create_project', { input: { name: '旧版迁移', color: 'stone', status: 'completed' } });
  for (const [p, c] of [[site, work], [plan, work], [home, life]]) {
    await inv('update_project', { id: p.id, input: { collection_id: c.id } });
  }
  const wang = await inv('create_person', { input: { name: '老王' } });
  const li = await inv('create_person', { input: { name: '李雷' } });

  const make = async (title, extra = {}) => (await inv('create_action', { input: { title, ...extra } }));
  const status = (a, s, more = {}) => inv('change_action_status', { id: a.id, input: { status: s, ...more } });

  const ready = [];
  const titles = ['整理首页文案', '设计新导航', '对接支付接口', '写季度目标', '预算表初稿', '联系装修公司', '选瓷砖', '读《深度工作》'];
  const projects = [site, site, site, plan, plan, home, home, books];
  for (let i = 0; i < titles.length; i++) {
    ready.push(await make(titles[i], {
      project_id: projects[i].id, status: 'ready', due_date: localDate(i * 3 - 6),
      notes: i % 2 ? '**要点**：先确认范围，再排期。\n- 第一步\n- 第二步' : null,
      energy_level: ['low', 'medium', 'high'][i % 3], time_estimate: 30 + i * 15,
    }));
  }
  await status(ready[1], 'doing');
  await status(ready[3], 'doing');
  for (const t of ['首页 hero 图', '移动端适配', '埋点检查']) {
    const s = await make(t, { parent_id: ready[0].id, status: 'ready' });
    if (t === '埋点检查') await status(s, 'done');
  }
  for (const [t, p] of [['给物业打电话', null], ['回复邮件', site], ['买书架', home], ['报销发票', null], ['想想年会节目', null]]) {
    await make(t, p ? { project_id: p.id } : {});
  }
  for (const [t, who, due] of [['等设计稿', wang, 0], ['等报价单', li, 3], ['等合同盖章', wang, -2]]) {
    const a = await make(t, { project_id: site.id, due_date: localDate(due) });
    await status(a, 'waiting', { waiting_for_person_id: who.id });
  }
  for (const [t, type] of [['上线新版', 'decision'], ['申请预算', 'external']]) {
    const a = await make(t, { project_id: plan.id, status: 'ready' });
    await inv('create_blocker', { input: { action_id: a.id, blocker_type: type, description: `卡在${t}之前的一步` } });
    await status(a, 'blocked');
  }
  for (let i = 0; i < 8; i++) {
    const a = await make(`完成的事 ${i + 1}`, { project_id: [site, plan, home, books][i % 4].id, status: 'ready' });
    await status(a, i === 7 ? 'dropped' : 'done');
  }
  for (const [i, text] of [[0, '和设计师对过一次稿'], [0, '首页结构定了'], [3, '目标草稿写完一半']]) {
    await inv('create_progress', { actionId: ready[i].id, input: { content: text } });
  }
  const png = [...Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64')];
  await inv('upload_action_notes_image', { actionId: ready[0].id, imageData: png, originalName: '草图.png' });
  await inv('create_reference', { actionId: ready[0].id, input: { ref_type: 'url', path: 'https://example.org/design' } });
  await inv('set_focus_slot', { id: ready[0].id, input: { slot: 'mit1', date: localDate(0) } });
  await inv('set_focus_slot', { id: ready[3].id, input: { slot: 'mit2', date: localDate(0) } });
  await inv('save_ai_report', { input: { reportType: 'daily', startDate: localDate(-1), endDate: localDate(-1), content: '## 昨日回顾\n\n- 完成 3 件事\n- 等待 2 件' } });
  seeded = { first: ready[0] };
}

// ---- page helpers ----

const frames = () => app.page(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);

async function shot(name) {
  await frames();
  return app.screenshot(name);
}

async function go(path) {
  await (await app.driver.findElement(By.css(`aside a[href="${path}"]`))).click();
  await waitFor(() => app.page(`return location.pathname === args[0] && !!document.querySelector('main h1');`, path), `the page ${path}`);
  // Lists load after the first frame; let the page settle.
  await sleep(300);
  await frames();
}

async function click(css) {
  const el = await waitFor(async () => (await app.driver.findElements(By.css(css)))[0], css);
  await el.click();
  await frames();
}

async function clickText(css, text) {
  const el = await waitFor(() => app.driver.executeScript(`return [...document.querySelectorAll(arguments[0])]
    .find((e) => e.textContent.includes(arguments[1]) && e.getClientRects().length > 0) ?? null;`, css, text),
  `${css} with ${text}`);
  await el.click();
  await frames();
}

const present = (css) => waitFor(() => app.page(`return !!document.querySelector(args[0]);`, css), css);
const gone = (css) => waitFor(() => app.page(`return !document.querySelector(args[0]);`, css), `${css} to close`);

// Escape closes the innermost layer first (a tooltip on the focused control, say), so it
// is pressed until `css` has gone.
async function escape(css = '[role="dialog"], [role="menu"]') {
  for (let i = 0; i < 3; i++) {
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    const closed = await waitFor(() => app.page(`return !document.querySelector(args[0]);`, css), css, 1500).catch(() => false);
    if (closed) break;
  }
  await gone(css);
  await frames();
}

// ---- axe ----

let placeholdersMeasured = 0;

async function axe() {
  const out = await runAxe(app);
  placeholdersMeasured += out.measured;
  return out.found;
}

function makeAuditor(appearance) {
  const failures = [];
  const minor = [];
  const audit = async (view) => {
    for (const v of await axe()) {
      const line = describe(`[${appearance}] ${view}`, v);
      if (fails(v)) failures.push(line);
      else minor.push(line);
    }
  };
  // A view that cannot be reached is a failure too, and the walk goes on.
  const step = async (view, fn) => {
    try {
      await fn(() => audit(view));
    } catch (err) {
      failures.push(`[${appearance}] ${view}: could not audit: ${err.message}`);
      await shot(`a11y-failed-${appearance}-${view.replace(/\W+/g, '-')}`).catch(() => {});
      await app.driver.actions().sendKeys(Key.ESCAPE).perform().catch(() => {});
    }
  };
  return { failures, minor, step };
}

// The focus page shows only while a session runs: the walk's last step audits it.
const PAGES = ['/today', '/inbox', '/waiting', '/blocked', '/done', '/reminder-logs', '/projects',
  '/collections', '/people', '/ai', '/help', '/settings'];

async function walk(appearance) {
  const { failures, minor, step } = makeAuditor(appearance);
  const firstCard = `[data-testid="action-card"][data-action-id="${seeded.first.id}"]`;
  await reloadPage(app, '/today');

  for (const path of PAGES) {
    await step(`page ${path}`, async (audit) => {
      await go(path);
      await audit();
    });
  }

  await step('today page', async () => {
    await go('/today');
    await present(firstCard);
    await shot(`a11y-today-${appearance}`);
  });
  await step('detail panel', async (audit) => {
    await click(`[data-testid="actionable"] ${firstCard} [data-testid="card-title"]`);
    await present('.detail-back, [data-testid="progress-log"]');
    await sleep(300);
    await shot(`a11y-detail-${appearance}`);
    await audit();
  });
  await step('date picker', async (audit) => {
    await click('.action-detail-panel [data-testid="date-picker"]');
    await present('[data-testid="date-popover"]');
    await audit();
    await escape('[data-testid="date-popover"]');
  });
  await step('notes editor', async (audit) => {
    await click('[aria-label="全屏编辑备注"]');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
  });
  await step('image viewer', async (audit) => {
    await click('.action-detail-panel [data-testid="notes-image"]');
    await present('.yarl__container');
    await sleep(300);
    await audit();
    await escape('.yarl__container');
  });
  await step('card menu', async (audit) => {
    await go('/inbox');
    await go('/today');
    await click(`[data-testid="actionable"] ${firstCard} [aria-label^="更多操作："]`);
    await present('[role="menu"]');
    await audit();
    await click('[data-testid="menu-set-project"]');
    await present('[data-testid="project-submenu"]');
    await audit();
    await escape('[role="menu"]');
  });
  for (const [entry, view] of [['删除任务', 'delete confirmation'], ['标记等待某人', 'waiting dialog'], ['标记为阻塞', 'blocker dialog']]) {
    await step(view, async (audit) => {
      await click(`[data-testid="actionable"] ${firstCard} [aria-label^="更多操作："]`);
      await clickText('[role="menuitem"]', entry);
      await present('[role="dialog"]');
      await sleep(200);
      await audit();
      await escape('[role="dialog"]');
    });
  }
  await step('slot picker', async (audit) => {
    await click('[data-testid="slot-mit3"] button, [data-testid="slot-mit3"]');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
  });
  await step('pomodoro presets', async (audit) => {
    await click('[aria-label="选择番茄时长"]');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
  });
  for (const [mode, view] of [[null, 'quick capture: dump'], ['单条', 'quick capture: single'], ['expand', 'quick capture: expanded']]) {
    await step(view, async (audit) => {
      if (mode === null) {
        await app.driver.actions().keyDown(Key.CONTROL).sendKeys('n').keyUp(Key.CONTROL).perform();
        await present('[data-testid="quick-capture-dialog"]');
      } else if (mode === '单条') {
        await clickText('[data-testid="quick-capture-dialog"] button', '单条');
        await present('[data-quick-capture-input]');
      } else {
        await app.driver.actions().keyDown(Key.CONTROL).sendKeys('e').keyUp(Key.CONTROL).perform();
        await gone('[data-quick-capture-input]');
      }
      await sleep(200);
      await audit();
    });
  }
  await escape('[data-testid="quick-capture-dialog"]').catch(() => {});

  await step('project editor', async (audit) => {
    await go('/projects');
    await clickText('main button', '新建项目');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
  });
  await step('project detail', async (audit) => {
    await clickText('main [data-testid="project-name"]', '官网改版');
    await sleep(300);
    await audit();
  });
  await step('actions without a project', async (audit) => {
    await click('[data-testid="no-project-entry"]');
    await sleep(300);
    await audit();
  });
  await step('collection detail', async (audit) => {
    await go('/collections');
    await click('[data-testid="collection-row"]');
    await sleep(300);
    await audit();
  });
  await step('collection editor', async (audit) => {
    await go('/collections');
    await clickText('main button', '新建项目集');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
  });
  for (const tab of ['notification', 'ai', 'backup', 'changelog', 'about']) {
    await step(`settings: ${tab}`, async (audit) => {
      if (tab === 'notification') await go('/settings');
      await click(`[data-testid="settings-tab-${tab}"]`);
      await sleep(300);
      await audit();
    });
  }
  await step('AI tabs', async (audit) => {
    await go('/ai');
    for (const tab of await app.page(`return [...document.querySelectorAll('main [role="tab"], main nav button')].map((b) => b.textContent.trim());`)) {
      await clickText('main [role="tab"], main nav button', tab);
      await sleep(300);
      await audit();
    }
  });
  await step('focus session', async (audit) => {
    await go('/today');
    await click('[data-testid="focus-start"]');
    await present('[data-testid="focus-page"]');
    await audit();
    await clickText('[data-testid="focus-page"] button', '添加');
    await present('[role="dialog"]');
    await audit();
    await escape('[role="dialog"]');
    await clickText('[data-testid="focus-page"] button', '结束专注');
    await waitFor(() => app.page(`return location.pathname !== '/focus' || !document.querySelector('[data-testid="focus-page"][data-state="working"]');`), 'the focus session to end');
  });

  // The whole report, also when it is long: the assertion's message is cut short.
  mkdirSync(artifactsDir, { recursive: true });
  writeFileSync(join(artifactsDir, `accessibility-${appearance}.txt`),
    `failing:\n${failures.join('\n') || '(none)'}\n\nmoderate and minor, not failing:\n${minor.join('\n') || '(none)'}\n`);
  assert.ok(placeholdersMeasured > 0, 'no placeholder was measured');
  assert.deepEqual(failures, [], `accessibility violations in the ${appearance} appearance:\n${failures.join('\n')}`);
}

test('the light appearance has no serious accessibility violation', async () => {
  assert.equal(await app.page(`return matchMedia('(prefers-color-scheme: dark)').matches;`), false);
  await walk('light');
});

test('the dark appearance has no serious accessibility violation', async () => {
  await app.stop();
  app = null;
  app = await startApp({ env: { GTK_THEME: 'Adwaita:dark' } });
  await seedMonth();
  assert.equal(await app.page(`return matchMedia('(prefers-color-scheme: dark)').matches;`), true);
  await walk('dark');
});

// Each dialog keeps Tab inside itself and, once closed, gives the focus back to the
// control that opened it; toasts are spoken through a polite live region.
test('dialogs trap the focus and give it back; toasts go through a polite live region', async () => {
  await reloadPage(app, '/today');
  const firstCard = `[data-testid="action-card"][data-action-id="${seeded.first.id}"]`;
  const menuButton = `[data-testid="actionable"] ${firstCard} [aria-label^="更多操作："]`;
  const focusedMatches = (css) => app.page(`return !!document.activeElement?.matches(args[0]);`, css);
  const focusInDialog = () => app.page(`return !!document.activeElement?.closest('[role="dialog"]');`);

  // Opens with the keyboard from `opener`, checks the trap, closes with Escape.
  // The page's button that reads `text`, marked so that the focus can be checked on it.
  const byText = (text) => app.page(`document.querySelector('[data-e2e-opener]')?.removeAttribute('data-e2e-opener');
    const b = [...document.querySelectorAll('main button')].find((e) => e.textContent.trim() === args[0]);
    b?.setAttribute('data-e2e-opener', ''); return b ? '[data-e2e-opener]' : null;`, text);

  async function roundTrip(what, opener, open = async (el) => el.sendKeys(Key.ENTER)) {
    try {
      await trip(what, opener, open);
    } catch (err) {
      await shot('a11y-failed-focus');
      throw new Error(`${what}: ${err.message}`);
    }
  }
  async function trip(what, opener, open) {
    const el = await waitFor(async () => (await app.driver.findElements(By.css(opener)))[0], opener);
    await app.driver.executeScript('arguments[0].focus();', el);
    await open(el);
    await present('[role="dialog"]');
    await waitFor(focusInDialog, `the focus inside ${what}`);
    for (let i = 0; i < 12; i++) {
      await app.driver.actions().sendKeys(Key.TAB).perform();
      assert.ok(await focusInDialog(), `Tab ${i + 1} left ${what}`);
    }
    await app.driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
    assert.ok(await focusInDialog(), `Shift+Tab left ${what}`);
    await escape('[role="dialog"]');
    await waitFor(() => focusedMatches(opener), `the focus back on the opener of ${what}`, 3000);
  }

  await roundTrip('quick capture', 'aside > button');
  await roundTrip('the slot picker', '[data-testid="slot-mit3"] button');
  await roundTrip('the pomodoro presets', '[aria-label="选择番茄时长"]');
  // A dialog opened from the card menu gives the focus back to the menu's button.
  for (const entry of ['删除任务', '标记等待某人', '标记为阻塞']) {
    await roundTrip(`the dialog ${entry}`, menuButton, async (el) => {
      await el.sendKeys(Key.ENTER);
      await present('[role="menu"]');
      await clickText('[role="menuitem"]', entry);
    });
  }
  await go('/projects');
  await roundTrip('the project editor', await byText('新建项目'));
  await go('/collections');
  await roundTrip('the collection editor', await byText('新建项目集'));
  await go('/today');
  await click(`[data-testid="actionable"] ${firstCard} [data-testid="card-title"]`);
  await roundTrip('the notes editor', '[aria-label="全屏编辑备注"]');

  // The live region is in the page before any toast, so that the first one is spoken.
  const region = () => app.page(`const r = document.querySelector('section[aria-live]');
    return r && { live: r.getAttribute('aria-live'), label: r.getAttribute('aria-label'),
      toasts: [...r.querySelectorAll('[data-sonner-toast]')].map((t) => t.textContent) };`);
  const before = await region();
  assert.equal(before?.live, 'polite');
  assert.match(before.label, /^通知/);
  await click(menuButton);
  await clickText('[role="menuitem"]', '开始执行');
  const after = await waitFor(async () => { const r = await region(); return r.toasts.length ? r : null; }, 'a toast');
  assert.equal(after.live, 'polite');
  assert.ok(after.toasts.some((t) => t.length > 0), 'the toast has a text');
});
