import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { KINDS, kindOf, kindActions, dateRangeOf, formatMultiSelectCell, journalDateInRange, EXPORT_ROUTES, ROW_FILTERS } from '../../ui/js/kinds.js';
import * as T from '../../ui/js/templates/templates.js';

const gradeBook = { id: 'g', templateId: 'pink-continuous-v1', meta: { origin: 'men-import' }, students: [] };
const blankGradeBook = { id: 'gb', templateId: 'pink-continuous-v1', meta: { origin: 'blank' }, students: [] };
const evaluation = { id: 'e', templateId: 'tpl_e', meta: { origin: 'blank', kind: 'evaluation' }, students: [] };
const inventory = { id: 'i', templateId: 'inventory-v1', meta: { origin: 'blank', kind: 'inventory' }, students: [] };
const journal = { id: 'j', templateId: 'journal-v1', meta: { origin: 'blank', kind: 'journal' }, students: [] };
const custom = { id: 'c', templateId: 'tpl_own', template: { id: 'tpl_own', name: 'نموذجي' }, meta: { origin: 'blank' }, students: [] };

describe('the kinds table', () => {
  test('each cahier finds its kind, and each kind its texts, statuses, rows and route', () => {
    // cahier, kind id, noun, library label, fixed line, delete label, statuses, row filter, export route
    const cases = [
      [gradeBook, 'gradeBook', 'تلميذ', 'دفتر فارغ', 'دفتر التنقيط', 'حذف التلميذ', true, ROW_FILTERS.group, EXPORT_ROUTES.linkedWorkbook],
      [evaluation, 'evaluation', 'تلميذ', 'دفتر تقويم', null, 'حذف التلميذ', true, ROW_FILTERS.group, EXPORT_ROUTES.newWorkbook],
      [inventory, 'inventory', 'عتاد', 'بطاقة الجرد', null, 'حذف هذا السطر', false, ROW_FILTERS.group, EXPORT_ROUTES.newWorkbook],
      [journal, 'journal', 'حصة', 'دفتر يومي', null, 'حذف الحصة', false, ROW_FILTERS.dateRange, EXPORT_ROUTES.newWorkbook],
      [custom, 'custom', 'تلميذ', 'دفتر فارغ', null, 'حذف التلميذ', true, ROW_FILTERS.group, EXPORT_ROUTES.newWorkbook],
    ];
    for (const [cahier, id, noun, label, fixed, deleteLabel, statuses, rowFilter, route] of cases) {
      const kind = kindOf(cahier);
      assert.deepEqual(
        [kind.id, kind.rowNoun, kind.libraryLabel, kind.fixedLine, kind.deleteLabel, kind.statuses, kind.rowFilter, kind.exportRoute],
        [id, noun, label, fixed, deleteLabel, statuses, rowFilter, route],
        id,
      );
    }
    assert.equal(kindOf(null), KINDS.custom);
    assert.equal(kindOf({ meta: { kind: 'toString' } }), KINDS.custom, 'only the named kinds count');
    assert.equal(kindOf({ templateId: 'pink-continuous-v1', meta: { kind: 'journal' } }), KINDS.journal, 'the named kind comes first');
    assert.ok(Object.isFrozen(KINDS) && Object.values(KINDS).every(Object.isFrozen));
  });

  test('the delete question names the row as each kind does', () => {
    const cases = [
      [gradeBook, { nom_complet: ' سليم ' }, 'حذف التلميذ «سليم» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.'],
      [custom, {}, 'حذف التلميذ «بدون اسم» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.'],
      [journal, { date: '2025-10-01' }, 'حذف حصة 2025-10-01 نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [journal, {}, 'حذف حصة نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [inventory, { nom_complet: 'x' }, 'حذف هذا السطر نهائيًا؟ لا يمكن التراجع عن ذلك.'],
    ];
    for (const [cahier, values, question] of cases) assert.equal(kindOf(cahier).deleteQuestion({ values }), question);
  });

  test('workspace actions by kind; adding students needs a cahier started blank', () => {
    const none = { stationMap: false, addStudent: false, bulkAdd: false, addSession: false, addInventoryItem: false };
    const cases = [
      [gradeBook, {}],
      [blankGradeBook, { addStudent: true, bulkAdd: true }],
      [evaluation, { stationMap: true, addStudent: true, bulkAdd: true }],
      [{ ...evaluation, meta: { kind: 'evaluation', origin: 'image-import' } }, { stationMap: true }],
      [inventory, { addInventoryItem: true }],
      [journal, { addSession: true }],
      [custom, { addStudent: true, bulkAdd: true }],
    ];
    for (const [cahier, shown] of cases) assert.deepEqual(kindActions(cahier), { ...none, ...shown }, cahier.id);
  });

  test('only the journal has its own columns, date range and names left out of name lists', () => {
    for (const kind of Object.values(KINDS)) {
      assert.equal(kind.columns !== null, kind === KINDS.journal, kind.id);
      assert.equal(kind.namesSource, kind !== KINDS.journal, kind.id);
    }
    assert.deepEqual(KINDS.journal.columns(), T.buildJournalColumns());
    const rows = [{ values: { date: '2025-09-10' } }, { values: { date: '2025-10-02' } }];
    assert.deepEqual(dateRangeOf({ ...journal, students: rows }), { from: '2025-10-02', to: '2025-10-02' }, 'the last session until a range is set');
    assert.deepEqual(dateRangeOf({ ...journal, meta: { kind: 'journal', journalDateFrom: '2025-09-01', journalDateTo: null } }), { from: '2025-09-01', to: '' });
    assert.deepEqual(dateRangeOf({ ...gradeBook, students: rows }), { from: '', to: '' }, 'other kinds are never narrowed by date');
    assert.equal(journalDateInRange({ from: '2025-09-01', to: '' }, '2025-08-31'), false);
    assert.equal(journalDateInRange({ from: '2025-09-01', to: '' }, ''), false);
    assert.equal(journalDateInRange({ from: '', to: '' }, ''), true);
  });

  test('a multi-select cell is joined unless the journal formats its content cells', () => {
    const content = T.buildJournalColumns().find((leaf) => leaf.id === 'content');
    const tags = { id: 'tags', meta: { multiselect: true } };
    assert.equal(formatMultiSelectCell(content, ['أ — 1', 'أ — 2', 'ب']), 'أ: 1، 2؛ ب', 'the journal reads its content by lesson');
    const pickers = { formatJournalContentValue: (value) => `(${value.length})` };
    assert.equal(formatMultiSelectCell(content, ['a', 'b'], pickers), '(2)');
    assert.equal(formatMultiSelectCell(tags, ['a', 'b'], pickers), 'a، b');
  });
});
