// Closing the window while the store refuses the teacher's last edit: the host asks first, and
// declining keeps the program open with the edit still pending; when the session ends instead,
// nobody is asked and the program ends. A session that ends seconds after a mark was typed keeps
// the mark: the page writes it the moment it is hidden.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, makeWorkspace, startProgram, waitForCover, inPage, programPid, By, until } from './harness.mjs';
import { buildMinistryWorkbook, SAMPLE_MINISTRY_CLASSES } from '../ui/helpers/roster-fixtures.mjs';

const { Key } = webdriver;
const QUESTION = 'لم يتم حفظ بعض التعديلات في المتجر، إغلاق البرنامج على أي حال؟';

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

const saveState = (driver) => driver.executeScript('return document.getElementById("saveStatus").dataset.saveState');

async function typeMark(driver, field, value) {
  const cell = await driver.findElement(
    By.css(`#gridContainer .tabulator-row:nth-of-type(1) .tabulator-cell[tabulator-field="${field}"]`),
  );
  await cell.click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-editing input')), 5000);
  const input = await driver.switchTo().activeElement();
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys(value, Key.ENTER);
}

/**
 * Asks the window to close. Without a window manager there is no close button to press; the host
 * takes SIGINT (Ctrl+C in a terminal) exactly as it takes the close button. (WebDriver's "close
 * window" would end the session and kill the program while it asks.)
 */
function askToClose() {
  const pid = programPid(ws.dataHome);
  assert.ok(pid, 'the program holds its data folder');
  process.kill(pid, 'SIGINT');
}

async function waitForExit(pid) {
  let running = true;
  for (let i = 0; i < 100 && running; i += 1) {
    running = existsSync(`/proc/${pid}`) && !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
    if (running) await sleep(100);
  }
  return !running;
}

/** Opens the class and makes the store refuse every later write: the page's connection closes. */
async function importAndBreakTheStore(driver, dir) {
  const roster = join(dir, 'roster.xlsx');
  writeFileSync(roster, buildMinistryWorkbook({ classes: SAMPLE_MINISTRY_CLASSES }, 'xlsx'));
  await driver.findElement(By.id('xlsxInput')).sendKeys(roster);
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 10000);
  await typeMark(driver, 'participation', '12');
  await driver.wait(async () => (await saveState(driver)) === 'saved', 5000, 'the first mark is saved');

  // A newer version of the database takes the store over, so the page's connection closes and
  // cannot be opened again.
  const broken = await inPage(driver, `
    await new Promise((resolve, reject) => {
      const request = indexedDB.open('kovrel', 1000);
      request.onsuccess = () => { request.result.close(); resolve(); };
      request.onerror = () => reject(request.error);
    });
  `);
  assert.ok(broken.ok, broken.error);
}

async function waitForDialogs(count) {
  for (let i = 0; i < 100 && ws.dialogsShown().length < count; i += 1) await sleep(100);
  return ws.dialogsShown();
}

test('a close while the store refuses a write asks first; declining keeps the program open, confirming closes it', async () => {
  const { driver } = app;
  await importAndBreakTheStore(driver, ws.dir);
  await typeMark(driver, 'participation', '14');
  await driver.wait(() => /Kovrel: فشل حفظ الدفتر/.test(app.stderr()), 5000, 'the failed save is logged');
  assert.equal(await saveState(driver), 'unsaved');

  // Declined: the program stays open and the edit is still pending.
  ws.answerDialogs('cancel');
  askToClose();
  let shown = await waitForDialogs(1);
  assert.equal(shown.length, 1, app.stderr().slice(-3000));
  assert.deepEqual(
    { type: shown[0].type, message: shown[0].message, kind: shown[0].kind, buttons: shown[0].buttons, answer: shown[0].answer },
    { type: 'message', message: QUESTION, kind: 'warning', buttons: 'okcancel', answer: false },
  );
  await sleep(300);
  assert.equal(await saveState(driver), 'unsaved', 'the program still runs, the edit still pending');
  const value = await inPage(driver, `
    return document.querySelector('#gridContainer .tabulator-row .tabulator-cell[tabulator-field="participation"]').textContent;
  `);
  assert.ok(value.ok, value.error);
  assert.equal(value.value.trim(), '14');

  // Confirmed: the program closes.
  ws.answerDialogs('ok');
  const pid = programPid(ws.dataHome);
  askToClose();
  shown = await waitForDialogs(2);
  assert.equal(shown.length, 2);
  assert.equal(shown[1].message, QUESTION);
  assert.equal(shown[1].answer, true);
  assert.ok(await waitForExit(pid), 'the program ended');
  assert.match(app.stderr(), /the teacher keeps the program open/);
});

