// Restoring in the real program: an older backup over newer marks asks first (declined: the store is
// byte for byte what it was; accepted: the file's marks), a damaged workbook entry is left out and
// the rest restored, a picture bomb in a backup is refused by its header and one already stored does
// not stop the next start, and a curriculum file of 60 000 faults is refused with fifty of them listed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pictureBomb } from '../ui/helpers/pictures.mjs';
import { inPage, By, until, screenshot, openProgram, closeProgram, restartProgram, waitForDialog, waitForCover, gridCell, typeMark, waitSaved } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';
import { solidPng } from '../ui/helpers/pictures.mjs';

const CLASSES = [
  { code: 2101, fawj: 'أولى متوسط 1', students: [{ matricule: '1000000000000001', nom: 'بن علي', prenom: 'محمد' }] },
  { code: 2102, fawj: 'أولى متوسط 2', students: [{ matricule: '1000000000000101', nom: 'قاسمي', prenom: 'أمينة' }] },
];


let ws;
let app;
const text = (driver, script) => driver.executeScript(`return ${script}`);

async function restart() {
  app = await restartProgram(app, ws);
  return app.driver;
}

before(async () => {
  ({ ws, app } = await openProgram({
    prefix: 'kovrel-restore-',
    prepare: (workspace) => {
      writeFileSync(join(workspace.dir, 'classes.xlsx'), buildMinistryWorkbook({ classes: CLASSES }, 'xlsx'));
      mkdirSync(join(workspace.dir, 'out'));
    },
  }));
});

after(() => closeProgram(app, ws));

// Every store, as comparable text.
async function storeSnapshot(driver) {
  const { value } = await inPage(driver, `
    const s = Kovrel.storage;
    const backgrounds = await s.getAllBackgrounds();
    return JSON.stringify({
      cahiers: await s.getAllCahiers(),
      templates: await s.getAllTemplates(),
      backgrounds: backgrounds.map((b) => [b.role, b.mimeType, b.blob && b.blob.size]),
      workbooks: (await s.getAllSourceWorkbooks()).map((w) => [w.id, w.fileName, w.bytes && w.bytes.byteLength]),
      curriculum: await s.getAllCurriculumOverrides(),
    });`);
  return value;
}

async function openClass(driver, name) {
  await driver.findElement(By.xpath(`//*[@id="cahierLibraryList"]//*[contains(@class,"library-card-title")][text()="${name}"]`)).click();
  await driver.wait(until.elementLocated(gridCell(0, 'examen')), 10000);
}

const examMark = async (driver) => (await driver.findElement(gridCell(0, 'examen'))).getAttribute('textContent');

async function restore(driver, path, ...answers) {
  const shown = ws.dialogsShown().length;
  ws.answerDialogs(...answers);
  await driver.findElement(By.id('btnRestoreBackup')).click();
  await driver.findElement(By.id('backupFileInput')).sendKeys(path);
  await waitForDialog(app, ws, shown + answers.length, `the restore of ${path}`);
  return ws.dialogsShown().slice(shown);
}

const backupPath = () => join(ws.dir, 'out', 'older.kovrel');

