import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';
import {
  PINK_CONTINUOUS_TEMPLATE,
  buildEvaluationColumns,
  buildInventoryColumns,
  buildInventoryStudents,
  applyColumnOverrides,
  cloneTemplate,
} from '../../ui/js/templates/templates.js';
import {
  buildGenericSheet,
  buildGenericWorkbook,
  exportCahierToXlsx,
  safeSheetName,
  safeFileName,
  exportTitle,
} from '../../ui/js/workbook/exporter-generic.js';

const encodeMerges = (merges) => merges.map((m) => XLSX.utils.encode_range(m));

function writeAndRead(cahier, columns) {
  const { workbook, sheetName } = buildGenericWorkbook(cahier, columns);
  const base64 = XLSX.write(workbook, { type: 'base64', bookType: 'xlsx' });
  const back = XLSX.read(base64, { type: 'base64' });
  return { back, sheet: back.Sheets[sheetName], sheetName };
}

function gradeBook(students = []) {
  return {
    id: 'c1',
    templateId: PINK_CONTINUOUS_TEMPLATE.id,
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    name: 'قسم',
    meta: { origin: 'blank', fawj: 'أولى متوسط 1' },
    students,
    columnOverrides: {},
  };
}

describe('header rows and merged ranges', () => {
  test('grade book: two header rows, the continuous-assessment group merged over its four leaves', () => {
    const cahier = gradeBook();
    const { rows, merges } = buildGenericSheet(cahier, cahier.template.columns);
    assert.deepEqual(rows, [
      ['', 'الإسم واللقب', 'التقويم المستمر', '', '', '', 'معدل التقييم', 'الفرض', 'اختبار', 'المعدل الفصلي للمادة'],
      ['', '', 'المشاركة', 'الكراس', 'الغيابات', 'السلوك', '', '', '', ''],
    ]);
    assert.deepEqual(encodeMerges(merges), ['A1:A2', 'B1:B2', 'C1:F1', 'G1:G2', 'H1:H2', 'I1:I2', 'J1:J2']);

    // and the same merges reach the file
    const { sheet } = writeAndRead(cahier, cahier.template.columns);
    assert.deepEqual(encodeMerges(sheet['!merges']), ['A1:A2', 'B1:B2', 'C1:F1', 'G1:G2', 'H1:H2', 'I1:I2', 'J1:J2']);
    assert.equal(sheet.C1.v, 'التقويم المستمر');
    assert.equal(sheet.F2.v, 'السلوك');
  });

  test('evaluation notebook over three terms: every term in one sheet, three header rows', () => {
    const columns = buildEvaluationColumns('sept', 'jui');
    const cahier = { name: 'رياضيات', meta: { kind: 'evaluation', qism: '2م1', selectedTermId: 'grp_fasl2' }, students: [] };
    const { rows, merges } = buildGenericSheet(cahier, columns);
    assert.equal(rows.length, 3);
    assert.equal(rows[0].length, 1 + 53);
    const m = encodeMerges(merges);
    // rank, name, group and station span all three header rows
    assert.deepEqual(m.slice(0, 4), ['A1:A3', 'B1:B3', 'C1:C3', 'D1:D3']);
    // terms: 4, 3 and 3 months of five leaves each
    assert.equal(rows[0][4], 'الفصل الأول');
    assert.equal(rows[0][24], 'الفصل الثاني');
    assert.equal(rows[0][39], 'الفصل الثالث');
    assert.ok(m.includes('E1:X1') && m.includes('Y1:AM1') && m.includes('AN1:BB1'));
    // month groups in row 2, lessons in row 3 with no merge of their own
    assert.equal(rows[1][4], 'شهر سبتمبر');
    assert.ok(m.includes('E2:I2'));
    assert.deepEqual(rows[2].slice(4, 9), ['حصة 1', 'حصة 2', 'حصة 3', 'حصة 4', 'ت. مستمر']);
    assert.equal(m.length, 4 + 3 + 10);
    assert.equal(rows[0][1], 'الإسم واللقب');
    assert.equal(rows[1][1], '');
  });

  test('flat inventory template: one header row and no merged range', () => {
    const cahier = { name: 'بطاقة الجرد', meta: { kind: 'inventory' }, students: buildInventoryStudents() };
    const { rows, merges } = buildGenericSheet(cahier, buildInventoryColumns());
    assert.deepEqual(rows[0], ['', 'التعيين', 'العدد', 'رقم الجرد', 'ملاحظات']);
    assert.deepEqual(merges, []);
    assert.equal(rows.length, 1 + 14);
    assert.deepEqual(rows[1], [1, 'طاولة حاسوب', '', '', '']);
    assert.deepEqual(rows[14], [14, '', '', '', '']);
    const { sheet } = writeAndRead(cahier, buildInventoryColumns());
    assert.equal(sheet['!merges'] ?? undefined, undefined);
  });

  test('one-leaf groups, empty groups, hidden nodes and print labels', () => {
    const columns = [
      { id: 'a', kind: 'leaf', type: 'text', label: 'أ', printLabel: 'أ للطباعة' },
      { id: 'g_empty', kind: 'group', label: 'فارغ', children: [{ id: 'g_inner', kind: 'group', label: 'داخلي', children: [] }] },
      { id: 'g1', kind: 'group', label: 'مجموعة', visible: false, children: [{ id: 'b', kind: 'leaf', type: 'text', label: 'ب', visible: false }] },
      { id: 'g2', kind: 'group', label: 'ج', printLabel: 'ج2', children: [
        { id: 'c', kind: 'leaf', type: 'text', label: 'ج1' },
        { id: 'd', kind: 'leaf', type: 'text', label: 'د' },
      ] },
    ];
    const cahier = { name: 'x', meta: {}, students: [{ id: 'r', values: { a: 'A', b: 'B', c: 'C', d: 'D' } }] };
    const { rows, merges } = buildGenericSheet(cahier, columns);
    assert.deepEqual(rows, [
      ['', 'أ للطباعة', 'مجموعة', 'ج2', ''],
      ['', '', 'ب', 'ج1', 'د'],
      [1, 'A', 'B', 'C', 'D'],
    ]);
    // no range for the one-leaf group; the empty groups left no column
    assert.deepEqual(encodeMerges(merges), ['A1:A2', 'B1:B2', 'D1:E1']);
  });

  test('an empty column list gives the rank column alone', () => {
    const { rows, merges } = buildGenericSheet({ name: 'x', students: [{ values: {} }] }, []);
    assert.deepEqual(rows, [[''], [1]]);
    assert.deepEqual(merges, []);
  });
});

