import 'fake-indexeddb/auto';
import { test, describe, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';
import { storage } from '../../ui/js/storage.js';
import { PINK_CONTINUOUS_TEMPLATE, cloneTemplate } from '../../ui/js/templates/templates.js';
import {
  rosterMarks,
  invalidMarksMessage,
  suggestedExportName,
  patchRosterWorkbook,
  exportMenCahiers,
  exportLinkedCahiers,
} from '../../ui/js/workbook/roster-export.js';
import { exportCurrentCahier, MSG_EXPORT_FAILED } from '../../ui/js/workbook/export-choice.js';

// The readiness summary before the roster export, answered "⬇️ تصدير" at once.
const answerExport = () => ({ answer: Promise.resolve('export'), close() {} });
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { buildMinistryWorkbook } from './helpers/roster-fixtures.mjs';
import { importWorkbookFile } from '../../ui/js/workbook/roster-import.js';

const MSG_SIBLINGS = 'تعذّر استرجاع الدفاتر المرتبطة من التخزين المحلي.';
const MSG_SOURCE = 'تعذّر التصدير: لم يتم العثور على الملف المصدر في التخزين المحلي.';

// ---------------------------------------------------------------------------
// Fixtures: a small ministry-style roster workbook with two class sheets, a
// sheet that is no class at all, dates of birth, a formula and merged title.

const BIRTH = new Date(Date.UTC(2012, 4, 17));

function classSheet(title, students) {
  const rows = [
    [title],
    ['1001'],
    ['matricule', 'nom', 'prenom', 'date_n', '01', '04', '09', 'obs'],
    ['رقم التعريف', 'اللقب', 'الاسم', 'تاريخ الميلاد', 'التقويم /20', 'الفرض /20', 'الاختبار /20', 'التقديرات'],
    ...students.map((s) => [s.matricule, s.nom, s.prenom, BIRTH, ...s.marks, s.obs ?? '']),
  ];
  const sheet = XLSX.utils.aoa_to_sheet(rows, { cellDates: true });
  sheet['!merges'] = [{ s: { r: 0, c: 0 }, e: { r: 0, c: 7 } }];
  sheet['!cols'] = [{ wch: 20 }, { wch: 14 }];
  return sheet;
}

function buildSourceBytes(bookType = 'xlsx') {
  const wb = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['تعليمات'], ['لا تغير هذا']]), 'readme');
  const a = classSheet('السنة الدراسية : 2025-2026 الفوج التربوي : أولى متوسط 1 مادة : المعلوماتية', [
    { matricule: '1111111111111111', nom: 'بن علي', prenom: 'أحمد', marks: [10, 11, 12], obs: 'حسن' },
    { matricule: '2222222222222222', nom: 'قاسمي', prenom: 'سارة', marks: [13, 14, 15] },
    { matricule: '3333333333333333', nom: 'يحياوي', prenom: 'ليلى', marks: [16, 17, 18] },
  ]);
  a.I5 = { t: 'n', v: 33, f: 'E5+F5+G5' };
  a['!ref'] = 'A1:I7';
  XLSX.utils.book_append_sheet(wb, a, '1001');
  const b = classSheet('السنة الدراسية : 2025-2026 الفوج التربوي : أولى متوسط 2 مادة : المعلوماتية', [
    { matricule: '4444444444444444', nom: 'مراد', prenom: 'ياسين', marks: [null, null, null] },
  ]);
  XLSX.utils.book_append_sheet(wb, b, '1002');
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType }));
}

const LAYOUT = { headerRowIdx: 2, colIndexByLeafId: { eval_moyenne: 4, devoir: 5, examen: 6 } };

function row(id, rowIdx, values, extra = {}) {
  return { id, order: 0, rowIdx, values: { nom_complet: '', ...values }, autoValues: {}, ...extra };
}

function gradeBook(sheetName, students, meta = {}) {
  return {
    id: `cahier_${sheetName}`,
    templateId: PINK_CONTINUOUS_TEMPLATE.id,
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    name: sheetName,
    meta: {
      origin: 'men-import',
      sourceSheetName: sheetName,
      sourceWorkbookId: 'wb_1',
      sheetLayout: structuredClone(LAYOUT),
      ...meta,
    },
    students,
    columnOverrides: {},
  };
}

