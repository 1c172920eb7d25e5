// A class list read from a picture in the real program: the cover's "📷 صورة" chooser, the page
// cleaned up and read by the host's engine (a picture other than a PNG converted in the web view
// first), the review with a corrected cell and a dragged row, and the confirmed grade book in the
// store. Also the messages for a file that is not a picture and for a blank page.
//
// The pictures are the benchmark's rendered class lists (bench/fixtures): one straight, one turned
// 3.5° and slightly blurred as a hand-held photograph would be.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, copyFileSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { makeWorkspace, startProgram, waitForCover, inPage, By, until, screenshot, ROOT } from './harness.mjs';
import { STUDENTS, SANA } from '../../bench/fixtures/class-list.mjs';

const { Key } = webdriver;
const FIXTURES = join(ROOT, 'bench', 'fixtures');
const FAILED = '❌ تعذّرت قراءة الصورة. تأكد من أنها صورة واضحة لقائمة تلاميذ، ثم أعد المحاولة.';

let ws;
let app;

before(async () => {
  ws = makeWorkspace();
  app = await startProgram(ws);
  await waitForCover(app.driver);
  await app.driver.manage().setTimeouts({ script: 180000 });
});

after(async () => {
  await app?.quit();
  ws?.remove();
});

const js = (driver, script, ...args) => driver.executeScript(`return ${script}`, ...args);
const status = (driver) => js(driver, 'document.getElementById("ocrReviewStatus").textContent');
const stored = async (driver) => (await inPage(driver, 'return await Kovrel.storage.getAllCahiers();')).value;

function reviewCell(rowIndex, field) {
  return By.css(`#ocrReviewGrid .tabulator-row:nth-of-type(${rowIndex + 1}) .tabulator-cell[tabulator-field="${field}"]`);
}

async function reviewRows(driver) {
  return js(
    driver,
    `[...document.querySelectorAll('#ocrReviewGrid .tabulator-row')].map((row) => ({
      order: row.querySelector('[tabulator-field="order"]').textContent,
      matricule: row.querySelector('[tabulator-field="matricule"]').textContent,
      nom: row.querySelector('[tabulator-field="nom"]').textContent,
      prenom: row.querySelector('[tabulator-field="prenom"]').textContent,
    }))`,
  );
}

/** Chooses a picture through the cover's button and waits until the reading has ended. */
async function chooseImage(driver, path) {
  await driver.findElement(By.id('imageInput')).sendKeys(path);
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('ocrReviewOverlay'))), 10000);
  await driver.wait(
    async () => {
      const text = await status(driver);
      return text.startsWith('تم استخراج') || text.startsWith('⚠️') || text.startsWith('❌');
    },
    180000,
    'the reading never ended',
  );
  return status(driver);
}

// Students found with the surname and first name, and the registration number, as printed.
function matches(rows) {
  const names = STUDENTS.filter((s) => rows.some((r) => r.nom === s.nom && r.prenom === s.prenom)).length;
  const numbers = STUDENTS.filter((s) => rows.some((r) => r.matricule === s.matricule)).length;
  return { names, numbers };
}

