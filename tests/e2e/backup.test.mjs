// Backup, restore, the automatic backup and custom backgrounds in the real program: a workspace
// saved through the real Save-As, cleared, restored through the chooser after a restart, hostile
// files refused with the store untouched, and a cover background chosen, kept and reset.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  writeFileSync,
  readFileSync,
  existsSync,
  mkdirSync,
  readdirSync,
  rmSync,
  statfsSync,
  openSync,
  writeSync,
  closeSync,
} from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { solidPng } from '../ui/helpers/pictures.mjs';
import { makeWorkspace, inPage, By, until, screenshot, openProgram, closeProgram, restartProgram, waitForDialog, startProgram, waitForCover, gridCell, typeMark, waitSaved } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';
import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';

const DATA_FOLDER = 'dz.kovrel.Kovrel';
const TIMERS = '2500,600000';

const CLASSES = [
  { code: 2101, fawj: 'أولى متوسط 1', students: [{ matricule: '1000000000000001', nom: 'بن علي', prenom: 'محمد' }] },
  { code: 2102, fawj: 'أولى متوسط 2', students: [{ matricule: '1000000000000101', nom: 'قاسمي', prenom: 'أمينة' }] },
];

let ws;
let app;
const text = (driver, script) => driver.executeScript(`return ${script}`);

async function restart() {
  app = await restartProgram(app, ws, { env: { KOVREL_AUTO_BACKUP_TIMERS: TIMERS } });
  return app.driver;
}

before(async () => {
  ({ ws, app } = await openProgram({
    prefix: 'kovrel-backup-',
    env: { KOVREL_AUTO_BACKUP_TIMERS: TIMERS },
    prepare: (workspace) => {
      writeFileSync(join(workspace.dir, 'classes.xlsx'), buildMinistryWorkbook({ classes: CLASSES }, 'xlsx'));
      writeFileSync(join(workspace.dir, 'print.png'), solidPng(300, 424, [30, 160, 60]));
      // A photo larger than any screen: stored scaled to 2560 pixels on its long side.
      writeFileSync(join(workspace.dir, 'cover.png'), solidPng(3200, 1800, [200, 40, 120]));
      mkdirSync(join(workspace.dir, 'out'));
    },
  }));
});

after(() => closeProgram(app, ws));

// Every store, as comparable text.
function storeSnapshot(driver) {
  return inPage(driver, `
    const s = Kovrel.storage;
    const backgrounds = await s.getAllBackgrounds();
    return JSON.stringify({
      cahiers: await s.getAllCahiers(),
      templates: await s.getAllTemplates(),
      backgrounds: backgrounds.map((b) => [b.role, b.mimeType, b.blob && b.blob.size]),
      workbooks: (await s.getAllSourceWorkbooks()).map((w) => [w.id, w.fileName, w.bytes && w.bytes.byteLength]),
      curriculum: await s.getAllCurriculumOverrides(),
    });`);
}

test('the automatic backup file appears in the data folder after its first run', async () => {
  const file = join(ws.dataHome, DATA_FOLDER, 'Kovrel-auto-backup.kovrel');
  await app.driver.wait(() => existsSync(file), 15000, 'no automatic backup was written');
  const written = readFileSync(file, 'utf8');
  const parsed = JSON.parse(written);
  assert.equal(written, JSON.stringify(parsed), 'compact text');
  assert.deepEqual([parsed.appName, parsed.type, parsed.cahiers.length, parsed.templates.length], ['Kovrel', 'full-backup', 0, 4]);
});

