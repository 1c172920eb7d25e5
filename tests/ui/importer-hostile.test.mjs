// The import's answers to broken and hostile workbooks: text limits, header
// tests that cannot run long, rows not read told to the teacher, formula
// texts read as the file holds them, and the reading entry under the guards.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  IMPORT_LIMITS,
  classifyHeader,
  readRosters,
  importNoticeText,
  strCellsAsInlineText,
  RosterImportError,
  COVER_MESSAGES,
} from '../../ui/js/workbook/roster-read.js';
import { importWorkbookFile } from '../../ui/js/workbook/roster-import.js';
import { freshStorage } from './helpers/idb.mjs';
import { buildMinistryWorkbook, ministrySheetRows, workbookFromSheets } from './helpers/roster-fixtures.mjs';
import { rawZip, rosterParts, zipBombWorkbook, xlsWithFatLoop } from './helpers/hostile-files.mjs';

// A roster package whose first sheet is written from rows of texts as inline
// strings, past what the workbook library itself would write.
function inlineSheetWorkbook(rows) {
  const esc = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const body = rows
    .map((row, r) => `<row r="${r + 1}">${row.map((text, c) => (text == null || text === '' ? '' : `<c r="${String.fromCharCode(65 + c)}${r + 1}" t="inlineStr"><is><t>${esc(text)}</t></is></c>`)).join('')}</row>`)
    .join('');
  const xml = `<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${body}</sheetData></worksheet>`;
  return rawZip(rosterParts().map((p) => (p.name === 'xl/worksheets/sheet1.xml' ? { name: p.name, data: xml } : p)));
}

const student = (n, extra = {}) => ({ matricule: `30000000000000${String(n).padStart(2, '0')}`, nom: `لقب${n}`, prenom: `اسم${n}`, ...extra });

describe('texts have sane lengths', () => {
  test('a header test looks at a bounded prefix and finishes at once on "date" × 262 144', () => {
    const hostile = 'date'.repeat(262144);
    assert.equal(classifyHeader(hostile), 'grade');
    assert.equal(classifyHeader(`date de naissance ${hostile}`), 'date_n');
    assert.equal(classifyHeader('Date de naissance'), 'date_n');
    // the whole import of a sheet whose heading is that text
    const rows = ministrySheetRows({ code: 1, students: [student(1)] });
    rows[4][3] = hostile;
    const { rosters, report } = readRosters(inlineSheetWorkbook(rows));
    assert.equal(rosters.length, 1);
    assert.equal(report.cutCells, 1);
    assert.equal(rosters[0].columns.date_n, null);
  });

  test('a cell text past the limit is cut with an ellipsis and counted', () => {
    // (the library's own .xls writer does not finish on strings of 8 000 characters; 3 000 is past the limit)
    for (const [kind, length] of [['xlsx', 30000], ['xls', 3000]]) {
      const long = 'x'.repeat(length);
      const bytes = buildMinistryWorkbook({ classes: [{ code: 1, students: [student(1, { prenom: long }), student(2)] }] }, kind);
      const { rosters, report } = readRosters(bytes);
      const prenom = rosters[0].students[0].prenom;
      assert.equal(prenom.length, IMPORT_LIMITS.maxTextLength, kind);
      assert.ok(prenom.endsWith('…') && prenom.startsWith('xxx'), kind);
      assert.equal(rosters[0].students[1].prenom, 'اسم2');
      assert.equal(report.cutCells, 1);
      assert.equal(importNoticeText(report), 'تم اختصار خلية واحدة لأن نصها أطول من 1000 حرف.');
    }
  });
});

