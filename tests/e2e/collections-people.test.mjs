// The collections page and the people page in the real window: deleting a
// collection, statistics that follow its projects, the order of the person
// groups, postponing, and the follow-up text on the X clipboard.

import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

import { By } from 'selenium-webdriver';
import { startApp, waitFor, sleep, localDate } from './harness.mjs';
import { paintedScreenshot, reloadAndOpen, waitForToast as waitForToastIn } from './pages.mjs';

const run = promisify(execFile);
let app;

before(async () => {
  app = await startApp();
});

after(async () => {
  if (app) await app.stop();
});

const screenshot = (name) => paintedScreenshot(app, name);
const openPage = (path, title) => reloadAndOpen(app, path, title);
const text = (sel) => app.page(`return [...document.querySelectorAll(args[0])].map((e) => e.textContent.trim());`, sel);
const waitForToast = (t) => waitForToastIn(app, t);

async function clickButton(label, scope = 'main') {
  for (const b of await app.driver.findElements(By.css(`${scope} button`))) {
    if ((await b.getAttribute('textContent')).trim() === label) return b.click();
  }
  throw new Error(`no button ${label}`);
}


test('collections: statistics follow the projects; deleting after the confirm clears the selection and keeps the projects', async () => {
  const c = await app.invoke('create_collection', { input: { name: '工作', color: 'green' } });
  const inside = await app.invoke('create_project', { input: { name: '季度计划' } });
  const outside = await app.invoke('create_project', { input: { name: '客户支持', color: 'purple' } });
  await app.invoke('update_project', { id: inside.id, input: { collection_id: c.id } });
  await app.invoke('create_action', { input: { title: '写提纲', project_id: inside.id, status: 'ready' } });
  for (const title of ['回复工单', '整理 FAQ']) {
    await app.invoke('create_action', { input: { title, project_id: outside.id, status: 'waiting' } });
  }

  await openPage('/collections', '项目集');
  await (await app.driver.findElement(By.css(`[data-testid="collection-row"][data-collection-id="${c.id}"]`))).click();
  await waitFor(async () => (await text('[data-testid="stat-chip"]')).join('|') === '可行动 1', 'the chips of one project');
  assert.deepEqual(await text('[data-testid="collection-project"] span.truncate'), ['季度计划']);

  // Adding a project through the page refreshes the statistics.
  await clickButton('添加项目');
  const option = await waitFor(async () => {
    for (const b of await app.driver.findElements(By.css('[data-testid="project-candidates"] button'))) {
      if ((await b.getAttribute('textContent')).trim() === '客户支持') return b;
    }
    return null;
  }, 'the candidate');
  await option.click();
  await waitForToast('已添加到项目集');
  await waitFor(async () => (await text('[data-testid="stat-chip"]')).join('|') === '可行动 1|等待中 2', 'the chips after adding');
  assert.match((await text('[data-testid="collection-counts"]'))[0], /^2 个项目/);
  assert.equal((await app.invoke('list_projects', { includeArchived: false })).find((p) => p.id === outside.id).collection_id, c.id);
  await screenshot('collections');

  // Delete: dismissing the confirm keeps it, accepting deletes it.
  await (await app.driver.findElement(By.css('button[aria-label="删除项目集"]'))).click();
  let alert = await waitFor(() => app.driver.switchTo().alert(), 'the confirm dialog');
  assert.equal(await alert.getText(), '确定要删除项目集「工作」吗？其中的项目不会被删除。');
  await alert.dismiss();
  await sleep(300);
  assert.equal((await app.invoke('list_collections', {})).length, 1);
  await (await app.driver.findElement(By.css('button[aria-label="删除项目集"]'))).click();
  alert = await waitFor(() => app.driver.switchTo().alert(), 'the confirm dialog');
  await alert.accept();
  await waitForToast('项目集已删除');
  await waitFor(async () => (await text('main p')).includes('选择一个项目集查看详情'), 'the cleared selection');
  assert.deepEqual(await app.invoke('list_collections', {}), []);
  const left = (await app.invoke('list_projects', { includeArchived: false })).filter((p) => [inside.id, outside.id].includes(p.id));
  assert.deepEqual(left.map((p) => [p.name, p.collection_id]), [['季度计划', null], ['客户支持', null]]);
  assert.ok((await text('main p')).includes('暂无项目集'));
});