test('a workspace is backed up through Save-As, cleared, and restored whole through the chooser', async () => {
  let driver = app.driver;
  // A grade book with a mark, a print background and an edited template.
  await driver.findElement(By.id('xlsxInput')).sendKeys(join(ws.dir, 'classes.xlsx'));
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
  await driver.wait(until.elementLocated(gridCell(0, 'examen')), 10000);
  await typeMark(driver, 0, 'examen', '17');
  await waitSaved(driver);

  await driver.findElement(By.id('btnPrintBgToggle')).click();
  await driver.findElement(By.id('btnPrintBg')).click();
  await driver.findElement(By.id('bgInput')).sendKeys(join(ws.dir, 'print.png'));
  await driver.wait(async () => (await inPage(driver, 'return (await Kovrel.storage.getAllBackgrounds()).length;')).value === 1, 10000, 'the print background was not stored');
  const bodyImageInWorkspace = await text(driver, 'document.body.style.backgroundImage');
  assert.equal(bodyImageInWorkspace, '', 'a print image leaves the workspace background alone');

  await driver.findElement(By.id('btnLibrary')).click();
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  const duplicate = await driver.wait(until.elementLocated(By.css('#builderBody .tb-card[data-template-id="pink-continuous-v1"] .tb-duplicate')), 5000);
  await duplicate.click();
  const edit = await driver.wait(until.elementLocated(By.css('#builderBody .tb-card .tb-edit')), 5000);
  await edit.click();
  const name = await driver.wait(until.elementLocated(By.id('tplNameInput')), 5000);
  await name.clear();
  await name.sendKeys('نموذجي المعدّل');
  await driver.findElement(By.id('btnAddColumn')).click();
  screenshot(join(ws.dir, 'out', 'template-editor.png'));
  assert.equal((await driver.findElements(By.css('#templateTree .tb-locked'))).length > 0, true, 'locked leaves stay locked');
  // The grade book's tree runs past the window: the editor's own bar has
  // scrolled under the screen's header.
  const saveTemplate = await driver.findElement(By.id('btnSaveTemplate'));
  await driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', saveTemplate);
  await saveTemplate.click();
  await driver.wait(until.elementLocated(By.css('#builderBody .tb-card .tb-edit')), 5000);
  const leafCount = (t) => JSON.stringify(t.columns).split('"leaf"').length - 1;
  const templatesNow = (await inPage(driver, 'return await Kovrel.storage.getAllTemplates();')).value;
  const edited = templatesNow.filter((t) => t.name === 'نموذجي المعدّل').map((t) => ({ id: t.id, leaves: leafCount(t) }));
  assert.equal(edited.length, 1);
  const pinkLeaves = leafCount(templatesNow.find((t) => t.id === 'pink-continuous-v1'));
  assert.equal(edited[0].leaves, pinkLeaves + 1, 'the copy holds the grade book’s columns and the one added');
  await driver.findElement(By.id('btnBuilderBack')).click();

  // The backup through the real Save-As.
  const before = await storeSnapshot(driver);
  const backupPath = join(ws.dir, 'out', 'workspace.kovrel');
  let shown = ws.dialogsShown().length;
  ws.answerDialogs(`save ${backupPath}`);
  await driver.findElement(By.id('btnBackupAll')).click();
  const save = await waitForDialog(app, ws, shown + 1, 'no Save-As');
  assert.match(save.defaultPath, /^Kovrel-Sauvegarde-\d{4}-\d{2}-\d{2}\.kovrel$/);
  await driver.wait(() => existsSync(backupPath), 10000, 'the backup was not written');
  const backup = JSON.parse(readFileSync(backupPath, 'utf8'));
  assert.equal(backup.cahiers.length, 2);
  assert.match(backup.backgrounds[0].dataUrl, /^data:image\/png;base64,/);

  // Clear everything, then start afresh.
  shown = ws.dialogsShown().length;
  ws.answerDialogs('ok', 'ok');
  await driver.findElement(By.id('btnClearAllCahiers')).click();
  await waitForDialog(app, ws, shown + 2, 'clear-all did not finish');
  await inPage(driver, `
    await Kovrel.storage.deleteTemplate(${JSON.stringify(edited[0].id)});
    await Kovrel.storage.deleteBackground('print');`);
  driver = await restart();
  assert.equal((await inPage(driver, 'return (await Kovrel.storage.getAllCahiers()).length;')).value, 0);

  // Restore through the chooser.
  shown = ws.dialogsShown().length;
  ws.answerDialogs('ok');
  await driver.findElement(By.id('btnRestoreBackup')).click();
  await driver.findElement(By.id('backupFileInput')).sendKeys(backupPath);
  const done = await waitForDialog(app, ws, shown + 1, 'the restore said nothing');
  assert.equal(done.message, 'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 2 دفتر(دفاتر).');
  assert.equal(await text(driver, 'document.getElementById("backupFileInput").value'), '', 'the chooser is reset');
  const after = JSON.parse((await storeSnapshot(driver)).value);
  const was = JSON.parse(before.value);
  const strip = (records) => records.map(({ updatedAt, ...rest }) => rest);
  assert.deepEqual(strip(after.cahiers), strip(was.cahiers));
  assert.deepEqual(after.backgrounds, was.backgrounds);
  assert.deepEqual(after.workbooks, was.workbooks);
  assert.ok(after.templates.some((t) => t.id === edited[0].id && t.name === 'نموذجي المعدّل' && leafCount(t) === edited[0].leaves));

  // The grade book and its mark are back; the print preview shows the background.
  await driver.wait(async () => (await driver.findElements(By.css('#cahierLibraryList .library-card'))).length === 2, 5000);
  screenshot(join(ws.dir, 'out', 'library-restored.png'));
  await driver.findElement(By.xpath('//*[@id="cahierLibraryList"]//*[contains(@class,"library-card-title")][text()="أولى متوسط 1"]')).click();
  await driver.wait(until.elementLocated(gridCell(0, 'examen')), 10000);
  assert.equal(await (await driver.findElement(gridCell(0, 'examen'))).getAttribute('textContent'), '17');
  await driver.findElement(By.id('btnPrint')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('printPreviewOverlay'))), 5000);
  const previewBg = await text(driver, `document.getElementById('printPreviewFrame').contentDocument.documentElement.style.getPropertyValue('--print-bg-url')`);
  assert.match(previewBg, /^url\("data:image\/png;base64,/);
  screenshot(join(ws.dir, 'out', 'restored-preview.png'));
  await driver.findElement(By.id('printPreviewClose')).click();

  // The export of the restored grade book still writes the ministry workbook.
  const target = join(ws.dir, 'out', 'classes - notes.xlsx');
  ws.answerDialogs(`save ${target}`);
  await driver.findElement(By.id('btnExport')).click();
  const exportAnyway = By.css('#readinessDialog [data-choice="export"]');
  await driver.wait(until.elementLocated(exportAnyway), 10000, 'the readiness summary was not shown');
  await driver.findElement(exportAnyway).click();
  await driver.wait(() => existsSync(target), 10000, 'the workbook was not written').catch((error) => {
    throw new Error(`${error.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`);
  });
  const wb = XLSX.read(readFileSync(target), { type: 'buffer' });
  const rows = XLSX.utils.sheet_to_json(wb.Sheets['2101'], { header: 1, raw: true, defval: null });
  const row = rows.find((r) => r[0] === '1000000000000001');
  assert.equal(row[6], 17);
});

