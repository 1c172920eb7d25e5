// The grade-book road in the real program: a ministry workbook in, marks typed in the grid, the
// averages computed, saved, reopened after a restart, and the marks written back into the workbook.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, startProgram, waitForCover, inPage, By, until, screenshot, gridCell, typeMark, waitSaved } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';
import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';

const { Key } = webdriver;

const CLASSES = [
  {
    code: 2101,
    fawj: 'أولى متوسط 1',
    students: [
      { matricule: '1000000000000001', nom: 'بن علي', prenom: 'محمد' },
      { matricule: '1000000000000002', nom: 'زروقي', prenom: '<b>فاطمة</b>' },
      { matricule: '1000000000000003', nom: 'حمادي', prenom: 'يوسف', '04': 9 },
    ],
  },
  {
    code: 2102,
    fawj: 'أولى متوسط 2',
    students: [{ matricule: '1000000000000101', nom: 'قاسمي', prenom: 'أمينة' }],
  },
];

let ws;
let app;
const rosterPath = (workspace = ws) => join(workspace.dir, 'قائمة الأقسام.xlsx');

before(async () => ({ ws, app } = await openProgram({
  prepare: (workspace) => writeFileSync(rosterPath(workspace), buildMinistryWorkbook({ classes: CLASSES }, 'xlsx')),
})));

after(() => closeProgram(app, ws));

const text = (driver, script) => driver.executeScript(`return ${script}`);

async function cellText(driver, rowIndex, field) {
  return (await driver.findElement(gridCell(rowIndex, field))).getAttribute('textContent');
}

test('a ministry workbook opens as one grade book per class; marks and averages are saved and survive a restart', async () => {
  let { driver } = app;
  await driver.findElement(By.id('xlsxInput')).sendKeys(rosterPath());
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
  assert.equal(await text(driver, 'document.getElementById("fileNameLabel").textContent'), 'قائمة الأقسام.xlsx');
  const cards = await driver.findElements(By.css('#classList button'));
  assert.equal(cards.length, 2);
  assert.equal(await text(driver, 'document.getElementById("classTitle").textContent'), 'أولى متوسط 1');
  await driver.wait(until.elementLocated(gridCell(0, 'nom_complet')), 10000);
  assert.equal(await cellText(driver, 1, 'nom_complet'), '<b>فاطمة</b> زروقي', 'markup in a name is shown as text');
  assert.equal(await driver.findElements(By.css('#gridContainer b')).then((l) => l.length), 0);

  await typeMark(driver, 0, 'participation', '12,5');
  assert.equal(await cellText(driver, 0, 'participation'), '12.5');
  await typeMark(driver, 0, 'cahier_note', '15');
  await typeMark(driver, 0, 'behavior', '18');
  await typeMark(driver, 0, 'devoir', '10');
  await typeMark(driver, 0, 'examen', '14');
  assert.equal(await cellText(driver, 0, 'eval_moyenne'), '15.17');
  assert.equal(await cellText(driver, 0, 'moyenne_matiere'), '13.53');
  const autoTint = await driver.executeScript(
    'return getComputedStyle(arguments[0]).backgroundColor',
    await driver.findElement(gridCell(0, 'eval_moyenne')),
  );
  assert.equal(autoTint, 'rgb(238, 244, 255)');
  await typeMark(driver, 0, 'moyenne_matiere', '14');
  const overrideTint = await driver.executeScript(
    'return getComputedStyle(arguments[0]).backgroundColor',
    await driver.findElement(gridCell(0, 'moyenne_matiere')),
  );
  assert.equal(overrideTint, 'rgb(255, 246, 224)');
  await typeMark(driver, 2, 'examen', '21');
  assert.match(await driver.findElement(gridCell(2, 'examen')).getAttribute('class'), /invalid|flag|out/);
  await waitSaved(driver);
  screenshot(join(ws.dir, 'workspace.png'));

  // A mark typed just before the window is closed is not lost.
  await typeMark(driver, 1, 'participation', '7');
  await app.closeWindow();
  app = await startProgram(ws);
  driver = app.driver;
  await waitForCover(driver);
  const listText = await text(driver, 'document.getElementById("cahierLibraryList").textContent');
  assert.ok(listText.includes('أولى متوسط 1') && listText.includes('أولى متوسط 2'), listText);
  const entry = await driver.findElement(By.xpath('//div[@id="cahierLibraryList"]//button[contains(., "أولى متوسط 1")]'));
  await entry.click();
  await driver.wait(until.elementLocated(gridCell(0, 'nom_complet')), 10000);
  assert.equal(await cellText(driver, 0, 'participation'), '12.5');
  assert.equal(await cellText(driver, 0, 'eval_moyenne'), '15.17');
  assert.equal(await cellText(driver, 0, 'moyenne_matiere'), '14');
  assert.equal(await cellText(driver, 2, 'examen'), '21');
  assert.equal(await cellText(driver, 1, 'participation'), '7');
});

// The export's first step: the summary of the workbook's classes, answered with one of its buttons.
async function answerSummary(driver, choice) {
  await driver.findElement(By.id('btnExport')).click();
  const button = By.css(`#readinessDialog [data-choice="${choice}"]`);
  await driver.wait(until.elementLocated(button), 10000, 'the readiness summary was not shown');
  const lines = await driver.executeScript(
    `return [...document.querySelectorAll('#readinessDialog .readiness-class')].map((section) => section.textContent);`,
  );
  await driver.findElement(button).click();
  return lines;
}

