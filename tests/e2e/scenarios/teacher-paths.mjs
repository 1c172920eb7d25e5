// The teacher's main paths, written once for every engine the page runs on. `register(start)`
// adds the tests; `start(workspace, options)` starts the program and gives its handle (harness.mjs's
// startProgram on WebKitGTK, chromium-harness.mjs's startChromiumProgram on Chromium): {engine,
// driver, stderr(), screenshot(path), putOnClipboard(text), closeWindow(), quit()}.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync, mkdirSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { makeWorkspace, waitForCover, inPage, By, until } from '../harness.mjs';
import { buildMinistryWorkbook } from '../../ui/helpers/roster-fixtures.mjs';
import { XLSX } from '../../../ui/js/workbook/xlsx-lib.js';

const { Key } = webdriver;

// Latin names keep the printed-text checks independent of how a PDF stores Arabic shaping; enough
// students for the printed table to run over two pages.
const STUDENTS = Array.from({ length: 40 }, (_, i) => ({
  matricule: `40000000000000${String(10 + i).padStart(2, '0')}`,
  nom: `Nom${String.fromCharCode(65 + (i % 26))}${i}`,
  prenom: `Prenom${i}`,
}));
const CLASSES = [
  { code: 4101, fawj: 'رابعة متوسط 1', students: STUDENTS },
  { code: 4102, fawj: 'رابعة متوسط 2', students: [{ matricule: '4100000000000001', nom: 'قاسمي', prenom: 'أمينة' }] },
];

const cell = (row, field) =>
  By.css(`#gridContainer .tabulator-row:nth-of-type(${row + 1}) .tabulator-cell[tabulator-field="${field}"]`);
const keys = (driver, ...sequence) => driver.actions().sendKeys(...sequence).perform();
const withControl = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const shown = (driver, field) =>
  driver.executeScript(
    `return [...document.querySelectorAll('#gridContainer .tabulator-row')].map((r) => r.querySelector('[tabulator-field="${field}"]').textContent)`,
  );
const stored = async (driver, field) =>
  (await inPage(driver, 'return Kovrel.shell.currentCahier().students;')).value.map((s) => s.values[field] ?? '');

async function waitStored(driver, field, expected) {
  await driver.wait(async () => JSON.stringify((await stored(driver, field)).slice(0, expected.length)) === JSON.stringify(expected), 5000)
    .catch(async () => assert.deepEqual((await stored(driver, field)).slice(0, expected.length), expected));
}

async function gridFocused(driver) {
  await driver.wait(() => driver.executeScript('return document.activeElement?.classList.contains("kv-grid") === true'), 5000, 'the grid never took the focus back');
}

async function waitSaved(driver) {
  await driver.wait(
    async () => (await driver.executeScript('return document.getElementById("saveStatus").textContent')).trim() === 'تم الحفظ',
    5000,
    'never saved',
  );
}

// The words of a PDF page with their boxes (poppler's pdftotext -bbox).
function pdfWords(pdf, page) {
  const html = execFileSync('pdftotext', ['-bbox', '-f', String(page), '-l', String(page), pdf, '-'], { encoding: 'utf8' });
  return [...html.matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<\/word>/g)]
    .map(([, x0, y0, x1, y1, text]) => ({ x: (Number(x0) + Number(x1)) / 2, y: Number(y0), text }));
}