describe('data cells', () => {
  test('marks and counts become numbers, other leaves keep their type, every row is written', () => {
    const columns = [
      { id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' },
      { id: 'mark', kind: 'leaf', type: 'grade', label: 'علامة' },
      { id: 'count', kind: 'leaf', type: 'number', label: 'عدد' },
      { id: 'day', kind: 'leaf', type: 'date', label: 'التاريخ' },
      { id: 'done', kind: 'leaf', type: 'checkbox', label: 'تم' },
      { id: 'picks', kind: 'leaf', type: 'select', label: 'اختيارات', meta: { multiselect: true } },
      { id: 'hidden', kind: 'leaf', type: 'text', label: 'مخفي', visible: false },
    ];
    const students = [
      { id: '1', values: { nom_complet: 'أحمد', mark: '12,75', count: 3, day: '2025-01-05', done: true, picks: ['أ', '', 'ب'], hidden: 'سر' } },
      { id: '2', status: 'transferred', values: { nom_complet: 'سارة', mark: '', count: ' 4 ', day: '', done: false, picks: 'ج' } },
      { id: '3', values: { mark: 'غائب', count: '2 قطع' } },
    ];
    const cahier = { name: 'دفتر', meta: {}, students, columnOverrides: { hidden: { visible: false } } };
    const layout = applyColumnOverrides(columns, cahier.columnOverrides);
    const { rows } = buildGenericSheet(cahier, layout);
    assert.deepEqual(rows.slice(1), [
      [1, 'أحمد', 12.75, 3, '2025-01-05', true, 'أ، ب', 'سر'],
      [2, 'سارة', '', 4, '', false, 'ج', ''],
      [3, '', '', '', '', '', '', ''],
    ]);

    const { sheet } = writeAndRead(cahier, layout);
    assert.deepEqual([sheet.C2.t, sheet.C2.v], ['n', 12.75]);
    assert.deepEqual([sheet.D2.t, sheet.D2.v], ['n', 3]);
    assert.deepEqual([sheet.E2.t, sheet.E2.v], ['s', '2025-01-05']);
    assert.deepEqual([sheet.F2.t, sheet.F2.v], ['b', true]);
    assert.deepEqual([sheet.C3.t, sheet.C3.v], ['s', ''], 'an empty mark is an empty text cell');
    assert.deepEqual([sheet.A4.t, sheet.A4.v], ['n', 3]);
  });
});

describe('invalid marks and counts are never written', () => {
  const leaves = [
    { id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' },
    { id: 'mark', kind: 'leaf', type: 'grade', label: 'علامة' },
    { id: 'count', kind: 'leaf', type: 'number', label: 'عدد' },
  ];
  // [value, written as a mark, written as a count]; null: invalid, left empty
  const cases = [
    ['15,5', 15.5, 15.5],
    [14, 14, 14],
    ['0', 0, 0],
    ['', '', ''],
    [undefined, '', ''],
    ['25', null, 25],
    [25, null, 25],
    ['-1', null, -1],
    ['12,5,3', null, null],
    ['12 ب', null, null],
    ['غ', null, null],
    ['.5', null, null],
    ['1e1', null, null],
    [Number.NaN, null, null],
  ];
  test('a table of forms for both kinds of number leaf', () => {
    for (const [value, asMark, asCount] of cases) {
      const cahier = { name: 'قسم', meta: {}, students: [{ id: 's', values: { nom_complet: 'أحمد', mark: value, count: value } }] };
      const { rows, invalid } = buildGenericSheet(cahier, leaves);
      assert.deepEqual(rows[1].slice(2), [asMark ?? '', asCount ?? ''], JSON.stringify(value));
      const expected = [asMark === null ? 'علامة' : null, asCount === null ? 'عدد' : null].filter(Boolean);
      assert.deepEqual(invalid.map((i) => i.column), expected, JSON.stringify(value));
      for (const item of invalid) assert.deepEqual([item.className, item.student], ['قسم', 'أحمد']);
    }
  });

  test('the confirmation asks first: declining exports nothing, agreeing exports without them', async () => {
    const cahier = { name: 'قسم', meta: {}, students: [{ id: 's', values: { nom_complet: 'أحمد', mark: '25', count: 2 } }] };
    for (const answer of [false, true]) {
      const calls = { confirms: [], saves: [] };
      const native = {
        confirmDialog: async (message) => {
          calls.confirms.push(message);
          return answer;
        },
        saveBase64File: async (name, base64) => {
          calls.saves.push(base64);
          return '/tmp/q.xlsx';
        },
      };
      const result = await exportCahierToXlsx(cahier, leaves, { native });
      assert.equal(calls.confirms.length, 1);
      assert.match(calls.confirms[0], /^علامة واحدة غير صالحة [\s\S]*قسم، أحمد، علامة: «25»/);
      assert.equal(result, answer ? '/tmp/q.xlsx' : null);
      assert.equal(calls.saves.length, answer ? 1 : 0);
      if (answer) {
        const sheet = XLSX.read(calls.saves[0], { type: 'base64' }).Sheets['قسم'];
        assert.deepEqual([sheet.C2.t, sheet.C2.v, sheet.D2.v], ['s', '', 2]);
      }
    }
  });
});

describe('names', () => {
  test('title order: class section, class, name, sheet name, default', () => {
    assert.equal(exportTitle({ name: 'ن', meta: { qism: 'ق', fawj: 'ف' } }), 'ق');
    assert.equal(exportTitle({ name: 'ن', meta: { qism: '', fawj: 'ف' } }), 'ف');
    assert.equal(exportTitle({ name: 'ن', meta: {} }), 'ن');
    assert.equal(exportTitle({ name: '', meta: { sourceSheetName: 'ورقة' } }), 'ورقة');
    assert.equal(exportTitle({}), 'دفتر');
  });

  const forty = 'أ'.repeat(40);
  const cases = [
    // title, sheet name, file name
    ['قسم [أ]', 'قسم _أ_', 'قسم [أ].xlsx'],
    ['نسبة 50%', 'نسبة 50%', 'نسبة 50_.xlsx'],
    [forty, 'أ'.repeat(31), `${forty}.xlsx`],
    ['a/b\\c?d*e:f', 'a_b_c_d_e_f', 'a_b_c_d_e_f.xlsx'],
    ['x|y"z<w>', 'x|y"z<w>', 'x_y_z_w_.xlsx'],
    ["  'مقتبس'  ", 'مقتبس', "'مقتبس'.xlsx"],
    ["'''", 'ورقة1', "'''.xlsx"],
    ['   ', 'ورقة1', 'دفتر.xlsx'],
    // the 31-character cut must not leave an apostrophe at the end of a sheet name
    [`${'ب'.repeat(30)}'ج`, 'ب'.repeat(30), `${'ب'.repeat(30)}'ج.xlsx`],
    // nor split a character made of two code units
    [`${'ب'.repeat(30)}😀`, 'ب'.repeat(30), `${'ب'.repeat(30)}😀.xlsx`],
  ];
  for (const [title, sheet, file] of cases) {
    test(`${JSON.stringify(title)} → sheet ${JSON.stringify(sheet)}, file ${JSON.stringify(file)}`, () => {
      assert.equal(safeSheetName(title), sheet);
      assert.equal(safeFileName(title), file);
      // the library accepts the sheet name
      const wb = XLSX.utils.book_new();
      XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([[1]]), safeSheetName(title));
      assert.doesNotThrow(() => XLSX.write(wb, { type: 'base64', bookType: 'xlsx' }));
    });
  }
});

describe('exportCahierToXlsx', () => {
  function fakeNative(result = '/tmp/x.xlsx') {
    const saves = [];
    return {
      saves,
      saveBase64File: async (name, base64, filters) => {
        saves.push({ name, base64, filters });
        return typeof result === 'function' ? result() : result;
      },
    };
  }

  test('offers one .xlsx workbook with the one sheet through Save-As', async () => {
    const cahier = gradeBook([{ id: 's1', values: { nom_complet: 'أحمد', devoir: '14,5' } }]);
    cahier.meta.fawj = 'قسم: 1/أ';
    const native = fakeNative();
    assert.equal(await exportCahierToXlsx(cahier, cahier.template.columns, { native }), '/tmp/x.xlsx');
    const [{ name, base64, filters }] = native.saves;
    assert.equal(name, 'قسم_ 1_أ.xlsx');
    assert.deepEqual(filters, [{ name: 'Classeur Excel', extensions: ['xlsx'] }]);
    const back = XLSX.read(base64, { type: 'base64' });
    assert.deepEqual(back.SheetNames, ['قسم_ 1_أ']);
    const sheet = back.Sheets['قسم_ 1_أ'];
    assert.equal(sheet.B3.v, 'أحمد');
    assert.deepEqual([sheet.H3.t, sheet.H3.v], ['n', 14.5]);
  });

  test('a cancelled dialog completes with null; a failing write fails', async () => {
    const cahier = gradeBook();
    assert.equal(await exportCahierToXlsx(cahier, cahier.template.columns, { native: fakeNative(null) }), null);
    const failing = fakeNative(() => Promise.reject(new Error('disk full')));
    await assert.rejects(exportCahierToXlsx(cahier, cahier.template.columns, { native: failing }), /disk full/);
  });
});
