// A re-import says which marks differ: the list of the sheet's marks that
// differ from the program's for the same student and column, the question
// built from it, the in-page dialog that asks it, and the import road
// answered each way.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { PINK_CONTINUOUS_TEMPLATE, cloneTemplate } from '../../ui/js/templates/templates.js';
import { importWorkbookFile } from '../../ui/js/workbook/roster-import.js';
import { markDifferencesQuestion, mergeReimportedRows } from '../../ui/js/workbook/roster-cahiers.js';
import { askReimportMarks } from '../../ui/js/workbook/reimport-dialog.js';
import { freshStorage } from './helpers/idb.mjs';
import { installDialogSupport } from './helpers/dialog.mjs';
import { buildMinistryWorkbook, ministryInfoLine } from './helpers/roster-fixtures.mjs';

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

  test('averages are never listed: one the teacher overrode stays, one the program computed takes the sheet’s', () => {
    const differences = [];
    const merged = mergeReimportedRows(
      sheet({ eval_moyenne: '11', moyenne_matiere: '10', examen: '8' }),
      held({ eval_moyenne: '15', moyenne_matiere: '12.00', examen: '9' }, { eval_moyenne: '12.00', moyenne_matiere: '12.00' }),
      { keepProgramMarks: false, differences },
    );
    assert.deepEqual(
      differences.map(({ cahierId, className, rowId, student, leafId, column, program, file }) => [cahierId, className, rowId, student, leafId, column, program, file]),
      [['c1', 'أولى متوسط 1', '111111', 'أحمد', 'examen', 'اختبار', '9', '8']],
    );
    const { values } = merged.students[0];
    assert.deepEqual([values.eval_moyenne, values.moyenne_matiere, values.examen], ['15', '10', '8']);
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
