// The term's end: what each class still lacks before the upload, the
// appreciations suggested from the term average, and the appreciations
// written back into the sheet's observation column only where changed.

import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { unzipSync } from 'fflate';
import { JSDOM } from 'jsdom';

import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';
import { cloneTemplate, PINK_CONTINUOUS_TEMPLATE } from '../../ui/js/templates/templates.js';
import {
  classReadiness,
  inClassOrder,
  missingMarkCount,
  missingMarksText,
  readinessView,
  workbookReadiness,
} from '../../ui/js/workbook/upload-readiness.js';
import { openReadinessDialog } from '../../ui/js/workbook/readiness-dialog.js';
import { appreciationFor, applyAppreciations, suggestAppreciations, DEFAULT_APPRECIATION_SCALE } from '../../ui/js/templates/appreciation-scale.js';
import { patchSourceWorkbook, textCellChange } from '../../ui/js/workbook/roster-patch.js';
import { rosterExportPlan } from '../../ui/js/workbook/roster-export.js';
import { readRosters } from '../../ui/js/workbook/roster-read.js';
import { buildImportedCahiers } from '../../ui/js/workbook/roster-cahiers.js';
import { summarizeCahier } from '../../ui/js/storage.js';
import { missingMarksLine } from '../../ui/js/shell/cahier.js';
import { buildMinistryWorkbook } from './helpers/roster-fixtures.mjs';
import { installDialogSupport } from './helpers/dialog.mjs';

const row = (id, rowIdx, values, status) => ({ id, rowIdx, values: { nom_complet: `تلميذ ${id}`, ...values }, ...(status ? { status } : {}) });

function gradeBook(id, students, colIndexByLeafId = { devoir: 5, examen: 6, moyenne_matiere: 7 }) {
  return {
    id,
    templateId: 'pink-continuous-v1',
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    name: id,
    meta: { origin: 'men-import', fawj: `قسم ${id}`, sourceSheetName: id, sourceWorkbookId: 'wb_1', sheetLayout: { headerRowIdx: 4, colIndexByLeafId } },
    students,
    columnOverrides: {},
  };
}

