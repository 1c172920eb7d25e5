// Creating cahiers and rows on the real page with the real grid widget and a
// working store: the evaluation-notebook dialog and its month ranges, the
// inventory card, blank rows, the student-list dialog, their error lines, a
// source cahier that disappears while a dialog is open, failures of the
// store, and teachers' texts shown as text.
import { test, describe, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { installRunningPage, PAGE } from './helpers/running-page.mjs';
import { installFakeHost } from './helpers/host.mjs';
import { waitFor as pollUntil } from './helpers/wait.mjs';
import { press } from './helpers/dialog.mjs';
import { importShell } from './helpers/shell-modules.mjs';

const window = installRunningPage();
const shell = await importShell();
const C = await import('../../ui/js/shell/create.js');
const T = await import('../../ui/js/templates/templates.js');
const G = await import('../../ui/js/grid/grid.js');
const { storage } = await import('../../ui/js/storage.js');

const doc = window.document;
const byId = (id) => doc.getElementById(id);
const text = (id) => byId(id).textContent;
const click = (element) => element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const waitFor = (predicate, { message } = {}) => pollUntil(predicate, { timeout: 10000, message });
const optionTexts = (id) => [...byId(id).options].map((o) => o.textContent);

// ---------------------------------------------------------------------------
// Fixtures

let seq = 0;
const row = (values = {}, extra = {}) => ({ id: `r${++seq}`, order: 0, values, ...extra });

function stored(id, { name = id, meta = {}, rows = [], templateId = 'pink-continuous-v1' } = {}) {
  rows.forEach((r, i) => {
    r.order = i;
  });
  return { id, templateId, name, meta: { origin: 'men-import', ...meta }, students: rows, columnOverrides: {} };
}

async function putAll(...cahiers) {
  for (const cahier of cahiers) await storage.putCahier(cahier);
}

const leafIds = (cahier) => T.flattenLeaves(cahier.template.columns).map((l) => l.id);
const termTabs = () => [...byId('termTabs').querySelectorAll('.tab')].map((t) => t.textContent);

// Records warnings instead of printing them.
async function quietly(fn) {
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args);
  try {
    await fn();
  } finally {
    console.warn = warn;
  }
  return warnings;
}

// ---------------------------------------------------------------------------

describe('the dialogs\' markup', () => {
  const page = new JSDOM(PAGE).window.document;
  const get = (id) => page.getElementById(id);

  test('evaluation-notebook dialog: title, fields, placeholders, buttons', () => {
    assert.equal(get('evalCahierModal').hidden, true);
    assert.equal(get('evalCahierModal').querySelector('.modal-title').textContent, '📊 دفتر تقويم جديد');
    const fields = [...get('evalCahierModal').querySelectorAll('label')].map((l) => [l.htmlFor, l.textContent]);
    assert.deepEqual(fields, [
      ['evalSubjectInput', 'المادة'],
      ['evalQismInput', 'القسم'],
      ['evalStartMonth', 'من شهر'],
      ['evalEndMonth', 'إلى شهر'],
      ['evalSourceCahier', 'نسخ أسماء التلاميذ من'],
    ]);
    assert.equal(get('evalSubjectInput').placeholder, 'مثال : التربية البدنية');
    assert.equal(get('evalQismInput').placeholder, 'مثال : 1م2');
    assert.equal(get('evalStartMonth').closest('.form-row'), get('evalEndMonth').closest('.form-row'), 'side by side');
    assert.equal(get('evalModalError').hidden, true);
    assert.deepEqual(
      [...get('evalCahierModal').querySelectorAll('.modal-actions button')].map((b) => [b.id, b.textContent, b.classList.contains('btn-primary')]),
      [['evalModalCancel', 'إلغاء', false], ['evalModalCreate', 'إنشاء', true]],
    );
  });

  test('student-list dialog: title, fields, placeholder, buttons', () => {
    assert.equal(get('bulkAddModal').hidden, true);
    assert.equal(get('bulkAddModal').querySelector('.modal-title').textContent, '📋 استيراد قائمة تلاميذ');
    assert.deepEqual(
      [...get('bulkAddModal').querySelectorAll('label')].map((l) => [l.htmlFor, l.textContent]),
      [['bulkAddSourceCahier', 'نسخ الأسماء من دفتر آخر'], ['bulkAddNamesInput', 'أو الصق قائمة الأسماء (اسم واحد في كل سطر)']],
    );
    const names = get('bulkAddNamesInput');
    assert.equal(names.rows, 8);
    assert.equal(names.getAttribute('dir'), 'auto');
    assert.equal(names.placeholder, 'اسم التلميذ الأول\nاسم التلميذ الثاني\n...');
    assert.deepEqual(
      [...get('bulkAddModal').querySelectorAll('.modal-actions button')].map((b) => [b.id, b.textContent, b.classList.contains('btn-primary')]),
      [['bulkAddModalCancel', 'إلغاء', false], ['bulkAddModalConfirm', 'إضافة', true]],
    );
  });
});

