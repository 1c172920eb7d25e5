// No mark lands on the wrong student and nothing typed is lost, in the real program: a workbook whose
// registration numbers are numbers (two students sharing one), a mark typed on the third student,
// the export, and a re-import of the ministry's file answered both ways.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { openProgram, closeProgram, waitForCover, By, until, gridCell, storedCahiers, typeMark, waitSaved } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';
import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';

// As a spreadsheet program re-saves the ministry's file: the numbers are numeric cells.
const STUDENTS = [
  { matricule: 1101044401053310, nom: 'Alpha', prenom: 'Amine', '04': 11 },
  { matricule: 1101044401053311, nom: 'Bravo', prenom: 'Badr', '04': 12 },
  { matricule: 1101044401053312, nom: 'Charlie', prenom: 'Chahd' },
  { matricule: 1101044401053312, nom: 'Delta', prenom: 'Dounia' },
];
const CLASS = { code: 4101, fawj: 'رابعة متوسط 1', students: STUDENTS };

let ws;
let app;
const roster = (workspace = ws) => join(workspace.dir, 'roster.xlsx');

before(async () => ({ ws, app } = await openProgram({
  prepare: (workspace) => writeFileSync(roster(workspace), buildMinistryWorkbook({ classes: [CLASS] }, 'xlsx')),
})));

after(() => closeProgram(app, ws));

async function importFile(driver, path) {
  await driver.findElement(By.id('xlsxInput')).sendKeys(path);
}

test('numeric registration numbers: every student distinct, a mark lands on the student it was typed on and is exported there', async () => {
  const { driver } = app;
  await importFile(driver, roster());
  await driver.wait(until.elementLocated(gridCell(3, 'nom_complet')), 10000);
  await driver.wait(async () => (await storedCahiers(driver)).length === 1, 10000, 'the class was not stored');
  const [cahier] = await storedCahiers(driver);
  assert.deepEqual(
    cahier.students.map((s) => s.id),
    ['1101044401053310', '1101044401053311', '1101044401053312', '1101044401053312_2'],
  );

  await typeMark(driver, 2, 'devoir', '15');
  await typeMark(driver, 3, 'participation', '9');
  await waitSaved(driver);
  const [after] = await storedCahiers(driver);
  assert.deepEqual(after.students.map((s) => s.values.devoir ?? ''), ['11', '12', '15', '']);
  assert.deepEqual(after.students.map((s) => s.values.participation ?? ''), ['', '', '', '9']);

  const target = join(ws.dir, 'notes.xlsx');
  ws.answerDialogs(`save ${target}`);
  await driver.findElement(By.id('btnExport')).click();
  // Delta has no mark: the summary before the export says so; exported anyway.
  const exportAnyway = By.css('#readinessDialog [data-choice="export"]');
  await driver.wait(until.elementLocated(exportAnyway), 10000, 'the readiness summary was not shown');
  await driver.findElement(exportAnyway).click();
  await driver.wait(() => existsSync(target), 10000, 'the workbook was not written');
  const rows = XLSX.utils.sheet_to_json(XLSX.read(readFileSync(target), { type: 'buffer' }).Sheets['4101'], {
    header: 1,
    raw: true,
    defval: null,
  });
  const byName = (nom) => rows.find((r) => r[1] === nom);
  assert.equal(byName('Charlie')[5], 15);
  assert.equal(byName('Delta')[5], null);
  assert.equal(byName('Alpha')[5], 11);
});

test('a re-import asks first: declining changes nothing; agreeing keeps the program-only marks and the student who left', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
  const before = await storedCahiers(driver);

  // The next upload round: Delta left, a new student arrived.
  const next = join(ws.dir, 'roster-2.xlsx');
  const students = [...STUDENTS.slice(0, 3), { matricule: 1101044401053399, nom: 'Echo', prenom: 'Elias' }];
  writeFileSync(next, buildMinistryWorkbook({ classes: [{ ...CLASS, students }] }, 'xlsx'));

  const shown = ws.dialogsShown().length;
  ws.answerDialogs('cancel');
  await importFile(driver, next);
  await driver.wait(() => ws.dialogsShown().length > shown, 10000, 'no question asked');
  const question = ws.dialogsShown().at(-1);
  assert.match(question.message, /^سيتم تحديث الأقسام الموجودة: رابعة متوسط 1\./);
  await driver.sleep(500);
  assert.equal(await driver.findElement(By.id('screen-cover')).isDisplayed(), true);
  assert.deepEqual(await storedCahiers(driver), before);

  ws.answerDialogs('ok');
  await importFile(driver, next);
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
  await driver.wait(async () => (await storedCahiers(driver))[0].students.length === 5, 10000, 'the merged class was not stored');
  const [merged] = await storedCahiers(driver);
  assert.equal(merged.id, before[0].id);
  assert.deepEqual(
    merged.students.map((s) => [s.values.nom_complet, s.status ?? '', s.values.devoir ?? '', s.values.participation ?? '']),
    [
      ['Amine Alpha', '', '11', ''],
      ['Badr Bravo', '', '12', ''],
      ['Chahd Charlie', '', '15', ''],
      ['Elias Echo', '', '', ''],
      ['Dounia Delta', 'left', '', '9'],
    ],
  );
  assert.equal(
    await driver.executeScript('return document.getElementById("studentCount").textContent'),
    '4 تلميذ · 1 منقطع',
  );
});
