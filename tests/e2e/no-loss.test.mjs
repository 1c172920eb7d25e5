// Nothing the teacher did is lost, in the real program: a re-import whose file differs from a typed
// mark answered each way in the in-page question, and the advanced-options screen redrawn after a
// restore (an editor with unsaved changes asks first), with the automatic backup's line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openProgram, closeProgram, waitForCover, inPage, By, until, screenshot, storedCahiers, typeMark, waitSaved, gridCell } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';


const CLASS = {
  code: 3101,
  fawj: 'ثالثة متوسط 1',
  students: [
    { matricule: '3000000000000001', nom: 'بن علي', prenom: 'محمد', '04': 11 },
    { matricule: '3000000000000002', nom: 'قاسمي', prenom: 'أمينة', '04': 16 },
  ],
};

let ws;
let app;

before(async () => ({ ws, app } = await openProgram({ env: { KOVREL_AUTO_BACKUP_TIMERS: '1500,600000' } })));

after(() => closeProgram(app, ws));


async function toCover(driver) {
  if (await driver.findElement(By.id('screen-workspace')).isDisplayed()) await driver.findElement(By.id('btnLibrary')).click();
  await waitForCover(driver);
}

test('a re-import whose file differs from a typed mark: the marks listed in the page, answered each way', async () => {
  const { driver } = app;
  const file = join(ws.dir, 'roster.xlsx');
  writeFileSync(file, buildMinistryWorkbook({ classes: [CLASS] }, 'xlsx'));
  await driver.findElement(By.id('xlsxInput')).sendKeys(file);
  await driver.wait(until.elementLocated(gridCell(1, 'nom_complet')), 10000);
  await driver.wait(async () => (await storedCahiers(driver)).length === 1, 10000, 'the class was not stored');
  await typeMark(driver, 0, 'devoir', '14');
  await waitSaved(driver);
  assert.equal((await storedCahiers(driver))[0].students[0].values.devoir, '14');

  const nativeShown = ws.dialogsShown().length;
  const devoirs = async () => (await storedCahiers(driver))[0].students.map((s) => s.values.devoir);
  for (const [answer, expected] of [['cancel', ['14', '16']], ['program', ['14', '16']], ['file', ['11', '16']]]) {
    await toCover(driver);
    await driver.findElement(By.id('xlsxInput')).sendKeys(file);
    const dialog = await driver.wait(until.elementLocated(By.css('#reimportMarksDialog[open]')), 10000, 'no question in the page');
    const rows = await driver.executeScript(
      'return [...document.querySelectorAll("#reimportMarksDialog tbody tr")].map((tr) => [...tr.children].map((c) => c.textContent))',
    );
    assert.deepEqual(rows, [['ثالثة متوسط 1'], ['محمد بن علي', 'الفرض', '14', '11']]);
    assert.equal(
      await driver.executeScript('return document.activeElement.dataset.choice'),
      'program',
      'keeping the program’s marks is the default',
    );
    if (answer === 'program') screenshot(join(ws.dir, 'reimport-question.png'));
    await dialog.findElement(By.css(`[data-choice="${answer}"]`)).click();
    if (answer === 'cancel') {
      await driver.sleep(500);
      assert.equal(await driver.findElement(By.id('screen-cover')).isDisplayed(), true);
    } else {
      await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
      await driver.wait(async () => (await storedCahiers(driver))[0].meta.sourceWorkbookId !== undefined, 5000);
      const shown = await driver.findElement(gridCell(0, 'devoir')).getAttribute('textContent');
      assert.equal(shown, expected[0], `the grid shows the mark kept (${answer})`);
    }
    await driver.wait(async () => JSON.stringify(await devoirs()) === JSON.stringify(expected), 5000, `stored after ${answer}`).catch(async () => {
      assert.deepEqual(await devoirs(), expected, answer);
    });
  }
  assert.equal(ws.dialogsShown().length, nativeShown, 'no native question besides');
});

