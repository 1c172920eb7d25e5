import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';
import { PINK_CONTINUOUS_TEMPLATE } from '../../ui/js/templates/templates.js';
import { persistImportedCahiers, importWorkbookFile } from '../../ui/js/workbook/roster-import.js';
import {
  COVER_MESSAGES,
  IMPORT_LIMITS,
  RosterImportError,
  classifyHeader,
  looksLikeMatricule,
  parseInfoLine,
  matchPinkGradeField,
  parseGrid,
  parseSheet,
  parseWorkbook,
  readWorkbookBytes,
  integerDigits,
} from '../../ui/js/workbook/roster-read.js';
import {
  parseSheetToCahier,
  findEarlierImport,
  buildImportedCahiers,
  stripTemplateForStorage,
  makeRowIdsUnique,
  mergeReimportedRows,
  reimportConfirmText,
} from '../../ui/js/workbook/roster-cahiers.js';
import { freshStorage } from './helpers/idb.mjs';
import {
  buildMinistryWorkbook,
  buildPlainWorkbook,
  buildManyEmptySheetsXlsx,
  ministryInfoLine,
  ministrySheetRows,
  workbookFromSheets,
  zipStore,
  DEFAULT_SCHOOL,
} from './helpers/roster-fixtures.mjs';

const READ_FAILED = 'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).';
const NO_CLASS = 'لم يتم التعرف على أي ورقة قسم (لم يتم العثور على أعمدة رقم التسجيل/اللقب/الاسم).';

const KINDS = ['xlsx', 'xls'];

// Silences and records the diagnostic log of one test.
function captureLog(t) {
  const lines = [];
  for (const level of ['warn', 'error', 'info']) {
    t.mock.method(console, level, (...args) => lines.push({ level, text: String(args[0]) }));
  }
  return lines;
}

function rostersOf(bytes) {
  return parseWorkbook(readWorkbookBytes(bytes));
}

async function storeContents(store) {
  const [cahiers, workbooks, templates] = await Promise.all([
    store.getAllCahiers(),
    store.getAllSourceWorkbooks(),
    store.getAllTemplates(),
  ]);
  return { cahiers, workbooks, templates };
}