test('the 💾 of a library card saves that one cahier into a file of its own', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnLibrary')).click();
  const target = join(ws.dir, 'out', 'one.kovrel');
  const shown = ws.dialogsShown().length;
  ws.answerDialogs(`save ${target}`);
  // The library is drawn again on the way back to the cover: click once it has settled.
  const entry = By.xpath('//*[@id="cahierLibraryList"]//*[contains(@class,"library-entry")][.//*[text()="أولى متوسط 2"]]//*[contains(@class,"library-backup")]');
  await driver.wait(async () => {
    try {
      await driver.findElement(entry).click();
      return true;
    } catch {
      return false;
    }
  }, 5000, 'no 💾 on the card');
  const save = await waitForDialog(app, ws, shown + 1, 'no Save-As for one cahier');
  assert.match(save.defaultPath, /^Cahier-أولى متوسط 2-\d{4}-\d{2}-\d{2}\.kovrel$/);
  await driver.wait(() => existsSync(target), 10000, 'the file was not written');
  const single = JSON.parse(readFileSync(target, 'utf8'));
  assert.deepEqual([single.type, single.cahier.name, single.template.id, single.sourceWorkbook.fileName], ['single-cahier', 'أولى متوسط 2', 'pink-continuous-v1', 'classes.xlsx']);
});