function classA() {
  return gradeBook('1001', [
    // marks typed with a comma, a plain mark, an emptied mark, text marks
    row('1111111111111111', 4, { devoir: '15,5', examen: '14', eval_moyenne: '' }),
    row('2222222222222222', 5, { devoir: 'غ', examen: '12 ب', eval_moyenne: ' 9.25 ' }, { status: 'transferred' }),
    // the third student (row 6) was deleted from the cahier
  ]);
}

function classB() {
  return gradeBook('1002', [row('4444444444444444', 4, { devoir: '7', examen: '8,25', eval_moyenne: '6' })]);
}

const encodeRanges = (ranges) => (ranges ?? []).map((r) => XLSX.utils.encode_range(r));

function readBack(base64) {
  return XLSX.read(base64, { type: 'base64', cellDates: true });
}

function fakeNative({ save = async () => '/tmp/out.xlsx', confirm = true } = {}) {
  const calls = { saves: [], alerts: [], confirms: [] };
  return {
    calls,
    confirmDialog: async (message, options) => {
      calls.confirms.push({ message, options });
      return confirm;
    },
    saveBase64File: async (name, base64, filters) => {
      calls.saves.push({ name, base64, filters });
      return save(name, base64, filters);
    },
    alertDialog: async (message, options) => {
      calls.alerts.push({ message, options });
    },
  };
}

function fakeStorage(records = {}) {
  return {
    getSourceWorkbook: async (id) => records[id],
  };
}

// Console noise from the logged failures is expected; keep test output clean.
function quietly(fn) {
  return async () => {
    const { error, warn } = console;
    console.error = () => {};
    console.warn = () => {};
    try {
      await fn();
    } finally {
      console.error = error;
      console.warn = warn;
    }
  };
}

// ---------------------------------------------------------------------------

describe('which marks the roster export writes', () => {
  // Only marks valid by the grid's rule are written; an invalid one keeps the
  // source's cell and is listed for the confirmation.
  const cases = [
    ['15,5', '15.5'],
    ['14', '14'],
    [14, '14'],
    [' 9.25 ', '9.25'],
    ['0', '0'],
    ['20', '20'],
    ['', ''],
    ['   ', ''],
    [undefined, ''],
    ['25', null],
    ['-1', null],
    ['12,5,3', null],
    ['20.5', null],
    ['  12 ب ', null],
    ['ب', null],
    ['.5', null],
    ['1e1', null],
    ['12 abs', null],
    ['TRUE', null],
    ['#DIV/0!', null],
  ];
  test('a table of valid and invalid forms', () => {
    for (const [value, expected] of cases) {
      const cahier = gradeBook('1001', [row('s1', 4, { nom_complet: 'أحمد بن علي', devoir: value })]);
      cahier.meta.sheetLayout.colIndexByLeafId = { devoir: 5 };
      const { marks, invalid } = rosterMarks(cahier);
      if (expected === null) {
        assert.deepEqual(marks, [], JSON.stringify(value));
        assert.equal(invalid.length, 1, JSON.stringify(value));
        assert.equal(invalid[0].student, 'أحمد بن علي');
        assert.equal(invalid[0].className, '1001');
        assert.equal(invalid[0].value, String(value).trim());
      } else {
        assert.deepEqual(marks, [{ r: 4, c: 5, text: expected }], JSON.stringify(value));
        assert.deepEqual(invalid, []);
      }
    }
  });

  test('the confirmation counts the invalid marks and names the first few', () => {
    const invalid = Array.from({ length: 7 }, (_, i) => ({ className: 'أولى 1', student: `تلميذ ${i}`, column: 'الفرض', value: '25' }));
    const text = invalidMarksMessage(invalid);
    assert.match(text, /^7 علامات غير صالحة \(ليست عددًا من 0 إلى 20\) لن تُكتب في الملف؛ تبقى في خاناتها القيم الأصلية:\n/);
    assert.match(text, /أولى 1، تلميذ 0، الفرض: «25»/);
    assert.match(text, /تلميذ 4/);
    assert.doesNotMatch(text, /تلميذ 5/);
    assert.match(text, /\n… وعلامتان غيرها\.\n/);
    assert.match(invalidMarksMessage(invalid.slice(0, 1)), /^علامة واحدة غير صالحة .* لن تُكتب في الملف؛ تبقى في خانتها القيمة الأصلية:\n/);
    assert.match(invalidMarksMessage(invalid.slice(0, 2)), /^علامتان غير صالحتين .* لن تُكتبا في الملف؛.*دونهما؟$/s);
    assert.match(text, /هل تريد التصدير على أي حال دونها؟$/);
  });
});

