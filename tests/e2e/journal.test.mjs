// The teaching journal in the real program: a journal made from the cover, sessions added with their
// times chained, the level typed freely and the domain, sequence and contents picked from the
// curriculum, the date range narrowing the rows, a real print to PDF and the workbook export read
// back; then the curriculum editor: a level edited and saved, offered at once in a journal row,
// restored to its defaults, a valid level file imported and a broken one refused.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, waitForCover, inPage, By, until, screenshot, waitSaved } from './harness.mjs';
import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';

const { Key } = webdriver;

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

const current = (driver) => inPage(driver, 'return Kovrel.shell.currentCahier();').then((r) => r.value);
const script = (driver, body) => driver.executeScript(body);

function cellLocator(rowIndex, field) {
  return By.css(`#gridContainer .tabulator-row:nth-of-type(${rowIndex + 1}) .tabulator-cell[tabulator-field="${field}"]`);
}

async function shownRows(driver) {
  return (await driver.findElements(By.css('#gridContainer .tabulator-row'))).length;
}

async function waitRows(driver, count) {
  await driver.wait(async () => (await shownRows(driver)) === count, 5000, `expected ${count} rows on screen`);
}

async function leaveEditor(driver) {
  const open = await driver.findElements(By.css('#gridContainer .tabulator-cell.tabulator-editing input'));
  if (open.length > 0) await open[0].sendKeys(Key.ESCAPE);
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-cell.tabulator-editing'))).length === 0, 5000, 'an editor stays open');
}

/** Opens a free-text drop-down cell, types or picks, and leaves the editor. */
async function openCell(driver, rowIndex, field) {
  await driver.findElement(cellLocator(rowIndex, field));
  // Found, scrolled to and measured in one step by its selector: the grid may draw its rows again
  // (after a save) between two steps, and a handle kept from before would be stale.
  const selector = `#gridContainer .tabulator-row:nth-of-type(${rowIndex + 1}) .tabulator-cell[tabulator-field="${field}"]`;
  const { x, y, width } = await driver.executeScript(
    `const cell = document.querySelector(arguments[0]);
     cell.scrollIntoView({ block: "center", inline: "center" });
     const r = cell.getBoundingClientRect();
     return { x: r.x, y: r.y, width: r.width };`,
    selector,
  );
  // Near the cell's top edge: this web view's overlay scroll bar takes the clicks along the
  // bottom of the grid, over the last row.
  await driver.actions().move({ origin: 'viewport', x: Math.round(x + width / 2), y: Math.round(y + 6) }).click().perform();
}

async function typeInList(driver, rowIndex, field, text) {
  await openCell(driver, rowIndex, field);
  const input = await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000, 'wait at line 57');
  await input.sendKeys(text, Key.ENTER);
  // Enter goes on to the next session's cell; Escape leaves it as it was.
  await leaveEditor(driver);
}

async function pickInList(driver, rowIndex, field, label) {
  await openCell(driver, rowIndex, field);
  const item = await driver.wait(
    until.elementLocated(By.xpath(`//*[contains(@class,"tabulator-edit-list-item")][normalize-space(.)="${label}"]`)),
    5000,
    `"${label}" is not offered`,
  );
  const offered = await script(driver, `return [...document.querySelectorAll('.tabulator-edit-list-item')].map((i) => i.textContent);`);
  await item.click();
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-cell.tabulator-editing'))).length === 0, 5000, 'wait at line 71');
  return offered;
}

/** The labels of the content picker's check boxes, grouped under their headings. */
async function pickerEntries(driver) {
  return script(driver, `
    return [...document.querySelectorAll('#multiSelectModalList > *')].map((el) => el.textContent.trim());`);
}

async function tick(driver, label) {
  const box = await driver.findElement(
    By.xpath(`//*[@id="multiSelectModalList"]//label[normalize-space(.)="${label}"]//input | //*[@id="multiSelectModalList"]//label[normalize-space(.)="${label}"]/preceding-sibling::input[1]`),
  );
  await box.click();
}