test('an older backup over newer marks: the question names the class; declined changes nothing, accepted replaces', async () => {
  const { driver } = app;
  await driver.findElement(By.id('xlsxInput')).sendKeys(join(ws.dir, 'classes.xlsx'));
  await driver.wait(until.elementLocated(gridCell(0, 'examen')), 10000);
  await typeMark(driver, 0, 'examen', '12');
  await waitSaved(driver);
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);

  // The backup through the real Save-As, then a newer mark typed.
  let shown = ws.dialogsShown().length;
  ws.answerDialogs(`save ${backupPath()}`);
  await driver.findElement(By.id('btnBackupAll')).click();
  await waitForDialog(app, ws, shown + 1, 'no Save-As');
  await driver.wait(() => existsSync(backupPath()), 10000, 'the backup was not written');
  await openClass(driver, 'أولى متوسط 1');
  await typeMark(driver, 0, 'examen', '17');
  await waitSaved(driver);
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);

  const before = await storeSnapshot(driver);
  // The question as the teacher sees it (the answer is given once the picture is taken).
  shown = ws.dialogsShown().length;
  await driver.findElement(By.id('btnRestoreBackup')).click();
  await driver.findElement(By.id('backupFileInput')).sendKeys(backupPath());
  await driver.sleep(1500);
  screenshot(join(ws.dir, 'out', 'restore-question.png'));
  ws.answerDialogs('cancel');
  const question = await waitForDialog(app, ws, shown + 1, 'no question');
  assert.equal(question.buttons, 'okcancel');
  assert.equal(question.answer, false);
  assert.equal(
    question.message,
    [
      'سيُكتب محتوى هذا الملف فوق ما هو محفوظ في البرنامج:',
      '• دفاتر محفوظة تُستبدل بنسختها في الملف: 2',
      '⚠️ النسخة المحفوظة في البرنامج أحدث من نسخة الملف في: «أولى متوسط 1» — ستضيع التعديلات التي أُجريت عليها بعد هذه النسخة الاحتياطية.',
      'هل تريد متابعة الاسترجاع؟',
    ].join('\n'),
  );
  await driver.sleep(500);
  assert.equal(ws.dialogsShown().length, shown + 1, 'nothing said after declining');
  assert.equal(await storeSnapshot(driver), before, 'declined: the store is byte for byte what it was');
  assert.equal(await text(driver, 'document.getElementById("backupFileInput").value'), '', 'the chooser is reset');

  shown = ws.dialogsShown().length;
  const [asked, done] = await restore(driver, backupPath(), 'ok', 'ok');
  assert.equal(asked.message, question.message);
  assert.equal(done.message, 'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 2 دفتر(دفاتر).');
  await openClass(driver, 'أولى متوسط 1');
  assert.equal(await examMark(driver), '12', 'accepted: the file\'s mark');
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
});

test('a backup whose workbook entry carries a stray character restores everything else', async () => {
  const { driver } = app;
  const damaged = JSON.parse(readFileSync(backupPath(), 'utf8'));
  const workbook = damaged.sourceWorkbooks[0];
  workbook.base64 = `${workbook.base64.slice(0, 40)}!${workbook.base64.slice(41)}`;
  const path = join(ws.dir, 'out', 'damaged.kovrel');
  writeFileSync(path, JSON.stringify(damaged, null, 2));

  // An emptied library: nothing to ask about.
  let shown = ws.dialogsShown().length;
  ws.answerDialogs('ok', 'ok');
  await driver.findElement(By.id('btnClearAllCahiers')).click();
  await waitForDialog(app, ws, shown + 2, 'clear-all did not finish');
  const [done] = await restore(driver, path, 'ok');
  const lines = done.message.split('\n');
  assert.deepEqual(lines.slice(0, 5), [
    'تم استرجاع مساحة العمل بنجاح!',
    'تمت مزامنة 2 دفتر(دفاتر).',
    '',
    'لم يُسترجع ما يلي لأنه تالف في الملف:',
    '• ملفات Excel المصدر: «classes.xlsx»',
  ]);
  // Both grade books of that import are named, in the file's order (their ids').
  assert.equal(lines.length, 6);
  assert.match(lines[5], /^لم يُسترجع ملف Excel المصدر لهذه الدفاتر، وسيُنشئ تصديرها ملفًا جديدًا: «أولى متوسط [12]»، «أولى متوسط [12]»\.$/);
  assert.ok(lines[5].includes('«أولى متوسط 1»') && lines[5].includes('«أولى متوسط 2»'));
  await driver.wait(async () => (await driver.findElements(By.css('#cahierLibraryList .library-card'))).length === 2, 5000);
  const stored = JSON.parse(await storeSnapshot(driver));
  assert.deepEqual(stored.cahiers.map((c) => c.name).sort(), ['أولى متوسط 1', 'أولى متوسط 2']);
  assert.deepEqual(stored.workbooks, []);
  await openClass(driver, 'أولى متوسط 1');
  assert.equal(await examMark(driver), '12');
  await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
});