export function register(start) {
  let ws;
  let app;
  const roster = () => join(ws.dir, 'classes.xlsx');

  before(async () => {
    ws = makeWorkspace('kovrel-paths-');
    mkdirSync(join(ws.dir, 'out'));
    writeFileSync(roster(), buildMinistryWorkbook({ classes: CLASSES }, 'xlsx'));
    app = await start(ws);
    await waitForCover(app.driver);
  });

  after(async () => {
    await app?.quit();
    if (process.env.KOVREL_E2E_KEEP) console.log(`kept ${ws?.dir}`);
    else ws?.remove();
  });

  test('the cover and its empty library, then a ministry workbook opens as one grade book per class', async () => {
    const { driver } = app;
    assert.ok((await driver.executeScript('return document.getElementById("cahierLibraryList").textContent')).includes('لا يوجد أي دفتر محفوظ حالياً.'));
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-cover.png`));
    await driver.findElement(By.id('xlsxInput')).sendKeys(roster());
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
    await driver.wait(until.elementLocated(cell(0, 'nom_complet')), 10000);
    assert.equal((await driver.findElements(By.css('#classList button'))).length, 2);
    assert.equal(await driver.executeScript('return document.getElementById("classTitle").textContent'), 'رابعة متوسط 1');
    assert.equal(await driver.findElement(cell(0, 'nom_complet')).getAttribute('textContent'), 'Prenom0 NomA0');
  });

  test('marks typed with the keyboard: Enter down a column, Tab along a row, Ctrl+Z, a block pasted', async () => {
    const { driver } = app;
    await driver.findElement(cell(0, 'participation')).click();
    await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000);
    await keys(driver, '12', Key.ENTER, '13', Key.ENTER, '14,5', Key.ENTER, '9', Key.ENTER);
    await waitStored(driver, 'participation', ['12', '13', '14.5', '9']);
    assert.deepEqual((await shown(driver, 'participation')).slice(0, 4), ['12', '13', '14.5', '9']);

    await keys(driver, Key.ESCAPE);
    await driver.findElement(cell(0, 'cahier_note')).click();
    await keys(driver, '15', Key.TAB, '0', Key.TAB, '18', Key.ENTER);
    await waitStored(driver, 'behavior', ['18']);
    assert.equal(String((await stored(driver, 'absences'))[0]), '0');

    // Ctrl+Z takes the last mark back, from the screen and the store. (The grid takes the focus
    // back a moment after Escape closed the editor.)
    await keys(driver, Key.ESCAPE);
    await gridFocused(driver);
    await withControl(driver, 'z');
    await waitStored(driver, 'behavior', ['']);
    await withControl(driver, 'z');
    await waitStored(driver, 'absences', ['']);
    await keys(driver, Key.ESCAPE);
    await driver.findElement(cell(0, 'absences')).click();
    await keys(driver, '0', Key.ENTER, Key.ESCAPE);
    await driver.findElement(cell(0, 'behavior')).click();
    await keys(driver, '18', Key.ENTER, Key.ESCAPE);

    // Three marks copied from a spreadsheet, pasted from the engine's clipboard.
    await app.putOnClipboard('11\r\n12,5\r\n16.75\r\n');
    await driver.findElement(cell(0, 'devoir')).click();
    await keys(driver, Key.ESCAPE);
    await gridFocused(driver);
    await withControl(driver, 'v');
    await waitStored(driver, 'devoir', ['11', '12.5', '16.75']);
    assert.equal(await driver.findElement(By.css('.kv-grid-notice')).getAttribute('textContent'), 'تم لصق 3 خانات.');
  });

  test('the averages are computed and every mark shows whole in its column', async () => {
    const { driver } = app;
    await driver.findElement(cell(0, 'examen')).click();
    await keys(driver, '14', Key.ENTER, Key.ESCAPE);
    await waitSaved(driver);
    assert.equal(await driver.findElement(cell(0, 'eval_moyenne')).getAttribute('textContent'), '15');
    assert.equal(await driver.findElement(cell(0, 'moyenne_matiere')).getAttribute('textContent'), '13.67');
    const tint = await driver.executeScript('return getComputedStyle(arguments[0]).backgroundColor', await driver.findElement(cell(0, 'eval_moyenne')));
    assert.equal(tint, 'rgb(238, 244, 255)');
    // No mark is cut short ("16...."): its text fits the cell's content box.
    const clipped = await driver.executeScript(`
      return [...document.querySelectorAll('#gridContainer .tabulator-row .tabulator-cell.kv-type-grade')]
        .filter((c) => c.textContent.trim() !== '')
        .filter((c) => {
          const range = document.createRange();
          range.selectNodeContents(c);
          const style = getComputedStyle(c);
          return range.getBoundingClientRect().width > c.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.5;
        })
        .map((c) => c.getAttribute('tabulator-field') + ' ' + c.textContent);`);
    assert.deepEqual(clipped, []);
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-grid.png`));
  });

  test('the export writes the marks back into the ministry workbook, read back as numbers', async () => {
    const { driver } = app;
    const target = join(ws.dir, 'out', 'classes - notes.xlsx');
    ws.answerDialogs(`save ${target}`);
    await driver.findElement(By.id('btnExport')).click();
    await driver.wait(() => existsSync(target), 15000, 'the workbook was not written')
      .catch((error) => { throw new Error(`${error.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`); });
    assert.equal(ws.dialogsShown().filter((d) => d.type === 'save').at(-1).defaultPath, 'classes - notes.xlsx');
    const wb = XLSX.read(readFileSync(target), { type: 'buffer' });
    assert.deepEqual(wb.SheetNames, ['4101', '4102']);
    const rows = XLSX.utils.sheet_to_json(wb.Sheets['4101'], { header: 1, raw: true, defval: null });
    const first = rows.find((r) => r[0] === STUDENTS[0].matricule);
    // The ministry columns: 01 evaluation, 04 test, 09 exam.
    assert.deepEqual([first[4], first[5], first[6]], [15, 11, 14]);
  });

  test('the grade book prints to PDF as a right-to-left table whose heading repeats on every page', async () => {
    const { driver } = app;
    const pdf = join(ws.dir, 'out', `${app.engine}-gradebook.pdf`);
    await driver.findElement(By.id('btnPrint')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('printPreviewOverlay'))), 5000);
    ws.answerDialogs(`print ${pdf}`);
    await driver.findElement(By.id('printPreviewConfirm')).click();
    await driver.wait(() => existsSync(pdf), 30000, 'the PDF was not printed')
      .catch((error) => { throw new Error(`${error.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`); });
    await driver.wait(async () => !(await driver.findElement(By.id('printPreviewOverlay')).isDisplayed()), 10000);
    assert.equal(ws.dialogsShown().filter((d) => d.type === 'print').at(-1).orientation, 'portrait');
    const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
    const pages = Number(/^Pages:\s+(\d+)/m.exec(info)[1]);
    const size = /^Page size:\s+([\d.]+) x ([\d.]+)/m.exec(info).slice(1, 3).map(Number);
    assert.ok(Math.abs(size[0] - 595) < 2 && Math.abs(size[1] - 842) < 2, `A4 portrait, got ${size}`);
    assert.ok(pages >= 2, `40 students take more than one page, got ${pages}`);

    // Right to left: a student's name stands to the right of the student's marks.
    const first = pdfWords(pdf, 1);
    const name = first.find((w) => w.text === 'NomA0');
    assert.ok(name, `the first student is printed: ${first.map((w) => w.text).join(' ')}`);
    const mark = first.find((w) => w.text === '18' && Math.abs(w.y - name.y) < 10);
    assert.ok(mark, `the first student's behaviour mark is printed on the name's line: ${first.map((w) => w.text).join(' ')}`);
    assert.ok(name.x > mark.x, `the name (x ${name.x}) is right of the mark (x ${mark.x})`);
    // Every mark printed whole: none cut short with an ellipsis.
    assert.ok(!first.some((w) => w.text.includes('…')), `a printed mark is cut: ${first.map((w) => w.text).join(' ')}`);

    // The table's heading: the words above the first student's row, again above the rows of page 2.
    // WebKitGTK does not repeat a table's heading on the pages a table runs over; Chromium does.
    if (app.engine === 'webkitgtk') return;
    const heading = (words, firstRowY) => words.filter((w) => w.y < firstRowY - 2).map((w) => w.text);
    const headOne = heading(first, name.y);
    const second = pdfWords(pdf, 2);
    const rowTwo = second.filter((w) => /^Nom[A-Z]\d+$/.test(w.text)).sort((a, b) => a.y - b.y)[0];
    assert.ok(rowTwo, 'page 2 holds students');
    const headTwo = heading(second, rowTwo.y);
    const repeated = headOne.filter((w) => /[\u0600-\u06ff]/.test(w) && headTwo.includes(w));
    assert.ok(repeated.length >= 5, `the column heading repeats on page 2: ${JSON.stringify({ headOne, headTwo })}`);
  });

  test('a full backup through Save-As, the store emptied, the backup restored whole', async () => {
    const { driver } = app;
    await driver.findElement(By.id('btnLibrary')).click();
    await waitForCover(driver);
    const snapshot = async () => JSON.parse((await inPage(driver, `
      const s = Kovrel.storage;
      return JSON.stringify({
        cahiers: (await s.getAllCahiers()).map(({ updatedAt, ...rest }) => rest),
        workbooks: (await s.getAllSourceWorkbooks()).map((w) => [w.id, w.fileName, w.bytes && w.bytes.byteLength]),
      });`)).value);
    const was = await snapshot();
    assert.equal(was.cahiers.length, 2);

    const backup = join(ws.dir, 'out', 'workspace.kovrel');
    ws.answerDialogs(`save ${backup}`);
    await driver.findElement(By.id('btnBackupAll')).click();
    await driver.wait(() => existsSync(backup), 15000, 'the backup was not written');
    assert.equal(JSON.parse(readFileSync(backup, 'utf8')).cahiers.length, 2);

    let count = ws.dialogsShown().length;
    ws.answerDialogs('ok', 'ok');
    await driver.findElement(By.id('btnClearAllCahiers')).click();
    await driver.wait(() => ws.dialogsShown().length >= count + 2, 10000, 'clear-all did not finish');
    assert.equal((await snapshot()).cahiers.length, 0);

    count = ws.dialogsShown().length;
    ws.answerDialogs('ok');
    await driver.findElement(By.id('btnRestoreBackup')).click();
    await driver.findElement(By.id('backupFileInput')).sendKeys(backup);
    await driver.wait(() => ws.dialogsShown().length >= count + 1, 15000, 'the restore said nothing');
    assert.equal(ws.dialogsShown().at(-1).message, 'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 2 دفتر(دفاتر).');
    assert.deepEqual(await snapshot(), was);
  });
}