async function printToPdf(driver, name) {
  const pdf = join(ws.dir, `${name}.pdf`);
  await driver.findElement(By.id('btnPrint')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('printPreviewOverlay'))), 5000, 'wait at line 91');
  screenshot(join(ws.dir, `${name}-preview.png`));
  ws.answerDialogs(`print ${pdf}`);
  await driver.findElement(By.id('printPreviewConfirm')).click();
  await driver.wait(() => existsSync(pdf), 20000, `${name}.pdf was not printed`);
  await driver.wait(async () => !(await driver.findElement(By.id('printPreviewOverlay')).isDisplayed()), 10000, 'wait at line 96');
  const info = execFileSync('pdfinfo', [pdf], { encoding: 'utf8' });
  return {
    size: /^Page size:\s+([\d.]+) x ([\d.]+)/m.exec(info).slice(1, 3).map(Number),
    text: execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' }),
  };
}

const todayIso = () => {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
};

const dayBefore = (iso) => {
  const [y, m, d] = iso.split('-').map(Number);
  const date = new Date(y, m - 1, d - 1);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
};

test('a journal from the cover: sessions, pickers, date range, print and export', async () => {
  const { driver } = app;
  const today = todayIso();
  await driver.findElement(By.id('btnNewJournalCahier')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnAddSession'))), 5000, 'wait at line 121');
  let cahier = await current(driver);
  assert.equal(cahier.meta.kind, 'journal');
  assert.equal(cahier.name, 'دفتر يومي');
  assert.equal(cahier.meta.printOrientation, 'landscape');
  assert.equal(await driver.findElement(By.id('btnAddStudent')).isDisplayed(), false);
  assert.ok(await driver.findElement(By.id('journalDateTools')).isDisplayed());
  assert.deepEqual(await script(driver, 'return [journalDateFrom.value, journalDateTo.value]'), ['', '']);

  // Three sessions, each starting when the one before ended; the third after 23:30.
  await driver.findElement(By.id('btnAddSession')).click();
  await driver.findElement(By.id('btnAddSession')).click();
  await waitRows(driver, 2);
  await inPage(driver, `Kovrel.shell.getLiveGrid().getRows()[1].getCell('heure_fin').setValue('23:30');`);
  await driver.findElement(By.id('btnAddSession')).click();
  await waitRows(driver, 3);
  cahier = await current(driver);
  assert.deepEqual(
    cahier.students.map((s) => [s.values.date, s.values.heure_debut, s.values.heure_fin]),
    [[today, '08:00', '09:00'], [today, '09:00', '23:30'], [today, '23:30', '00:30']],
  );
  assert.equal(await script(driver, 'return document.getElementById("studentCount").textContent'), '3 حصة');

  // The level typed as teachers write it; the domain and sequence picked from what level 1 offers.
  await typeInList(driver, 0, 'niveau', '1AM3');
  const domains = await pickInList(driver, 0, 'maydan', 'معالج النصوص');
  assert.deepEqual(domains.filter(Boolean), ['استخدام الحاسوب', 'معالج النصوص']);
  const sequences = await pickInList(driver, 0, 'maquta3', 'عمليات على الوثيقة');
  assert.deepEqual(sequences.filter(Boolean), ['تقديم معالج النصوص', 'عمليات على الوثيقة', 'تنسيق الخط والفقرة', 'إعداد وطباعة وثيقة']);

  // Two sub-items of one lesson and a lesson without sub-items.
  await openCell(driver, 0, 'content');
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('multiSelectModal'))), 5000, 'wait at line 153');
  screenshot(join(ws.dir, 'content-picker.png'));
  await tick(driver, 'إنشاء وثيقة جديدة');
  await tick(driver, 'حفظ الوثيقة');
  await tick(driver, 'البحث عن كلمة وتعويضها');
  await driver.findElement(By.id('multiSelectModalConfirm')).click();
  const display = 'عمليات عامة على الوثيقة: إنشاء وثيقة جديدة، حفظ الوثيقة؛ البحث عن كلمة وتعويضها';
  await driver.wait(async () => (await driver.findElement(cellLocator(0, 'content')).getAttribute('textContent')) === display, 5000, 'wait at line 160');
  await waitSaved(driver);
  cahier = await current(driver);
  assert.deepEqual(cahier.students[0].values, {
    ...cahier.students[0].values,
    niveau: '1AM3',
    maydan: 'معالج النصوص',
    maquta3: 'عمليات على الوثيقة',
    content: ['عمليات عامة على الوثيقة — إنشاء وثيقة جديدة', 'عمليات عامة على الوثيقة — حفظ الوثيقة', 'البحث عن كلمة وتعويضها'],
  });

  // A session moved to the day before: the range widens to keep it in view.
  const yesterday = dayBefore(today);
  await inPage(driver, `Kovrel.shell.getLiveGrid().getRows()[2].getCell('date').setValue(${JSON.stringify(yesterday)});`);
  await driver.wait(async () => (await script(driver, 'return journalDateFrom.value')) === yesterday, 5000, 'wait at line 174');
  assert.equal(await script(driver, 'return journalDateTo.value'), today);
  await waitRows(driver, 3);

  // From today on: the session of the day before is hidden, then "✖ مسح" shows every session.
  await script(driver, `journalDateFrom.value = ${JSON.stringify(today)}; journalDateFrom.dispatchEvent(new Event('change', { bubbles: true }));`);
  await waitRows(driver, 2);
  await waitSaved(driver);
  cahier = await current(driver);
  assert.deepEqual([cahier.meta.journalDateFrom, cahier.meta.journalDateTo], [today, today]);
  screenshot(join(ws.dir, 'journal-range.png'));

  const printed = await printToPdf(driver, 'journal');
  assert.ok(Math.abs(printed.size[0] - 842) < 2 && Math.abs(printed.size[1] - 595) < 2, `A4 landscape, got ${printed.size}`);
  // pdftotext gives the parts of a date inside an Arabic line in either order.
  const either = (iso) => [iso, iso.split('-').reverse().join('-')];
  assert.ok(either(today).some((d) => printed.text.includes(`${d}`)), `the range is in the header: ${printed.text}`);
  // A short date standing on its own, not the end of the header's full date.
  const printedAlone = (iso) =>
    [iso.slice(2), iso.slice(2).split('-').reverse().join('-')].some((d) => new RegExp(`(^|[^0-9])${d}([^0-9]|$)`).test(printed.text));
  assert.ok(printedAlone(today), `dates print with a two-digit year: ${printed.text}`);
  assert.ok(!printedAlone(yesterday), 'the session outside the range is not printed');
  assert.equal(ws.dialogsShown().filter((d) => d.type === 'print').at(-1).orientation, 'landscape');

  await driver.findElement(By.id('btnJournalDateClear')).click();
  await waitRows(driver, 3);
  assert.deepEqual(await script(driver, 'return [journalDateFrom.value, journalDateTo.value]'), ['', '']);

  // The export writes every session with the content as it reads on screen.
  const target = join(ws.dir, 'journal.xlsx');
  ws.answerDialogs(`save ${target}`);
  await driver.findElement(By.id('btnExport')).click();
  await driver.wait(() => existsSync(target), 10000, 'the workbook was not written');
  const sheet = XLSX.read(readFileSync(target)).Sheets;
  const rows = XLSX.utils.sheet_to_json(Object.values(sheet)[0], { header: 1, defval: '' });
  // After the rank column, the eight columns of the journal.
  const first = rows[0].indexOf('التاريخ');
  assert.deepEqual(rows[0].slice(first), ['التاريخ', 'من', 'إلى', 'المستوى', 'الميدان', 'المقطع التعلمي', 'المحتوى المنجز', 'ملاحظات']);
  assert.equal(rows.length, 4, 'the header and the three sessions');
  assert.deepEqual(rows[1].slice(first, first + 7), [today, '08:00', '09:00', '1AM3', 'معالج النصوص', 'عمليات على الوثيقة', display]);
  assert.equal(rows[3][first], yesterday, 'a session outside the range shown is exported too');
});