test('a 20000 × 20000 background is refused by its header; one already stored does not stop the next start', async () => {
  let driver = app.driver;
  const bomb = pictureBomb();
  const backup = {
    appName: 'Kovrel',
    version: 1,
    type: 'full-backup',
    cahiers: [],
    backgrounds: [
      { role: 'cover', mimeType: 'image/png', dataUrl: `data:image/png;base64,${bomb.toString('base64')}` },
      { role: 'print', mimeType: 'image/png', dataUrl: `data:image/png;base64,${Buffer.from(solidPng(40, 56, [30, 160, 60])).toString('base64')}` },
    ],
  };
  const path = join(ws.dir, 'out', 'bomb.kovrel');
  writeFileSync(path, JSON.stringify(backup));
  const [asked, done] = await restore(driver, path, 'ok', 'ok');
  assert.match(asked.message, /^سيُكتب محتوى هذا الملف فوق ما هو محفوظ في البرنامج:\n/);
  assert.equal(
    done.message,
    'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 0 دفتر(دفاتر).\n\nلم يُسترجع ما يلي لأنه تالف في الملف:\n• خلفية شاشة الغلاف: الصورة كبيرة جدًا (20000 × 20000 بكسل)',
  );
  const roles = async () => (await inPage(driver, `return (await Kovrel.storage.getAllBackgrounds()).map((b) => b.role).join();`)).value;
  assert.equal(await roles(), 'print', 'the print background is restored, the bomb is not');

  // The same picture stored as it is (as an earlier version restored it): the next start leaves it
  // for the session and shows the library.
  await inPage(driver, `
    const bytes = Uint8Array.from(atob(${JSON.stringify(bomb.toString('base64'))}), (c) => c.charCodeAt(0));
    await Kovrel.storage.putBackground('cover', new Blob([bytes], { type: 'image/png' }), 'image/png');`);
  driver = await restart();
  // A figure, not a check: the page's age when the library was first seen drawn.
  console.log(`start with a stored 20000² background: library drawn within ${Math.round(await text(driver, 'performance.now()'))} ms of the page's start`);
  await driver.sleep(1000);
  assert.equal(await text(driver, 'document.body.style.backgroundImage'), '', 'the default cover shows');
  assert.match(app.stderr(), /Kovrel: تُركت الخلفية المخصصة لهذه الجلسة لأن صورتها لا تُقرأ/);
  assert.equal(await roles(), 'cover,print', 'left in the store: only this session does without it');
  screenshot(join(ws.dir, 'out', 'cover-after-bomb.png'));
});

test('a curriculum file of 60 000 faults is refused, fifty of them listed', async () => {
  const { driver } = app;
  const path = join(ws.dir, 'out', 'flood.json');
  writeFileSync(path, JSON.stringify(Array(60000).fill(1)));
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  await driver.wait(until.elementLocated(By.css('#curriculumManagerBody #curriculumLevelSelect')), 5000);
  await driver.findElement(By.css('.cm-advanced summary')).click();
  const shown = ws.dialogsShown().length;
  ws.answerDialogs('ok');
  await driver.findElement(By.css('.cm-import input[type=file]')).sendKeys(path);
  const refused = await waitForDialog(app, ws, shown + 1, 'the curriculum file was not refused');
  assert.equal(refused.message, 'هذا الملف يحتوي أخطاءً هيكلية ولم يُحمَّل — راجع التنبيهات بالأسفل وصحّح الملف ثم أعد المحاولة.');
  const lines = await driver.executeScript(`return [...document.querySelectorAll('.cm-issues li')].map((li) => li.textContent);`);
  assert.equal(lines.length, 51);
  assert.equal(lines[0], '⛔ الميدان رقم 1: يجب أن يكون كائناً (object).');
  assert.equal(lines[50], '⛔ … ولم يُعرض بعدها 59950 تنبيهًا.');
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCurriculumOverrides()).length;')).value, 0);
  await driver.executeScript(`document.querySelector('.cm-issues li:last-child').scrollIntoView({ block: 'center' });`);
  screenshot(join(ws.dir, 'out', 'curriculum-flood.png'));
  await driver.findElement(By.id('btnBuilderBack')).click();
});