test('the advanced-options screen after a restore: the template list, the editor (asked first) and the curriculum editor', async () => {
  const { driver } = app;
  await toCover(driver);
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();

  // The automatic backup ran a moment after the start; its line says when.
  await driver.wait(
    async () => /^آخر نسخة احتياطية تلقائية: \d{4}-\d{2}-\d{2} \d{2}:\d{2}$/.test(await driver.findElement(By.id('autoBackupStatus')).getText()),
    15000,
    'the automatic backup line',
  );

  await (await driver.wait(until.elementLocated(By.css('#builderBody .tb-card[data-template-id="pink-continuous-v1"] .tb-duplicate')), 5000)).click();
  const copyId = await driver.wait(async () => {
    const templates = (await inPage(driver, 'return await Kovrel.storage.getAllTemplates();')).value;
    return templates.find((t) => !t.builtin && t.name.endsWith(' (نسخة)'))?.id;
  }, 5000);
  await (await driver.wait(until.elementLocated(By.css(`#builderBody .tb-card[data-template-id="${copyId}"] .tb-edit`)), 5000)).click();
  const name = await driver.wait(until.elementLocated(By.id('tplNameInput')), 5000);
  await name.clear();
  await name.sendKeys('تعديل لم يُحفظ');

  const backupPath = join(ws.dir, 'restore.kovrel');
  const LEVEL = 'السنة الأولى متوسط';
  writeFileSync(
    backupPath,
    JSON.stringify({
      appName: 'Kovrel',
      version: 1,
      type: 'full-backup',
      exportedAt: new Date().toISOString(),
      cahiers: [],
      templates: [{ id: copyId, name: 'النموذج المسترجع', builtin: false, origin: 'blank', direction: 'rtl', columns: [{ id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' }] }],
      backgrounds: [],
      sourceWorkbooks: [],
      curriculumOverrides: [{ level: LEVEL, data: [{ maydan: 'ميدان مسترجع', maquta3: [] }], updatedAt: 1 }],
    }),
  );
  const shown = ws.dialogsShown().length;
  ws.answerDialogs('ok', 'ok', 'ok');
  // "📥 استيراد" opens the restore chooser; the file is given to the chooser itself.
  await driver.findElement(By.id('backupFileInput')).sendKeys(backupPath);
  await driver.wait(() => ws.dialogsShown().length >= shown + 3, 15000, 'the restore did not finish');
  // The restore asks before it replaces the teacher's template, then the editor asks for its changes.
  const [replacing, question, done] = ws.dialogsShown().slice(shown);
  assert.match(replacing.message, /نماذج من صنعك تُستبدل بنسختها في الملف: 1/);
  assert.match(question.message, /« تعديل لم يُحفظ ».*تعديلات لم تُحفظ/s);
  assert.match(done.message, /^تم استرجاع مساحة العمل بنجاح!/);

  await driver.wait(async () => (await driver.findElement(By.id('tplNameInput')).getAttribute('value')) === 'النموذج المسترجع', 5000, 'the editor shows the restored copy');
  assert.deepEqual(
    await driver.executeScript('return [...document.querySelectorAll("#templateTree .tb-label")].map((i) => i.value)'),
    ['الاسم'],
  );
  assert.equal(
    await driver.executeScript('return document.querySelector("#curriculumManagerBody .cm-domain .cm-name").value'),
    'ميدان مسترجع',
  );
  screenshot(join(ws.dir, 'advanced-after-restore.png'));

  // Back to the list: it names the restored copy.
  await driver.findElement(By.id('btnEditorBack')).click();
  const card = await driver.wait(until.elementLocated(By.css(`#builderBody .tb-card[data-template-id="${copyId}"] .tb-card-name`)), 5000);
  assert.equal(await card.getAttribute('textContent'), 'النموذج المسترجع');
});