const ministryClass = (overrides = {}) => ({
  code: 1001,
  fawj: 'أولى متوسط 1',
  students: [
    { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', date_n: '2013-04-12', '01': 14, '04': 12.5, '09': 11, obs: 'حسن' },
    { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة  الزهراء', '04': 16 },
  ],
  ...overrides,
});

// ---------------------------------------------------------------------------

test('the cover texts of a refused workbook', () => {
  assert.deepEqual(COVER_MESSAGES, { readFailed: READ_FAILED, noClassSheet: NO_CLASS });
});

describe('header roles, registration numbers, info line, mark columns', () => {
  test('classifyHeader gives each heading its role in priority order', () => {
    const cases = [
      ['matricule', 'matricule'],
      ['  N° MATRICULE ', 'matricule'],
      ['رقم التعريف', 'matricule'],
      ['رقمالتعريف', 'matricule'],
      ['رقم \n  التعريف', 'matricule'],
      ['nom', 'nom'],
      ['NOM', 'nom'],
      ['Nom de famille', 'grade'], // only exactly "nom"
      ['اللقب', 'nom'],
      ['الإسم واللقب', 'nom'], // surname test comes before the first-name test
      ['prenom', 'prenom'],
      ['Prénom', 'prenom'],
      ['PRÉNOM', 'prenom'],
      ['Pre\u0301nom', 'prenom'], // decomposed accent
      ['الاسم', 'prenom'],
      ['الإسم', 'grade'], // the form with hamza is not the first name
      ['اسم', 'grade'],
      ['date_n', 'date_n'],
      ['Date de naissance', 'date_n'],
      ['DATE_NAISS', 'date_n'],
      ['تاريخ الميلاد', 'date_n'],
      ['تاريخالميلاد', 'date_n'],
      ['obs', 'obs'],
      ['Observations', 'obs'],
      ['appreciation', 'obs'],
      ['Appréciation', 'obs'],
      ['التقدير\nات', 'obs'],
      ['التقديرات', 'obs'],
      ['01', 'grade'],
      ['الفرض /20', 'grade'],
      ['', null],
      ['   ', null],
      [undefined, null],
    ];
    for (const [text, role] of cases) assert.equal(classifyHeader(text), role, JSON.stringify(text));
  });

  test('looksLikeMatricule wants six or more ASCII digits and nothing else', () => {
    const cases = [
      ['123456', true],
      [' 1234567890123456 ', true],
      ['12345', false],
      ['', false],
      ['12345a', false],
      ['123 456', false],
      ['١٢٣٤٥٦٧', false], // Arabic-Indic digits
      ['1.5E+15', false],
    ];
    for (const [text, expected] of cases) assert.equal(looksLikeMatricule(text), expected, text);
  });

  test('parseInfoLine reads year, class and term', () => {
    const cases = [
      [
        'السنة الدراسية : 2025-2026  الفوج التربوي : ثانية متوسط 1 مادة : المعلوماتية',
        { sana: '2025-2026', fawj: 'ثانية متوسط 1', fasl: '' },
      ],
      [ministryInfoLine(), { sana: '2025-2026', fawj: 'أولى متوسط 1', fasl: 'الفصل الثالث' }],
      // no "مادة :": the class runs to the end of the line, whitespace squeezed
      ['الفوج التربوي:رابعة   متوسط\n3 ', { sana: '', fawj: 'رابعة متوسط 3', fasl: '' }],
      // "مادة" without a colon does not end the class
      ['الفوج التربوي : أولى متوسط 2 مادة المعلوماتية', { sana: '', fawj: 'أولى متوسط 2 مادة المعلوماتية', fasl: '' }],
      // further letters right after the term's ordinal do not change it
      ['الفصل الأولى السنة الدراسية:2024 - 2025', { sana: '2024-2025', fawj: '', fasl: 'الفصل الأول' }],
      ['الفصل   الثاني', { sana: '', fawj: '', fasl: 'الفصل الثاني' }],
      ['الفصل ثالث', { sana: '', fawj: '', fasl: 'الفصل ثالث' }],
      ['السنة الدراسية : 25-26', { sana: '', fawj: '', fasl: '' }],
      ['', { sana: '', fawj: '', fasl: '' }],
    ];
    for (const [line, expected] of cases) assert.deepEqual(parseInfoLine(line), expected, line);
  });

  test('matchPinkGradeField maps a label to the first leaf whose text it contains', () => {
    const cases = [
      ['الفرض /20', 'devoir'],
      ['الاختبار /20', 'examen'],
      ['معدل النشاطات', 'eval_moyenne'],
      ['المعدل الفصلي', 'moyenne_matiere'],
      ['فرض الاختبار', 'devoir'],
      ['تقويم النشاطات', 'eval_moyenne'],
      ['التقويم /20', 'eval_moyenne'], // the ministry's evaluation mark
      ['الفصلي / التقويم', 'moyenne_matiere'], // the evaluation test comes last
      ['التقديرات', null],
      ['01', null],
      ['', null],
    ];
    for (const [label, leaf] of cases) assert.equal(matchPinkGradeField(label), leaf, label);
  });
});

describe('reading class sheets', () => {
  for (const kind of KINDS) {
    test(`ministry layout (.${kind}): title lines, codes header, label row, students`, () => {
      const bytes = buildMinistryWorkbook({ classes: [ministryClass(), { ...ministryClass(), code: 1002, fawj: 'أولى متوسط 2' }] }, kind);
      const rosters = rostersOf(bytes);
      assert.deepEqual(
        rosters.map((r) => r.sheetName),
        ['1001', '1002'],
      );
      const [roster] = rosters;
      assert.equal(roster.school, DEFAULT_SCHOOL);
      assert.equal(roster.info, ministryInfoLine({ fawj: 'أولى متوسط 1' }));
      assert.deepEqual([roster.fawj, roster.sana, roster.fasl], ['أولى متوسط 1', '2025-2026', 'الفصل الثالث']);
      assert.equal(roster.headerRowIdx, 4);
      assert.deepEqual(roster.columns, {
        matricule: 0,
        nom: 1,
        prenom: 2,
        date_n: 3,
        obs: 7,
        grades: [
          { key: '01', colIdx: 4, label: 'التقويم /20' },
          { key: '04', colIdx: 5, label: 'الفرض /20' },
          { key: '09', colIdx: 6, label: 'الاختبار /20' },
        ],
      });
      assert.deepEqual(roster.students, [
        {
          rowIdx: 6,
          matricule: '1234567890123401',
          nom: 'بن علي',
          prenom: 'محمد',
          date_n: '2013-04-12',
          obs: 'حسن',
          grades: { '01': '14', '04': '12.5', '09': '11' },
        },
        {
          rowIdx: 7,
          matricule: '1234567890123402',
          nom: 'زروقي',
          prenom: 'فاطمة  الزهراء',
          date_n: '',
          obs: '',
          grades: { '01': '', '04': '16', '09': '' },
        },
      ]);
    });

    test(`plain layout (.${kind}): Arabic headings, no label row, numeric and date cells`, () => {
      const bytes = buildPlainWorkbook(
        {
          classes: [
            {
              name: 'ثانية 1',
              students: [
                { matricule: 1234567, nom: 'حداد', prenom: 'سليم', date_n: new Date(Date.UTC(2012, 4, 17)), 'الفرض': 15.5, 'الاختبار': '12', obs: 'جيد' },
                { matricule: '7654321', nom: 'عمراني', prenom: 'نور' },
              ],
            },
          ],
        },
        kind,
      );
      const [roster] = rostersOf(bytes);
      assert.equal(roster.sheetName, 'ثانية 1');
      assert.deepEqual([roster.school, roster.fawj, roster.sana, roster.fasl], [DEFAULT_SCHOOL, 'ثانية متوسط 1', '2025-2026', '']);
      assert.equal(roster.headerRowIdx, 2);
      assert.deepEqual(roster.columns.grades, [
        { key: 'الفرض', colIdx: 4, label: 'الفرض' },
        { key: 'الاختبار', colIdx: 5, label: 'الاختبار' },
      ]);
      assert.equal(roster.columns.obs, 6);
      assert.deepEqual(
        roster.students.map((s) => [s.rowIdx, s.matricule, s.nom, s.prenom, s.obs, s.grades]),
        [
          [3, '1234567', 'حداد', 'سليم', 'جيد', { 'الفرض': '15.5', 'الاختبار': '12' }],
          [4, '7654321', 'عمراني', 'نور', '', { 'الفرض': '', 'الاختبار': '' }],
        ],
      );
      assert.notEqual(roster.students[0].date_n, '', 'a date cell reads as its display text');
    });
  }

  test('only class sheets are kept, in sheet order; others are skipped', () => {
    const header = ['رقم التعريف', 'اللقب', 'الاسم'];
    const bytes = workbookFromSheets([
      { name: 'تعليمات', rows: [['اقرأ قبل الإدخال'], ['لا تغير أسماء الأوراق']] },
      { name: 'B', rows: [header, ['1234567', 'ب', 'ب']] },
      { name: 'no-names', rows: [['رقم التعريف', 'تاريخ الميلاد'], ['1234567', '2012']] },
      { name: 'no-students', rows: [header, ['', '', 'تحت العنوان']] },
      { name: 'A', rows: [header, ['7654321', 'أ', 'أ']] },
    ]);
    assert.deepEqual(
      rostersOf(bytes).map((r) => r.sheetName),
      ['B', 'A'],
    );
  });

  test('merged title cells read as their top-left cell', () => {
    const rows = ministrySheetRows(ministryClass());
    const bytes = workbookFromSheets([{ name: '1001', rows, merges: ['A3:H3', 'A1:C2'] }]);
    const [roster] = rostersOf(bytes);
    assert.equal(roster.info, ministryInfoLine({ fawj: 'أولى متوسط 1' }));
  });

  test('sheets past the sheet limit are not looked at', () => {
    const classes = [1, 2, 3].map((n) => ({ ...ministryClass(), code: 1000 + n }));
    const wb = readWorkbookBytes(buildMinistryWorkbook({ classes }));
    const rosters = parseWorkbook(wb, XLSX, { ...IMPORT_LIMITS, maxSheets: 2 });
    assert.deepEqual(
      rosters.map((r) => r.sheetName),
      ['1001', '1002'],
    );
  });
});

describe('sheet edge cases', () => {
  const H = ['رقم التعريف', 'اللقب', 'الاسم', 'الفرض'];

  test('the label row is detected from the registration-number cell under the header', () => {
    const cases = [
      {
        why: 'a student right under the header: no label row, labels are the headings',
        grid: [H, ['123456', 'أ', 'ب', '10']],
        rows: [1],
        labels: ['الفرض'],
      },
      {
        why: 'a sub-heading row under the header',
        grid: [H, ['', '', '', 'نقطة /20'], ['123456', 'أ', 'ب', '10']],
        rows: [2],
        labels: ['نقطة /20'],
      },
      {
        why: 'a sub-heading cell of spaces gives the heading back',
        grid: [H, ['', '', '', '   '], ['123456', 'أ', 'ب', '10']],
        rows: [2],
        labels: ['الفرض'],
      },
      {
        why: 'a first student with a short registration number is taken for the label row',
        grid: [H, ['12345', 'أ', 'ب', '10'], ['123456', 'ج', 'د', '11']],
        rows: [2],
        labels: ['10'],
      },
      {
        why: 'a first student without a registration number likewise',
        grid: [H, ['', 'أ', 'ب', 'x'], ['123456', 'ج', 'د', '11']],
        rows: [2],
        labels: ['x'],
      },
      {
        why: 'a blank row under the header is taken for the label row',
        grid: [H, [], ['123456', 'أ', 'ب', '10']],
        rows: [2],
        labels: ['الفرض'],
      },
      {
        why: 'a row with no registration number, surname or first name ends the list',
        grid: [H, ['123456', 'أ', 'ب', '10'], ['', '', '', '99'], ['654321', 'ج', 'د', '11']],
        rows: [1],
        labels: ['الفرض'],
      },
      {
        why: 'a missing registration number alone does not end the list',
        grid: [H, ['123456', 'أ', 'ب'], [undefined, 'ج'], [' ', ' ', 'د']],
        rows: [1, 2, 3],
        labels: ['الفرض'],
      },
    ];
    for (const { why, grid, rows, labels } of cases) {
      const roster = parseGrid(grid, 'S');
      assert.deepEqual(
        roster.students.map((s) => s.rowIdx),
        rows,
        why,
      );
      assert.deepEqual(
        roster.columns.grades.map((g) => g.label),
        labels,
        why,
      );
    }
  });

  test('sheets that are not class sheets', () => {
    const cases = [
      ['no header row', [['اللقب', 'الاسم'], ['أ', 'ب']]],
      ['no surname or first-name column', [['رقم التعريف', 'تاريخ الميلاد', 'الإسم'], ['123456', '2012', 'أ']]],
      ['header and label row only', [H, ['', '', '', 'x']]],
      ['header as the last row', [['x'], H]],
      ['empty', []],
    ];
    for (const [why, grid] of cases) assert.equal(parseGrid(grid, 'S'), null, why);
  });

  test('the leftmost column of a role counts; repeated role columns are not marks', () => {
    const grid = [
      ['matricule', 'nom', 'Nom', 'prenom', 'الاسم', 'الإسم', 'obs', 'Observation', 'رقم التعريف'],
      ['123456', 'N1', 'N2', 'P1', 'P2', 'H', 'O1', 'O2', '999999'],
    ];
    const roster = parseGrid(grid, 'S');
    assert.deepEqual(
      { ...roster.columns, grades: undefined },
      { matricule: 0, nom: 1, prenom: 3, date_n: null, obs: 6, grades: undefined },
    );
    assert.deepEqual(roster.columns.grades, [{ key: 'الإسم', colIdx: 5, label: 'الإسم' }]);
    const [student] = roster.students;
    assert.deepEqual([student.matricule, student.nom, student.prenom, student.obs, student.date_n], ['123456', 'N1', 'P1', 'O1', '']);
  });

  test('title lines: empty and digit-only first cells are skipped; the last two are info and school', () => {
    const cases = [
      [[['وزارة'], ['المتوسطة'], ['  '], ['السنة الدراسية : 2023-2024'], ['  1001 '], H], 'المتوسطة', 'السنة الدراسية : 2023-2024'],
      [[[' سطر واحد '], H], '', 'سطر واحد'],
      [[[undefined, 'عنوان في العمود الثاني'], H], '', ''],
      [[H], '', ''],
    ];
    for (const [top, school, info] of cases) {
      const roster = parseGrid([...top, ['123456', 'أ', 'ب']], 'S');
      assert.deepEqual([roster.school, roster.info, roster.headerRowIdx], [school, info, top.length - 1]);
    }
  });

  test('a header key "__proto__" stays an ordinary mark key', () => {
    const roster = parseGrid([['matricule', 'nom', '__proto__'], ['', '', 'الفرض'], ['123456', 'أ', '13']], 'S');
    assert.deepEqual(Object.keys(roster.students[0].grades), ['__proto__']);
    assert.equal(roster.students[0].grades.__proto__, '13');
    const cahier = parseSheetToCahier(roster);
    assert.equal(cahier.students[0].values.devoir, '13');
    assert.equal({}.devoir, undefined);
  });
});

describe('grade book from a parsed roster', () => {
  test('a ministry class becomes a grade book on a fresh copy of the grade-book template', () => {
    const [roster] = rostersOf(buildMinistryWorkbook({ classes: [ministryClass()] }));
    const cahier = parseSheetToCahier(roster);
    assert.match(cahier.id, /^cahier_\d+_[0-9a-z]{1,6}$/);
    assert.equal(cahier.templateId, 'pink-continuous-v1');
    assert.notEqual(cahier.template, PINK_CONTINUOUS_TEMPLATE);
    assert.deepEqual(cahier.template, PINK_CONTINUOUS_TEMPLATE);
    assert.equal(Object.isFrozen(cahier.template.columns[0]), false);
    assert.equal(cahier.name, 'أولى متوسط 1');
    assert.deepEqual(cahier.meta, {
      school: DEFAULT_SCHOOL,
      sana: '2025-2026',
      fawj: 'أولى متوسط 1',
      fasl: 'الفصل الثالث',
      origin: 'men-import',
      sourceSheetName: '1001',
      sheetLayout: { headerRowIdx: 4, colIndexByLeafId: { eval_moyenne: 4, devoir: 5, examen: 6 }, obsColIdx: 7 },
    });
    // The observation column becomes the appreciation column, shown.
    assert.deepEqual(cahier.columnOverrides, { appreciation: { visible: true } });
    assert.deepEqual(cahier.students, [
      {
        id: '1234567890123401',
        order: 0,
        rowIdx: 6,
        values: { nom_complet: 'محمد بن علي', eval_moyenne: '14', devoir: '12.5', examen: '11', appreciation: 'حسن' },
      },
      {
        id: '1234567890123402',
        order: 1,
        rowIdx: 7,
        values: { nom_complet: 'فاطمة الزهراء زروقي', eval_moyenne: '', devoir: '16', examen: '', appreciation: '' },
      },
    ]);
  });

  test('mark columns map by their sub-heading, leftmost first', () => {
    const cases = [
      {
        why: 'a sub-heading that names no leaf hides the heading',
        grid: [['matricule', 'nom', 'الفرض', '04'], ['', '', 'نقطة /20', 'الفرض /20'], ['123456', 'أ', '7', '8']],
        layout: { devoir: 3 },
        values: { devoir: '8' },
      },
      {
        why: 'two columns naming the same leaf: the second is not imported',
        grid: [['matricule', 'nom', 'الفرض 1', 'الفرض 2', 'المعدل الفصلي'], ['123456', 'أ', '7', '8', '9']],
        layout: { devoir: 2, moyenne_matiere: 4 },
        values: { devoir: '7', moyenne_matiere: '9' },
      },
      {
        why: 'two columns with the same heading share one entry holding the later text',
        grid: [['matricule', 'nom', 'الفرض', 'الفرض'], ['123456', 'أ', '7', '8']],
        layout: { devoir: 2 },
        values: { devoir: '8' },
      },
    ];
    for (const { why, grid, layout, values } of cases) {
      const cahier = parseSheetToCahier(parseGrid(grid, 'S'));
      assert.deepEqual(cahier.meta.sheetLayout.colIndexByLeafId, layout, why);
      assert.deepEqual(cahier.students[0].values, { nom_complet: 'أ', ...values }, why);
    }
  });

  test('names, row ids and the cahier name fall back sensibly', () => {
    const grid = [
      ['السنة الدراسية : 2025-2026'],
      ['رقم التعريف', 'اللقب', 'الاسم'],
      ['123456', 'حداد', ''],
      ['', '', ' سارة   بنت\tعلي '],
      ['123', 'X', 'Y'],
    ];
    const cahier = parseSheetToCahier(parseGrid(grid, 'ورقة 3'));
    assert.equal(cahier.name, 'ورقة 3', 'no class on the info line: the sheet name');
    assert.deepEqual(
      cahier.students.map((s) => [s.id, s.values.nom_complet]),
      [
        ['123456', 'حداد'],
        ['row_3', 'سارة بنت علي'],
        ['123', 'Y X'],
      ],
    );
    assert.ok(cahier.students.every((s) => !('status' in s)));
  });
});

describe('re-import matching', () => {
  const roster = { sheetName: '1001', fawj: 'أولى متوسط 1', sana: '2025-2026' };
  const stored = (id, meta) => ({ id, meta: { origin: 'men-import', sourceSheetName: '1001', fawj: 'أولى متوسط 1', sana: '2025-2026', ...meta } });

  test('findEarlierImport wants the same origin, sheet name, class and year, first in key order', () => {
    const cases = [
      ['exact', [stored('a'), stored('b')], 'a'],
      ['other origin', [stored('a', { origin: 'image-import' })], null],
      ['other sheet', [stored('a', { sourceSheetName: '1002' })], null],
      ['other class', [stored('a', { fawj: 'أولى متوسط 2' })], null],
      ['other year', [stored('a', { sana: '2024-2025' }), stored('b')], 'b'],
      ['no meta', [{ id: 'a' }], null],
    ];
    for (const [why, list, expected] of cases) assert.equal(findEarlierImport(roster, list)?.id ?? null, expected, why);
    // missing values count as ""
    const bare = { sheetName: 'S', fawj: '', sana: '' };
    assert.equal(findEarlierImport(bare, [{ id: 'x', meta: { origin: 'men-import', sourceSheetName: 'S' } }])?.id, 'x');
  });

  test('a match keeps id, column visibility, teacher name and (when the sheet has none) the term', () => {
    const sheetRoster = parseGrid(
      [['السنة الدراسية : 2025-2026 الفوج التربوي : أولى متوسط 1'], ['matricule', 'nom', 'prenom'], ['123456', 'أ', 'ب']],
      '1001',
    );
    const earlier = stored('cahier_old', { fasl: 'الفصل الثاني', teacherName: 'أ. بلقاسم', fawjFilter: 'فوج 1' });
    earlier.columnOverrides = { participation: { visible: false } };
    earlier.name = 'اسم قديم';
    const [cahier] = buildImportedCahiers([sheetRoster], [earlier], 'wb_new');
    assert.equal(cahier.id, 'cahier_old');
    assert.deepEqual(cahier.columnOverrides, { participation: { visible: false } });
    assert.equal(cahier.meta.teacherName, 'أ. بلقاسم');
    assert.equal(cahier.meta.fasl, 'الفصل الثاني');
    assert.equal(cahier.meta.sourceWorkbookId, 'wb_new');
    assert.equal(cahier.name, 'أولى متوسط 1');
    // Settings of the program the sheet knows nothing of stay.
    assert.equal(cahier.meta.fawjFilter, 'فوج 1');

    // The sheet's own term wins; an empty teacher name and absent overrides carry nothing.
    const withTerm = parseGrid(
      [['الفصل الأول الفوج التربوي : أولى متوسط 1 السنة الدراسية : 2025-2026'], ['matricule', 'nom'], ['123456', 'أ']],
      '1001',
    );
    const [second] = buildImportedCahiers([withTerm], [stored('cahier_old', { fasl: 'الفصل الثاني', teacherName: '' })], 'wb_2');
    assert.equal(second.meta.fasl, 'الفصل الأول');
    assert.equal('teacherName' in second.meta, false);
    assert.deepEqual(second.columnOverrides, {});
  });
});

describe('importing a file into the store', () => {
  test('a first import: grade books in sheet order, one source workbook, stored without templates', async (t) => {
    captureLog(t);
    const store = await freshStorage();
    const bytes = buildMinistryWorkbook({ classes: [ministryClass(), { ...ministryClass(), code: 1002, fawj: 'أولى متوسط 2' }] });
    const file = new File([bytes], 'liste.xlsx');
    const result = await importWorkbookFile(file, { store });

    assert.equal(result.fileName, 'liste.xlsx');
    assert.match(result.sourceWorkbookId, /^wb_\d+_[0-9a-z]{1,6}$/);
    assert.deepEqual(
      result.cahiers.map((c) => [c.meta.sourceSheetName, c.meta.sourceWorkbookId, c.template.id]),
      [
        ['1001', result.sourceWorkbookId, 'pink-continuous-v1'],
        ['1002', result.sourceWorkbookId, 'pink-continuous-v1'],
      ],
    );

    await result.stored;
    const { cahiers, workbooks, templates } = await storeContents(store);
    assert.deepEqual(
      workbooks.map((w) => [w.id, w.fileName]),
      [[result.sourceWorkbookId, 'liste.xlsx']],
    );
    assert.deepEqual(new Uint8Array(workbooks[0].bytes), bytes);
    assert.deepEqual(
      templates.map((tpl) => tpl.id),
      ['pink-continuous-v1'],
    );
    assert.equal(cahiers.length, 2);
    for (const stored of cahiers) {
      assert.equal('template' in stored, false);
      const inMemory = result.cahiers.find((c) => c.id === stored.id);
      assert.deepEqual({ ...stored, createdAt: undefined, updatedAt: undefined }, { ...stripTemplateForStorage(inMemory), createdAt: undefined, updatedAt: undefined });
    }
  });

  test('{ name, bytes } is accepted as well as a File, in either workbook kind', async (t) => {
    captureLog(t);
    for (const kind of KINDS) {
      const store = await freshStorage();
      const bytes = buildMinistryWorkbook({ classes: [ministryClass()] }, kind);
      const result = await importWorkbookFile({ name: `liste.${kind}`, bytes: bytes.buffer }, { store });
      assert.deepEqual(
        result.cahiers[0].students.map((s) => s.values.nom_complet),
        ['محمد بن علي', 'فاطمة الزهراء زروقي'],
      );
      await result.stored;
      assert.equal((await store.getAllSourceWorkbooks())[0].fileName, `liste.${kind}`);
    }
  });

  test('re-importing asks first, then keeps what only the program holds', async (t) => {
    captureLog(t);
    const store = await freshStorage();
    const yes = async () => true;
    // The sheet names no term, so the term typed in the program survives.
    const noTerm = ministryInfoLine({ fasl: '' });
    const third = { matricule: '1234567890123403', nom: 'حمادي', prenom: 'يوسف' };
    const cls = { ...ministryClass(), title: noTerm, students: [...ministryClass().students, third] };
    const bytes = buildMinistryWorkbook({ classes: [cls] });
    const first = await importWorkbookFile({ name: 'a.xlsx', bytes }, { store, confirm: yes });
    await first.stored;
    assert.equal(first.cahiers[0].meta.fasl, '');

    // The teacher works on it: name, term, hidden column, deduction, group,
    // station, program-only marks, an overridden average, a status.
    const [saved] = await store.getAllCahiers();
    saved.meta.teacherName = 'أ. سعاد';
    saved.meta.fasl = 'الفصل الثاني';
    saved.meta.absencePenalty = 0.5;
    saved.columnOverrides = { behavior: { visible: false } };
    Object.assign(saved.students[0].values, { fawj: 'فوج 1', mahatta: 'م1', participation: '18', devoir: '13' });
    saved.students[0].autoValues = { eval_moyenne: '12.00' };
    saved.students[0].values.eval_moyenne = '15';
    saved.students[1].status = 'transferred';
    await store.putCahier(saved);
    const [before] = await store.getAllCahiers();

    // Declining changes nothing. The mark typed in the program differs from
    // the file's, so the question is the one that lists the marks.
    const asked = [];
    const declined = await importWorkbookFile(
      { name: 'b.xlsx', bytes },
      { store, confirm: async () => assert.fail('the yes/no question'), chooseMarks: async (question) => (asked.push(question), null) },
    );
    assert.equal(declined, null);
    assert.equal(asked.length, 1);
    assert.equal(asked[0].updated, 'سيتم تحديث الأقسام الموجودة: أولى متوسط 1.');
    assert.deepEqual(asked[0].rows, [{ className: 'أولى متوسط 1', cells: ['محمد بن علي', 'الفرض', '13', '12.5'] }]);
    assert.deepEqual(await store.getAllCahiers(), [before]);
    assert.deepEqual((await store.getAllSourceWorkbooks()).map((w) => w.fileName), ['a.xlsx']);

    // The ministry file now: the first student's mark cell emptied, the
    // second's changed, the third gone, a new student at the end.
    const [s1, s2] = cls.students;
    const added = { matricule: '1234567890123499', nom: 'جديد', prenom: 'تلميذ', '04': 10 };
    const changed = { ...cls, students: [{ ...s1, '04': undefined }, { ...s2, '04': 17 }, added] };
    const second = await importWorkbookFile(
      { name: 'a (2).xlsx', bytes: buildMinistryWorkbook({ classes: [changed] }) },
      { store, confirm: yes, chooseMarks: async () => 'file' },
    );
    await second.stored;

    const cahiers = await store.getAllCahiers();
    assert.equal(cahiers.length, 1);
    const [updated] = cahiers;
    assert.equal(updated.id, first.cahiers[0].id);
    assert.equal(updated.createdAt, saved.createdAt);
    assert.equal(updated.meta.sourceWorkbookId, second.sourceWorkbookId);
    assert.equal(updated.meta.teacherName, 'أ. سعاد');
    assert.equal(updated.meta.fasl, 'الفصل الثاني');
    assert.equal(updated.meta.absencePenalty, 0.5);
    assert.deepEqual(updated.columnOverrides, { behavior: { visible: false }, appreciation: { visible: true } });
    assert.deepEqual(
      updated.students.map((s) => [s.id, s.values.nom_complet, s.status ?? '', s.rowIdx ?? null, s.order]),
      [
        ['1234567890123401', 'محمد بن علي', '', 6, 0],
        ['1234567890123402', 'فاطمة الزهراء زروقي', 'transferred', 7, 1],
        ['1234567890123499', 'تلميذ جديد', '', 8, 2],
        ['1234567890123403', 'يوسف حمادي', 'left', null, 3],
      ],
    );
    const [kept] = updated.students;
    // An empty sheet cell never erases a mark; a non-empty one gives the value.
    assert.equal(kept.values.devoir, '13');
    assert.equal(updated.students[1].values.devoir, '17');
    for (const [leaf, value] of [['fawj', 'فوج 1'], ['mahatta', 'م1'], ['participation', '18'], ['eval_moyenne', '15']]) {
      assert.equal(kept.values[leaf], value, leaf);
    }
    assert.deepEqual(kept.autoValues, { eval_moyenne: '12.00' });
    assert.deepEqual(
      (await store.getAllSourceWorkbooks()).map((w) => [w.id, w.fileName]),
      [[second.sourceWorkbookId, 'a (2).xlsx']],
    );
  });

  test('a renamed sheet becomes a new cahier; the old one keeps its workbook', async (t) => {
    captureLog(t);
    const store = await freshStorage();
    const first = await importWorkbookFile({ name: 'a.xlsx', bytes: buildMinistryWorkbook({ classes: [ministryClass()] }) }, { store });
    await first.stored;
    const second = await importWorkbookFile(
      { name: 'b.xlsx', bytes: buildMinistryWorkbook({ classes: [{ ...ministryClass(), name: '1001 (جديد)' }] }) },
      { store },
    );
    await second.stored;
    assert.notEqual(second.cahiers[0].id, first.cahiers[0].id);
    const cahiers = await store.getAllCahiers();
    assert.deepEqual(
      cahiers.map((c) => c.meta.sourceWorkbookId).sort(),
      [first.sourceWorkbookId, second.sourceWorkbookId].sort(),
    );
    assert.equal((await store.getAllSourceWorkbooks()).length, 2);
  });

  // Wraps the real store, recording when each write starts and completes.
  function recordingStore(store, failures = {}) {
    const events = [];
    const wrap = (name, label) => async (...args) => {
      const tag = label(...args);
      events.push(`start ${tag}`);
      if (failures[name]) {
        events.push(`fail ${tag}`);
        throw new Error(`${name} refused`);
      }
      const result = await store[name](...args);
      events.push(`done ${tag}`);
      return result;
    };
    const recorded = {
      ...store,
      getAllCahiers: failures.getAllCahiers ? async () => Promise.reject(new Error('read refused')) : store.getAllCahiers,
      putCahiersFromStored: wrap('putCahiersFromStored', (build, { templates }) => `cahiers +${templates.map((tpl) => `template ${tpl.id}`).join(' ')}`),
      putSourceWorkbook: wrap('putSourceWorkbook', () => 'source'),
      putTemplate: wrap('putTemplate', (tpl) => `template ${tpl.id}`),
      putCahier: wrap('putCahier', (c) => `cahier ${c.meta.sourceSheetName}${'template' in c ? ' +template' : ''}`),
      pruneOrphanedSourceWorkbooks: wrap('pruneOrphanedSourceWorkbooks', () => 'sweep'),
    };
    // A store without the one-transaction write takes the template, then each cahier.
    if (failures.putTemplate || failures.putCahier) delete recorded.putCahiersFromStored;
    return { events, store: recorded };
  }

  const twoClasses = () => buildMinistryWorkbook({ classes: [ministryClass(), { ...ministryClass(), code: 1002, fawj: 'أولى متوسط 2' }] });

  test('storing order: the template and the cahiers in one write, then the source and, once they are written, the sweep', async (t) => {
    captureLog(t);
    const real = await freshStorage();
    const { store, events } = recordingStore(real);
    const result = await importWorkbookFile({ name: 'a.xlsx', bytes: twoClasses() }, { store });
    await result.stored;
    const at = (event) => {
      const i = events.indexOf(event);
      assert.ok(i >= 0, `${event} happened: ${events.join(', ')}`);
      return i;
    };
    assert.deepEqual(events.slice(0, 3), ['start cahiers +template pink-continuous-v1', 'done cahiers +template pink-continuous-v1', 'start source']);
    assert.ok(at('start sweep') > at('done cahiers +template pink-continuous-v1'));
    const { cahiers, templates } = await storeContents(real);
    assert.deepEqual(cahiers.map((c) => [c.meta.sourceSheetName, 'template' in c]).sort(), [['1001', false], ['1002', false]]);
    assert.deepEqual(templates.map((tpl) => tpl.id), ['pink-continuous-v1']);
  });

  test('storing order without the one-transaction write: template first, then each cahier, sweep last', async (t) => {
    captureLog(t);
    const { store, events } = recordingStore(await freshStorage());
    delete store.putCahiersFromStored;
    const result = await importWorkbookFile({ name: 'a.xlsx', bytes: twoClasses() }, { store });
    await result.stored;
    const at = (event) => {
      const i = events.indexOf(event);
      assert.ok(i >= 0, `${event} happened: ${events.join(', ')}`);
      return i;
    };
    assert.equal(events.filter((e) => e.startsWith('start template')).length, 1, 'one template write');
    for (const sheet of ['1001', '1002']) assert.ok(at(`start cahier ${sheet}`) > at('done template pink-continuous-v1'));
    assert.ok(at('start sweep') > Math.max(at('done cahier 1001'), at('done cahier 1002')));
  });

  test('an import that updates no class, with a writer of its own: nothing written before it resolves, the sweep once that writer has written', async (t) => {
    const cases = [
      { why: 'the writer writes them', outcome: 'write', sweep: true },
      { why: 'the writer could not write them', outcome: 'unwritten', sweep: false },
      { why: 'the writer fails', outcome: 'throw', sweep: false },
    ];
    for (const { why, outcome, sweep } of cases) {
      await t.test(why, async (t) => {
        const log = captureLog(t);
        const real = await freshStorage();
        const { store, events } = recordingStore(real);
        let release;
        const gate = new Promise((resolve) => {
          release = resolve;
        });
        const handed = [];
        const writeNew = async (cahiers) => {
          handed.push(...cahiers);
          await gate;
          if (outcome === 'throw') throw new Error('refused');
          if (outcome === 'unwritten') return false;
          await Promise.all(cahiers.map((cahier) => store.putCahier(cahier)));
          return true;
        };
        const result = await importWorkbookFile({ name: 'a.xlsx', bytes: twoClasses() }, { store, writeNew });
        assert.equal(handed.length, 2);
        handed.forEach((cahier, i) => assert.equal(cahier, result.cahiers[i], 'the writer holds the cahiers opened'));
        assert.deepEqual(events.filter((e) => e.includes('cahier')), [], 'no cahier written before the import resolved');

        release();
        await result.stored;
        assert.equal(events.includes('start sweep'), sweep, events.join(', '));
        if (sweep) assert.ok(events.indexOf('start sweep') > Math.max(events.indexOf('done cahier 1001 +template'), events.indexOf('done cahier 1002 +template')));
        assert.equal(log.some((line) => line.level === 'warn' && /^Kovrel: /.test(line.text)), outcome === 'throw');
        const { cahiers, templates, workbooks } = await storeContents(real);
        assert.equal(cahiers.length, outcome === 'write' ? 2 : 0);
        assert.deepEqual(templates.map((tpl) => tpl.id), ['pink-continuous-v1']);
        assert.deepEqual(workbooks.map((w) => w.id), [result.sourceWorkbookId]);
      });
    }
  });

  test('a re-import given a writer for new classes still merges in its one write', async (t) => {
    captureLog(t);
    const real = await freshStorage();
    await (await importWorkbookFile({ name: 'a.xlsx', bytes: twoClasses() }, { store: real })).stored;
    const { store, events } = recordingStore(real);
    let handed = 0;
    const result = await importWorkbookFile(
      { name: 'a.xlsx', bytes: twoClasses() },
      { store, confirm: async () => true, writeNew: async () => (handed += 1) > 0 },
    );
    await result.stored;
    assert.equal(handed, 0);
    assert.ok(events.includes('done cahiers +template pink-continuous-v1'), events.join(', '));
  });

  test('store failures: warnings, the import goes on, and nothing the open cahiers need is swept', async (t) => {
    const cases = [
      {
        why: 'the stored cahiers cannot be read: no matching, the sheets become new cahiers',
        failures: { getAllCahiers: true },
        warning: /^Kovrel: /,
        sweep: true,
      },
      {
        why: 'the source workbook cannot be stored',
        failures: { putSourceWorkbook: true },
        warning: /^Kovrel: فشل حفظ الملف المصدر$/,
        sweep: true,
      },
      {
        why: 'the cahiers cannot be stored: no sweep',
        failures: { putCahier: true },
        warning: /^Kovrel: /,
        sweep: false,
      },
      {
        why: 'the cahiers and their template cannot be stored in their one write: no sweep',
        failures: { putCahiersFromStored: true },
        warning: /^Kovrel: /,
        sweep: false,
      },
      {
        why: 'the template cannot be stored: the cahiers are not written either',
        failures: { putTemplate: true },
        warning: /^Kovrel: /,
        sweep: false,
      },
      {
        why: 'the sweep fails',
        failures: { pruneOrphanedSourceWorkbooks: true },
        warning: /^Kovrel: فشل تنظيف الملفات اليتيمة$/,
        sweep: true,
      },
    ];
    for (const { why, failures, warning, sweep } of cases) {
      await t.test(why, async (t) => {
        const log = captureLog(t);
        const real = await freshStorage();
        const previous = await importWorkbookFile({ name: 'old.xlsx', bytes: twoClasses() }, { store: real });
        await previous.stored;

        const { store, events } = recordingStore(real, failures);
        const result = await importWorkbookFile({ name: 'new.xlsx', bytes: twoClasses() }, { store, confirm: async () => true });
        assert.equal(result.cahiers.length, 2);
        await result.stored;
        assert.ok(log.some((line) => line.level === 'warn' && warning.test(line.text)), JSON.stringify(log));
        assert.equal(events.includes('start sweep'), sweep);

        const ids = result.cahiers.map((c) => c.id);
        const previousIds = previous.cahiers.map((c) => c.id);
        assert.deepEqual(ids.map((id) => previousIds.includes(id)), failures.getAllCahiers ? [false, false] : [true, true]);

        const { cahiers, workbooks } = await storeContents(real);
        const kept = new Set(workbooks.map((w) => w.id));
        if (failures.putSourceWorkbook) {
          // The cahiers point at the file just read even though its bytes are
          // missing: a later export reports it rather than writing marks into
          // the cells of an older file.
          assert.ok(cahiers.every((c) => c.meta.sourceWorkbookId === result.sourceWorkbookId));
          assert.equal(kept.has(result.sourceWorkbookId), false);
        } else {
          // Every workbook a stored cahier refers to is still there, and so is
          // the one the open cahiers refer to.
          for (const c of cahiers) assert.ok(kept.has(c.meta.sourceWorkbookId), `${c.id} keeps its workbook`);
          assert.ok(kept.has(result.sourceWorkbookId), 'the open cahiers keep theirs');
        }
      });
    }
  });

  test('persistImportedCahiers writes each template once, strips it from the cahiers and reports failure', async (t) => {
    const log = captureLog(t);
    const written = [];
    const store = {
      putTemplate: async (tpl) => written.push(`template ${tpl.id}`),
      putCahier: async (c) => written.push(`cahier ${c.id} ${'template' in c}`),
    };
    const own = { id: 'tpl_eval_1', columns: [] };
    const cahiers = [
      { id: 'a', template: PINK_CONTINUOUS_TEMPLATE },
      { id: 'b', template: { ...PINK_CONTINUOUS_TEMPLATE } },
      { id: 'c', template: own },
    ];
    assert.equal(await persistImportedCahiers(cahiers, { store }), true);
    assert.deepEqual(written, ['template pink-continuous-v1', 'template tpl_eval_1', 'cahier a false', 'cahier b false', 'cahier c false']);
    assert.equal(cahiers[0].template, PINK_CONTINUOUS_TEMPLATE, 'the in-memory cahier keeps its template');

    const failing = { putTemplate: () => { throw new Error('sync failure'); }, putCahier: async () => assert.fail('not reached') };
    assert.equal(await persistImportedCahiers(cahiers, { store: failing }), false);
    assert.ok(log.some((line) => line.level === 'warn' && line.text.startsWith('Kovrel: ')));
  });
});

describe('hostile and broken files', () => {
  const ministry = () => buildMinistryWorkbook({ classes: [ministryClass()] });
  const ministryXls = () => buildMinistryWorkbook({ classes: [ministryClass()] }, 'xls');
  const encoder = new TextEncoder();

  async function expectRefused(t, file, message) {
    const log = captureLog(t);
    const store = await freshStorage();
    await assert.rejects(importWorkbookFile(file, { store }), (error) => {
      assert.ok(error instanceof RosterImportError);
      assert.equal(error.message, message);
      return true;
    });
    const { cahiers, workbooks, templates } = await storeContents(store);
    assert.deepEqual([cahiers.length, workbooks.length, templates.length], [0, 0, 0], 'nothing stored');
    return log;
  }

  test('files that are not workbooks, or are cut short, show the read message and store nothing', async (t) => {
    const cases = [
      ['a CSV class list renamed .xlsx', encoder.encode('matricule,nom,prenom\n1234567,أ,ب\n')],
      ['an HTML table renamed .xls', encoder.encode('<table><tr><td>matricule</td><td>nom</td></tr><tr><td>1234567</td><td>أ</td></tr></table>')],
      ['a PNG image', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13])],
      ['an empty file', new Uint8Array(0)],
      ['a zip that is no workbook', zipStore([{ name: 'word/document.xml', data: '<w:document/>' }])],
      ['a zip header and nothing else', new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3])],
      ['an .xlsx cut in half', ministry().slice(0, Math.floor(ministry().length / 2))],
      ['an .xlsx without its last bytes', ministry().slice(0, ministry().length - 30)],
      ['an .xls cut in half', ministryXls().slice(0, Math.floor(ministryXls().length / 2))],
      ['an .xls header only', ministryXls().slice(0, 512)],
      ['random bytes after an .xls signature', new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, ...Array.from({ length: 600 }, (_, i) => (i * 37) & 0xff)])],
    ];
    for (const [why, bytes] of cases) {
      await t.test(why, async (t) => {
        const log = await expectRefused(t, { name: 'x.xlsx', bytes }, READ_FAILED);
        assert.ok(log.some((line) => line.text === 'Kovrel: فشل قراءة الملف'));
      });
    }
  });

  test('an .xls cut short anywhere is refused, never read as a partial or empty class list', () => {
    for (const count of [2, 40]) {
      for (const sharedStrings of [true, false]) {
        const students = Array.from({ length: count }, (_, i) => ({ matricule: String(1234567890123400 + i), nom: `لقب ${i}`, prenom: `اسم ${i}`, '04': i % 20 }));
        const full = workbookFromSheets([{ name: '1001', rows: ministrySheetRows({ code: 1001, students }) }], 'xls', { sharedStrings });
        assert.equal(rostersOf(full)[0].students.length, count);
        for (let cut = 0; cut < full.length; cut += 256) {
          let outcome;
          try {
            outcome = rostersOf(full.slice(0, cut)).map((r) => r.students.length);
          } catch {
            continue; // refused: the read message
          }
          assert.deepEqual(outcome, [count], `${count} students, shared strings ${sharedStrings}, cut at ${cut} of ${full.length}`);
        }
      }
    }
  });

  test('a file that cannot be read at all shows the read message', async (t) => {
    const unreadable = { name: 'x.xlsx', arrayBuffer: () => Promise.reject(new Error('NotReadableError')) };
    await expectRefused(t, unreadable, READ_FAILED);
    await expectRefused(t, null, READ_FAILED);
  });

  test('a workbook with no class sheet shows the no-class message and stores nothing', async (t) => {
    const bytes = workbookFromSheets([
      { name: 'تعليمات', rows: [['اقرأ']] },
      { name: 'no-names', rows: [['رقم التعريف', 'تاريخ الميلاد'], ['1234567', '2012']] },
      { name: 'no-students', rows: [['رقم التعريف', 'اللقب', 'الاسم']] },
    ]);
    await expectRefused(t, { name: 'x.xlsx', bytes }, NO_CLASS);
  });

  test('thousands of sheets: refused or parsed up to the limit, quickly', async (t) => {
    // .xls: the file is read, and only the first sheets are looked at.
    const sheets = Array.from({ length: 3000 }, (_, i) => ({ name: `S${i}`, rows: [] }));
    const started = performance.now();
    await expectRefused(t, { name: 'x.xls', bytes: workbookFromSheets(sheets, 'xls') }, NO_CLASS);
    const withClass = workbookFromSheets([{ name: '1001', rows: ministrySheetRows(ministryClass()) }, ...sheets], 'xls');
    const result = await importWorkbookFile({ name: 'x.xls', bytes: withClass }, { store: await freshStorage() });
    assert.deepEqual(
      result.cahiers.map((c) => c.meta.sourceSheetName),
      ['1001'],
    );
    await result.stored;
    // .xlsx: a package of thousands of parts is refused before it is unpacked.
    await expectRefused(t, { name: 'x.xlsx', bytes: buildManyEmptySheetsXlsx(3000) }, READ_FAILED);
    assert.ok(performance.now() - started < 20000, 'no stall');
    // A package of a few such sheets is still read normally.
    assert.deepEqual(readWorkbookBytes(buildManyEmptySheetsXlsx(3)).SheetNames, ['S1', 'S2', 'S3']);
  });

  test('a sheet that claims the whole grid as its used range costs nothing', () => {
    // A worksheet as the library hands it over, with a used range of every cell.
    const ws = XLSX.utils.aoa_to_sheet(ministrySheetRows(ministryClass()));
    ws['!ref'] = 'A1:XFD1048576';
    let started = performance.now();
    assert.equal(parseSheet(ws, '1001').students.length, 2);
    assert.ok(performance.now() - started < 1000);

    // An .xlsx file whose sheet declares that range.
    const zip = XLSX.CFB.read(buildMinistryWorkbook({ classes: [ministryClass()] }), { type: 'array' });
    const entry = XLSX.CFB.find(zip, zip.FullPaths.find((path) => path.endsWith('worksheets/sheet1.xml')));
    const xml = new TextDecoder().decode(entry.content);
    assert.match(xml, /<dimension ref="[^"]*"\/>/);
    entry.content = new TextEncoder().encode(xml.replace(/<dimension ref="[^"]*"\/>/, '<dimension ref="A1:XFD1048576"/>'));
    const bytes = XLSX.CFB.write(zip, { type: 'array', fileType: 'zip' });
    started = performance.now();
    assert.equal(rostersOf(bytes)[0].students.length, 2);
    assert.ok(performance.now() - started < 1000);
  });

  test('cells past the row and column limits are not read', () => {
    const ws = XLSX.utils.aoa_to_sheet([['matricule', 'nom'], ['123456', 'أ']]);
    ws.Z1 = { t: 's', v: 'الفرض' };
    ws.Z2 = { t: 's', v: '15' };
    const limits = { ...IMPORT_LIMITS, maxColumns: 10 };
    assert.deepEqual(parseSheet(ws, 'S', XLSX, limits).columns.grades, []);
    assert.deepEqual(parseSheet(ws, 'S').columns.grades, [{ key: 'الفرض', colIdx: 25, label: 'الفرض' }]);
  });

  test('formula cells read as their cached value; the formula itself never comes through', async (t) => {
    captureLog(t);
    for (const kind of KINDS) {
      const rows = ministrySheetRows(ministryClass());
      const bytes = workbookFromSheets(
        [
          {
            name: '1001',
            rows,
            cells: {
              B7: { t: 's', v: 'بن علي', f: 'HYPERLINK("http://example.invalid","x")' },
              F7: { t: 'n', v: 13, f: '6.5*2' },
              G7: { t: 'e', v: 0x07, f: '1/0' },
              F8: { t: 'n', f: 'SUM(A1:A2)' }, // no cached value
            },
          },
        ],
        kind,
      );
      const result = await importWorkbookFile({ name: `f.${kind}`, bytes }, { store: await freshStorage() });
      const [first, second] = result.cahiers[0].students;
      assert.equal(first.values.nom_complet, 'محمد بن علي', kind);
      assert.equal(first.values.devoir, '13', kind);
      assert.equal(first.values.examen, '#DIV/0!', kind);
      assert.equal(second.values.devoir, '', kind);
      assert.ok(!JSON.stringify(result.cahiers).includes('HYPERLINK'), kind);
      await result.stored;
    }
  });

  test('markup in names, titles and sheet names is kept as plain data', async (t) => {
    captureLog(t);
    const markup = '<img src=x onerror="alert(1)">';
    const cls = {
      name: '<b onclick=x>1001 &amp;',
      title: `السنة الدراسية : 2025-2026 الفوج التربوي : <script>x()</script> مادة : ${markup}`,
      school: '<i>متوسطة</i> & "ثانوية"',
      students: [{ matricule: '1234567', nom: markup, prenom: '&lt;b&gt;' }],
    };
    for (const kind of KINDS) {
      const store = await freshStorage();
      const result = await importWorkbookFile({ name: `${markup}.${kind}`, bytes: buildMinistryWorkbook({ classes: [cls] }, kind) }, { store });
      const [cahier] = result.cahiers;
      assert.equal(cahier.name, '<script>x()</script>');
      assert.equal(cahier.meta.sourceSheetName, '<b onclick=x>1001 &amp;');
      assert.equal(cahier.meta.school, '<i>متوسطة</i> & "ثانوية"');
      assert.equal(cahier.students[0].values.nom_complet, `&lt;b&gt; ${markup}`);
      assert.equal(result.fileName, `${markup}.${kind}`);
      await result.stored;
      assert.equal((await store.getAllCahiers())[0].students[0].values.nom_complet, `&lt;b&gt; ${markup}`);
    }
  });

  test('the error messages are fixed texts, never the file content', async (t) => {
    const log = captureLog(t);
    const store = await freshStorage();
    const hostile = encoder.encode('<script>alert(1)</script>');
    const error = await importWorkbookFile({ name: '<b>.xlsx', bytes: hostile }, { store }).catch((e) => e);
    assert.equal(error.message, READ_FAILED);
    assert.equal(error.kind, 'readFailed');
    assert.ok(log.length > 0);
  });
});

