// Backups that must never hide the library, in the real program: a tiny single-cahier file whose
// class name is an object is refused and named beside three good cahiers, a copy of the grade book's
// built-in template in a backup does not replace it, and a poisoned record already stored (as an
// earlier version let one in) leaves every card drawn after a restart, with no storage message.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { inPage, By, until, screenshot, openProgram, closeProgram, restartProgram, waitForDialog, waitForCover } from './harness.mjs';

let ws;
let app;

async function restart() {
  app = await restartProgram(app, ws);
  return app.driver;
}

before(async () => {
  ({ ws, app } = await openProgram({
    prefix: 'kovrel-restore-poisoned-',
    prepare: (workspace) => {
      mkdirSync(join(workspace.dir, 'out'));
    },
  }));
});

after(() => closeProgram(app, ws));

async function restore(driver, path, ...answers) {
  const shown = ws.dialogsShown().length;
  ws.answerDialogs(...answers);
  await driver.findElement(By.id('btnRestoreBackup')).click();
  await driver.findElement(By.id('backupFileInput')).sendKeys(path);
  await waitForDialog(app, ws, shown + answers.length, `the restore of ${path}`);
  return ws.dialogsShown().slice(shown);
}

const cardTitles = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll('#cahierLibraryList .library-card-title')].map((t) => t.textContent);`);
const coverError = (driver) =>
  driver.executeScript(`const e = document.getElementById('coverError'); return e.hidden ? '' : e.textContent;`);

const student = (id, name, examen) => ({ id, order: 0, values: { nom_complet: name, examen } });
const GOOD = {
  appName: 'Kovrel',
  version: 1,
  type: 'full-backup',
  exportedAt: '2026-03-01T08:00:00.000Z',
  cahiers: [
    {
      id: 'cahier_1', templateId: 'pink-continuous-v1', name: 'أولى متوسط 1', createdAt: 1_772_000_000_000, updatedAt: 1_772_000_000_300,
      meta: { origin: 'men-import', fawj: 'أولى متوسط 1', sourceSheetName: 'Feuil1' }, columnOverrides: {},
      students: [student('1000000000000001', 'بن علي محمد', '12')],
    },
    {
      id: 'cahier_2', templateId: 'inventory-v1', name: 'بطاقة الجرد', createdAt: 1_772_000_000_000, updatedAt: 1_772_000_000_200,
      meta: { origin: 'blank', kind: 'inventory' }, columnOverrides: {},
      students: [{ id: 'item_1', order: 0, values: { designation: 'فأرة', count: 12, inv_no: '', notes: '' } }],
    },
    {
      id: 'cahier_3', templateId: 'tpl_mine', name: 'دفتري', createdAt: 1_772_000_000_000, updatedAt: 1_772_000_000_100,
      meta: { origin: 'blank' }, columnOverrides: {},
      students: [student('std_1', 'قاسمي أمينة', '15')],
    },
  ],
  templates: [
    { id: 'tpl_mine', name: 'نموذجي', builtin: false, origin: 'blank', direction: 'rtl', columns: [
      { id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الإسم واللقب', width: 200, visible: true, editable: true, locked: true },
      { id: 'examen', kind: 'leaf', type: 'grade', label: 'اختبار', width: 60, visible: true, editable: true, meta: { min: 0, max: 20 } },
    ] },
    // Another program's idea of the grade book: two columns under the built-in's id.
    { id: 'pink-continuous-v1', name: 'دفتر مختصر', builtin: true, origin: 'blank', direction: 'rtl', columns: [
      { id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم', width: 200 },
      { id: 'note', kind: 'leaf', type: 'text', label: 'ملاحظة', width: 100 },
    ] },
  ],
  backgrounds: [],
  sourceWorkbooks: [],
  curriculumOverrides: [],
};

test('a poisoned single-cahier file is refused and named; a built-in template is never replaced; every good card is drawn after a restart', async () => {
  let driver = app.driver;
  const goodPath = join(ws.dir, 'out', 'good.kovrel');
  writeFileSync(goodPath, JSON.stringify(GOOD, null, 2));
  const [restored] = await restore(driver, goodPath, 'ok');
  assert.equal(
    restored.message,
    [
      'تم استرجاع مساحة العمل بنجاح!',
      'تمت مزامنة 3 دفتر(دفاتر).',
      '',
      'لم تُسترجع نسخة الملف من هذه النماذج لأنها تحمل معرّف نموذج مدمج في البرنامج، والنماذج المدمجة لا تُستبدل: «دفتر مختصر».',
    ].join('\n'),
  );
  await driver.wait(async () => (await cardTitles(driver)).length === 3, 5000, 'the three cards');

  // The file's dates are kept: the newest of the file is first.
  assert.deepEqual(await cardTitles(driver), ['أولى متوسط 1', 'بطاقة الجرد', 'دفتري']);

  // The tiny file: one cahier whose class name is an object.
  const poisoned = '{"type":"single-cahier","cahier":{"id":"cahier_p","templateId":"tpl_mine","name":"مسموم","meta":{"fawj":{"toString":0}},"students":[]}}';
  const poisonedPath = join(ws.dir, 'out', 'poisoned.kovrel');
  writeFileSync(poisonedPath, poisoned);
  const [refused] = await restore(driver, poisonedPath, 'ok');
  assert.equal(refused.message, 'تعذّر استرجاع ملف النسخة الاحتياطية هذا.\nلم يُسترجع ما يلي لأنه تالف في الملف:\n• دفاتر: «مسموم»');
  assert.equal((await inPage(driver, `return (await Kovrel.storage.getCahier('cahier_p')) === undefined;`)).value, true);

  driver = await restart();
  assert.deepEqual(await cardTitles(driver), ['أولى متوسط 1', 'بطاقة الجرد', 'دفتري']);
  assert.equal(await coverError(driver), '');

  // The grade book opens on the program's own columns, not the file's two.
  await driver.findElement(By.xpath(`//*[@id="cahierLibraryList"]//*[contains(@class,"library-card-title")][text()="أولى متوسط 1"]`)).click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell[tabulator-field="examen"]')), 10000);
  assert.equal(await driver.findElements(By.css('#gridContainer .tabulator-cell[tabulator-field="note"]')).then((cells) => cells.length), 0);
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
});

test('a poisoned record already in the store: after a restart every card is drawn, the cover blames nothing', async () => {
  let driver = app.driver;
  // As an earlier version let it in: straight into the store.
  const stored = await inPage(driver, `
    await Kovrel.storage.putCahier({ id: 'cahier_old', templateId: 'tpl_mine', name: '', students: [],
      meta: { origin: 'men-import', fawj: { toString: 0 }, sourceSheetName: { toString: 0 } } });
    return (await Kovrel.storage.getAllCahiers()).length;`);
  assert.deepEqual(stored, { ok: true, value: 4 });
  driver = await restart();
  const titles = await cardTitles(driver);
  assert.deepEqual(titles.slice(1), ['أولى متوسط 1', 'بطاقة الجرد', 'دفتري']);
  assert.equal(titles[0], 'دفتر');
  assert.equal(await coverError(driver), '');
  screenshot(join(ws.dir, 'out', 'cover-after-poison.png'));
  assert.doesNotMatch(app.stderr(), /فشل تهيئة التخزين/);
});