describe('name lists', () => {
  test('parseNameListText: one trimmed name per non-empty line, repeats kept', () => {
    const cases = [
      ['أحمد\r\n  بشرى  \r\n\r\n   \nأحمد\n', ['أحمد', 'بشرى', 'أحمد']],
      ['', []],
      ['\n\n', []],
      ['\tليلى\t', ['ليلى']],
      [undefined, []],
    ];
    for (const [input, names] of cases) assert.deepEqual(C.parseNameListText(input), names, JSON.stringify(input));
  });

  test('source entries: the title, its row count, journals left out', () => {
    const cahiers = [
      stored('a', { name: 'رياضيات', rows: [row(), row({}, { status: 'left' })] }),
      stored('b', { name: '', meta: { fawj: '1م3' } }),
      stored('c', { name: '', meta: { sourceSheetName: 'Feuil2' }, rows: [row()] }),
      stored('d', { name: '' }),
      stored('j', { name: 'دفتر يومي', meta: { kind: 'journal' }, rows: [row()] }),
    ];
    assert.deepEqual(C.sourceCahiers(cahiers).map(C.sourceOptionText), ['رياضيات (2)', '1م3 (0)', 'Feuil2 (1)', 'دفتر (0)']);
  });
});

// ---------------------------------------------------------------------------

