// Every other cahier and every printout in the real program: an evaluation notebook made from an
// imported class, groups and stations, the seating plan, an inventory card, row statuses and deletion,
// and real prints to PDF files checked with poppler's tools.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, waitForCover, inPage, By, until, screenshot } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';

const { Key } = webdriver;

// Latin names keep the printed-text checks independent of how the PDF stores Arabic shaping.
const STUDENTS = [
  ['Amine', 'Alpha'], ['Badr', 'Bravo'], ['Chahd', 'Charlie'], ['Dounia', 'Delta'],
  ['Elias', 'Echo'], ['Farah', 'Foxtrot'], ['Ghani', 'Golf'], ['Hiba', 'Hotel'],
].map(([prenom, nom], i) => ({ matricule: `20000000000000${10 + i}`, nom, prenom, '04': 10 + i, '09': 9 + i }));

let ws;
let app;

before(async () => {
  ({ ws, app } = await openProgram({
    prepare: (workspace) =>
      writeFileSync(join(workspace.dir, 'roster.xlsx'), buildMinistryWorkbook({ classes: [{ code: 3101, fawj: 'ثانية متوسط 1', students: STUDENTS }] }, 'xlsx')),
  }));
  await app.driver.findElement(By.id('xlsxInput')).sendKeys(join(ws.dir, 'roster.xlsx'));
  await app.driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 10000);
});

after(() => closeProgram(app, ws));

const current = (driver) => inPage(driver, 'return Kovrel.shell.currentCahier();').then((r) => r.value);