describe('no student dropped without a word', () => {
  test('student-looking rows after the blank row that ends the list are counted, per sheet', () => {
    const rows = ministrySheetRows({ code: 1, students: [student(1), student(2), student(3), student(4), student(5)] });
    const after = ministrySheetRows({ code: 1, students: Array.from({ length: 25 }, (_, i) => student(10 + i)) }).slice(6);
    const sheet = [...rows, [], ...after, ['ملاحظة: لا شيء']];
    const other = ministrySheetRows({ code: 2, students: [student(50)] });
    const { rosters, report } = readRosters(workbookFromSheets([{ name: '1001', rows: sheet }, { name: '1002', rows: other }]));
    assert.equal(rosters[0].students.length, 5, 'a blank row still ends the list');
    assert.deepEqual(report.unreadRows, [{ sheetName: '1001', rows: 25, after: 'blank' }]);
    const notice = importNoticeText(report);
    assert.match(notice, /^الورقة «1001»: لم تُقرأ 25 سطرًا تبدو لتلاميذ بعد السطر الفارغ الذي ينهي القائمة\.\n/);
    assert.doesNotMatch(notice, /1002/);
  });

  test('the notices read as Arabic whatever the counts', () => {
    const cases = [
      // cut cells, unread rows, first line, second line
      [1, 1, 'تم اختصار خلية واحدة لأن نصها أطول من 1000 حرف.', 'الورقة «س»: لم يُقرأ سطر واحد يبدو لتلميذ بعد السطر الفارغ الذي ينهي القائمة.'],
      [2, 2, 'تم اختصار خليتين لأن نصهما أطول من 1000 حرف.', 'الورقة «س»: لم يُقرأ سطران يبدوان لتلميذين بعد السطر الفارغ الذي ينهي القائمة.'],
      [7, 10, 'تم اختصار 7 خلايا لأن نصها أطول من 1000 حرف.', 'الورقة «س»: لم تُقرأ 10 أسطر تبدو لتلاميذ بعد السطر الفارغ الذي ينهي القائمة.'],
      [11, 101, 'تم اختصار 11 خليةً لأن نصها أطول من 1000 حرف.', 'الورقة «س»: لم تُقرأ 101 سطر تبدو لتلاميذ بعد السطر الفارغ الذي ينهي القائمة.'],
    ];
    for (const [cutCells, rows, first, second] of cases) {
      const lines = importNoticeText({ cutCells, unreadRows: [{ sheetName: 'س', rows, after: 'blank' }] }).split('\n');
      assert.deepEqual(lines.slice(0, 2), [first, second]);
    }
  });

  test('reaching the row limit is told; a list that ends before it is not', () => {
    const students = Array.from({ length: 30 }, (_, i) => student(i));
    const bytes = buildMinistryWorkbook({ classes: [{ code: 1, students }] }, 'xlsx');
    const limits = { ...IMPORT_LIMITS, maxRows: 20 };
    const { rosters, report } = readRosters(bytes, undefined, limits);
    assert.equal(rosters[0].students.length, 14);
    assert.deepEqual(report.unreadRows, [{ sheetName: rosters[0].sheetName, rows: null, after: 20 }]);
    assert.match(importNoticeText(report, limits), /بعد السطر 20/);
    assert.deepEqual(readRosters(bytes).report, { cutCells: 0, unreadRows: [] });
    assert.equal(importNoticeText(readRosters(bytes).report), '');
  });
});

describe('cell texts are what the file holds', () => {
  const sheetXml = (cells) =>
    `<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>` +
    `<row r="1"><c r="A1" t="inlineStr"><is><t>رقم التعريف</t></is></c><c r="B1" t="inlineStr"><is><t>اللقب</t></is></c><c r="C1" t="inlineStr"><is><t>الاسم</t></is></c></row>` +
    `<row r="2"><c r="A2" t="inlineStr"><is><t>1234567890</t></is></c>${cells}</row></sheetData></worksheet>`;
  const withSheet = (xml) => rawZip(rosterParts().map((p) => (p.name === 'xl/worksheets/sheet1.xml' ? { name: p.name, data: xml } : p)));

  test('inline strings and formula texts holding escaped markup are decoded once', () => {
    const xml = sheetXml(
      '<c r="B2" t="inlineStr"><is><t>&amp;lt;i&amp;gt; &amp;amp;</t></is></c>' +
        '<c r="C2" t="str"><f>"&amp;lt;b&amp;gt;"</f><v>&amp;lt;b&amp;gt; &amp;amp; _x005F_x0041_</v></c>',
    );
    const { rosters } = readRosters(withSheet(xml));
    assert.equal(rosters[0].students[0].nom, '&lt;i&gt; &amp;');
    assert.equal(rosters[0].students[0].prenom, '&lt;b&gt; &amp; _x0041_');
  });

  test('formula-text cells become inline text and nothing else changes', () => {
    const xml = '<row><c r="A1" s="2" t="str"><f>A2</f><v>a&amp;b</v></c><c r="B1" t="s"><v>0</v></c></row>';
    assert.equal(
      strCellsAsInlineText(xml),
      '<row><c r="A1" s="2" t="inlineStr"><is><t xml:space="preserve">a&amp;b</t></is></c><c r="B1" t="s"><v>0</v></c></row>',
    );
    assert.equal(strCellsAsInlineText('<row/>'), '<row/>');
  });
});

describe('the reading entry', () => {
  test('hostile files end on the read-failed message and store nothing', async (t) => {
    const logged = [];
    t.mock.method(console, 'error', (...args) => logged.push(String(args[1]?.message)));
    const store = await freshStorage();
    for (const [name, bytes] of [
      ['bomb.xlsx', zipBombWorkbook()],
      ['loop.xls', xlsWithFatLoop()],
    ]) {
      await assert.rejects(
        importWorkbookFile({ name, bytes }, { store }),
        (error) => error instanceof RosterImportError && error.message === COVER_MESSAGES.readFailed,
        name,
      );
    }
    assert.equal((await store.getAllSourceWorkbooks()).length, 0);
    assert.deepEqual(logged, ['zip: a part inflates past its size', 'xls: sector chain loops']);
  });

  test('the import gives the notice text with its result', async () => {
    const store = await freshStorage();
    const rows = ministrySheetRows({ code: 1, students: [student(1, { prenom: 'y'.repeat(2000) })] });
    const result = await importWorkbookFile({ name: 'a.xlsx', bytes: workbookFromSheets([{ name: 'S', rows }]) }, { store });
    await result.stored;
    assert.match(result.notice, /تم اختصار خلية واحدة/);
    assert.equal(result.cahiers[0].students[0].values.nom_complet.length, 1000 + 1 + 'لقب1'.length);
  });
});