test('people: the overdue group first, postponing, and the follow-up text on the X clipboard', async () => {
  const many = await app.invoke('create_person', { input: { name: 'Amy' } });
  const late = await app.invoke('create_person', { input: { name: 'Bob' } });
  const gone = await app.invoke('create_person', { input: { name: '离职的人' } });
  const wait = async (title, person, due) => {
    const a = await app.invoke('create_action', { input: { title, ...(due ? { due_date: due } : {}) } });
    await app.invoke('change_action_status', { id: a.id, input: { status: 'waiting', waiting_for_person_id: person.id } });
    return a;
  };
  for (const t of ['报价单', '合同草稿']) await wait(t, many);
  const soon = await wait('设计稿', many, localDate(2));
  const overdue = await wait('发票', late, localDate(-3));
  const orphan = await wait('交接文档', gone);
  // An archived person is not loaded: the action forms a group without a person.
  await app.invoke('update_person', { id: gone.id, input: { is_archived: true } });

  await openPage('/people', '人员');
  // The two waiting actions of the first test have no person at all; the archived
  // person's action forms a group of its own, also without a person.
  // The groups show before the persons have loaded (every group then reads 无指定人员):
  // wait for the names, not only for four groups.
  const names = ['Bob', 'Amy', '无指定人员', '无指定人员'];
  await waitFor(async () => JSON.stringify(await text('[data-testid="person-name"]')) === JSON.stringify(names),
    'the four groups with their names');
  assert.deepEqual(await text('[data-testid="person-name"]'), names);
  assert.deepEqual(await text('[data-testid="person-avatar"]'), ['B', 'A', '?', '?']);
  assert.equal((await text('[data-testid="people-subtitle"]'))[0], '2 人有待跟进任务');
  await screenshot('people');

  const cardOf = (id) => app.driver.findElement(By.css(`[data-testid="follow-up-card"][data-action-id="${id}"]`));
  const postpone = async (id, label) => {
    for (const b of await (await cardOf(id)).findElements(By.css('button'))) {
      if ((await b.getAttribute('textContent')).trim() === label) return b.click();
    }
    throw new Error(`no ${label}`);
  };
  for (const [a, base] of [[overdue, localDate()], [soon, localDate(2)]]) {
    await postpone(a.id, '+1周');
    const expected = localDate(7, base);
    await waitFor(async () => (await app.invoke('get_action', { id: a.id })).due_date === expected, `due ${expected}`);
    const [, m, d] = expected.split('-');
    await waitForToast(`已延后到 ${Number(m)}月${Number(d)}日`);
  }

  const clipboard = async () => (await run('xclip', ['-selection', 'clipboard', '-o'])).stdout;
  for (const [a, expected] of [
    [overdue, 'Hi Bob，跟进一下「发票」，请问进展如何？'],
    [orphan, '跟进一下「交接文档」，请问进展如何？'],
  ]) {
    const button = await (await cardOf(a.id)).findElement(By.css('button[aria-label^="复制跟进话术："]'));
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" });', button);
    await button.click();
    await waitFor(async () => (await clipboard().catch(() => '')) === expected, `the clipboard to read ${expected}`);
    // What the copy tells (its toast, and the screen reader) leaves the focus where
    // the click put it: the next click, on the next card, lands where it is aimed.
    assert.equal(await app.page(`return document.activeElement?.getAttribute('aria-label') ?? null;`), `复制跟进话术：${a.title}`);
  }
  await waitForToast('已复制到剪贴板');
});
