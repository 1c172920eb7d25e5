// A re-import says which marks differ: the list of the sheet's marks that
// differ from the program's for the same student and column, the question
// built from it, the in-page dialog that asks it, and the import road
// answered each way.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { PINK_CONTINUOUS_TEMPLATE, cloneTemplate } from '../../ui/js/templates/templates.js';
import { importWorkbookFile, RosterImportError } from '../../ui/js/workbook/roster-import.js';
import { markDifferencesQuestion, mergeReimportedRows, ReimportRefusal } from '../../ui/js/workbook/roster-cahiers.js';
import { matchRows } from '../../ui/js/workbook/row-matching.js';
import { IMPORT_LIMITS } from '../../ui/js/workbook/roster-read.js';
import { askReimportMarks } from '../../ui/js/workbook/reimport-dialog.js';
import { recalcStudent } from '../../ui/js/averages.js';
import { freshStorage } from './helpers/idb.mjs';
import { installDialogSupport } from './helpers/dialog.mjs';
import { buildMinistryWorkbook, buildPlainWorkbook, ministryInfoLine } from './helpers/roster-fixtures.mjs';

describe('the marks that differ', () => {
  // One student read again; the sheet gives devoir, examen and the two averages.
  const sheet = (values) => ({
    id: 'c1',
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    meta: { fawj: 'أولى متوسط 1', sheetLayout: { colIndexByLeafId: { devoir: 5, examen: 6, eval_moyenne: 4, moyenne_matiere: 7 } } },
    students: [{ id: '111111', order: 0, rowIdx: 6, values: { nom_complet: 'أحمد', ...values } }],
  });
  const held = (values, autoValues) => ({ students: [{ id: '111111', order: 0, rowIdx: 6, values: { nom_complet: 'أحمد', ...values }, autoValues }] });

  test('a table of cells: what is listed, and what each answer keeps', () => {
    const cases = [
      // program, file, listed, kept with the program's marks, kept with the file's
      [{ devoir: '13' }, { devoir: '12.5' }, [['devoir', '13', '12.5']], '13', '12.5'],
      [{ devoir: '' }, { devoir: '12' }, [], '12', '12'],
      [{}, { devoir: '12' }, [], '12', '12'],
      [{ devoir: '13' }, { devoir: '' }, [], '13', '13'],
      // The same mark written another way is no difference; the sheet's text is taken.
      [{ devoir: '12,5' }, { devoir: '12.50' }, [], '12.50', '12.50'],
      [{ devoir: 'غ' }, { devoir: 'غائب' }, [['devoir', 'غ', 'غائب']], 'غ', 'غائب'],
      [{ devoir: ' 9 ' }, { devoir: '9' }, [], '9', '9'],
    ];
    for (const [program, file, listed, keptProgram, keptFile] of cases) {
      for (const [keepProgramMarks, expected] of [[true, keptProgram], [false, keptFile]]) {
        const differences = [];
        const merged = mergeReimportedRows(sheet(file), held(program), { keepProgramMarks, differences });
        assert.equal(merged.students[0].values.devoir, expected, `${JSON.stringify([program, file])} keep program: ${keepProgramMarks}`);
        assert.deepEqual(differences.map((d) => [d.leafId, d.program, d.file]), listed, JSON.stringify([program, file]));
      }
    }
  });

  test('averages: never listed; one the teacher overrode stays; one the program computes stays the program’s and follows the marks', () => {
    // Participation, notebook and behaviour are the program's; the sheet maps the
    // evaluation average (its "معدل تقويم النشاطات") and the term average.
    const marks = { participation: '18', cahier_note: '15', behavior: '15' };
    const cases = [
      // why, program's values, autoValues, sheet's values, after the merge [eval, term], after behaviour 18 [eval, term]
      ['computed 16, the file holds the 15 it was exported with', { ...marks, eval_moyenne: '16' }, { eval_moyenne: '16', moyenne_matiere: '' }, { eval_moyenne: '15' }, ['16', ''], ['17', '']],
      ['never computed yet: computed from the marks, not taken', { ...marks }, undefined, { eval_moyenne: '15' }, ['16', ''], ['17', '']],
      ['nothing to compute it from: the file’s fills it, as on a first import', { cahier_note: '15', eval_moyenne: '' }, { eval_moyenne: '' }, { eval_moyenne: '14' }, ['14', ''], ['14', '']],
      ['overridden by the teacher', { ...marks, eval_moyenne: '19' }, { eval_moyenne: '16' }, { eval_moyenne: '15' }, ['19', ''], ['19', '']],
      ['the term average follows the file’s new marks', { ...marks, eval_moyenne: '16', moyenne_matiere: '' }, { eval_moyenne: '16', moyenne_matiere: '' }, { devoir: '10', examen: '14', eval_moyenne: '15', moyenne_matiere: '12' }, ['16', '13.67'], ['17', '13.83']],
    ];
    for (const [why, program, autoValues, file, afterMerge, afterBehaviour] of cases) {
      for (const keepProgramMarks of [true, false]) {
        const differences = [];
        const merged = mergeReimportedRows(sheet(file), held(program, autoValues), { keepProgramMarks, differences });
        const [row] = merged.students;
        assert.deepEqual(differences, [], `${why}: nothing listed`);
        assert.deepEqual([row.values.eval_moyenne, row.values.moyenne_matiere ?? ''], afterMerge, `${why}: after the merge`);
        row.values.behavior = '18';
        recalcStudent(merged, row);
        assert.deepEqual([row.values.eval_moyenne, row.values.moyenne_matiere ?? ''], afterBehaviour, `${why}: behaviour 18`);
      }
    }
  });

  test('the question: the classes, the count in Arabic, the first eight, the rest counted', () => {
    const difference = (n, className) => ({ className, student: `تلميذ ${n}`, column: 'الفرض', program: String(n), file: '0' });
    const many = [...Array.from({ length: 6 }, (_, n) => difference(n, 'أ')), ...Array.from({ length: 4 }, (_, n) => difference(n + 6, 'ب'))];
    const updated = [{ meta: { fawj: 'أ' } }, { meta: { fawj: 'ب' } }];
    const question = markDifferencesQuestion(updated, many);
    assert.equal(question.updated, 'سيتم تحديث الأقسام الموجودة: أ، ب.');
    assert.equal(question.lead, 'تختلف 10 علامات في الملف عن علامات البرنامج:');
    assert.equal(question.rows.length, 8);
    assert.deepEqual(question.rows[7], { className: 'ب', cells: ['تلميذ 7', 'الفرض', '7', '0'] });
    assert.equal(question.more, '… وعلامتان غيرها.');
    assert.deepEqual(question.choices.map((c) => [c.choice, c.label, Boolean(c.primary)]), [
      ['program', 'الإبقاء على علامات البرنامج', true],
      ['file', 'أخذ علامات الملف', false],
      [null, 'إلغاء الاستيراد', false],
    ]);
    const one = markDifferencesQuestion(updated.slice(0, 1), many.slice(0, 1));
    assert.equal(one.lead, 'تختلف علامة واحدة في الملف عن علامات البرنامج:');
    assert.equal(one.more, '');
    assert.equal(markDifferencesQuestion(updated, many.slice(0, 9)).more, '… وعلامة واحدة غيرها.');
  });
});

