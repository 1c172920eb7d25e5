// Broken and hostile workbooks chosen through the cover of the real program:
// each ends on the read-failed message (or the workspace with the long text
// cut), the program keeps answering and its memory stays bounded. Then the
// formulas-and-dates roster goes through import, one edit and the export,
// and is read back cell by cell.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, readFileSync, existsSync, readdirSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import webdriver from 'selenium-webdriver';
import { openProgram, closeProgram, inPage, By, until, screenshot } from './harness.mjs';
import { buildMinistryWorkbook } from '../ui/helpers/roster-fixtures.mjs';
import { zipBombWorkbook, xlsWithFatLoop } from '../ui/helpers/hostile-files.mjs';
import { sourcePackage } from '../ui/helpers/formula-roster.mjs';
import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';

const { Key } = webdriver;
const READ_FAILED = 'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).';

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

// The web processes of this session (the page and its workers live there),
// found by the data folder in their environment.
function webProcesses() {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`XDG_DATA_HOME=${ws.dataHome}`)) pids.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return pids;
}

function memoryKb(field) {
  return webProcesses().reduce((sum, pid) => {
    const match = new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return sum + (match ? Number(match[1]) : 0);
  }, 0);
}

async function chooseOnCover(name, bytes) {
  const path = join(ws.dir, name);
  writeFileSync(path, bytes);
  await app.driver.executeScript('document.getElementById("coverError").hidden = true; document.getElementById("coverError").textContent = "";');
  await app.driver.findElement(By.id('xlsxInput')).sendKeys(path);
}

async function coverError() {
  const { driver } = app;
  // within the workbook worker's time limit (10 s) and a second
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('coverError'))), 11000, 'no cover message in time');
  return driver.executeScript('return document.getElementById("coverError").textContent');
}

test('a zip bomb with lying sizes and an .xls with a looping chain end on the read-failed message; the program keeps answering', async () => {
  const { driver } = app;
  assert.ok(webProcesses().length > 0, 'the web process is found');
  const idle = memoryKb('VmRSS');
  for (const [name, bytes] of [
    ['قنبلة.xlsx', zipBombWorkbook({ declared: 1024, real: 200 * 1024 * 1024 })],
    ['حلقة.xls', xlsWithFatLoop()],
  ]) {
    await chooseOnCover(name, bytes);
    assert.equal(await coverError(), READ_FAILED, name);
    // still answering, still on the cover, nothing stored
    const stored = await inPage(driver, 'return (await Kovrel.storage.getAllSourceWorkbooks()).length;');
    assert.deepEqual(stored, { ok: true, value: 0 }, name);
    assert.equal(await driver.executeScript('return document.getElementById("screen-cover").hidden'), false);
  }
  const peak = memoryKb('VmHWM');
  assert.ok(peak < idle + 400 * 1024, `peak ${peak} kB against ${idle} kB idle`);
});

test('a 30 000-character name: the workspace opens with the name cut, and the teacher is told', async () => {
  const { driver } = app;
  const long = 'W'.repeat(30000);
  const classes = [
    {
      code: 4001,
      fawj: 'أولى متوسط 4',
      students: [
        { matricule: '4000000000000001', nom: 'بن علي', prenom: long },
        { matricule: '4000000000000002', nom: 'زروقي', prenom: 'فاطمة' },
      ],
    },
  ];
  ws.answerDialogs('ok');
  await chooseOnCover('طويل.xlsx', buildMinistryWorkbook({ classes }, 'xlsx'));
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 20000);
  await driver.wait(() => ws.dialogsShown().length >= 1, 10000, 'no notice');
  const notice = ws.dialogsShown().at(-1);
  assert.match(notice.message, /^تم اختصار خلية واحدة/);
  const name = await driver.executeScript(
    'return document.querySelector(\'#gridContainer .tabulator-row .tabulator-cell[tabulator-field="nom_complet"]\').textContent',
  );
  assert.ok(name.length < 1100 && name.includes('W…'), `${name.length} characters`);
  const width = await driver.executeScript('return document.querySelector("#gridContainer .tabulator-row").getBoundingClientRect().width');
  assert.ok(width < 3000, `the row is ${width} px wide`);
  screenshot(join(process.env.KOVREL_SHOT_DIR ?? ws.dir, 'long-name.png'));
  await inPage(driver, 'return true;');
});

test('the formulas-and-dates roster: one edit exported, every other cell read back as the source holds it', async () => {
  const { driver } = app;
  await driver.executeScript('document.getElementById("btnLibrary")?.click()');
  await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-cover'))), 10000).catch(() => {});
  const source = sourcePackage();
  await chooseOnCover('صيغ وتواريخ.xlsx', source);
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 20000);
  // row 5 of the grid (sheet row 6): its devoir 10 → 13
  const cell = await driver.findElement(By.css('#gridContainer .tabulator-row:nth-child(5) .tabulator-cell[tabulator-field="devoir"]'));
  await cell.click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-editing input')), 5000);
  const input = await driver.switchTo().activeElement();
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys('13', Key.ENTER);
  await driver.wait(async () => (await driver.executeScript('return document.getElementById("saveStatus").textContent')).trim() === 'تم الحفظ', 5000);

  mkdirSync(join(ws.dir, 'out'), { recursive: true });
  const target = join(ws.dir, 'out', 'صيغ وتواريخ - notes.xlsx');
  ws.answerDialogs(`save ${target}`);
  await driver.findElement(By.id('btnExport')).click();
  // the invalid marks (error, boolean, percentage, "12 abs") are named in the summary before the export
  const exportAnyway = By.css('#readinessDialog [data-choice="export"]');
  await driver.wait(until.elementLocated(exportAnyway), 20000, 'the readiness summary was not shown');
  const invalid = await driver.executeScript("return document.querySelectorAll('#readinessDialog .readiness-invalid').length;");
  assert.ok(invalid >= 1, 'the invalid marks are named');
  assert.match(await driver.executeScript("return document.querySelector('#readinessDialog .readiness-class-counts').textContent;"), /4 علامات غير صالحة/);
  await driver.findElement(exportAnyway).click();
  await driver.wait(() => existsSync(target), 20000, 'the workbook was not written');

  const read = (bytes) => XLSX.read(bytes, { type: 'buffer', cellFormula: true, cellNF: true }).Sheets['1 & 2'];
  const a = read(readFileSync(target));
  const b = read(Buffer.from(source));
  for (const address of Object.keys(b).filter((key) => !key.startsWith('!'))) {
    if (address === 'D6') continue;
    assert.deepEqual([a[address]?.t, a[address]?.v, a[address]?.f, a[address]?.z], [b[address].t, b[address].v, b[address].f, b[address].z], address);
  }
  assert.deepEqual([a.D6.t, a.D6.v], ['n', 13]);
});