test('the session ending (SIGTERM) while the store refuses a write: no question, the failure logged, the program ends', async () => {
  const own = makeWorkspace();
  let run;
  try {
    run = await startProgram(own);
    const { driver } = run;
    await waitForCover(driver);
    await importAndBreakTheStore(driver, own.dir);
    await typeMark(driver, 'participation', '15');
    await driver.wait(() => /Kovrel: فشل حفظ الدفتر/.test(run.stderr()), 5000, 'the failed save is logged');

    // An answer is ready, should a question come anyway: it must not be shown at all.
    own.answerDialogs('cancel');
    const pid = programPid(own.dataHome);
    assert.ok(pid, 'the program holds its data folder');
    process.kill(pid, 'SIGTERM');
    assert.ok(await waitForExit(pid), `the program ended\n${run.stderr().slice(-3000)}`);
    assert.deepEqual(own.dialogsShown(), [], 'no box during the session\'s end');
    assert.match(run.stderr(), /some of the page's saves failed; the session ends without them/);
  } finally {
    await run?.quit();
    own.remove();
  }
});

/** Every stored value of `field` in the first rows of the stored cahiers, read from the page's store. */
async function storedValues(driver, field) {
  const read = await inPage(driver, `
    const db = await new Promise((resolve, reject) => {
      const request = indexedDB.open('kovrel');
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    const cahiers = await new Promise((resolve, reject) => {
      const request = db.transaction('cahiers').objectStore('cahiers').getAll();
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    db.close();
    return cahiers.map((cahier) => String(cahier.students?.[0]?.values?.[arguments[0]] ?? ''));
  `.replace('arguments[0]', JSON.stringify(field)));
  assert.ok(read.ok, read.error);
  return read.value;
}

test('a session ending seconds after a mark was typed: the page, hidden, has written it; the next start has it', async () => {
  const own = makeWorkspace();
  let first;
  let second;
  try {
    first = await startProgram(own);
    const { driver } = first;
    await waitForCover(driver);
    const roster = join(own.dir, 'roster.xlsx');
    writeFileSync(roster, buildMinistryWorkbook({ classes: SAMPLE_MINISTRY_CLASSES.slice(0, 1) }, 'xlsx'));
    await driver.findElement(By.id('xlsxInput')).sendKeys(roster);
    await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 10000);
    await driver.wait(async () => (await storedValues(driver, 'participation')).length === 1, 5000, 'the import is stored');

    // The debounced save is held back, as when the session ends within its half second: only the
    // page being hidden can write the mark now.
    await driver.executeScript(`
      const later = window.setTimeout.bind(window);
      window.setTimeout = (task, ms, ...rest) => (ms === 500 ? later(() => {}, 0) : later(task, ms, ...rest));
    `);
    await typeMark(driver, 'participation', '17');
    await sleep(1000);
    assert.equal(await saveState(driver), 'unsaved');
    assert.deepEqual(await storedValues(driver, 'participation'), [''], 'nothing written yet');

    // The desktop hides the window (the session ends); a second later the system ends the program
    // outright, with no close of its own.
    await driver.manage().window().minimize();
    assert.equal(await driver.executeScript('return document.visibilityState'), 'hidden');
    await sleep(1000);
    const pid = programPid(own.dataHome);
    assert.ok(pid, 'the program holds its data folder');
    process.kill(pid, 'SIGKILL');
    await first.quit();
    first = null;

    second = await startProgram(own);
    await waitForCover(second.driver);
    assert.deepEqual(await storedValues(second.driver, 'participation'), ['17']);
  } finally {
    await first?.quit();
    await second?.quit();
    own.remove();
  }
});