test('hostile backups show their message and leave the store exactly as it was', async () => {
  const { driver } = app;
  const good = JSON.parse(readFileSync(join(ws.dir, 'out', 'workspace.kovrel'), 'utf8'));
  const cases = [
    // A damaged entry inside a recognised backup is only left out (restore.test.mjs); a single-cahier
    // file is its cahier, so a damaged one refuses the file and names that cahier.
    [
      'damaged-single',
      JSON.stringify({ appName: 'Kovrel', type: 'single-cahier', cahier: { ...good.cahiers[1], students: 'none' } }),
      `تعذّر استرجاع ملف النسخة الاحتياطية هذا.\nلم يُسترجع ما يلي لأنه تالف في الملف:\n• دفاتر: «${good.cahiers[1].name || good.cahiers[1].meta?.fawj || good.cahiers[1].id}»`,
    ],
    ['not-json', 'Kovrel, but not JSON', 'الملف المحدد ليس ملف نسخة احتياطية صالحاً لـ Kovrel (JSON غير صالح).'],
    ['truncated', JSON.stringify(good, null, 2).slice(0, 5000), 'الملف المحدد ليس ملف نسخة احتياطية صالحاً لـ Kovrel (JSON غير صالح).'],
    ['stranger', '{"hello": "world"}', 'هذا الملف ليس نسخة احتياطية معروفة لـ Kovrel.'],
  ];
  const before = (await storeSnapshot(driver)).value;
  for (const [name, contents, message] of cases) {
    const file = join(ws.dir, 'out', `${name}.kovrel`);
    writeFileSync(file, contents);
    const shown = ws.dialogsShown().length;
    ws.answerDialogs('ok');
    await driver.findElement(By.id('backupFileInput')).sendKeys(file);
    const dialog = await waitForDialog(app, ws, shown + 1, name);
    assert.equal(dialog.message, message, name);
    assert.equal((await storeSnapshot(driver)).value, before, name);
  }
});

test('a cover background shows at once, comes back after a restart, and resets', async () => {
  let driver = app.driver;
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  await driver.findElement(By.id('btnCoverBg')).click();
  await driver.findElement(By.id('bgInput')).sendKeys(join(ws.dir, 'cover.png'));
  const chosen = () => text(driver, 'document.body.style.backgroundImage');
  await driver.wait(async () => (await chosen()).startsWith('url("blob:'), 5000, 'the cover image was not applied');
  await driver.sleep(500);
  screenshot(join(ws.dir, 'out', 'cover-background.png'));
  await driver.wait(async () => (await inPage(driver, `return (await Kovrel.storage.getAllBackgrounds()).map((b) => b.role).join();`)).value.includes('cover'), 5000);
  const stored = await inPage(driver, `
    const record = await Kovrel.storage.getBackground('cover');
    const image = await createImageBitmap(record.blob);
    return [image.width, image.height, record.mimeType];`);
  assert.deepEqual(stored.value, [2560, 1440, 'image/png']);

  driver = await restart();
  await driver.wait(async () => (await chosen()).startsWith('url("blob:'), 5000, 'the cover image did not come back');
  screenshot(join(ws.dir, 'out', 'cover-after-restart.png'));

  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('btnCoverBgReset'))), 5000);
  await driver.findElement(By.id('btnCoverBgReset')).click();
  await driver.wait(async () => (await chosen()) === '', 5000, 'the reset did not bring the default back').catch((error) => {
    throw new Error(`${error.message}\n${app.stderr().slice(-3000)}`);
  });
  // The stored image goes in the background; the restart waits for it.
  const roles = () => inPage(driver, `return (await Kovrel.storage.getAllBackgrounds()).map((b) => b.role).join();`);
  await driver.wait(async () => (await roles()).value === 'print', 5000, 'the stored cover image was not deleted');
  driver = await restart();
  await driver.sleep(500);
  assert.equal(await chosen(), '');
  assert.equal((await roles()).value, 'print');
});