describe('readiness for the upload', () => {
  const classA = gradeBook('A', [
    row('a1', 6, { devoir: '12', examen: '', moyenne_matiere: '11' }),
    row('a2', 7, { devoir: '', examen: 'ب', moyenne_matiere: '' }),
    row('a3', 8, { devoir: '', examen: '', moyenne_matiere: '' }, 'transferred'),
    row('a4', 9, { devoir: '21', examen: '10', moyenne_matiere: '10' }, 'left'),
    // a student added by hand has no sheet row: the export writes nothing for it
    { id: 'new', values: { nom_complet: 'جديد' } },
  ]);
  const classB = gradeBook('B', [row('b1', 6, { devoir: '15', examen: '14,5', moyenne_matiere: '14' })]);

  test('a table of classes: missing marks of students still in the class, invalid marks of any, departed students', () => {
    const cases = [
      {
        cahier: classA,
        columns: [
          ['devoir', ['a2'], ['a4']],
          ['examen', ['a1'], ['a2']],
          ['moyenne_matiere', ['a2'], []],
        ],
        departed: [['a3', 'transferred'], ['a4', 'left']],
        missing: 3,
      },
      { cahier: classB, columns: [['devoir', [], []], ['examen', [], []], ['moyenne_matiere', [], []]], departed: [], missing: 0 },
      // only the columns the sheet has are written, so only those can lack a mark
      { cahier: gradeBook('C', [row('c1', 6, {})], { devoir: 4 }), columns: [['devoir', ['c1'], []]], departed: [], missing: 1 },
      { cahier: { ...gradeBook('D', [row('d1', 6, {})]), meta: { origin: 'blank' } }, columns: [], departed: [], missing: 0 },
    ];
    for (const { cahier, columns, departed, missing } of cases) {
      const readiness = classReadiness(cahier);
      assert.deepEqual(
        readiness.columns.map((c) => [c.leafId, c.missing.map((m) => m.rowId), c.invalid.map((m) => m.rowId)]),
        columns,
        cahier.id,
      );
      assert.deepEqual(readiness.departed.map((d) => [d.rowId, d.status]), departed, cahier.id);
      assert.equal(missingMarkCount(cahier), missing, cahier.id);
    }
  });

  test('the summary: counts in Arabic agreement, each line the cell it opens, the first gap', () => {
    const readiness = workbookReadiness([classB, classA]);
    assert.deepEqual([readiness.missing, readiness.invalid], [3, 2]);
    assert.deepEqual(readiness.firstGap, { cahierId: 'A', rowId: 'a2', leafId: 'devoir' });
    const view = readinessView(readiness);
    assert.equal(view.complete, false);
    assert.equal(view.hasInvalid, true);
    assert.deepEqual(view.classes.map((c) => [c.heading, c.counts]), [
      ['قسم B', 'مكتمل.'],
      ['قسم A', '3 علامات ناقصة، علامتان غير صالحتين'],
    ]);
    assert.deepEqual(
      view.classes[1].lines.map((line) => [line.kind, line.text, line.target.rowId, line.target.leafId]),
      [
        ['missing', 'الفرض: علامة واحدة ناقصة — تلميذ a2', 'a2', 'devoir'],
        ['invalid', 'الفرض: علامة غير صالحة «21» — تلميذ a4', 'a4', 'devoir'],
        ['missing', 'الاختبار: علامة واحدة ناقصة — تلميذ a1', 'a1', 'examen'],
        ['invalid', 'الاختبار: علامة غير صالحة «ب» — تلميذ a2', 'a2', 'examen'],
        ['missing', 'المعدل الفصلي: علامة واحدة ناقصة — تلميذ a2', 'a2', 'moyenne_matiere'],
        ['departed', 'محوَّل: تلميذ a3', 'a3', 'nom_complet'],
        ['departed', 'منقطع: تلميذ a4', 'a4', 'nom_complet'],
      ],
    );
    assert.equal(readinessView(workbookReadiness([classB])).complete, true);

    // Counts: the card's line and the long name lists.
    const counts = [[0, ''], [1, 'علامة واحدة ناقصة'], [2, 'علامتان ناقصتان'], [3, '3 علامات ناقصة'], [25, '25 علامة ناقصة'], [100, '100 علامة ناقصة']];
    for (const [n, text] of counts) assert.equal(missingMarksText(n), text, String(n));
    const many = gradeBook('M', Array.from({ length: 7 }, (_, i) => row(`m${i}`, 6 + i, { examen: '10', moyenne_matiere: '10' })));
    const [line] = readinessView(workbookReadiness([many])).classes[0].lines;
    assert.equal(line.text, 'الفرض: 7 علامات ناقصة — تلميذ m0، تلميذ m1، تلميذ m2، تلميذ m3 … و3 تلاميذ غيرهم');
  });

  test('the classes of the summary in the order of their names, numbers read as numbers, whatever the store order', () => {
    const named = (id, fawj) => ({ ...gradeBook(id, []), meta: { ...gradeBook(id, []).meta, fawj } });
    const stored = [named('k', 'ثالثة متوسط 10'), named('x', 'ثالثة متوسط 2'), named('m', 'أولى متوسط 1'), named('y', 'ثالثة متوسط 2')];
    assert.deepEqual(inClassOrder(stored).map((c) => c.id), ['m', 'x', 'y', 'k']);
    assert.deepEqual(stored.map((c) => c.id), ['k', 'x', 'm', 'y'], 'the list given is left as it was');
  });

  test('the stored summary carries the count the library card shows', () => {
    const summary = summarizeCahier(classA);
    assert.equal(summary.missingMarks, 3);
    assert.equal(missingMarksLine(summary), '3 علامات ناقصة');
    assert.equal(missingMarksLine(summarizeCahier(classB)), '');
    assert.equal(missingMarksLine({ ...summary, missingMarks: undefined }), '');
    assert.equal(summarizeCahier({ id: 'x', meta: { kind: 'journal' }, students: [] }).missingMarks, 0);
  });

  test('the dialog: teacher texts as text, a line opens its cell, Escape cancels, a complete summary goes straight on', async () => {
    const { document } = installDialogSupport(new JSDOM('<!doctype html><body></body>').window);
    const named = gradeBook('<b>x</b>', [row('<i>', 6, { devoir: '' })], { devoir: 4 });
    let shown = openReadinessDialog(readinessView(workbookReadiness([named])), { document });
    const dialog = document.getElementById('readinessDialog');
    assert.equal(dialog.querySelector('b, i'), null);
    assert.equal(dialog.querySelector('.readiness-class-name').textContent, 'قسم <b>x</b>');
    assert.equal(document.activeElement.dataset.choice, 'export', 'the export is the focused default');
    dialog.querySelector('.readiness-link').click();
    assert.deepEqual(await shown.answer, { goto: { cahierId: '<b>x</b>', rowId: '<i>', leafId: 'devoir' } });
    assert.equal(document.getElementById('readinessDialog'), null);

    shown = openReadinessDialog(readinessView(workbookReadiness([named])), { document });
    document.querySelector('#readinessDialog [data-choice="cancel"]').click();
    assert.equal(await shown.answer, null);

    shown = openReadinessDialog(readinessView(workbookReadiness([classB])), { document });
    assert.equal(await shown.answer, 'export');
    assert.equal(document.querySelector('#readinessDialog .readiness-complete').textContent, 'لا نقص: كل العلامات مكتملة.');
    shown.close();
    assert.equal(document.getElementById('readinessDialog'), null);
  });
});