describe('registration numbers and row ids', () => {
  test('a whole number of six or more digits reads as its digits; anything else as before', () => {
    const cases = [
      [1101044401053310, '1101044401053310'],
      [123456, '123456'],
      [99999, null],
      [12.5, null],
      [-1234567, '-1234567'],
      ['1101044401053310', null],
      [1e22, null],
    ];
    for (const [value, expected] of cases) assert.equal(integerDigits(value), expected, String(value));
  });

  // Numeric registration numbers, as a spreadsheet program re-saves them; the
  // two last students share one.
  const numericStudents = [
    { matricule: 1101044401053310, nom: 'أ', prenom: 'أول', '04': 11, 'الفرض': 11 },
    { matricule: 1101044401053311, nom: 'ب', prenom: 'ثان', '04': 12, 'الفرض': 12 },
    { matricule: 1101044401053312, nom: 'ج', prenom: 'ثالث', '04': 13, 'الفرض': 13 },
    { matricule: 1101044401053312, nom: 'د', prenom: 'رابع', '04': 14, 'الفرض': 14 },
  ];
  const layouts = [
    ['ministry', (kind) => buildMinistryWorkbook({ classes: [{ code: 1001, fawj: 'أولى متوسط 1', students: numericStudents }] }, kind)],
    ['plain', (kind) => buildPlainWorkbook({ classes: [{ name: 'S1', students: numericStudents }] }, kind)],
  ];
  for (const [layout, build] of layouts) {
    for (const kind of KINDS) {
      test(`numeric registration numbers, ${layout} layout, ${kind}: every student found, ids distinct and stable`, () => {
        const read = () => parseWorkbook(readWorkbookBytes(build(kind)));
        const [roster] = read();
        assert.deepEqual(
          roster.students.map((s) => s.matricule),
          ['1101044401053310', '1101044401053311', '1101044401053312', '1101044401053312'],
        );
        const cahier = parseSheetToCahier(roster);
        const ids = cahier.students.map((s) => s.id);
        assert.deepEqual(ids, ['1101044401053310', '1101044401053311', '1101044401053312', '1101044401053312_2']);
        assert.deepEqual(cahier.students.map((s) => s.values.devoir), ['11', '12', '13', '14']);
        assert.deepEqual(parseSheetToCahier(read()[0]).students.map((s) => s.id), ids, 'the same file gives the same ids');
      });
    }
  }

  test('ids made unique: duplicates, missing numbers and collisions with a generated id', () => {
    const rows = ['a', 'a', 'a_2', 'row_7', 'row_7', 'a'].map((id) => ({ id }));
    assert.deepEqual(makeRowIdsUnique(rows).map((r) => r.id), ['a', 'a_2', 'a_2_2', 'row_7', 'row_7_2', 'a_3']);
  });

  test('a re-imported sheet matches by number, then by name; unmatched earlier rows are kept as having left', () => {
    const earlier = {
      students: [
        { id: '111111', order: 0, rowIdx: 6, values: { nom_complet: 'أحمد', participation: '15' } },
        { id: 'row_7', order: 1, rowIdx: 7, values: { nom_complet: 'سارة  بن', devoir: '10' } },
        { id: '333333', order: 2, rowIdx: 8, values: { nom_complet: 'غائب' }, status: 'transferred' },
      ],
    };
    const cahier = {
      meta: { sheetLayout: { colIndexByLeafId: { devoir: 5 } } },
      students: [
        { id: 'row_6', order: 0, rowIdx: 6, values: { nom_complet: 'سارة بن', devoir: '' } },
        { id: '111111', order: 1, rowIdx: 7, values: { nom_complet: 'أحمد', devoir: '9' } },
        { id: '444444', order: 2, rowIdx: 8, values: { nom_complet: 'جديد', devoir: '' } },
      ],
    };
    mergeReimportedRows(cahier, earlier);
    assert.deepEqual(
      cahier.students.map((s) => [s.id, s.order, s.rowIdx ?? null, s.status ?? '', s.values]),
      [
        ['row_7', 0, 6, '', { nom_complet: 'سارة بن', devoir: '10' }],
        ['111111', 1, 7, '', { nom_complet: 'أحمد', participation: '15', devoir: '9' }],
        ['444444', 2, 8, '', { nom_complet: 'جديد', devoir: '' }],
        ['333333', 3, null, 'left', { nom_complet: 'غائب' }],
      ],
    );
  });

  test('the re-import question names the classes it updates', () => {
    const text = reimportConfirmText([{ meta: { fawj: 'أولى متوسط 1' } }, { name: 'S2', meta: {} }]);
    assert.match(text, /^سيتم تحديث الأقسام الموجودة: أولى متوسط 1، S2\.\n/);
    assert.match(text, /متابعة الاستيراد؟$/);
  });
});