// Local "YYYY-MM-DD HH:MM" of a moment, as the advanced-options line writes it.
function localMinute(iso) {
  const date = new Date(iso);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

const isRoot = typeof process.getuid === 'function' && process.getuid() === 0;

test(
  'on a full disk the automatic backup fails without moving the last one aside, and the next start still names it',
  { skip: !isRoot && 'mounting the small disk needs root' },
  async () => {
    const full = makeWorkspace('kovrel-full-disk-');
    // The data folder on a disk of its own, small enough to fill.
    execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=64m,mode=0755', 'tmpfs', full.dataHome]);
    const folder = join(full.dataHome, DATA_FOLDER);
    const backupFile = join(folder, 'Kovrel-auto-backup.kovrel');
    const filler = join(full.dataHome, 'filler');
    let program;
    try {
      writeFileSync(join(full.dir, 'classes.xlsx'), buildMinistryWorkbook({ classes: CLASSES }, 'xlsx'));
      full.answerDialogs('ok', 'ok');
      program = await startProgram(full, { env: { KOVREL_AUTO_BACKUP_TIMERS: '1500,2500' } });
      let driver = program.driver;
      await waitForCover(driver);
      await driver.findElement(By.id('xlsxInput')).sendKeys(join(full.dir, 'classes.xlsx'));
      await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
      const holdsBoth = () => {
        try {
          return JSON.parse(readFileSync(backupFile, 'utf8')).cahiers.length === 2;
        } catch {
          return false;
        }
      };
      await driver.wait(holdsBoth, 15000, 'no automatic backup of the two classes was written');

      // Fill the disk to the last byte.
      const fd = openSync(filler, 'w');
      const block = Buffer.alloc(64 * 1024);
      try {
        for (;;) writeSync(fd, block);
      } catch (error) {
        if (error.code !== 'ENOSPC') throw error;
      } finally {
        closeSync(fd);
      }
      assert.equal(statfsSync(full.dataHome).bavail, 0);
      const failing = /^تعذّر حفظ النسخة الاحتياطية التلقائية مرتين متتاليتين: /;
      await driver.wait(() => full.dialogsShown().some((dialog) => failing.test(dialog.message ?? '')), 20000, 'the runs did not fail twice');

      // The last backup is still in place, whole; nothing of the failed runs is left.
      assert.ok(holdsBoth(), 'the last automatic backup is still there, whole');
      const kept = readdirSync(folder).filter((name) => name.endsWith('.kovrel') || name.includes('.writing') || name.startsWith('.kovrel-write'));
      assert.deepEqual(kept.filter((name) => !name.startsWith('Kovrel-auto-backup')), [], 'no temporary file left');
      const snapshot = kept.map((name) => readFileSync(join(folder, name), 'utf8'));
      await driver.sleep(3000);
      assert.deepEqual(
        kept.map((name) => readFileSync(join(folder, name), 'utf8')),
        snapshot,
        'a further failed run changes neither file',
      );
      const exportedAt = JSON.parse(readFileSync(backupFile, 'utf8')).exportedAt;
      assert.match(program.stderr(), /Kovrel: فشلت النسخة الاحتياطية التلقائية/);

      // Room again; the next start names the last backup written.
      rmSync(filler);
      await program.closeWindow();
      program = await startProgram(full, { env: { KOVREL_AUTO_BACKUP_TIMERS: '86400000,86400000' } });
      driver = program.driver;
      await waitForCover(driver);
      await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
      const line = await driver.wait(until.elementLocated(By.id('autoBackupStatus')), 5000);
      await driver.wait(async () => (await line.getText()).includes(':'), 5000);
      assert.equal(await line.getText(), `آخر نسخة احتياطية تلقائية: ${localMinute(exportedAt)}`);
    } finally {
      await program?.quit();
      rmSync(filler, { force: true });
      execFileSync('umount', ['-l', full.dataHome]);
      full.remove();
    }
  },
);