describe('appreciations', () => {
  test('the scale: band edges, the top of the scale, no valid average', () => {
    const cases = [
      ['0', 'نتائج ضعيفة، عليك بمضاعفة الجهد'],
      ['7.99', 'نتائج ضعيفة، عليك بمضاعفة الجهد'],
      ['8', 'نتائج دون المتوسط، بإمكانك التحسن'],
      ['10,00', 'نتائج متوسطة، بإمكانك تقديم الأفضل'],
      ['13.5', 'نتائج حسنة، واصل'],
      ['14', 'نتائج جيدة، واصل على هذا المنوال'],
      ['20', 'نتائج ممتازة، هنيئًا لك'],
      ['', null],
      ['   ', null],
      ['21', null],
      ['غ', null],
      [undefined, null],
    ];
    for (const [average, phrase] of cases) assert.equal(appreciationFor(average), phrase, String(average));
    assert.equal(appreciationFor('9', [{ from: 10, phrase: 'x' }]), null, 'below the lowest band: none');
  });

  test('suggestions fill only empty appreciations of students still in the class with an average', () => {
    const cahier = gradeBook('A', [
      row('a1', 6, { moyenne_matiere: '15' }),
      row('a2', 7, { moyenne_matiere: '9', appreciation: 'كتبتها بنفسي' }),
      row('a3', 8, { moyenne_matiere: '' }),
      row('a4', 9, { moyenne_matiere: '12', appreciation: '  ' }),
      row('a5', 10, { moyenne_matiere: '18' }, 'left'),
    ]);
    const suggestions = suggestAppreciations(cahier, DEFAULT_APPRECIATION_SCALE);
    assert.deepEqual(suggestions.map((s) => [s.row.id, s.text]), [['a1', 'نتائج جيدة، واصل على هذا المنوال'], ['a4', 'نتائج حسنة، واصل']]);
    assert.equal(applyAppreciations(suggestions), 2);
    assert.equal(cahier.students[1].values.appreciation, 'كتبتها بنفسي', 'a written appreciation is kept');
    assert.equal(cahier.students[2].values.appreciation, undefined, 'no average, no appreciation');
    assert.deepEqual(suggestAppreciations(cahier), [], 'a second run changes nothing');
  });
});