async function rowMenu(driver, rowIndex, labelStart) {
  const rows = await driver.findElements(By.css('#gridContainer .tabulator-row'));
  await rows[rowIndex].findElement(By.css('.tabulator-cell[tabulator-field="__actions"]')).click();
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[contains(@class,"kv-row-menu-item")][starts-with(normalize-space(.), "${labelStart}")]`)),
    5000,
  );
  await item.click();
}

/** Prints the current content through the preview and the real print path into a PDF file. */
async function printToPdf(driver, name, openPreview) {
  const pdf = join(ws.dir, `${name}.pdf`);
  await openPreview();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('printPreviewOverlay'))), 5000);
  screenshot(join(ws.dir, `${name}-preview.png`));
  ws.answerDialogs(`print ${pdf}`);
  await driver.findElement(By.id('printPreviewConfirm')).click();
  await driver.wait(() => existsSync(pdf), 20000, `${name}.pdf was not printed`);
  await driver.wait(async () => !(await driver.findElement(By.id('printPreviewOverlay')).isDisplayed()), 10000);
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(info)[1]),
    size: /^Page size:\s+([\d.]+) x ([\d.]+)/m.exec(info).slice(1, 3).map(Number),
    text: execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }),
  };
}

const A4_PORTRAIT = [595, 842];
const isA4 = (size, [w, h]) => Math.abs(size[0] - w) < 2 && Math.abs(size[1] - h) < 2;

test('row statuses and deletion go through the row menu and the real confirmation', async () => {
  const { driver } = app;
  await rowMenu(driver, 6, '🔄');
  let cahier = await current(driver);
  assert.equal(cahier.students.find((s) => s.values.nom_complet === 'Ghani Golf').status, 'transferred');
  assert.equal(await driver.executeScript('return document.getElementById("studentCount").textContent'), '7 تلميذ · 1 محوَّل');

  ws.answerDialogs('cancel');
  await rowMenu(driver, 7, '🗑️');
  await driver.wait(() => ws.dialogsShown().some((d) => d.type === 'message'), 5000);
  assert.equal((await current(driver)).students.length, 8, 'cancelled deletion keeps the row');
  ws.answerDialogs('ok');
  await rowMenu(driver, 7, '🗑️');
  await driver.wait(async () => (await current(driver)).students.length === 7, 5000);
  cahier = await current(driver);
  assert.deepEqual(cahier.students.map((s) => s.order), [0, 1, 2, 3, 4, 5, 6]);
  assert.ok(!cahier.students.some((s) => s.values.nom_complet === 'Hiba Hotel'));
});

test('a grade book prints on A4 portrait as one table without the transferred student', async () => {
  const { driver } = app;
  const out = await printToPdf(driver, 'gradebook', () => driver.findElement(By.id('btnPrint')).click());
  assert.ok(isA4(out.size, A4_PORTRAIT), `A4 portrait, got ${out.size}`);
  assert.equal(out.pages, 1);
  assert.match(out.text, /Amine/);
  assert.doesNotMatch(out.text, /Ghani|Golf/, 'the transferred student is not printed');
  const printed = ws.dialogsShown().filter((d) => d.type === 'print').at(-1);
  assert.equal(printed.orientation, 'portrait');
});

test('Ctrl+P in the workspace opens the same preview as the print button, and in the preview prints the same page', async () => {
  const { driver } = app;
  const ctrlP = () => driver.actions().keyDown(Key.CONTROL).sendKeys('p').keyUp(Key.CONTROL).perform();
  const pdf = join(ws.dir, 'ctrl-p.pdf');
  // From a mark cell being edited, where the teacher's hands are.
  await driver.findElement(By.css('#gridContainer .tabulator-row:nth-of-type(1) .tabulator-cell[tabulator-field="participation"]')).click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-editing input')), 5000);
  await ctrlP();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('printPreviewOverlay'))), 5000);
  ws.answerDialogs(`print ${pdf}`);
  await ctrlP();
  await driver.wait(() => existsSync(pdf), 20000, 'Ctrl+P in the preview printed nothing');
  await driver.wait(async () => !(await driver.findElement(By.id('printPreviewOverlay')).isDisplayed()), 10000);
  const byKey = {
    info: execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }),
    text: execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }),
  };
  const byButton = await printToPdf(driver, 'by-button', () => driver.findElement(By.id('btnPrint')).click());
  assert.equal(byKey.text, byButton.text);
  assert.equal(Number(/^Pages:\s+(\d+)/m.exec(byKey.info)[1]), byButton.pages);
  assert.match(byKey.text, /Amine/);
  const prints = ws.dialogsShown().filter((d) => d.type === 'print').slice(-2);
  assert.deepEqual(prints.map((d) => d.orientation), ['portrait', 'portrait']);
});

test('the results analysis prints on portrait pages', async () => {
  const { driver } = app;
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnAnalysis'))), 5000);
  const out = await printToPdf(driver, 'analysis', () => driver.findElement(By.id('btnAnalysis')).click());
  assert.ok(isA4(out.size, A4_PORTRAIT), `A4 portrait, got ${out.size}`);
  assert.ok(out.pages >= 1);
  // The analysis itself, not the grade book: its title and the exam's pass rate (5 of the 6 active
  // students have 10 or more). The PDF holds Arabic in its presentation forms.
  const printed = out.text.normalize('NFKC');
  assert.ok(printed.includes('تحليل النتائج'), printed);
  // (pdftotext may split a figure with spaces and direction marks)
  const bare = printed.replace(/[\s\u200e\u200f\u202a-\u202e]/g, '');
  assert.ok(bare.includes('83.33%'), printed);
  // The band charts: their axis labels are text in the PDF.
  for (const tick of ['0–8', '10–12', '16–20']) assert.ok(bare.includes(tick), `chart label ${tick}: ${printed}`);
});

test('an evaluation notebook made from the class: names copied, groups split, stations numbered, seating plan printed', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
  await driver.findElement(By.id('btnNewEvalCahier')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('evalCahierModal'))), 5000);

  // An empty subject is refused on the dialog's error line; nothing is created.
  await driver.findElement(By.id('evalModalCreate')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('evalModalError'))), 5000);
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value, 1);

  await driver.findElement(By.id('evalSubjectInput')).sendKeys('<i>إعلام آلي</i>');
  await driver.findElement(By.id('evalQismInput')).sendKeys('2م1');
  await driver.executeScript(`
    const pick = (id, match) => { const s = document.getElementById(id);
      const o = [...s.options].find(match); s.value = o.value; s.dispatchEvent(new Event('change', { bubbles: true })); };
    pick('evalStartMonth', (o) => o.textContent.includes('سبتمبر'));
    pick('evalEndMonth', (o) => o.textContent.includes('جوان'));
    pick('evalSourceCahier', (o) => o.textContent.includes('ثانية متوسط 1'));`);
  await driver.findElement(By.id('evalModalCreate')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 5000);
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 10000);

  let cahier = await current(driver);
  assert.equal(cahier.meta.kind, 'evaluation');
  assert.equal(cahier.name, '<i>إعلام آلي</i>');
  assert.equal(cahier.students.length, 7, 'the active students of the source are copied');
  assert.equal(await driver.findElements(By.css('#screen-workspace i')).then((l) => l.length), 0);
  const tabs = await driver.findElements(By.css('#termTabs button'));
  assert.equal(tabs.length, 4, '"الكل" and three terms');

  await driver.findElement(By.id('btnRandomFawj')).click();
  await driver.wait(async () => (await current(driver)).students.every((s) => s.values.fawj), 5000);
  cahier = await current(driver);
  const g1 = cahier.students.filter((s) => s.values.fawj === 'فوج 1').length;
  assert.deepEqual([g1, cahier.students.length - g1], [4, 3]);

  await driver.findElement(By.id('btnAutoAssignMahatta')).click();
  await driver.wait(async () => (await current(driver)).students.every((s) => s.values.mahatta), 5000);
  cahier = await current(driver);
  const stations = cahier.students.filter((s) => s.values.fawj === 'فوج 1').map((s) => s.values.mahatta);
  assert.deepEqual(stations, ['01', '01', '02', '02']);

  const seating = await printToPdf(driver, 'seating', () => driver.findElement(By.id('btnPrintSeatingPlan')).click());
  assert.equal(seating.pages, 1);
  assert.match(seating.text, /Amine/);

  const notebook = await printToPdf(driver, 'evaluation', () => driver.findElement(By.id('btnPrint')).click());
  assert.ok(isA4(notebook.size, [842, 595]), `A4 landscape, got ${notebook.size}`);
  assert.equal(notebook.pages, 3, 'one page per term');
});

test('an inventory card starts with its fourteen lines and takes one more', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
  await driver.findElement(By.id('btnNewInventoryCahier')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnAddInventoryItem'))), 5000);
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-row'))).length === 14, 5000);
  await driver.findElement(By.id('btnAddInventoryItem')).click();
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-row'))).length === 15, 5000);
  const stored = await inPage(driver, `
    const all = await Kovrel.storage.getAllCahiers();
    return all.filter((c) => c.meta?.kind === 'inventory').map((c) => c.students.length);`);
  await driver.wait(async () => {
    const r = await inPage(driver, `return (await Kovrel.storage.getAllCahiers()).filter((c) => c.meta?.kind === 'inventory').map((c) => c.students.length);`);
    return JSON.stringify(r.value) === '[15]';
  }, 5000, `stored inventory lines: ${JSON.stringify(stored.value)}`);
  screenshot(join(ws.dir, 'inventory.png'));
});