describe('suggested file name', () => {
  const cases = [
    ['roster.xlsx', 'roster - notes.xlsx'],
    ['ROSTER.XLS', 'ROSTER - notes.xlsx'],
    ['قائمة.Xlsx', 'قائمة - notes.xlsx'],
    ['a.xls.xlsx', 'a.xls - notes.xlsx'],
    ['a.csv', 'a.csv - notes.xlsx'],
    ['a.xlsx.bak', 'a.xlsx.bak - notes.xlsx'],
    ['', 'cahier - notes.xlsx'],
    [undefined, 'cahier - notes.xlsx'],
    ['../../home/x.xls', '.._.._home_x - notes.xlsx'],
  ];
  for (const [stored, expected] of cases) {
    test(`${JSON.stringify(stored)} → ${expected}`, () => {
      assert.equal(suggestedExportName(stored), expected);
    });
  }
});

describe('patching the roster workbook', async () => {
  const source = buildSourceBytes();
  const original = XLSX.read(source, { type: 'array', cellDates: true });
  const { base64, written, skipped, invalid } = await patchRosterWorkbook(source, [classA(), classB()]);
  const out = readBack(base64);

  test('keeps every sheet in its order', () => {
    assert.deepEqual(out.SheetNames, ['readme', '1001', '1002']);
    assert.deepEqual(written, ['1001', '1002']);
    assert.deepEqual(skipped, []);
  });

  test('writes valid marks as numbers, empties emptied marks, keeps the source under invalid ones', () => {
    const s = out.Sheets['1001'];
    assert.deepEqual([s.F5.t, s.F5.v], ['n', 15.5]);
    assert.deepEqual([s.G5.t, s.G5.v], ['n', 14]);
    assert.equal(s.E5, undefined, 'emptied mark is removed');
    assert.deepEqual([s.F6.t, s.F6.v], ['n', 14], 'an invalid mark keeps the source value');
    assert.deepEqual([s.G6.t, s.G6.v], ['n', 15], 'an invalid mark keeps the source value');
    assert.deepEqual([s.E6.t, s.E6.v], ['n', 9.25]);
    assert.deepEqual(invalid.map((item) => item.value), ['غ', '12 ب']);
    const b = out.Sheets['1002'];
    assert.deepEqual([b.E5.v, b.F5.v, b.G5.v], [6, 7, 8.25]);
  });

  test('touches no other cell', () => {
    const writtenCells = {
      1001: new Set(['E5', 'F5', 'G5', 'E6']),
      1002: new Set(['E5', 'F5', 'G5']),
    };
    for (const name of original.SheetNames) {
      const before = original.Sheets[name];
      const after = out.Sheets[name];
      const skip = writtenCells[name] ?? new Set();
      for (const address of Object.keys(before)) {
        if (address.startsWith('!') || skip.has(address)) continue;
        assert.ok(after[address], `${name}!${address} still exists`);
        assert.equal(after[address].t, before[address].t, `${name}!${address} type`);
        assert.deepEqual(after[address].v, before[address].v, `${name}!${address} value`);
      }
      for (const address of Object.keys(after)) {
        if (address.startsWith('!') || skip.has(address)) continue;
        assert.ok(before[address], `${name}!${address} was not added`);
      }
    }
  });

  test('leaves the deleted student, names, dates, formulas and layout as read', () => {
    const s = out.Sheets['1001'];
    assert.deepEqual([s.E7.v, s.F7.v, s.G7.v], [16, 17, 18]);
    assert.equal(s.B5.v, 'بن علي');
    assert.equal(s.D5.t, 'd');
    assert.equal(s.D5.v.getTime(), original.Sheets['1001'].D5.v.getTime());
    assert.equal(s.I5.f, 'E5+F5+G5');
    assert.deepEqual(s['!merges'], [{ s: { r: 0, c: 0 }, e: { r: 0, c: 7 } }]);
    assert.equal(out.Sheets.readme.A2.v, 'لا تغير هذا');
  });

  test('writes only grade leaves the import mapped, hidden or not', async () => {
    const cahier = gradeBook('1001', [row('x', 4, { nom_complet: 'اسم آخر', devoir: '3', participation: '19', moyenne_matiere: '20' })]);
    // a stray mapping of a text leaf and a mapping to a leaf not in the template are ignored
    cahier.meta.sheetLayout.colIndexByLeafId = { devoir: 5, nom_complet: 1, moyenne_matiere: 7, ghost: 0 };
    cahier.template.columns = cahier.template.columns.map((node) =>
      node.id === 'devoir' ? { ...node, visible: false } : node.id === 'moyenne_matiere' ? { ...node, type: 'text' } : node,
    );
    cahier.columnOverrides = { devoir: { visible: false } };
    const s = readBack((await patchRosterWorkbook(source, [cahier])).base64).Sheets['1001'];
    assert.equal(s.F5.v, 3);
    assert.equal(s.B5.v, 'بن علي');
    assert.equal(s.H5?.v ?? '', 'حسن');
    assert.equal(s.A5.v, '1111111111111111');
  });

  test('skips a cahier whose sheet is gone and writes the others', async () => {
    const lost = gradeBook('9999', [row('y', 4, { devoir: '1' })]);
    const result = await patchRosterWorkbook(source, [lost, classB()]);
    assert.deepEqual(result.written, ['1002']);
    assert.deepEqual(result.skipped, ['9999']);
    assert.equal(readBack(result.base64).Sheets['1002'].F5.v, 7);
  });

  test('ignores rows and columns that are not cell positions', async () => {
    const cahier = gradeBook('1002', [row('z', -1, { devoir: '5' }), row('w', 'x', { devoir: '5' }), row('v', 4, { devoir: '5', examen: '6' })]);
    cahier.meta.sheetLayout.colIndexByLeafId = { devoir: 5, examen: -3 };
    const s = readBack((await patchRosterWorkbook(source, [cahier])).base64).Sheets['1002'];
    assert.equal(s.F5.v, 5);
    assert.equal(s.G5, undefined, 'the sheet had no mark there and nothing was written');
  });

  test('rejects a damaged workbook', async () => {
    await assert.rejects(patchRosterWorkbook(source.subarray(0, source.length - 40), [classA()]));
  });
});

