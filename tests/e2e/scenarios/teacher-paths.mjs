// The teacher's main paths, written once for every engine the page runs on. `register(start)`
// adds the tests; `start(workspace, options)` starts the program and gives its handle (harness.mjs's
// startProgram on WebKitGTK, chromium-harness.mjs's startChromiumProgram on Chromium): {engine,
// driver, stderr(), screenshot(path), putOnClipboard(text), closeWindow(), quit()}.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync, mkdirSync, copyFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { makeWorkspace, waitForCover, inPage, By, until, ROOT } from '../harness.mjs';
import { buildMinistryWorkbook } from '../../ui/helpers/roster-fixtures.mjs';
import { XLSX } from '../../../ui/js/workbook/xlsx-lib.js';
import { unzipSync } from 'fflate';
import { appreciationFor } from '../../../ui/js/templates/appreciation-scale.js';
import { STUDENTS as PHOTOGRAPHED, SANA } from '../../../bench/fixtures/class-list.mjs';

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

const current = (driver) => inPage(driver, 'return Kovrel.shell.currentCahier();').then((r) => r.value);
const rowsShown = async (driver) => (await driver.findElements(By.css('#gridContainer .tabulator-row'))).length;
// The rows the grid's filter lets through (a long grid draws only those near the view).
const rowsActive = async (driver) => (await inPage(driver, "return Kovrel.shell.getLiveGrid().getRows('active').length;")).value;

/** Clicks a grid cell by its place on screen, near its top edge: WebKitGTK's overlay scroll bar
 * takes the clicks along the bottom of the grid. Found, scrolled to and measured in one step: the
 * grid may draw its rows again (after a save) between two steps. */
async function clickCell(driver, row, field) {
  await driver.wait(until.elementLocated(cell(row, field)), 5000);
  const { x, y, width } = await driver.executeScript(
    `const c = document.querySelector(arguments[0]);
     c.scrollIntoView({ block: 'center', inline: 'center' });
     const r = c.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width };`,
    `#gridContainer .tabulator-row:nth-of-type(${row + 1}) .tabulator-cell[tabulator-field="${field}"]`,
  );
  await driver.actions().move({ origin: 'viewport', x: Math.round(x + width / 2), y: Math.round(y + 6) }).click().perform();
}

async function editorClosed(driver) {
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-cell.tabulator-editing'))).length === 0, 5000, 'an editor stays open');
}

/** Picks `label` in a cell's drop-down list; gives every label offered. */
async function pickInList(driver, row, field, label) {
  await clickCell(driver, row, field);
  const item = By.xpath(`//*[contains(@class,"tabulator-edit-list-item")][normalize-space(.)="${label}"]`);
  let offered = [];
  // The list may be drawn again while it fills: a handle found a moment before can go stale.
  await driver.wait(async () => {
    try {
      offered = await driver.executeScript(`return [...document.querySelectorAll('.tabulator-edit-list-item')].map((i) => i.textContent);`);
      await driver.findElement(item).click();
      return true;
    } catch (error) {
      if (error.name === 'StaleElementReferenceError' || error.name === 'NoSuchElementError') return false;
      throw error;
    }
  }, 5000).catch(async () => {
    const editing = await driver.executeScript(`return document.querySelector('#gridContainer .tabulator-editing')?.outerHTML.slice(0, 300) ?? 'no editor'`);
    throw new Error(`"${label}" is not offered: ${JSON.stringify(offered)} ${editing}`);
  });
  await editorClosed(driver);
  return offered.filter(Boolean);
}

/** The roster export's first step: the readiness summary, answered with "⬇️ تصدير". */
async function exportThroughSummary(driver) {
  await driver.findElement(By.id('btnExport')).click();
  const exportButton = By.css('#readinessDialog [data-choice="export"]');
  await driver.wait(until.elementLocated(exportButton), 10000, 'the readiness summary was not shown');
  await driver.findElement(exportButton).click();
}