describe('creating on the page', () => {
  let host;

  before(async () => {
    await shell.startShell(doc);
  });

  beforeEach(async () => {
    await shell.flushBeforeQuit();
    C.closeEvalCahierModal();
    C.closeBulkAddModal();
    await storage.clearAllCahiers();
    shell.showCover();
    host = installFakeHost({ messageAnswer: true });
  });

  async function openEvalDialog() {
    click(byId('btnNewEvalCahier'));
    await waitFor(() => !byId('evalCahierModal').hidden, { message: 'dialog shown' });
  }

  function fillEval({ subject = '', qism = '', start, end, source } = {}) {
    byId('evalSubjectInput').value = subject;
    byId('evalQismInput').value = qism;
    if (start) byId('evalStartMonth').value = start;
    if (end) byId('evalEndMonth').value = end;
    if (source !== undefined) byId('evalSourceCahier').value = source;
  }

  async function createThroughDialog(fields) {
    await openEvalDialog();
    fillEval(fields);
    const before = shell.currentCahier();
    click(byId('evalModalCreate'));
    await waitFor(() => shell.currentCahier() !== before && !byId('screen-workspace').hidden, { message: 'notebook opened' });
    return shell.currentCahier();
  }

  async function builtGrid() {
    const grid = shell.getLiveGrid();
    assert.ok(grid);
    assert.equal(await G.gridReady(grid), true);
    return grid;
  }

  test('opening the evaluation dialog: empty fields, the ten months, saved cahiers but no journal', async () => {
    await putAll(
      stored('a', { name: '1م1', rows: [row(), row()] }),
      stored('j', { name: 'يومي', meta: { kind: 'journal', origin: 'blank' }, rows: [row()] }),
      stored('b', { name: '', meta: { fawj: '2م4' }, rows: [row({}, { status: 'transferred' })] }),
    );
    await openEvalDialog();
    fillEval({ subject: 'قديم', qism: 'x', start: 'mar', end: 'avr' });
    byId('evalModalError').hidden = false;
    click(byId('evalModalCancel'));
    assert.equal(byId('evalCahierModal').hidden, true);

    await openEvalDialog();
    assert.equal(byId('evalSubjectInput').value, '');
    assert.equal(byId('evalQismInput').value, '');
    assert.equal(byId('evalModalError').hidden, true);
    assert.equal(doc.activeElement, byId('evalSubjectInput'));
    const months = ['سبتمبر', 'أكتوبر', 'نوفمبر', 'ديسمبر', 'جانفي', 'فيفري', 'مارس', 'أفريل', 'ماي', 'جوان'];
    assert.deepEqual(optionTexts('evalStartMonth'), months);
    assert.deepEqual(optionTexts('evalEndMonth'), months);
    assert.deepEqual([...byId('evalStartMonth').options].map((o) => o.value), T.EVAL_MONTHS.map((m) => m.key));
    assert.equal(byId('evalStartMonth').value, 'sept');
    assert.equal(byId('evalEndMonth').value, 'jui');
    assert.deepEqual(optionTexts('evalSourceCahier'), ['— قائمة فارغة —', '1م1 (2)', '2م4 (1)']);
    assert.deepEqual([...byId('evalSourceCahier').options].map((o) => o.value), ['', 'a', 'b']);
    assert.equal(byId('evalSourceCahier').value, '');

    // A press on the backdrop closes it; one inside the card does not.
    press(byId('evalCahierModal').querySelector('.modal'));
    assert.equal(byId('evalCahierModal').hidden, false);
    press(byId('evalCahierModal'));
    assert.equal(byId('evalCahierModal').hidden, true);
  });

  test('the month range chosen in the dialog decides the terms and months', async () => {
    const cases = [
      ['sept', 'dec', ['grp_fasl1'], ['grp_sept', 'grp_oct', 'grp_nov', 'grp_dec'], []],
      ['dec', 'jan', ['grp_fasl1', 'grp_fasl2'], ['grp_dec', 'grp_jan'], ['الكل', 'الفصل الأول', 'الفصل الثاني']],
      ['jui', 'sept', ['grp_fasl1', 'grp_fasl2', 'grp_fasl3'], T.EVAL_MONTHS.map((m) => `grp_${m.key}`), ['الكل', 'الفصل الأول', 'الفصل الثاني', 'الفصل الثالث']],
      ['mar', 'mar', ['grp_fasl2'], ['grp_mar'], []],
    ];
    for (const [start, end, terms, months, tabs] of cases) {
      const cahier = await createThroughDialog({ subject: 'علوم', start, end });
      const label = `${start} → ${end}`;
      const top = cahier.template.columns;
      assert.deepEqual(top.slice(0, 3).map((n) => n.id), ['nom_complet', 'fawj', 'mahatta'], label);
      assert.deepEqual(top.slice(3).map((n) => n.id), terms, label);
      assert.deepEqual(top.slice(3).flatMap((g) => g.children.map((m) => m.id)), months, label);
      assert.equal(leafIds(cahier).length, 3 + 5 * months.length, label);
      assert.deepEqual(termTabs(), tabs, label);
      shell.showCover();
    }
  });

  test('a new notebook: its own template stored first, the cahier stored without it, names copied', async () => {
    const source = stored('src', {
      name: '1م2 السنة الماضية',
      rows: [
        row({ nom_complet: 'أحمد', devoir: '15', fawj: 'فوج 1' }),
        row({ nom_complet: 'بشرى' }, { status: 'transferred' }),
        row({ devoir: '9' }),
        row({ nom_complet: 'جميلة' }, { status: 'left' }),
      ],
    });
    await putAll(source);
    const cahier = await createThroughDialog({ subject: '  التربية البدنية ', qism: ' 1م2 ', start: 'sept', end: 'jui', source: 'src' });

    assert.match(cahier.id, /^cahier_\d+_[0-9a-z]+$/);
    assert.equal(cahier.name, 'التربية البدنية');
    assert.deepEqual(cahier.meta, { origin: 'blank', kind: 'evaluation', matiere: 'التربية البدنية', qism: '1م2', printOrientation: 'landscape' });
    assert.deepEqual(cahier.columnOverrides, {});
    assert.deepEqual(cahier.students.map((r) => [r.order, r.values, 'status' in r]), [
      [0, { nom_complet: 'أحمد' }, false],
      [1, { nom_complet: 'بشرى' }, false],
      [2, { nom_complet: '' }, false],
      [3, { nom_complet: 'جميلة' }, false],
    ]);
    assert.ok(cahier.students.every((r) => /^std_\d+_[0-9a-z]+$/.test(r.id)));
    assert.equal(new Set(cahier.students.map((r) => r.id)).size, 4);
    assert.equal(text('fileNameLabel'), 'التربية البدنية');
    assert.equal(text('classTitle'), '1م2');
    assert.equal(text('studentCount'), '4 تلميذ');
    assert.equal(byId('fawjTools').hidden, false);
    assert.equal(byId('btnAddStudent').hidden, false);
    assert.equal(byId('btnStationMap').hidden, false);

    const template = await storage.getTemplate(cahier.templateId);
    assert.match(template.id, /^tpl_eval_/);
    assert.equal(template.name, 'دفتر تقويم — التربية البدنية');
    assert.equal(template.builtin, false);
    const record = await storage.getCahier(cahier.id);
    assert.equal('template' in record, false);
    assert.equal(record.students.length, 4);
    assert.equal((await storage.getCahier('src')).students[0].values.devoir, '15', 'the source is untouched');

    // Without a class the notebook is titled by its subject.
    const plain = await createThroughDialog({ subject: 'فيزياء' });
    assert.deepEqual([plain.meta.qism, plain.students.length, text('classTitle')], ['', 0, 'فيزياء']);
  });

  test('an empty subject keeps the dialog open with its error line and creates nothing', async () => {
    await openEvalDialog();
    const templatesBefore = (await storage.getAllTemplates()).length;
    fillEval({ subject: '   ', qism: '1م4' });
    click(byId('evalModalCreate'));
    assert.equal(byId('evalCahierModal').hidden, false);
    assert.equal(byId('evalModalError').hidden, false);
    assert.equal(text('evalModalError'), 'الرجاء إدخال اسم المادة.');
    assert.equal(byId('evalQismInput').value, '1م4', 'what was typed stays');
    assert.equal(byId('screen-cover').hidden, false);
    await shell.flushBeforeQuit();
    assert.equal((await storage.getAllCahiers()).length, 0);
    assert.equal((await storage.getAllTemplates()).length, templatesBefore);

    // Enter in the subject field creates once a subject is there.
    byId('evalSubjectInput').value = 'تاريخ';
    byId('evalSubjectInput').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    await waitFor(() => shell.currentCahier()?.name === 'تاريخ', { message: 'created with Enter' });
    assert.equal(byId('evalCahierModal').hidden, true);
  });

  test('a source cahier deleted while the dialog is open gives an empty notebook', async () => {
    await putAll(stored('gone', { name: 'قديم', rows: [row({ nom_complet: 'أ' })] }));
    await openEvalDialog();
    fillEval({ subject: 'رسم', source: 'gone' });
    assert.equal(byId('evalSourceCahier').value, 'gone');
    await storage.deleteCahier('gone');
    click(byId('evalModalCreate'));
    await waitFor(() => shell.currentCahier()?.name === 'رسم', { message: 'created' });
    assert.deepEqual(shell.currentCahier().students, []);
  });

  test('a store that fails: the cover says so and nothing is opened', async () => {
    await storage.putCahier({ id: 'src', templateId: 'inventory-v1', name: 'مصدر', meta: {}, students: [] });
    const cases = [
      ['createCahier', () => C.createEvaluationCahier('رياضيات', '', 'sept', 'jui', null), 'تعذّر إنشاء دفتر التقويم. قد يكون التخزين المحلي غير متوفر.'],
      ['getCahier', () => C.createEvaluationCahier('رياضيات', '', 'sept', 'jui', 'src'), 'تعذّر إنشاء دفتر التقويم. قد يكون التخزين المحلي غير متوفر.'],
      ['createCahier', () => C.createInventoryCahier(), 'تعذّر إنشاء بطاقة الجرد. قد يكون التخزين المحلي غير متوفر.'],
    ];
    for (const [method, create, message] of cases) {
      shell.setShellStore({
        ...storage,
        [method]: async () => {
          throw new Error('quota');
        },
      });
      const before = shell.state.cahiers;
      let result;
      try {
        const warnings = await quietly(async () => {
          result = await create();
        });
        assert.equal(warnings.length, 1, method);
        assert.match(warnings[0][0], /^Kovrel: /);
      } finally {
        shell.setShellStore(storage);
      }
      assert.equal(result, null, method);
      assert.equal(text('coverError'), message, method);
      assert.equal(byId('coverError').hidden, false);
      assert.equal(byId('screen-cover').hidden, false, method);
      assert.equal(shell.state.cahiers, before, method);
    }
    assert.deepEqual((await storage.getAllCahiers()).map((cahier) => cahier.id), ['src']);
    await storage.deleteCahier('src');

    // The built-in inventory template missing from the store is a failure too:
    // nothing is written.
    await storage.deleteTemplate('inventory-v1');
    try {
      await quietly(async () => assert.equal(await C.createInventoryCahier(), null));
      assert.equal(text('coverError'), 'تعذّر إنشاء بطاقة الجرد. قد يكون التخزين المحلي غير متوفر.');
      assert.deepEqual(await storage.getAllCahiers(), []);
    } finally {
      await storage.putTemplate(T.INVENTORY_BUILTIN_TEMPLATE);
    }
    // The next entry into the workspace hides the line.
    await C.createInventoryCahier();
    assert.equal(byId('coverError').hidden, true);
  });

  test('a new inventory card: fourteen lines, the last five blank, portrait, its lines added at the end', async () => {
    const before = shell.currentCahier();
    click(byId('btnNewInventoryCahier'));
    await waitFor(() => shell.currentCahier() !== before && !byId('screen-workspace').hidden, { message: 'inventory opened' });
    const card = shell.currentCahier();
    assert.equal(card.name, 'بطاقة الجرد');
    assert.equal(card.templateId, 'inventory-v1');
    assert.deepEqual(card.meta, { origin: 'blank', kind: 'inventory' });
    assert.equal(card.students.length, 14);
    assert.deepEqual(card.students.slice(9).map((r) => r.values.designation), ['', '', '', '', '']);
    assert.equal(shell.getPrintOrientation(card), 'portrait');
    assert.equal(text('fileNameLabel'), 'بطاقة الجرد');
    assert.equal(text('studentCount'), '14 عتاد');
    assert.equal(byId('btnAddInventoryItem').hidden, false);
    assert.equal(byId('btnAddStudent').hidden, true);
    const record = await storage.getCahier(card.id);
    assert.equal('template' in record, false);

    click(byId('btnAddInventoryItem'));
    const added = card.students.at(-1);
    assert.match(added.id, /^item_/);
    assert.equal(added.order, 14);
    assert.deepEqual(added.values, { designation: '', count: '', inv_no: '', notes: '' });
    assert.equal(text('studentCount'), '15 عتاد');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');
    const grid = await builtGrid();
    assert.equal(grid.getData().at(-1).id, added.id, 'the new line is last');
    await shell.flushBeforeQuit();
    assert.equal((await storage.getCahier(card.id)).students.length, 15);
  });

  test('a blank student has the empty text under every leaf of the template', async () => {
    const cahier = await createThroughDialog({ subject: 'موسيقى', start: 'sept', end: 'oct' });
    click(byId('btnAddStudent'));
    click(byId('btnAddStudent'));
    assert.equal(cahier.students.length, 2);
    const [first, second] = cahier.students;
    assert.match(first.id, /^std_/);
    assert.notEqual(first.id, second.id);
    assert.deepEqual([first.order, second.order], [0, 1]);
    assert.deepEqual(Object.keys(first.values), leafIds(cahier));
    assert.ok(Object.values(first.values).every((v) => v === ''));
    assert.equal(classCardSub(), '2 تلميذ · دفتر فارغ');
    assert.equal((await builtGrid()).getData().length, 2);
  });

  function classCardSub() {
    return byId('classList').querySelector('.class-card-sub').textContent;
  }

  async function openBulkDialog() {
    click(byId('btnBulkAddStudents'));
    await waitFor(() => !byId('bulkAddModal').hidden, { message: 'dialog shown' });
  }

  test('the student list: pasted names win, a source gives its names, rows go after the existing ones', async () => {
    await putAll(
      stored('src', { name: 'قائمة', rows: [row({ nom_complet: 'سامي' }), row({ nom_complet: '   ' }), row({}), row({ nom_complet: 'نور' }, { status: 'left' })] }),
      stored('j', { name: 'يومي', meta: { kind: 'journal', origin: 'blank' } }),
    );
    const cahier = await createThroughDialog({ subject: 'علوم', start: 'sept', end: 'sept' });
    click(byId('btnAddStudent'));
    const existing = cahier.students[0];

    await openBulkDialog();
    assert.deepEqual(optionTexts('bulkAddSourceCahier'), ['— بدون —', 'علوم (1)', 'قائمة (4)'], 'in the store key order');
    assert.equal(doc.activeElement, byId('bulkAddNamesInput'));
    byId('bulkAddSourceCahier').value = 'src';
    byId('bulkAddNamesInput').value = ' أحمد \r\n\r\nبشرى\r\n   \nأحمد';
    click(byId('bulkAddModalConfirm'));
    await waitFor(() => cahier.students.length === 4, { message: 'pasted names added' });
    assert.equal(byId('bulkAddModal').hidden, true);
    assert.equal(cahier.students[0], existing, 'nothing existing is replaced');
    const added = cahier.students.slice(1);
    assert.deepEqual(added.map((r) => [r.order, r.values.nom_complet]), [[1, 'أحمد'], [2, 'بشرى'], [3, 'أحمد']]);
    assert.deepEqual(Object.keys(added[0].values).sort(), leafIds(cahier).sort());
    assert.ok(added.every((r) => /^std_/.test(r.id) && Object.entries(r.values).every(([k, v]) => k === 'nom_complet' || v === '')));
    assert.equal(text('studentCount'), '4 تلميذ');

    // Reopened: empty again; the source alone gives its non-blank names, marked ones included.
    await openBulkDialog();
    assert.equal(byId('bulkAddNamesInput').value, '');
    assert.equal(byId('bulkAddSourceCahier').value, '');
    byId('bulkAddSourceCahier').value = 'src';
    click(byId('bulkAddModalConfirm'));
    await waitFor(() => cahier.students.length === 6, { message: 'source names added' });
    assert.deepEqual(cahier.students.slice(4).map((r) => [r.order, r.values.nom_complet, 'status' in r]), [[4, 'سامي', false], [5, 'نور', false]]);
    await shell.flushBeforeQuit();
    assert.equal((await storage.getCahier(cahier.id)).students.length, 6);
  });

  test('the student list: no names at all keeps the dialog open with its error line and adds nothing', async () => {
    await putAll(
      stored('blank', { name: 'بدون أسماء', rows: [row({ nom_complet: '' }), row({ nom_complet: '  ' })] }),
      stored('gone', { name: 'سيُحذف', rows: [row({ nom_complet: 'أ' })] }),
    );
    const cahier = await createThroughDialog({ subject: 'لغة' });
    const error = 'الرجاء لصق قائمة أسماء أو اختيار دفتر مصدر يحتوي على تلاميذ.';
    const cases = [
      ['', '\n  \n', 'empty list, no source'],
      ['blank', '', 'a source without names'],
      ['gone', '', 'a source deleted while the dialog is open'],
    ];
    for (const [source, names, label] of cases) {
      await openBulkDialog();
      byId('bulkAddSourceCahier').value = source;
      byId('bulkAddNamesInput').value = names;
      if (source === 'gone') await storage.deleteCahier('gone');
      await C.confirmBulkAddModal();
      assert.equal(byId('bulkAddModal').hidden, false, label);
      assert.equal(byId('bulkAddModalError').hidden, false, label);
      assert.equal(text('bulkAddModalError'), error, label);
      assert.equal(byId('bulkAddNamesInput').value, names, label);
      assert.equal(cahier.students.length, 0, label);
      click(byId('bulkAddModalCancel'));
      assert.equal(byId('bulkAddModal').hidden, true);
    }
    await openBulkDialog();
    assert.equal(byId('bulkAddModalError').hidden, true, 'reset on opening');

    // Without a current cahier the dialog just closes.
    shell.state.currentCahierId = null;
    byId('bulkAddNamesInput').value = 'أ';
    assert.equal(await C.confirmBulkAddModal(), 0);
    assert.equal(byId('bulkAddModal').hidden, true);
    assert.equal(cahier.students.length, 0);
  });

  test('markup in names and labels is shown as plain text', async () => {
    const markup = '<img src=x onerror="window.hacked=1"><b>سارة</b>';
    await putAll(stored('m', { name: markup, rows: [row({ nom_complet: markup })] }));
    const cahier = await createThroughDialog({ subject: '<i>رياضيات</i>', qism: '<u>1م1</u>', source: 'm' });
    assert.equal(text('classTitle'), '<u>1م1</u>');
    assert.equal(byId('classList').querySelector('.class-card-title').textContent, '<u>1م1</u>');
    assert.equal(text('fileNameLabel'), '<i>رياضيات</i>');

    await openBulkDialog();
    const option = [...byId('bulkAddSourceCahier').options].find((o) => o.value === 'm');
    assert.equal(option.textContent, `${markup} (1)`);
    assert.equal(option.children.length, 0);
    byId('bulkAddNamesInput').value = '<script>window.hacked=2</script>';
    click(byId('bulkAddModalConfirm'));
    await waitFor(() => cahier.students.length === 2, { message: 'added' });

    const grid = await builtGrid();
    const cells = [...byId('gridContainer').querySelectorAll('.tabulator-row [tabulator-field="nom_complet"]')];
    assert.deepEqual(cells.map((c) => c.textContent), [markup, '<script>window.hacked=2</script>']);
    assert.equal(byId('gridContainer').querySelector('.tabulator-row img, .tabulator-row b, .tabulator-row script'), null);
    assert.equal(grid.getData().length, 2);
    assert.equal(window.hacked, undefined);
  });
});