describe('exportMenCahiers', () => {
  test('offers the patched workbook under the source name, as .xlsx, from an .XLS source', async () => {
    const native = fakeNative();
    const bytes = buildSourceBytes('biff8');
    const path = await exportMenCahiers([classA(), classB()], {
      store: fakeStorage({ wb_1: { id: 'wb_1', fileName: 'Classes 2025.XLS', bytes: bytes.buffer } }),
      native,
    });
    assert.equal(path, '/tmp/out.xlsx');
    assert.equal(native.calls.saves.length, 1);
    const { name, base64, filters } = native.calls.saves[0];
    assert.equal(name, 'Classes 2025 - notes.xlsx');
    assert.deepEqual(filters, [{ name: 'Classeur Excel', extensions: ['xlsx'] }]);
    assert.equal(Buffer.from(base64, 'base64').subarray(0, 2).toString(), 'PK', 'an Office Open XML package');
    const out = readBack(base64);
    assert.deepEqual(out.SheetNames, ['readme', '1001', '1002']);
    assert.equal(out.Sheets['1001'].F5.v, 15.5);
    assert.equal(out.Sheets['1001'].B6.v, 'قاسمي', 'Arabic text survives the old format');
    assert.equal(out.Sheets['1001'].D5.t, 'd');
    assert.equal(native.calls.alerts.length, 0);
  });

  test('uses only the classes of the first cahier\'s workbook and only roster imports', async () => {
    const native = fakeNative();
    const other = gradeBook('1002', [row('4444444444444444', 4, { devoir: '20' })], { sourceWorkbookId: 'wb_2' });
    const blank = gradeBook('1002', [row('4444444444444444', 4, { devoir: '19' })], { origin: 'blank' });
    await exportMenCahiers([blank, classA(), other], {
      store: fakeStorage({ wb_1: { id: 'wb_1', fileName: 'r.xlsx', bytes: buildSourceBytes() } }),
      native,
    });
    const out = readBack(native.calls.saves[0].base64);
    assert.equal(out.Sheets['1001'].F5.v, 15.5);
    assert.equal(out.Sheets['1002'].F5, undefined, 'class B untouched: its sheet had no mark');
  });

  test('invalid marks: the confirmation asks first; declining exports nothing, agreeing exports without them', async () => {
    const records = { wb_1: { id: 'wb_1', fileName: 'r.xlsx', bytes: buildSourceBytes() } };
    const declined = fakeNative({ confirm: false });
    assert.equal(await exportMenCahiers([classA(), classB()], { store: fakeStorage(records), native: declined }), null);
    assert.equal(declined.calls.confirms.length, 1);
    assert.match(declined.calls.confirms[0].message, /^علامتان .*\n• 1001، 2222222222222222، الفرض: «غ»\n• 1001، 2222222222222222، اختبار: «12 ب»\n/);
    assert.equal(declined.calls.saves.length, 0);

    const agreed = fakeNative({ confirm: true });
    await exportMenCahiers([classA(), classB()], { store: fakeStorage(records), native: agreed });
    assert.equal(agreed.calls.saves.length, 1);
    assert.equal(readBack(agreed.calls.saves[0].base64).Sheets['1001'].F6.v, 14, 'the source mark stays');

    const clean = fakeNative({ confirm: false });
    await exportMenCahiers([classB()], { store: fakeStorage(records), native: clean });
    assert.equal(clean.calls.confirms.length, 0, 'nothing to ask when every mark is valid');
    assert.equal(clean.calls.saves.length, 1);
  });

  test('does nothing without a roster import that names a source workbook', async () => {
    const native = fakeNative();
    const noSource = gradeBook('1001', [], { sourceWorkbookId: undefined });
    assert.equal(await exportMenCahiers([noSource], { store: fakeStorage(), native }), null);
    assert.equal(await exportMenCahiers([], { store: fakeStorage(), native }), null);
    assert.equal(native.calls.saves.length, 0);
  });

  test('fails with the source message when the workbook is not stored', async () => {
    const native = fakeNative();
    await assert.rejects(exportMenCahiers([classA()], { store: fakeStorage(), native }), {
      message: 'Classeur source introuvable dans le stockage local.',
    });
    assert.equal(native.calls.saves.length, 0);
  });
});

