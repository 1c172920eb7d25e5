// Marks typed at the speed of a spreadsheet, in the real program: a column typed with digits and
// Enter only, Tab across a row, Ctrl+Z, and a block pasted from the real clipboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, inPage, By, until, screenshot } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';

const { Key } = webdriver;

const STUDENTS = ['Alpha', 'Bravo', 'Charlie', 'Delta', 'Echo', 'Foxtrot'].map((nom, i) => ({
  matricule: `30000000000000${10 + i}`,
  nom,
  prenom: `P${i}`,
}));

let ws;
let app;

before(async () => {
  ({ ws, app } = await openProgram({
    prepare: (workspace) =>
      writeFileSync(join(workspace.dir, 'roster.xlsx'), buildMinistryWorkbook({ classes: [{ code: 5101, fawj: 'ثالثة متوسط 1', students: STUDENTS }] })),
  }));
  await app.driver.findElement(By.id('xlsxInput')).sendKeys(join(ws.dir, 'roster.xlsx'));
  await app.driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 10000);
});

after(() => closeProgram(app, ws));

const cell = (row, field) =>
  By.css(`#gridContainer .tabulator-row:nth-of-type(${row + 1}) .tabulator-cell[tabulator-field="${field}"]`);
const column = (driver, field) =>
  driver.executeScript(
    `return [...document.querySelectorAll('#gridContainer .tabulator-row')].map((r) => r.querySelector('[tabulator-field="${field}"]').textContent)`,
  );
const storedColumn = async (driver, field) =>
  (await inPage(driver, 'return (await Kovrel.storage.getAllCahiers())[0].students;')).value.map((s) => s.values[field] ?? '');
const keys = (driver, ...sequence) => driver.actions().sendKeys(...sequence).perform();
// A shortcut as a teacher presses it: Control held down around the key.
const withControl = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();

async function waitStored(driver, field, expected) {
  await driver.wait(async () => JSON.stringify(await storedColumn(driver, field)) === JSON.stringify(expected), 5000)
    .catch(async () => assert.deepEqual(await storedColumn(driver, field), expected));
}

test('a column of five marks with digits and Enter only; Tab across a row; Ctrl+Z twice', async () => {
  const { driver } = app;
  await driver.findElement(cell(0, 'participation')).click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000);
  await keys(driver, '12', Key.ENTER, '13', Key.ENTER, '14.5', Key.ENTER, '9', Key.ENTER, '17', Key.ENTER);
  assert.deepEqual((await column(driver, 'participation')).slice(0, 5), ['12', '13', '14.5', '9', '17']);
  await waitStored(driver, 'participation', ['12', '13', '14.5', '9', '17', '']);
  screenshot(join(ws.dir, 'keyboard.png'));

  // The sixth student's cell is open: Escape leaves it, Tab goes on along the row.
  await keys(driver, Key.ESCAPE);
  await driver.findElement(cell(5, 'participation')).click();
  await keys(driver, '10', Key.TAB, '11', Key.TAB, '0', Key.TAB, '15', Key.ENTER);
  await waitStored(driver, 'cahier_note', ['', '', '', '', '', '11']);
  await waitStored(driver, 'behavior', ['', '', '', '', '', '15']);
  assert.equal(String((await storedColumn(driver, 'absences'))[5]), '0');
  assert.equal((await storedColumn(driver, 'eval_moyenne'))[5], '12');

  // Ctrl+Z twice: the two last marks go, from the screen and the store; the average follows.
  await keys(driver, Key.ESCAPE);
  await withControl(driver, 'z');
  await withControl(driver, 'z');
  await waitStored(driver, 'behavior', ['', '', '', '', '', '']);
  await waitStored(driver, 'absences', ['', '', '', '', '', '']);
  assert.equal((await column(driver, 'behavior'))[5], '');
  assert.equal((await storedColumn(driver, 'eval_moyenne'))[5], '');
});

test('three marks pasted from a spreadsheet through the real clipboard', async () => {
  const { driver } = app;
  // xclip stays behind to serve the clipboard: its output must not be waited for.
  execFileSync('xclip', ['-selection', 'clipboard'], { input: '11\r\n12,5\r\n13\r\n', stdio: ['pipe', 'ignore', 'ignore'] });
  await driver.findElement(cell(1, 'devoir')).click();
  await keys(driver, Key.ESCAPE);
  await withControl(driver, 'v');
  await waitStored(driver, 'devoir', ['', '11', '12.5', '13', '', '']);
  assert.deepEqual((await column(driver, 'devoir')).slice(1, 4), ['11', '12.5', '13']);
  const notice = await driver.findElement(By.css('.kv-grid-notice'));
  assert.equal(await notice.getAttribute('textContent'), 'تم لصق 3 خانات.');
});