describe('the in-page question', () => {
  function page() {
    const window = installDialogSupport(new JSDOM('<!doctype html><html><body><button id="before">x</button></body></html>').window);
    return window.document;
  }
  const question = markDifferencesQuestion(
    [{ meta: { fawj: 'أولى <b>1</b>' } }],
    [{ className: 'أولى <b>1</b>', student: 'أحمد <i>', column: 'الفرض', program: '13', file: '12.5' }],
  );

  test('lists the marks as text, focuses keeping the program’s marks, and gives each answer', async () => {
    for (const [press, answer] of [['program', 'program'], ['file', 'file'], ['cancel', null]]) {
      const doc = page();
      const asked = askReimportMarks(question, { document: doc });
      const dialog = doc.getElementById('reimportMarksDialog');
      assert.equal(dialog.open, true);
      assert.equal(doc.activeElement?.dataset.choice, 'program', 'the default answer has the focus');
      assert.equal(dialog.querySelector('b, i'), null, 'no markup from the file');
      assert.deepEqual([...dialog.querySelectorAll('tbody tr')].map((tr) => tr.textContent), ['أولى <b>1</b>', 'أحمد <i>الفرض1312.5']);
      dialog.querySelector(`[data-choice="${press}"]`).click();
      assert.equal(await asked, answer, press);
      assert.equal(doc.getElementById('reimportMarksDialog'), null, 'the dialog leaves the page');
    }
  });

  test('Escape cancels the import', async () => {
    const doc = page();
    const asked = askReimportMarks(question, { document: doc });
    const dialog = doc.getElementById('reimportMarksDialog');
    dialog.dispatchEvent(new doc.defaultView.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(await asked, null);
  });
});

describe('the import road', () => {
  const students = (devoir) => [
    { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', '04': devoir },
    { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة', '04': 16 },
  ];
  const workbook = (devoir) =>
    buildMinistryWorkbook({ classes: [{ code: 1001, fawj: 'أولى متوسط 1', title: ministryInfoLine({ fawj: 'أولى متوسط 1' }), students: students(devoir) }] });

  async function storeWithTypedMark() {
    const store = await freshStorage();
    const first = await importWorkbookFile({ name: 'a.xlsx', bytes: workbook(12) }, { store });
    await first.stored;
    const [saved] = await store.getAllCahiers();
    saved.students[0].values.devoir = '14';
    saved.students[1].values.devoir = '';
    await store.putCahier(saved);
    return store;
  }

  test('a file whose mark differs from a typed one, answered each way', async (t) => {
    t.mock.method(console, 'warn', () => {});
    for (const [answer, expected] of [['program', '14'], ['file', '12'], [null, '14']]) {
      const store = await storeWithTypedMark();
      const asked = [];
      const result = await importWorkbookFile(
        { name: 'b.xlsx', bytes: workbook(12) },
        { store, confirm: async () => assert.fail('the yes/no question'), chooseMarks: async (q) => (asked.push(q), answer) },
      );
      await result?.stored;
      assert.equal(asked.length, 1);
      assert.deepEqual(asked[0].rows.map((r) => r.cells), [['محمد بن علي', 'الفرض', '14', '12']]);
      const [stored] = await store.getAllCahiers();
      assert.equal(stored.students[0].values.devoir, expected, String(answer));
      // The emptied cell is filled from the file whatever the answer, unless the import is cancelled.
      assert.equal(stored.students[1].values.devoir, answer === null ? '' : '16');
      assert.equal(result === null, answer === null);
      if (result) assert.equal(result.cahiers[0].students[0].values.devoir, expected, 'the open cahier too');
    }
  });

  test('no difference, no extra question: the yes/no question only', async (t) => {
    t.mock.method(console, 'warn', () => {});
    const store = await storeWithTypedMark();
    const asked = [];
    const result = await importWorkbookFile(
      { name: 'c.xlsx', bytes: workbook(14) },
      { store, confirm: async (text) => (asked.push(text), true), chooseMarks: async () => assert.fail('the marks question') },
    );
    await result.stored;
    assert.equal(asked.length, 1);
    assert.match(asked[0], /^سيتم تحديث الأقسام الموجودة: أولى متوسط 1\./);
  });
});

describe('an automatic average through the import road', () => {
  const HEADERS = ['رقم التعريف', 'اللقب', 'الاسم', 'الفرض', 'معدل تقويم النشاطات'];
  const workbook = (devoir, evalAverage) =>
    buildPlainWorkbook({
      classes: [{ name: '2M1', headers: HEADERS, students: [{ matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', 'الفرض': devoir, 'معدل تقويم النشاطات': evalAverage }] }],
    });

  // As the teacher types in the grid: the values, then the row's averages.
  async function type(store, values) {
    const [saved] = await store.getAllCahiers();
    const cahier = { ...saved, template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE) };
    Object.assign(cahier.students[0].values, values);
    recalcStudent(cahier, cahier.students[0]);
    const { template, ...record } = cahier;
    await store.putCahier(record);
    return cahier.students[0].values.eval_moyenne;
  }

  test('15 → 16 → behaviour 18 gives 17, whatever the answer', async (t) => {
    t.mock.method(console, 'warn', () => {});
    // devoir in the file: the same (yes/no question) or another (the marks question, each answer).
    for (const [devoir, answer] of [[12, null], [13, 'program'], [13, 'file']]) {
      const store = await freshStorage();
      await (await importWorkbookFile({ name: 'a.xlsx', bytes: workbook(12, undefined) }, { store })).stored;
      assert.equal(await type(store, { participation: '15', cahier_note: '15', behavior: '15' }), '15');
      // The file exported now holds 15; the teacher then changes participation.
      assert.equal(await type(store, { participation: '18' }), '16');
      const asked = [];
      const result = await importWorkbookFile(
        { name: 'a - notes.xlsx', bytes: workbook(devoir, 15) },
        { store, confirm: async () => true, chooseMarks: async (q) => (asked.push(q), answer) },
      );
      await result.stored;
      for (const question of asked) assert.deepEqual(question.rows.map((r) => r.cells[1]), ['الفرض'], 'only the mark is listed');
      assert.equal(result.cahiers[0].students[0].values.eval_moyenne, '16', `${answer}: on screen`);
      assert.equal(await type(store, { behavior: '18' }), '17', `${answer}: follows the marks`);
    }
  });
});

describe('students found again', () => {
  // A class of the program and the same class read again; each row [id, name, devoir, participation].
  const cahierOf = (rows) => ({
    id: 'c1',
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    meta: { fawj: 'أولى متوسط 1', sheetLayout: { colIndexByLeafId: { devoir: 5 } } },
    students: rows.map(([id, name, devoir], order) => ({ id, order, rowIdx: 6 + order, values: { nom_complet: name, devoir } })),
  });
  const heldOf = (rows) => ({
    students: rows.map(([id, name, devoir, participation], order) => ({ id, order, rowIdx: 6 + order, values: { nom_complet: name, devoir, participation } })),
  });

  test('a table of classes read again: who keeps which marks', () => {
    const cases = [
      // why, held [id, name, devoir, participation], sheet [id, name, devoir], expected [name, devoir, participation, status]
      [
        'a shared number, the file in the same order',
        [['111111', 'أحمد', '12', '9'], ['111111_2', 'بلال', '14', '7']],
        [['111111', 'أحمد', '12'], ['111111_2', 'بلال', '14']],
        [['أحمد', '12', '9', ''], ['بلال', '14', '7', '']],
      ],
      [
        'a shared number, the file in the other order',
        [['111111', 'أحمد', '12', '9'], ['111111_2', 'بلال', '14', '7']],
        [['111111', 'بلال', '15'], ['111111_2', 'أحمد', '12']],
        [['بلال', '15', '7', ''], ['أحمد', '12', '9', '']],
      ],
      [
        'changed names: the number finds each',
        [['111111', 'أحمد', '12', '9'], ['222222', 'بلال', '14', '7']],
        [['222222', 'بلال بن علي', '14'], ['111111', 'أحمد زروقي', '12']],
        [['بلال بن علي', '14', '7', ''], ['أحمد زروقي', '12', '9', '']],
      ],
      [
        'no numbers: the name finds each, in any order',
        [['row_6', 'أحمد', '12', '9'], ['row_7', 'بلال', '14', '7']],
        [['row_6', 'بلال', '14'], ['row_7', 'أحمد', '12']],
        [['بلال', '14', '7', ''], ['أحمد', '12', '9', '']],
      ],
      [
        'a number now given to a student held without one',
        [['row_6', 'أحمد', '12', '9'], ['row_7', 'بلال', '14', '7']],
        [['333333', 'بلال', '14'], ['row_7', 'أحمد', '12']],
        [['بلال', '14', '7', ''], ['أحمد', '12', '9', '']],
      ],
      [
        'a shared number, one student gone: the other keeps his marks',
        [['111111', 'أحمد', '12', '9'], ['111111_2', 'بلال', '14', '7']],
        [['111111', 'بلال', '14']],
        [['بلال', '14', '7', ''], ['أحمد', '12', '9', 'left']],
      ],
      [
        'same number and same name, the same marks: nothing to tell apart',
        [['111111', 'أحمد', '12', '9'], ['111111_2', 'أحمد', '12', '7']],
        [['111111', 'أحمد', '12'], ['111111_2', 'أحمد', '']],
        [['أحمد', '12', '9', ''], ['أحمد', '12', '7', '']],
      ],
    ];
    for (const [why, held, read, expected] of cases) {
      const merged = mergeReimportedRows(cahierOf(read), heldOf(held), { differences: [] });
      assert.deepEqual(
        merged.students.map((row) => [row.values.nom_complet, row.values.devoir, row.values.participation ?? '', row.status ?? '']),
        expected,
        why,
      );
    }
  });

  test('students nothing tells apart, whose marks differ, are refused in Arabic, whatever the answer', () => {
    const cases = [
      ['same number and same name', [['111111', 'أحمد', '12', '9'], ['111111_2', 'أحمد', '14', '7']], [['111111', 'أحمد', '14'], ['111111_2', 'أحمد', '12']], /بالاسم «أحمد» ورقم التعريف 111111/],
      ['no number, same name', [['row_6', 'أحمد', '12', '9'], ['row_7', 'أحمد', '14', '7']], [['row_6', 'أحمد', '14'], ['row_7', 'أحمد', '12']], /بالاسم «أحمد»،/],
      ['a shared number, every name changed', [['111111', 'أحمد', '12', '9'], ['111111_2', 'بلال', '14', '7']], [['111111', 'أحمد ب', '14'], ['111111_2', 'بلال ب', '12']], /برقم التعريف 111111 ولا تكفي أسماؤهم/],
    ];
    for (const [why, held, read, message] of cases) {
      for (const keepProgramMarks of [true, false]) {
        const cahier = cahierOf(read);
        const before = structuredClone(cahier.students);
        assert.throws(
          () => mergeReimportedRows(cahier, heldOf(held), { keepProgramMarks, differences: [] }),
          (error) => error instanceof ReimportRefusal && message.test(error.message) && error.message.startsWith('تعذّر تحديث القسم «أولى متوسط 1»') && error.message.endsWith('لم يتغيّر شيء؛ صحّح الملف ثم أعد الاستيراد.'),
          why,
        );
        assert.deepEqual(cahier.students, before, `${why}: the class read is left as it was`);
      }
    }
  });

  test('the matching unit: numbers, then names, then places, each earlier row used once', () => {
    const row = (number, name) => ({ number, name });
    const keys = { numberOf: (r) => r.number, nameOf: (r) => r.name };
    const earlier = [row('1', 'a'), row('1', 'b'), row('2', 'c'), row('', 'd'), row('', 'd'), row('3', 'x')];
    const rows = [row('1', 'b'), row('1', 'a'), row('', 'c'), row('', 'd'), row('', 'd'), row('4', 'y')];
    const { matches, guessed, unmatched } = matchRows(rows, earlier, keys);
    assert.deepEqual(rows.map((r) => earlier.indexOf(matches.get(r))), [1, 0, 2, 3, 4, -1]);
    assert.deepEqual(rows.map((r) => guessed.has(r)), [false, false, false, true, true, false]);
    assert.deepEqual(unmatched, [earlier[5]]);
  });
});

describe('a mark typed while the file is read', () => {
  const students = (devoir) => [
    { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', '04': devoir },
    { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة', '04': 16 },
  ];
  const workbook = (devoir) =>
    buildMinistryWorkbook({ classes: [{ code: 1001, fawj: 'أولى متوسط 1', title: ministryInfoLine({ fawj: 'أولى متوسط 1' }), students: students(devoir) }] });

  async function typeInStore(store, index, values) {
    const [saved] = await store.getAllCahiers();
    Object.assign(saved.students[index].values, values);
    await store.putCahier(saved);
  }

  test('during the reading or before the answer: the typed marks are stored and on screen, listed marks answered as asked', async (t) => {
    t.mock.method(console, 'warn', () => {});
    const cases = [
      // when, the file's devoir for the first student, the answer, typed [student, values], expected [devoir, participation] per student
      ['reading', 14, 'yes', [1, { participation: '17' }], [['14', ''], ['16', '17']]],
      ['reading', 13, 'file', [1, { devoir: '11' }], [['13', ''], ['11', '']]],
      ['question', 14, 'yes', [0, { participation: '8', cahier_note: '9' }], [['14', '8'], ['16', '']]],
      ['question', 13, 'file', [1, { devoir: '11', participation: '5' }], [['13', ''], ['11', '5']]],
      ['question', 13, 'program', [0, { devoir: '19' }], [['19', ''], ['16', '']]],
    ];
    for (const [when, devoir, answer, [index, typed], expected] of cases) {
      const why = `${when} ${answer} ${JSON.stringify(typed)}`;
      const store = await freshStorage();
      await (await importWorkbookFile({ name: 'a.xlsx', bytes: workbook(12) }, { store })).stored;
      await typeInStore(store, 0, { devoir: '14' });
      const { readRosters } = await import('../../ui/js/workbook/roster-read.js');
      const read = async (bytes) => {
        if (when === 'reading') await typeInStore(store, index, typed);
        return readRosters(bytes);
      };
      const askedThen = async (value) => {
        if (when === 'question') await typeInStore(store, index, typed);
        return value;
      };
      const result = await importWorkbookFile(
        { name: 'b.xlsx', bytes: workbook(devoir) },
        { store, read, confirm: () => askedThen(answer === 'yes'), chooseMarks: () => askedThen(answer) },
      );
      await result.stored;
      const [stored] = await store.getAllCahiers();
      const shown = result.cahiers[0];
      for (const cahier of [stored, shown]) {
        assert.deepEqual(cahier.students.map((s) => [s.values.devoir, s.values.participation ?? '']), expected, why);
      }
      if (typed.cahier_note) assert.equal(stored.students[0].values.cahier_note, '9', why);
    }
  });

  test('a class deleted while the question was open comes back as a new class', async (t) => {
    t.mock.method(console, 'warn', () => {});
    const store = await freshStorage();
    const first = await importWorkbookFile({ name: 'a.xlsx', bytes: workbook(12) }, { store });
    await first.stored;
    const result = await importWorkbookFile(
      { name: 'b.xlsx', bytes: workbook(12) },
      { store, confirm: async () => (await store.deleteCahier(first.cahiers[0].id), true) },
    );
    await result.stored;
    const all = await store.getAllCahiers();
    assert.equal(all.length, 1);
    assert.notEqual(all[0].id, first.cahiers[0].id);
    assert.equal(result.cahiers[0].id, all[0].id);
    assert.deepEqual(all[0].students.map((s) => s.values.devoir), ['12', '16']);
  });
});

describe('a re-import never grows a class past the row limit', () => {
  const limits = { ...IMPORT_LIMITS, maxRows: 40 };
  const names = (suffix) => Array.from({ length: 25 }, (_, i) => ({ matricule: '', nom: `لقب ${i}${suffix}`, prenom: 'تلميذ', 'الفرض': 10 }));
  const workbook = (suffix) => buildPlainWorkbook({ classes: [{ name: '2M1', headers: ['رقم التعريف', 'اللقب', 'الاسم', 'الفرض'], students: names(suffix) }] });

  test('every name changed in a sheet without numbers: refused with a message, nothing changed', async (t) => {
    t.mock.method(console, 'warn', () => {});
    const store = await freshStorage();
    await (await importWorkbookFile({ name: 'a.xlsx', bytes: workbook('') }, { store, limits })).stored;
    const before = await store.getAllCahiers();
    const error = await importWorkbookFile({ name: 'b.xlsx', bytes: workbook(' ب') }, { store, limits, confirm: async () => assert.fail('asked') }).catch((e) => e);
    assert.ok(error instanceof RosterImportError);
    assert.equal(error.message, 'تعذّر تحديث القسم «ثانية متوسط 1»: سيصير فيه 48 سطرًا مع التلاميذ غير الموجودين في الملف، وأقصى ما يتّسع له الدفتر 40 سطرًا. لم يتغيّر شيء.');
    assert.deepEqual(await store.getAllCahiers(), before);
    assert.equal((await store.getAllSourceWorkbooks()).length, 1);
    // The same names read again stay within the limit.
    const again = await importWorkbookFile({ name: 'c.xlsx', bytes: workbook('') }, { store, limits, confirm: async () => true });
    await again.stored;
    assert.equal((await store.getAllCahiers())[0].students.length, 24);
  });
});

describe('the store’s write made from the stored cahiers', () => {
  test('builds from what is stored when it writes, keeps the first dates, writes summaries; a refusing build writes nothing', async () => {
    const store = await freshStorage();
    await store.putCahier({ id: 'c1', name: 'أ', meta: {}, students: [{ id: 'r1', values: { devoir: '9' } }] });
    const [first] = await store.getAllCahiers();
    const template = { id: 'tpl_x', name: 'ن', columns: [] };
    const written = await store.putCahiersFromStored(
      (stored) => stored.map((c) => ({ ...c, name: 'ب', students: [...c.students, { id: 'r2', values: {} }] })).concat([{ id: '', name: 'ج', meta: {}, students: [] }]),
      { templates: [template] },
    );
    assert.equal(written.length, 2);
    const all = await store.getAllCahiers();
    const c1 = all.find((c) => c.id === 'c1');
    assert.equal(c1.name, 'ب');
    assert.equal(c1.createdAt, first.createdAt);
    assert.ok(all.some((c) => c.name === 'ج' && /^cahier_/.test(c.id)));
    assert.deepEqual((await store.getCahierSummaries()).map((s) => [s.name, s.rowCount]).sort(), [['ب', 2], ['ج', 0]]);
    assert.equal((await store.getTemplate('tpl_x')).name, 'ن');

    const refusal = new Error('refused');
    await assert.rejects(
      store.putCahiersFromStored(() => {
        throw refusal;
      }, { templates: [{ ...template, name: 'تغيّر' }] }),
      (error) => error === refusal,
    );
    assert.deepEqual(await store.getAllCahiers(), all);
    assert.equal((await store.getTemplate('tpl_x')).name, 'ن');
  });
});