test('a photographed class list becomes a reviewed grade book', async () => {
  const { driver } = app;
  const picture = join(ws.dir, 'قائمة 1م2.png');
  copyFileSync(join(FIXTURES, 'class-list-turned.png'), picture);
  const progress = [];
  await driver.executeScript(`
    window.__ocrStatuses = [];
    new MutationObserver(() => window.__ocrStatuses.push(document.getElementById('ocrReviewStatus').textContent))
      .observe(document.getElementById('ocrReviewStatus'), { childList: true, characterData: true, subtree: true });`);
  const text = await chooseImage(driver, picture);
  progress.push(...(await js(driver, 'window.__ocrStatuses')));
  assert.equal(text, `تم استخراج ${STUDENTS.length} تلميذاً. راجع القائمة أدناه قبل التأكيد.`, text);
  assert.ok(progress.some((t) => /^جارٍ تحليل الصورة… \d+٪$/u.test(t)), `progress shown: ${progress.join(' | ')}`);
  assert.equal(await js(driver, 'document.getElementById("ocrReviewConfirm").disabled'), false);
  assert.equal(await js(driver, 'document.getElementById("ocrReviewSana").value'), SANA);
  screenshot(join(ws.dir, 'review.png'));

  let rows = await reviewRows(driver);
  assert.equal(rows.length, STUDENTS.length);
  // The page was turned back before reading: unturned, the engine reads almost none of it. (The
  // benchmark measures the accuracy; this only guards against losing the deskewing.)
  const found = matches(rows);
  assert.ok(found.names >= 20 && found.numbers >= 15, `read ${JSON.stringify(found)}`);

  // Cells read with low confidence are tinted, with the reading's tooltip; others are not. (On this
  // page every cell is read right, and few or none score low enough to be tinted.)
  const tints = await js(
    driver,
    `[...document.querySelectorAll('#ocrReviewGrid .tabulator-cell')].map((c) => [c.getAttribute('tabulator-field'), c.classList.contains('ocr-low-conf'), c.title])`,
  );
  for (const [field, tinted, title] of tints) {
    if (tinted) assert.ok(['matricule', 'nom', 'prenom'].includes(field) && title.startsWith('ثقة القراءة منخفضة — '), `${field}: ${title}`);
    else assert.equal(title, '');
  }

  // Escape in a cell being edited gives up that edit, not the review.
  await driver.findElement(reviewCell(1, 'prenom')).click();
  await driver.wait(until.elementLocated(By.css('#ocrReviewGrid .tabulator-editing input')), 5000);
  await (await driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
  assert.equal(await js(driver, 'document.getElementById("ocrReviewOverlay").open'), true);

  // Correct the first student's surname.
  await driver.findElement(reviewCell(0, 'nom')).click();
  await driver.wait(until.elementLocated(By.css('#ocrReviewGrid .tabulator-editing input')), 5000);
  const input = await driver.switchTo().activeElement();
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys('بن علي المصحح', Key.ENTER);
  await driver.wait(async () => (await reviewRows(driver))[0].nom === 'بن علي المصحح', 5000);

  // Drag the third row above the first by its "#" handle.
  const handle = await driver.findElement(reviewCell(2, 'order'));
  const target = await driver.findElement(reviewCell(0, 'order'));
  const third = (await reviewRows(driver))[2];
  // The grid starts a row move once the button has been held for a moment; the rows are redrawn
  // while one moves, so the pointer goes by page coordinates.
  const from = await handle.getRect();
  const to = await target.getRect();
  const at = (rect, dy) => ({ origin: 'viewport', x: Math.round(rect.x + rect.width / 2), y: Math.round(rect.y + rect.height / 2 + dy) });
  await driver
    .actions({ async: true })
    .move(at(from, 0))
    .press()
    .pause(400)
    .move({ ...at(from, -6), duration: 100 })
    .move({ ...at(to, 0), duration: 300 })
    .move({ ...at(to, -to.height / 2 + 3), duration: 100 })
    .pause(100)
    .release()
    .perform();
  await driver.wait(async () => (await reviewRows(driver))[0].order === third.order, 5000, 'the row did not move');
  rows = await reviewRows(driver);
  assert.equal(rows[0].order, '3', 'the "#" column keeps the number read');

  const fawj = await driver.findElement(By.id('ocrReviewFawj'));
  await fawj.clear();
  await fawj.sendKeys('1م2');
  await driver.findElement(By.id('ocrReviewConfirm')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
  assert.equal(await js(driver, 'document.getElementById("fileNameLabel").textContent'), 'قائمة 1م2');
  assert.equal(await js(driver, 'document.getElementById("ocrReviewOverlay").open'), false);

  let cahiers = [];
  await driver.wait(async () => (cahiers = await stored(driver)).length === 1, 10000, 'the grade book was not stored');
  const [cahier] = cahiers;
  assert.equal(cahier.meta.origin, 'image-import');
  assert.equal(cahier.meta.sourceImageName, 'قائمة 1م2');
  assert.equal(cahier.meta.sana, SANA);
  assert.equal(cahier.name, '1م2');
  assert.equal(cahier.students.length, rows.length);
  assert.deepEqual(
    cahier.students.slice(0, 2).map((s) => [s.rowIdx, s.values.nom_complet]),
    [
      [0, `${rows[0].prenom} ${rows[0].nom}`.trim()],
      [1, `${rows[1].prenom} بن علي المصحح`.trim()],
    ],
  );
});

test('a file that is not a picture, and a blank page, give their messages', async () => {
  const { driver } = app;
  const before = (await stored(driver)).length;
  const notPicture = join(ws.dir, 'قائمة.png');
  writeFileSync(notPicture, 'هذا ليس صورة');
  assert.equal(await chooseImage(driver, notPicture), FAILED);
  assert.equal(await js(driver, 'document.getElementById("ocrReviewConfirm").disabled'), true);
  await driver.findElement(By.id('ocrReviewCancel')).click();
  await driver.wait(async () => (await js(driver, 'document.getElementById("ocrReviewOverlay").open')) === false, 5000);

  const blank = join(ws.dir, 'فارغة.png');
  execFileSync('convert', ['-size', '1240x1754', 'xc:white', blank]);
  const text = await chooseImage(driver, blank);
  assert.equal(text, '⚠️ تعذّر التعرف على صف العناوين بثقة — تم استعمال ترتيب الأعمدة الافتراضي لهذا النموذج. تأكد من صحة كل خانة.');
  assert.equal((await reviewRows(driver)).length, 0);
  await driver.findElement(By.id('ocrReviewCancel')).click();
  assert.equal((await stored(driver)).length, before, 'nothing was stored');
});

test('a photograph saved as JPEG is converted in the web view and read', async () => {
  const { driver } = app;
  const photo = join(ws.dir, 'صورة القسم.jpg');
  execFileSync('convert', [join(FIXTURES, 'class-list-straight.png'), '-quality', '92', photo]);
  const text = await chooseImage(driver, photo);
  assert.match(text, /^تم استخراج \d+ تلميذاً/u);
  const found = matches(await reviewRows(driver));
  assert.ok(found.names >= 20 && found.numbers >= 15, `read ${JSON.stringify(found)}`);
  await driver.findElement(By.id('ocrReviewCancel')).click();
  await driver.wait(async () => (await js(driver, 'document.getElementById("ocrReviewOverlay").open')) === false, 5000);
});

test('"✕ إلغاء" during the reading stops it in the host; the next picture is read at once', async () => {
  const { driver } = app;
  const before = (await stored(driver)).length;
  await driver.findElement(By.id('imageInput')).sendKeys(join(FIXTURES, 'class-list-straight.png'));
  await driver.wait(async () => (await status(driver)).startsWith('جارٍ تحليل الصورة'), 60000, 'the reading never started');
  await driver.findElement(By.id('ocrReviewCancel')).click();
  assert.equal(await js(driver, 'document.getElementById("ocrReviewOverlay").open'), false);
  // The host reads one page at a time and refuses a second while one runs: the next picture,
  // chosen at once, is read only because the first reading was stopped.
  // Nothing of the cancelled reading comes back into a review.
  const text = await chooseImage(driver, join(FIXTURES, 'class-list-straight.png'));
  assert.match(text, /^تم استخراج \d+ تلميذاً/u);
  await driver.findElement(By.id('ocrReviewCancel')).click();
  assert.equal((await stored(driver)).length, before, 'nothing was stored');
});

test('"✕ إلغاء" while the picture is cleaned closes the review at once; the picture is read again', async () => {
  const { driver } = app;
  // A large photograph: its cleaning takes a while, in the host.
  const large = join(ws.dir, 'كبيرة.png');
  execFileSync('convert', [join(FIXTURES, 'class-list-turned.png'), '-resize', '250%', large]);
  await driver.findElement(By.id('imageInput')).sendKeys(large);
  await driver.wait(async () => (await status(driver)).startsWith('جارٍ تجهيز الصورة (تصحيح'), 30000, 'the cleaning never started');
  // The window answers during the cleaning.
  const asked = Date.now();
  assert.equal(await js(driver, '1 + 1'), 2);
  assert.ok(Date.now() - asked < 1000, `the page took ${Date.now() - asked} ms to answer`);
  assert.ok((await status(driver)).startsWith('جارٍ تجهيز الصورة (تصحيح'), 'the cleaning ended before the cancel');
  await driver.findElement(By.id('ocrReviewCancel')).click();
  assert.equal(await js(driver, 'document.getElementById("ocrReviewOverlay").open'), false);

  const text = await chooseImage(driver, join(FIXTURES, 'class-list-straight.png'));
  assert.equal(text, `تم استخراج ${STUDENTS.length} تلميذاً. راجع القائمة أدناه قبل التأكيد.`);
  assert.equal((await reviewRows(driver)).length, STUDENTS.length);
  await driver.findElement(By.id('ocrReviewCancel')).click();
});

test('closing the review after a correction asks first; "Cancel" keeps it open with the correction', async () => {
  const { driver } = app;
  const before = (await stored(driver)).length;
  // Closed without a correction: no question.
  await chooseImage(driver, join(FIXTURES, 'class-list-straight.png'));
  const shown = ws.dialogsShown().length;
  await (await driver.switchTo().activeElement()).sendKeys(Key.ESCAPE);
  await driver.wait(async () => (await js(driver, 'document.getElementById("ocrReviewOverlay").open')) === false, 5000);
  assert.equal(ws.dialogsShown().length, shown);

  await chooseImage(driver, join(FIXTURES, 'class-list-straight.png'));
  await driver.findElement(reviewCell(0, 'nom')).click();
  await driver.wait(until.elementLocated(By.css('#ocrReviewGrid .tabulator-editing input')), 5000);
  const input = await driver.switchTo().activeElement();
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys('لقب مصحح', Key.ENTER);
  await driver.wait(async () => (await reviewRows(driver))[0].nom === 'لقب مصحح', 5000);

  for (const [how, close] of [
    ['Escape', async () => (await driver.findElement(By.id('ocrReviewFawj'))).sendKeys(Key.ESCAPE)],
    ['✕ إلغاء', async () => driver.findElement(By.id('ocrReviewCancel')).click()],
  ]) {
    ws.answerDialogs('cancel');
    const count = ws.dialogsShown().length;
    await close();
    await driver.wait(() => ws.dialogsShown().length > count, 10000, `${how}: no question`);
    const question = ws.dialogsShown().at(-1);
    assert.equal(question.message, 'لقد صحّحت القائمة المستخرجة. هل تريد إغلاق المراجعة وتجاهل تصحيحاتك؟');
    assert.equal(question.buttons, 'okcancel');
    await driver.sleep(200);
    assert.equal(await js(driver, 'document.getElementById("ocrReviewOverlay").open'), true, `${how} closed it`);
    assert.equal((await reviewRows(driver))[0].nom, 'لقب مصحح');
  }

  ws.answerDialogs('ok');
  await driver.findElement(By.id('ocrReviewCancel')).click();
  await driver.wait(async () => (await js(driver, 'document.getElementById("ocrReviewOverlay").open')) === false, 10000);
  assert.equal((await stored(driver)).length, before, 'nothing was stored');
});