// A sheet's XML without the cells named: what must stay byte for byte.
function withoutCells(xml, refs) {
  let rest = xml;
  for (const ref of refs) rest = rest.replace(new RegExp(`<c r="${ref}"(?:[^>]*/>|[^>]*>.*?</c>)`), '');
  return rest;
}

const isoDay = (date) => [date.getFullYear(), date.getMonth() + 1, date.getDate()].map((n) => String(n).padStart(2, '0')).join('-');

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

    // Ctrl+Z takes the last mark back, from the screen and the store, pressed right after Escape
    // closed the editor (before the grid has taken the focus back, the key is still the grid's).
    await keys(driver, Key.ESCAPE);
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
    await exportThroughSummary(driver);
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

  test('an evaluation notebook made from a class: names copied, groups split, stations numbered', async () => {
    const { driver } = app;
    const library = await driver.findElement(By.id('btnLibrary'));
    if (await library.isDisplayed()) await library.click();
    await waitForCover(driver);
    await driver.findElement(By.id('btnNewEvalCahier')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('evalCahierModal'))), 5000, 'no dialog');
    // An empty subject is refused on the dialog's error line; nothing is created.
    await driver.findElement(By.id('evalModalCreate')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('evalModalError'))), 5000, 'no error line');
    assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value, 2);

    await driver.findElement(By.id('evalSubjectInput')).sendKeys('إعلام آلي');
    await driver.findElement(By.id('evalQismInput')).sendKeys('4م1');
    await driver.executeScript(`
      const pick = (id, match) => { const s = document.getElementById(id);
        const o = [...s.options].find(match); s.value = o.value; s.dispatchEvent(new Event('change', { bubbles: true })); };
      pick('evalStartMonth', (o) => o.textContent.includes('سبتمبر'));
      pick('evalEndMonth', (o) => o.textContent.includes('جوان'));
      pick('evalSourceCahier', (o) => o.textContent.includes('رابعة متوسط 1'));`);
    await driver.findElement(By.id('evalModalCreate')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 5000, 'the notebook did not open');
    await driver.wait(until.elementLocated(cell(0, 'nom_complet')), 10000);

    let cahier = await current(driver);
    assert.equal(cahier.meta.kind, 'evaluation');
    assert.equal(cahier.name, 'إعلام آلي');
    assert.deepEqual(cahier.students.map((s) => s.values.nom_complet), STUDENTS.map((s) => `${s.prenom} ${s.nom}`));
    assert.equal(await driver.findElement(cell(0, 'nom_complet')).getAttribute('textContent'), 'Prenom0 NomA0');
    assert.equal((await driver.findElements(By.css('#termTabs button'))).length, 4, '"الكل" and three terms');

    await driver.findElement(By.id('btnRandomFawj')).click();
    await driver.wait(async () => (await current(driver)).students.every((s) => s.values.fawj), 5000, 'no groups');
    await driver.findElement(By.id('btnAutoAssignMahatta')).click();
    await driver.wait(async () => (await current(driver)).students.every((s) => s.values.mahatta), 5000, 'no stations');
    cahier = await current(driver);
    for (const group of ['فوج 1', 'فوج 2']) {
      const stations = cahier.students.filter((s) => s.values.fawj === group).map((s) => s.values.mahatta);
      assert.equal(stations.length, 20, `${group} holds half the class`);
      // Two students to a station, numbered in the group's order.
      assert.deepEqual(stations, stations.map((_, i) => String(Math.floor(i / 2) + 1).padStart(2, '0')));
    }
    await waitSaved(driver);
    // The group filter: one tab narrows the grid to its group.
    await driver.findElement(By.css('[data-fawj-filter="فوج 2"]')).click();
    await driver.wait(async () => (await rowsActive(driver)) === 20, 5000, 'the group tab did not narrow the grid');
    assert.deepEqual(new Set(await shown(driver, 'fawj')), new Set(['فوج 2']));
    // The selection column's check boxes fit their narrow cells, with nothing cut beside them.
    const overflowing = await driver.executeScript(`
      return [...document.querySelectorAll('#gridContainer .tabulator-row .tabulator-cell.kv-select-col')]
        .filter((c) => c.scrollWidth > c.clientWidth).length;`);
    assert.equal(overflowing, 0, 'a check box does not fit its cell');
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-evaluation.png`));
    await driver.findElement(By.css('[data-fawj-filter=""]')).click();
    await driver.wait(async () => (await rowsActive(driver)) === 40, 5000, 'the whole class is not shown again');
  });

  test('a journal: sessions chained, level typed, domain, sequence and contents picked, a date range', async () => {
    const { driver } = app;
    const today = isoDay(new Date());
    const now = new Date();
    const yesterday = isoDay(new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1));
    await driver.findElement(By.id('btnLibrary')).click();
    await waitForCover(driver);
    await driver.findElement(By.id('btnNewJournalCahier')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnAddSession'))), 5000);
    assert.equal((await current(driver)).meta.kind, 'journal');
    assert.deepEqual(await driver.executeScript('return [journalDateFrom.value, journalDateTo.value]'), ['', '']);

    for (let i = 1; i <= 2; i += 1) {
      await driver.findElement(By.id('btnAddSession')).click();
      await driver.wait(async () => (await rowsShown(driver)) === i, 5000);
    }
    assert.deepEqual(
      (await current(driver)).students.map((s) => [s.values.date, s.values.heure_debut, s.values.heure_fin]),
      [[today, '08:00', '09:00'], [today, '09:00', '10:00']],
    );

    // The level typed as teachers write it, then what level 1 offers picked from the lists.
    await clickCell(driver, 0, 'niveau');
    const input = await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000);
    await input.sendKeys('1AM3', Key.ENTER);
    const open = await driver.findElements(By.css('#gridContainer .tabulator-cell.tabulator-editing input'));
    if (open.length > 0) await open[0].sendKeys(Key.ESCAPE);
    await editorClosed(driver);
    assert.deepEqual(await pickInList(driver, 0, 'maydan', 'معالج النصوص'), ['استخدام الحاسوب', 'معالج النصوص']);
    assert.deepEqual(
      await pickInList(driver, 0, 'maquta3', 'عمليات على الوثيقة'),
      ['تقديم معالج النصوص', 'عمليات على الوثيقة', 'تنسيق الخط والفقرة', 'إعداد وطباعة وثيقة'],
    );
    await clickCell(driver, 0, 'content');
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('multiSelectModal'))), 5000);
    for (const label of ['إنشاء وثيقة جديدة', 'حفظ الوثيقة', 'البحث عن كلمة وتعويضها']) {
      await driver.findElement(By.xpath(`//*[@id="multiSelectModalList"]//label[normalize-space(.)="${label}"]//input | //*[@id="multiSelectModalList"]//label[normalize-space(.)="${label}"]/preceding-sibling::input[1]`)).click();
    }
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-content-picker.png`));
    await driver.findElement(By.id('multiSelectModalConfirm')).click();
    const display = 'عمليات عامة على الوثيقة: إنشاء وثيقة جديدة، حفظ الوثيقة؛ البحث عن كلمة وتعويضها';
    await driver.wait(async () => (await driver.findElement(cell(0, 'content')).getAttribute('textContent')) === display, 5000, 'the contents picked are not shown');
    await waitSaved(driver);
    const values = (await current(driver)).students[0].values;
    assert.deepEqual([values.niveau, values.maydan, values.maquta3, values.content], [
      '1AM3', 'معالج النصوص', 'عمليات على الوثيقة',
      ['عمليات عامة على الوثيقة — إنشاء وثيقة جديدة', 'عمليات عامة على الوثيقة — حفظ الوثيقة', 'البحث عن كلمة وتعويضها'],
    ]);

    // A session moved to the day before: the range widens to keep it; from today on hides it, and
    // "✖ مسح" shows every session again. The range is read from the engine's own date inputs.
    await inPage(driver, `Kovrel.shell.getLiveGrid().getRows()[1].getCell('date').setValue(${JSON.stringify(yesterday)});`);
    await driver.wait(async () => (await driver.executeScript('return journalDateFrom.value')) === yesterday, 5000, 'the range did not widen');
    assert.equal(await driver.executeScript('return journalDateTo.value'), today);
    const from = await driver.findElement(By.id('journalDateFrom'));
    assert.equal(await from.getAttribute('type'), 'date');
    await driver.executeScript(`journalDateFrom.value = ${JSON.stringify(today)}; journalDateFrom.dispatchEvent(new Event('change', { bubbles: true }));`);
    await driver.wait(async () => (await rowsShown(driver)) === 1, 5000, 'the range did not narrow the grid');
    await waitSaved(driver);
    const meta = (await current(driver)).meta;
    assert.deepEqual([meta.journalDateFrom, meta.journalDateTo], [today, today]);
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-journal.png`));
    await driver.findElement(By.id('btnJournalDateClear')).click();
    await driver.wait(async () => (await rowsShown(driver)) === 2, 5000);
    assert.deepEqual(await driver.executeScript('return [journalDateFrom.value, journalDateTo.value]'), ['', '']);
  });

  test('a photographed class list read through the host\'s reading command becomes a grade book', async () => {
    const { driver } = app;
    await driver.findElement(By.id('btnLibrary')).click();
    await waitForCover(driver);
    const before = (await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value;
    const picture = join(ws.dir, 'قائمة 1م2.png');
    copyFileSync(join(ROOT, 'bench', 'fixtures', 'class-list-straight.png'), picture);
    await driver.findElement(By.id('imageInput')).sendKeys(picture);
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('ocrReviewOverlay'))), 10000);
    const status = () => driver.executeScript('return document.getElementById("ocrReviewStatus").textContent');
    await driver.wait(async () => /^(تم استخراج|⚠️|❌)/u.test(await status()), 180000, 'the reading never ended');
    assert.equal(await status(), `تم استخراج ${PHOTOGRAPHED.length} تلميذاً. راجع القائمة أدناه قبل التأكيد.`);
    assert.equal(await driver.executeScript('return document.getElementById("ocrReviewSana").value'), SANA);
    const rows = await driver.executeScript(`
      return [...document.querySelectorAll('#ocrReviewGrid .tabulator-row')].map((row) => ({
        matricule: row.querySelector('[tabulator-field="matricule"]').textContent,
        nom: row.querySelector('[tabulator-field="nom"]').textContent,
        prenom: row.querySelector('[tabulator-field="prenom"]').textContent,
      }));`);
    // Most of a straight page is read as printed (the benchmark measures how much).
    const names = PHOTOGRAPHED.filter((s) => rows.some((r) => r.nom === s.nom && r.prenom === s.prenom)).length;
    assert.ok(names >= PHOTOGRAPHED.length * 0.8, `${names} of ${PHOTOGRAPHED.length} names read`);
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-photo-review.png`));

    await driver.findElement(By.id('ocrReviewConfirm')).click();
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
    assert.equal(await driver.executeScript('return document.getElementById("fileNameLabel").textContent'), 'قائمة 1م2');
    let cahiers = [];
    await driver.wait(async () => (cahiers = (await inPage(driver, 'return await Kovrel.storage.getAllCahiers();')).value).length === before + 1, 10000, 'the grade book was not stored');
    const made = cahiers.find((c) => c.meta?.origin === 'image-import');
    assert.equal(made.meta.sourceImageName, 'قائمة 1م2');
    assert.equal(made.students.length, rows.length);
    assert.equal(made.students[0].values.nom_complet, `${rows[0].prenom} ${rows[0].nom}`.trim());
  });
  test("the term's end: the summary before the export, a link to the gap, appreciations suggested and edited, only those cells written back", async () => {
    const { driver } = app;
    if (await driver.findElement(By.id('screen-workspace')).isDisplayed()) {
      await driver.findElement(By.id('btnLibrary')).click();
      await waitForCover(driver);
    }
    // Two classes with gaps and an observation column, one appreciation already written in each.
    const termClasses = [
      { code: 3101, fawj: 'ثالثة متوسط 1', students: [
        { matricule: '3100000000000001', nom: 'Alpha', prenom: 'Amine', '01': 14, '04': 12, '09': 15, obs: 'Bien' },
        { matricule: '3100000000000002', nom: 'Beta', prenom: 'Sara', '01': 9 },
        { matricule: '3100000000000003', nom: 'Gamma', prenom: 'Nadir', '04': 17, '09': 18 },
      ] },
      { code: 3102, fawj: 'ثالثة متوسط 2', students: [
        { matricule: '3100000000000101', nom: 'Delta', prenom: 'Lina', '01': 10, '04': 8 },
        { matricule: '3100000000000102', nom: 'Epsilon', prenom: 'Yacine', '01': 12, '04': 13, '09': 14, obs: 'Assez bien' },
      ] },
    ];
    const source = join(ws.dir, 'fin du trimestre.xlsx');
    const sourceBytes = buildMinistryWorkbook({ classes: termClasses }, 'xlsx');
    writeFileSync(source, sourceBytes);
    await driver.findElement(By.id('xlsxInput')).sendKeys(source);
    await driver.wait(async () => (await driver.executeScript('return document.getElementById("classTitle").textContent')) === 'ثالثة متوسط 1', 10000);
    await driver.wait(until.elementLocated(cell(0, 'appreciation')), 10000);
    assert.equal(await driver.findElement(cell(0, 'appreciation')).getAttribute('textContent'), 'Bien');
    // The import stores its grade books in the background; the export reads them from the store.
    const storedClasses = "return (await Kovrel.storage.getAllCahiers()).filter((c) => String(c.meta?.fawj ?? '').startsWith('ثالثة متوسط')).length;";
    await driver.wait(async () => (await inPage(driver, storedClasses)).value === 2, 10000, 'the two classes were not stored');

    // The export's first step: the whole workbook's gaps, class by class.
    await driver.findElement(By.id('btnExport')).click();
    await driver.wait(until.elementLocated(By.css('#readinessDialog .readiness-link')), 10000, 'the readiness summary was not shown')
      .catch((error) => { throw new Error(`${error.message}\n${app.stderr().slice(-3000)}`); });
    const summary = await driver.executeScript(`
      return [...document.querySelectorAll('#readinessDialog .readiness-class')].map((section) => ({
        name: section.querySelector('.readiness-class-name').textContent,
        counts: section.querySelector('.readiness-class-counts').textContent,
        links: [...section.querySelectorAll('.readiness-link')].map((l) => [l.textContent, l.dataset.leafId]),
      }));`);
    assert.equal(summary.length, 2, JSON.stringify(summary));
    assert.ok(summary[0].name.includes('ثالثة متوسط 1') && summary[1].name.includes('ثالثة متوسط 2'), JSON.stringify(summary));
    assert.match(summary[0].counts, /3 علامات ناقصة/, JSON.stringify(summary));
    assert.match(summary[1].counts, /علامة واحدة ناقصة/, JSON.stringify(summary));
    assert.equal(await driver.executeScript('return document.activeElement.dataset.choice'), 'export');
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-readiness.png`));

    // A line opens the other class with its cell selected; the mark is typed from there.
    const examLink = await driver.executeScript(`
      return [...document.querySelectorAll('#readinessDialog .readiness-class')]
        .find((section) => section.querySelector('.readiness-class-name').textContent.includes('ثالثة متوسط 2'))
        .querySelector('.readiness-link[data-leaf-id="examen"]');`);
    await examLink.click();
    await driver.wait(async () => (await driver.executeScript('return document.getElementById("classTitle").textContent')) === 'ثالثة متوسط 2', 10000, 'the class was not opened');
    await driver.wait(async () => (await driver.findElements(By.css('#readinessDialog'))).length === 0, 5000);
    await driver.wait(async () => driver.executeScript(
      `const c = document.querySelector('#gridContainer .kv-cell-selected'); return !!c && c.getAttribute('tabulator-field') === 'examen' && c.closest('.tabulator-row') === document.querySelector('#gridContainer .tabulator-row');`), 5000, 'the gap is not selected');
    await keys(driver, '12', Key.ENTER);
    await keys(driver, Key.ESCAPE);
    await waitStored(driver, 'examen', ['12', '14']);

    // Appreciations suggested: the written one is kept (the default answer), the empty one filled.
    await driver.findElement(By.id('btnSuggestAppreciations')).click();
    const keep = By.css('#appreciationReplaceDialog [data-choice="keep"]');
    await driver.wait(until.elementLocated(keep), 5000, 'the question was not asked');
    assert.equal(await driver.executeScript('return document.activeElement.dataset.choice'), 'keep');
    await driver.findElement(keep).click();
    const averages = await stored(driver, 'moyenne_matiere');
    const suggested = appreciationFor(averages[0]);
    assert.ok(suggested, `Lina has a term average: ${averages}`);
    await waitStored(driver, 'appreciation', [suggested, 'Assez bien']);

    // One edited by hand.
    await clickCell(driver, 1, 'appreciation');
    await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000);
    await withControl(driver, 'a');
    await keys(driver, 'Tres bien', Key.ENTER);
    await keys(driver, Key.ESCAPE);
    await waitStored(driver, 'appreciation', [suggested, 'Tres bien']);
    await waitSaved(driver);
    await app.screenshot(join(ws.dir, 'out', `${app.engine}-appreciations.png`));

    // The export, through the summary: the mark and both appreciations in place, nothing else touched.
    const target = join(ws.dir, 'out', 'fin du trimestre - notes.xlsx');
    ws.answerDialogs(`save ${target}`);
    await exportThroughSummary(driver);
    await driver.wait(() => existsSync(target), 15000, 'the workbook was not written')
      .catch((error) => { throw new Error(`${error.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`); });
    const written = readFileSync(target);
    const sheet = XLSX.read(written, { type: 'buffer' }).Sheets['3102'];
    assert.deepEqual([sheet.G7?.v, sheet.H7?.v, sheet.H8?.v], [12, suggested, 'Tres bien']);
    const before = unzipSync(new Uint8Array(sourceBytes));
    const after = unzipSync(new Uint8Array(written));
    assert.deepEqual(Object.keys(after).sort(), Object.keys(before).sort());
    const changedSheet = Object.keys(before).filter((name) => Buffer.compare(Buffer.from(before[name]), Buffer.from(after[name])) !== 0);
    assert.deepEqual(changedSheet, ['xl/worksheets/sheet2.xml'], 'only the second class sheet changed');
    const text = (bytes) => Buffer.from(bytes).toString('utf8');
    assert.equal(withoutCells(text(after[changedSheet[0]]), ['G7', 'H7', 'H8']), withoutCells(text(before[changedSheet[0]]), ['G7', 'H7', 'H8']));

    // The library's card counts what the first class still lacks.
    await driver.findElement(By.id('btnLibrary')).click();
    await waitForCover(driver);
    const cards = await driver.executeScript(`
      return [...document.querySelectorAll('#cahierLibraryList .library-entry')].map((entry) => [
        entry.querySelector('.library-card-title').textContent,
        entry.querySelector('.library-card-missing')?.textContent ?? '',
      ]);`);
    const card = (name) => cards.find(([title]) => title.includes(name));
    assert.equal(card('ثالثة متوسط 1')?.[1], '3 علامات ناقصة', JSON.stringify(cards));
    assert.equal(card('ثالثة متوسط 2')?.[1], '', JSON.stringify(cards));
  });
}