test('the export writes the valid marks back into the ministry workbook as numbers, asking first about the invalid one', async () => {
  const { driver } = app;
  mkdirSync(join(ws.dir, 'export'));
  const target = join(ws.dir, 'export', 'قائمة الأقسام - notes.xlsx');
  // The mark 21 is invalid: the summary before the export names it; cancelling exports nothing.
  const summary = await answerSummary(driver, 'cancel');
  await driver.wait(async () => (await driver.findElements(By.css('#readinessDialog'))).length === 0, 5000, 'the summary stayed open');
  assert.match(summary[0], /أولى متوسط 1[\s\S]*اختبار: علامة غير صالحة «21» — /);
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal(ws.dialogsShown().filter((d) => d.type === 'save').length, 0, 'no Save-As after declining');
  assert.equal(existsSync(target), false);

  ws.answerDialogs(`save ${target}`);
  await answerSummary(driver, 'export');
  await driver.wait(() => existsSync(target), 10000, 'the workbook was not written')
    .catch((err) => { throw new Error(`${err.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`); });
  const shown = ws.dialogsShown().filter((d) => d.type === 'save');
  assert.equal(shown.at(-1).defaultPath, 'قائمة الأقسام - notes.xlsx');

  const wb = XLSX.read(readFileSync(target), { type: 'buffer' });
  assert.deepEqual(wb.SheetNames, ['2101', '2102']);
  const sheet = wb.Sheets['2101'];
  const rows = XLSX.utils.sheet_to_json(sheet, { header: 1, raw: true, defval: null });
  const first = rows.findIndex((r) => r[0] === '1000000000000001');
  assert.ok(first > 0);
  // The ministry columns: 01 evaluation, 04 test, 09 exam.
  assert.equal(rows[first][4], 15.17);
  assert.equal(rows[first][5], 10);
  assert.equal(rows[first][6], 14);
  assert.equal(typeof rows[first][5], 'number');
  const source = XLSX.utils.sheet_to_json(XLSX.read(readFileSync(rosterPath()), { type: 'buffer' }).Sheets['2101'], { header: 1, raw: true, defval: null });
  assert.deepEqual(rows[first + 2], source[first + 2], 'the row with the invalid mark keeps the source values');
});

test('rename, search, delete and clear-all in the library go through the real dialogs', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);

  // Rename through the text-entry dialog.
  const renameButtons = await driver.findElements(By.css('#cahierLibraryList .library-rename'));
  assert.equal(renameButtons.length, 2);
  await renameButtons[1].click();
  const field = await driver.wait(until.elementLocated(By.css('.prompt-input')), 5000);
  await driver.executeScript('arguments[0].select()', field);
  await field.sendKeys('قسم الإعلام الآلي', Key.ENTER);
  await driver.wait(async () => (await text(driver, 'document.getElementById("cahierLibraryList").textContent')).includes('قسم الإعلام الآلي'), 5000);

  // Search filters the entries and survives a re-rendering.
  const search = await driver.findElement(By.id('librarySearchInput'));
  await search.sendKeys('الإعلام');
  const visible = () => driver.executeScript(
    'return [...document.querySelectorAll("#cahierLibraryList .library-entry")].filter((e) => e.offsetParent !== null).length',
  );
  assert.equal(await visible(), 1);

  // Delete: cancelled first, then confirmed.
  ws.answerDialogs('cancel');
  await driver.findElement(By.css('#cahierLibraryList .library-entry:not([hidden]) .library-delete')).click();
  await driver.wait(() => ws.dialogsShown().length > 0 && ws.dialogsShown().at(-1).message?.startsWith('حذف « '), 5000);
  assert.equal(ws.dialogsShown().at(-1).message, 'حذف « قسم الإعلام الآلي » نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.');
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value, 2);
  ws.answerDialogs('ok');
  await driver.findElement(By.css('#cahierLibraryList .library-entry:not([hidden]) .library-delete')).click();
  await driver.wait(async () => (await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value === 1, 5000);
  assert.equal(await visible(), 0, 'the search still hides the other class after the re-rendering');
  await search.clear();
  await search.sendKeys(' ');

  // Clear all: confirmation, then the closing message; the source workbook goes too.
  const before = ws.dialogsShown().length;
  ws.answerDialogs('ok', 'ok');
  await driver.findElement(By.id('btnClearAllCahiers')).click();
  await driver.wait(() => ws.dialogsShown().length >= before + 2, 5000);
  const [confirm, done] = ws.dialogsShown().slice(before);
  assert.match(confirm.message, /^⚠️ تنبيه: هل تريد فعلاً حذف جميع الدفاتر \(1\) ؟\n/);
  assert.equal(done.message, 'تم حذف جميع الدفاتر بنجاح.');
  const left = await inPage(driver, `return {
    cahiers: (await Kovrel.storage.getAllCahiers()).length,
    workbooks: (await Kovrel.storage.getAllSourceWorkbooks()).length,
    templates: (await Kovrel.storage.getAllTemplates()).length,
  };`);
  assert.deepEqual(left.value, { cahiers: 0, workbooks: 0, templates: 4 });
  assert.ok((await text(driver, 'document.getElementById("cahierLibraryList").textContent')).includes('لا يوجد أي دفتر محفوظ حالياً.'));
});

test('a workbook that is not a roster shows the cover message and stores nothing', async () => {
  const { driver } = app;
  const bogus = join(ws.dir, 'not-a-workbook.xlsx');
  writeFileSync(bogus, 'this is plain text, not a workbook');
  await driver.findElement(By.id('xlsxInput')).sendKeys(bogus);
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('coverError'))), 5000);
  assert.equal(
    await text(driver, 'document.getElementById("coverError").textContent'),
    'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).',
  );
  const stored = await inPage(driver, 'return (await Kovrel.storage.getAllSourceWorkbooks()).length;');
  assert.equal(stored.value, 0);
});