describe('appreciations in and out of the roster workbook', () => {
  const classes = [
    {
      code: 1001,
      fawj: 'أولى متوسط 1',
      students: [
        { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', '04': 12, obs: 'حسن' },
        { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة', '04': 16, obs: 'ممتاز' },
        { matricule: '1234567890123403', nom: 'حمادي', prenom: 'يوسف' },
      ],
    },
  ];

  function imported(bytes) {
    return buildImportedCahiers(readRosters(bytes).rosters, [], 'wb_1');
  }

  test('the import fills the appreciation from the observation column and shows the column', () => {
    const [cahier] = imported(buildMinistryWorkbook({ classes }));
    assert.deepEqual(cahier.students.map((s) => s.values.appreciation), ['حسن', 'ممتاز', '']);
    assert.equal(cahier.meta.sheetLayout.obsColIdx, 7);
    assert.deepEqual(cahier.columnOverrides, { appreciation: { visible: true } });
  });

  test('only changed appreciations are written; every other part of the package keeps its bytes', () => {
    const bytes = buildMinistryWorkbook({ classes });
    const [cahier] = imported(bytes);
    const untouched = patchSourceWorkbook(bytes, rosterExportPlan([cahier]).sheets);
    assert.equal(untouched.changed, 0, 'an untouched import writes nothing');

    cahier.students[1].values.appreciation = 'نتائج ممتازة، هنيئًا لك <واصل> & "أحسنت"';
    cahier.students[2].values.appreciation = 'نتائج ضعيفة';
    cahier.students[0].values.appreciation = '  حسن  ';
    const result = patchSourceWorkbook(bytes, rosterExportPlan([cahier]).sheets);
    assert.equal(result.changed, 2);
    const out = Buffer.from(result.base64, 'base64');
    const book = XLSX.read(out, { type: 'buffer' });
    const ws = book.Sheets['1001'];
    assert.equal(ws.H7.v, 'حسن');
    assert.equal(ws.H8.v, 'نتائج ممتازة، هنيئًا لك <واصل> & "أحسنت"');
    assert.equal(ws.H9.v, 'نتائج ضعيفة');
    assert.equal(ws.F8.v, 16, 'marks untouched');
    const before = unzipSync(bytes);
    const after = unzipSync(new Uint8Array(out));
    for (const [name, content] of Object.entries(before)) {
      if (name === 'xl/worksheets/sheet1.xml') continue;
      assert.deepEqual(after[name], content, name);
    }
  });

  test('a sheet without an observation column is left alone', () => {
    const bare = gradeBook('A', [row('a1', 6, { devoir: '12', appreciation: 'حسن' })], { devoir: 4 });
    assert.deepEqual(rosterExportPlan([bare]).sheets[0].texts, []);
  });

  test('an observation cell: same text, emptied, changed, or cut by the import', () => {
    const long = 'أ'.repeat(1200);
    const cases = [
      [{ t: 's', v: 'حسن', w: 'حسن' }, 'حسن', null],
      [{ t: 's', v: ' حسن ', w: ' حسن ' }, 'حسن', null],
      [{ t: 's', v: 'حسن', w: 'حسن' }, '', { remove: true }],
      [null, '', null],
      [null, 'جيد', { text: 'جيد' }],
      [{ t: 's', v: 'حسن', w: 'حسن' }, 'جيد', { text: 'جيد' }],
      [{ t: 's', v: long, w: long }, `${'أ'.repeat(999)}…`, null],
    ];
    for (const [cell, text, change] of cases) assert.deepEqual(textCellChange(cell, text), change, `${cell?.v?.slice?.(0, 5)} → ${text.slice(0, 5)}`);
  });
});