async function openCurriculumEditor(driver) {
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  await driver.wait(until.elementLocated(By.css('#curriculumManagerBody #curriculumLevelSelect')), 5000, 'wait at line 213');
}

async function chooseLevel(driver, level) {
  await script(driver, `
    const select = document.getElementById('curriculumLevelSelect');
    select.value = ${JSON.stringify(level)};
    select.dispatchEvent(new Event('change', { bubbles: true }));`);
}

const levelLabels = (driver) => script(driver, `return [...document.querySelectorAll('#curriculumLevelSelect option')].map((o) => o.textContent);`);

test('the curriculum editor: a saved level is offered at once, restored, imported from a file', async () => {
  const { driver } = app;
  const L3 = 'السنة الثالثة متوسط';
  await openCurriculumEditor(driver);
  await chooseLevel(driver, L3);
  await driver.findElement(By.css('.cm-add-domain')).click();
  await driver.switchTo().activeElement().sendKeys('الخوارزميات');
  await driver.findElement(By.css('.cm-domain:last-child .cm-add-sequence')).click();
  await driver.switchTo().activeElement().sendKeys('المخططات التدفقية');
  await driver.findElement(By.css('.cm-domain:last-child .cm-add-content')).click();
  await driver.switchTo().activeElement().sendKeys('رموز المخطط');
  await driver.findElement(By.css('.cm-domain:last-child .cm-subtitles')).sendKeys('البداية، القرار، النهاية');
  screenshot(join(ws.dir, 'curriculum-editor.png'));
  await driver.findElement(By.css('.cm-save')).click();
  await driver.wait(async () => (await levelLabels(driver))[2] === `${L3} (مخصَّص)`, 5000, 'wait at line 239');
  await driver.wait(async () => (await inPage(driver, 'return (await Kovrel.storage.getAllCurriculumOverrides()).length;')).value === 1, 5000, 'wait at line 240');

  // Back in the journal, without a restart: a level-3 session offers the new domain and its content.
  await driver.findElement(By.id('btnBuilderBack')).click();
  await waitForCover(driver);
  await driver.findElement(By.css('#cahierLibraryList .library-card')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnAddSession'))), 5000, 'wait at line 246');
  await driver.findElement(By.id('btnAddSession')).click();
  await waitRows(driver, 4);
  const row = 3;
  await typeInList(driver, row, 'niveau', '3AM2');
  const offered = await pickInList(driver, row, 'maydan', 'الخوارزميات');
  assert.equal(offered.at(-1), 'الخوارزميات');
  await pickInList(driver, row, 'maquta3', 'المخططات التدفقية');
  await openCell(driver, row, 'content');
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('multiSelectModal'))), 5000, 'wait at line 255');
  const entries = await pickerEntries(driver);
  assert.ok(entries.some((e) => e.includes('رموز المخطط')), JSON.stringify(entries));
  assert.ok(entries.join(' ').includes('القرار'));
  await driver.findElement(By.id('multiSelectModalCancel')).click();

  // Restoring the defaults asks, then forgets the level's replacement.
  await openCurriculumEditor(driver);
  await chooseLevel(driver, L3);
  ws.answerDialogs('ok');
  await driver.findElement(By.css('.cm-restore')).click();
  await driver.wait(async () => (await levelLabels(driver))[2] === L3, 5000, 'wait at line 266');
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCurriculumOverrides()).length;')).value, 0);
  assert.match(ws.dialogsShown().at(-1).message, /^سيتم التراجع عن كل تعديلاتك على "السنة الثالثة متوسط"/);

  // A valid file loads into the editor (saved only on "💾 حفظ"); a broken one is refused.
  const good = join(ws.dir, 'level.json');
  writeFileSync(good, JSON.stringify([{ maydan: 'ميدان من ملف', maquta3: [{ name: 'مقطع من ملف', mohtawa: [{ title: 'درس' }] }] }], null, 2));
  const broken = join(ws.dir, 'broken.json');
  writeFileSync(broken, '{"maydan": "not a list"}');
  await driver.findElement(By.css('.cm-advanced summary')).click();
  ws.answerDialogs('ok');
  await driver.findElement(By.css('.cm-import input[type=file]')).sendKeys(good);
  await driver.wait(async () => ws.dialogsShown().at(-1).message?.startsWith('تم تحميل الملف في المحرر'), 5000, 'wait at line 278');
  assert.equal(await script(driver, `return document.querySelector('.cm-domain .cm-name').value`), 'ميدان من ملف');
  ws.answerDialogs('ok');
  await driver.findElement(By.css('.cm-import input[type=file]')).sendKeys(broken);
  await driver.wait(async () => ws.dialogsShown().at(-1).message?.startsWith('هذا الملف يحتوي أخطاءً هيكلية'), 5000, 'wait at line 282');
  assert.equal(await script(driver, `return document.querySelector('.cm-domain .cm-name').value`), 'ميدان من ملف', 'the editor is unchanged');
  assert.match(await script(driver, `return document.querySelector('.cm-issues').textContent`), /يجب أن يكون الملف قائمة/);
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCurriculumOverrides()).length;')).value, 0);
});