describe('export from the workspace (store, dialogs, messages)', () => {
  beforeEach(async () => {
    await storage.clearAllCahiers();
    await storage.clearAllSourceWorkbooks();
    await storage.putTemplate(PINK_CONTINUOUS_TEMPLATE);
  });

  async function storeImport(fileName = 'Classes.xlsx') {
    await storage.putSourceWorkbook(buildSourceBytes(), fileName, 'wb_1');
    for (const cahier of [classA(), classB()]) {
      const { template, ...stored } = cahier;
      await storage.putCahier(stored);
    }
  }

  test('exporting from one class writes every class imported with it, as stored', async () => {
    await storeImport();
    // a later save embedded an outdated template copy: the stored template is used instead
    const b = await storage.getCahier('cahier_1002');
    await storage.putCahier({ ...b, template: { id: PINK_CONTINUOUS_TEMPLATE.id, columns: [] }, columnOverrides: undefined });
    // an unrelated import of another workbook (listed first by the store) stays out
    await storage.putCahier({ ...gradeBook('1001', [row('q', 4, { devoir: '1' })], { sourceWorkbookId: 'wb_9' }), id: 'cahier_0_other', template: undefined });

    const native = fakeNative();
    const inMemory = { ...classB(), students: [row('4444444444444444', 4, { devoir: '0' })] };
    const path = await exportCurrentCahier(inMemory, undefined, { showReadiness: answerExport, native });
    assert.equal(path, '/tmp/out.xlsx');
    const { name, base64 } = native.calls.saves[0];
    assert.equal(name, 'Classes - notes.xlsx');
    const out = readBack(base64);
    assert.equal(out.Sheets['1001'].F5.v, 15.5, 'sibling class written');
    assert.equal(out.Sheets['1002'].F5.v, 7, 'the stored marks, not the unsaved ones in memory');
    assert.equal(native.calls.alerts.length, 0);
  });

  test('through the real native unit: Save-As, the write command, and the message box', async () => {
    await storeImport('قوائم.xls');
    const host = installFakeHost({ savePath: '/home/t/قوائم - notes.xlsx' });
    try {
      assert.equal(await exportCurrentCahier(classA(), undefined, { showReadiness: answerExport }), '/home/t/قوائم - notes.xlsx');
      assert.deepEqual(host.calls.save, [
        { defaultPath: 'قوائم - notes.xlsx', filters: [{ name: 'Classeur Excel', extensions: ['xlsx'] }] },
      ]);
      assert.equal(host.calls.invoke.length, 1);
      const { command, args } = host.calls.invoke[0];
      assert.equal(command, 'write_base64_file');
      assert.equal(args.path, '/home/t/قوائم - notes.xlsx');
      assert.equal(readBack(args.dataBase64).Sheets['1001'].F5.v, 15.5);
      // class A holds two invalid marks: the readiness summary showed them, no second question
      assert.deepEqual(host.calls.message, []);

      await storage.clearAllSourceWorkbooks();
      await quietly(() => exportCurrentCahier(classA(), undefined, { showReadiness: answerExport }))();
      assert.equal(host.calls.invoke.length, 1, 'nothing more written');
      assert.deepEqual(host.calls.message.map((m) => [m.message, m.buttons]), [[MSG_SOURCE, 'ok']]);
    } finally {
      removeFakeHost();
    }
  });

  for (const kind of ['xlsx', 'xls']) {
    test(`imported from an .${kind} roster and exported back: every mark in the cell it came from`, async () => {
      const classes = [
        {
          code: 2001,
          fawj: 'ثانية متوسط 1',
          students: [
            { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', date_n: '2013-04-12', '01': 14, '04': 12.5, '09': 11 },
            { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة', '04': 16, obs: 'جيد' },
          ],
        },
        { code: 2002, fawj: 'ثانية متوسط 2', students: [{ matricule: '1234567890123501', nom: 'قاسمي', prenom: 'أمينة', '09': 10.25 }] },
      ];
      const source = buildMinistryWorkbook({ classes }, kind);
      const imported = await importWorkbookFile({ name: `Notes 2AM.${kind.toUpperCase()}`, bytes: source });
      await imported.stored;
      const [first, second] = imported.cahiers;
      // the teacher's edits, as the auto-save stores them
      first.students[0].values.devoir = '17,5';
      first.students[1].values.devoir = '';
      first.students[1].values.examen = 'غ';
      second.students[0].values.examen = '9,5';
      await storage.putCahier(first);
      await storage.putCahier(second);

      const native = fakeNative();
      await exportCurrentCahier(second, undefined, { showReadiness: answerExport, native });
      const { name, base64 } = native.calls.saves[0];
      assert.equal(name, 'Notes 2AM - notes.xlsx');
      const before = XLSX.read(source, { type: 'array', cellDates: true });
      const out = readBack(base64);
      assert.deepEqual(out.SheetNames, ['2001', '2002']);
      const a = out.Sheets['2001'];
      const b = out.Sheets['2002'];
      // mark columns F "الفرض" (devoir) and G "الاختبار" (examen); students from row 7
      assert.deepEqual([a.E7.v, a.F7.v, a.G7.v], [14, 17.5, 11]);
      assert.equal(a.F8, undefined);
      assert.equal(a.G8, undefined, 'an invalid mark leaves the source cell as it was');
      assert.equal(a.H8.v, 'جيد');
      assert.deepEqual([b.E7, b.G7.v], [undefined, 9.5]);
      for (const address of ['A1', 'A3', 'A4', 'A5', 'E6', 'A7', 'B7', 'C7', 'D7', 'A8']) {
        assert.deepEqual(a[address]?.v, before.Sheets['2001'][address]?.v, address);
      }
      assert.deepEqual(encodeRanges(a['!merges']), ['A1:H1', 'A2:H2', 'A3:H3', 'A4:H4']);
    });
  }

  test('a cancelled Save-As ends quietly', async () => {
    await storeImport();
    const native = fakeNative({ save: async () => null });
    assert.equal(await exportLinkedCahiers(classA(), { native }), null);
    assert.equal(native.calls.saves.length, 1);
    assert.equal(native.calls.alerts.length, 0);
  });

  test('a grade book imported without a source workbook exports nothing and says nothing', async () => {
    const native = fakeNative();
    await exportCurrentCahier(gradeBook('1001', [], { sourceWorkbookId: '' }), undefined, { showReadiness: answerExport, native });
    assert.deepEqual(native.calls, { saves: [], alerts: [], confirms: [] });
  });

  const failures = [
    {
      title: 'source workbook no longer stored',
      setup: async () => {
        await storeImport();
        await storage.clearAllSourceWorkbooks();
      },
      message: MSG_SOURCE,
    },
    {
      title: 'stored bytes are not a workbook',
      setup: async () => {
        await storeImport();
        await storage.putSourceWorkbook(new Uint8Array([80, 75, 3, 4, 0, 0]), 'x.xlsx', 'wb_1');
      },
      message: MSG_SOURCE,
    },
    {
      title: 'writing the file fails',
      setup: storeImport,
      native: () => fakeNative({ save: async () => Promise.reject(new Error('EACCES')) }),
      message: MSG_SOURCE,
      saves: 1,
    },
    {
      title: 'a sibling\'s template is no longer stored',
      setup: async () => {
        await storeImport();
        const a = await storage.getCahier('cahier_1001');
        await storage.putCahier({ ...a, templateId: 'tpl_gone' });
      },
      message: MSG_SIBLINGS,
    },
    {
      title: 'reading the stored cahiers fails',
      setup: storeImport,
      deps: { store: { ...storage, getAllCahiers: async () => Promise.reject(new Error('store closed')) } },
      message: MSG_SIBLINGS,
    },
  ];
  for (const failure of failures) {
    test(
      `${failure.title}: message, nothing written`,
      quietly(async () => {
        await failure.setup();
        const native = failure.native ? failure.native() : fakeNative();
        const result = await exportCurrentCahier(classA(), undefined, { showReadiness: answerExport, ...failure.deps, native });
        assert.equal(result, null);
        assert.equal(native.calls.saves.length, failure.saves ?? 0);
        assert.deepEqual(
          native.calls.alerts.map((a) => a.message),
          [failure.message],
        );
      }),
    );
  }

  test(
    'a cahier of another kind takes the new-workbook export; its failure has its own message',
    quietly(async () => {
      const native = fakeNative();
      const inventory = {
        id: 'c1',
        name: 'بطاقة الجرد',
        meta: { origin: 'blank', kind: 'inventory' },
        template: { id: 'inventory-v1', columns: [{ id: 'designation', kind: 'leaf', type: 'text', label: 'التعيين' }] },
        students: [{ id: 'i1', order: 0, values: { designation: 'فأرة' } }],
        columnOverrides: {},
      };
      await exportCurrentCahier(inventory, undefined, { showReadiness: answerExport, native });
      assert.equal(native.calls.saves[0].name, 'بطاقة الجرد.xlsx');
      assert.equal(readBack(native.calls.saves[0].base64).Sheets['بطاقة الجرد'].B2.v, 'فأرة');

      const broken = fakeNative({ save: async () => Promise.reject(new Error('disk full')) });
      assert.equal(await exportCurrentCahier(inventory, undefined, { showReadiness: answerExport, native: broken }), null);
      assert.deepEqual(broken.calls.alerts.map((a) => a.message), [MSG_EXPORT_FAILED]);

      // an image-imported grade book is no roster import, even with a stray workbook id
      const image = { ...classA(), meta: { ...classA().meta, origin: 'image-import' } };
      const n2 = fakeNative();
      await exportCurrentCahier(image, image.template.columns, { native: n2 });
      assert.equal(n2.calls.saves[0].name, '1001.xlsx');
    }),
  );
});
