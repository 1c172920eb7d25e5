// A mark typed while a re-import of the same class is under way is never lost, in the real
// program: the teacher chooses the workbook again, opens the class from the library while the
// program waits for the answer to its question, types a mark, and only then answers. The class is
// updated from the file and the mark is on screen and in the store.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { openProgram, closeProgram, waitForCover, By, until, gridCell, storedCahiers, typeMark, waitSaved } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';

const STUDENTS = [
  { matricule: '1101044401053310', nom: 'Alpha', prenom: 'Amine', '04': 11 },
  { matricule: '1101044401053311', nom: 'Bravo', prenom: 'Badr', '04': 12 },
  { matricule: '1101044401053312', nom: 'Charlie', prenom: 'Chahd' },
];
const CLASS = { code: 4101, fawj: 'رابعة متوسط 1', students: STUDENTS };

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

// The program's visible windows: a native question adds one until it is answered.
function visibleWindows() {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--classname', 'kovrel'], { encoding: 'utf8' }).trim().split('\n');
  } catch {
    return [];
  }
}

test('a mark typed while the re-import waits for its answer stays, on screen and in the store', async () => {
  const { driver } = app;
  const first = join(ws.dir, 'roster.xlsx');
  writeFileSync(first, buildMinistryWorkbook({ classes: [CLASS] }, 'xlsx'));
  await driver.findElement(By.id('xlsxInput')).sendKeys(first);
  await driver.wait(until.elementLocated(gridCell(2, 'nom_complet')), 15000);
  await driver.wait(async () => (await storedCahiers(driver)).length === 1, 10000, 'the class was not stored');
  const [before] = await storedCahiers(driver);
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);

  // The next round of the ministry's file: Chahd has a mark now. The program asks first, and
  // nobody answers yet.
  const next = join(ws.dir, 'roster-2.xlsx');
  const students = [STUDENTS[0], STUDENTS[1], { ...STUDENTS[2], '04': 15 }];
  writeFileSync(next, buildMinistryWorkbook({ classes: [{ ...CLASS, students }] }, 'xlsx'));
  const windows = visibleWindows().length;
  await driver.findElement(By.id('xlsxInput')).sendKeys(next);
  await driver.wait(() => visibleWindows().length > windows, 15000, 'no question asked');

  // Meanwhile the teacher opens the class from the library and types a mark.
  await driver.findElement(By.xpath('//*[@id="cahierLibraryList"]//*[contains(@class,"library-card-title")][text()="رابعة متوسط 1"]')).click();
  await driver.wait(until.elementLocated(gridCell(0, 'participation')), 10000);
  await typeMark(driver, 0, 'participation', '13');
  await waitSaved(driver);
  assert.equal((await storedCahiers(driver))[0].students[0].values.participation, '13');

  // Now the question is answered: the class is updated from the file, the mark kept.
  ws.answerDialogs('ok');
  await driver.wait(
    async () => (await driver.executeScript('return document.getElementById("fileNameLabel").textContent')) === 'roster-2.xlsx',
    15000,
    'the import did not open',
  );
  await waitSaved(driver);
  const [after] = await storedCahiers(driver);
  assert.equal(after.id, before.id);
  assert.notEqual(after.meta.sourceWorkbookId, before.meta.sourceWorkbookId, 'updated from the new file');
  assert.deepEqual(
    after.students.map((s) => [s.values.nom_complet, s.values.devoir ?? '', s.values.participation ?? '']),
    [
      ['Amine Alpha', '11', '13'],
      ['Badr Bravo', '12', ''],
      ['Chahd Charlie', '15', ''],
    ],
  );
  // The grid shows the class as stored (read as text: the cell may be scrolled aside).
  await driver.wait(until.elementLocated(gridCell(0, 'participation')), 10000);
  const shown = (rowIndex, field) => driver.findElement(gridCell(rowIndex, field)).getAttribute('textContent').then((text) => text.trim());
  assert.equal(await shown(0, 'participation'), '13');
  assert.equal(await shown(2, 'devoir'), '15');
});
