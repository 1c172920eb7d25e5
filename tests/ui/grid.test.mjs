// The editable grid: column definitions, widget rows, write-back of edits and
// row moves, the row menu, formatters, the multiple-choice picker, the
// debounced save, and the widget itself running under jsdom.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { installFreshIndexedDB } from './helpers/idb.mjs';
import { installPage } from './helpers/running-page.mjs';
import { waitFor } from './helpers/wait.mjs';
import { installDialogSupport, press } from './helpers/dialog.mjs';

// The grid widget needs a document while it loads, and lays rows out only in
// elements that have a size; jsdom has no layout, so elements get a fixed one.
const window = installPage('<!doctype html><html lang="ar" dir="rtl"><body><span id="saveStatus">تم الحفظ</span></body></html>');

const G = await import('../../ui/js/grid/grid.js');
const C = await import('../../ui/js/grid/columns.js');
const F = await import('../../ui/js/grid/formatters.js');
const W = await import('../../ui/js/grid/write-back.js');
const CH = await import('../../ui/js/grid/choices.js');
const WG = await import('../../ui/js/grid/widget.js');
const T = await import('../../ui/js/templates/templates.js');
const RM = await import('../../ui/js/grid/row-menu.js');
const SQ = await import('../../ui/js/save-queue.js');
const { createSaveQueue, SAVED_TEXT, UNSAVED_TEXT } = await import('../../ui/js/save-queue.js');
const { openMultiSelect, closeMultiSelect } = await import('../../ui/js/grid/multi-select.js');
const { storage } = await import('../../ui/js/storage.js');

// ---------------------------------------------------------------------------
// Fixtures

const leaf = (id, type, extra = {}) => ({ id, kind: 'leaf', type, label: id, visible: true, editable: true, ...extra });
const group = (id, children, extra = {}) => ({ id, kind: 'group', label: id, visible: true, children, ...extra });

function gradeBook(students) {
  const template = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE);
  return { id: 'gb1', templateId: template.id, template, name: '1م1', meta: {}, students, columnOverrides: {} };
}

function student(id, values = {}, extra = {}) {
  return { id, order: 0, values, ...extra };
}

// A stand-in for the widget's cell: setting a value fires the edit handler
// again, as the widget does for a value set with the edit flag. Its row hands
// out such cells for the other fields (none for `hiddenFields`, as the widget
// has none for a column not shown); `log.shown` collects the values set on
// them, each once the handler has taken it back.
function fakeCell(field, value, rowData, { hiddenFields = [] } = {}) {
  const log = { set: [], shown: {}, saves: 0 };
  const make = (cellField, cellValue, onSet) => {
    const cell = {
      value: cellValue,
      handler: null,
      element: document.createElement('div'),
      getField: () => cellField,
      getValue: () => cell.value,
      getData: () => rowData,
      getElement: () => cell.element,
      setValue(next) {
        cell.value = next;
        rowData[cellField] = next;
        onSet(next);
        cell.handler?.(cell);
      },
      getRow: () => row,
    };
    return cell;
  };
  const cell = make(field, value, (next) => log.set.push(next));
  const row = {
    getData: () => rowData,
    getCell(other) {
      if (hiddenFields.includes(other)) return false;
      const shown = make(other, rowData[other], (next) => {
        log.shown[other] = next;
      });
      shown.handler = cell.handler;
      return shown;
    },
  };
  return { cell, log };
}

function edit(handler, field, value, rowData, options) {
  const { cell, log } = fakeCell(field, value, rowData, options);
  cell.handler = handler;
  handler(cell);
  return log;
}

function textOf(node) {
  const holder = document.createElement('div');
  holder.appendChild(node);
  return { text: holder.textContent, html: holder.innerHTML, holder };
}

// ---------------------------------------------------------------------------

describe('column definitions', () => {
  test('leading columns: selection only with a fawj leaf, rank always, menu with row actions', () => {
    const evalTree = T.buildEvaluationColumns('sept', 'dec');
    const gradeTree = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE).columns;
    const actions = { statuses: true, deleteLabel: 'حذف التلميذ' };

    const evalLead = C.leadingColumns(evalTree, { rowActions: actions });
    assert.deepEqual(evalLead.map((c) => c.field), ['__select__', '__rownum__', '__actions']);
    assert.deepEqual(evalLead.map((c) => c.width), [36, 50, 34]);
    for (const column of evalLead) {
      assert.equal(column.resizable, false);
      assert.equal(column.headerSort, false);
      assert.equal(column.hozAlign, 'center');
    }
    assert.equal(evalLead[0].formatter, 'rowSelection');
    assert.equal(evalLead[1].rowHandle, true, 'rows are dragged by the rank cell');

    assert.deepEqual(C.leadingColumns(gradeTree, { rowActions: actions }).map((c) => c.field), ['__rownum__', '__actions']);
    assert.deepEqual(C.leadingColumns(gradeTree).map((c) => c.field), ['__rownum__']);
  });

  test('the narrowest a column gets: marks keep room for "12.25", text columns for a few words', () => {
    const shown = T.applyColumnOverrides(T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE).columns, { appreciation: { visible: true } });
    const byField = new Map();
    const collect = (defs) => defs.forEach((d) => (d.columns ? collect(d.columns) : byField.set(d.field, d)));
    collect(C.templateToGridColumns(shown));
    const cases = [
      // field, width, narrowest
      ['appreciation', 200, C.TEXT_MIN_WIDTH],
      ['nom_complet', 220, C.TEXT_MIN_WIDTH],
      ['devoir', C.MARK_MIN_WIDTH, C.MARK_MIN_WIDTH],
      ['moyenne_matiere', 100, C.MARK_MIN_WIDTH],
      ['absences', 78, undefined],
    ];
    for (const [field, width, narrowest] of cases) {
      assert.deepEqual([byField.get(field).width, byField.get(field).minWidth], [width, narrowest], field);
    }
    const [narrow] = C.templateToGridColumns([{ id: 'x', kind: 'leaf', type: 'text', label: 'x', width: 90 }]);
    assert.equal(narrow.minWidth, 90, 'never wider than the template asks');
  });

  test('groups nest to any depth and leaves keep the tree order', () => {
    const defs = C.templateToGridColumns(T.buildEvaluationColumns('sept', 'dec'));
    assert.deepEqual(defs.slice(0, 3).map((c) => c.field), ['nom_complet', 'fawj', 'mahatta']);
    const term = defs[3];
    assert.equal(term.title, 'الفصل الأول');
    assert.equal(term.columns.length, 4);
    assert.equal(term.columns[0].title, 'شهر سبتمبر');
    assert.deepEqual(term.columns[0].columns.map((c) => c.field), ['h1_sept', 'h2_sept', 'h3_sept', 'h4_sept', 'pacing_sept']);
    assert.equal(defs.length, 4);
  });

  test('per-leaf settings: width, visibility, vertical headers, alignment, wrapping, editors', () => {
    const tree = [
      leaf('name', 'text', { width: 200 }),
      leaf('mark', 'grade', { vertical: true, meta: { min: 0, max: 20 } }),
      leaf('count', 'number', { meta: { min: 0 } }),
      leaf('day', 'date'),
      leaf('at', 'time'),
      leaf('code', 'text', { meta: { textDir: 'ltr' } }),
      leaf('done', 'checkbox'),
      leaf('kind', 'select', { meta: { options: ['', 'a', 'b'] } }),
      leaf('niveau', 'select', { meta: { options: ['', 'x'], freetext: true } }),
      leaf('picks', 'select', { meta: { multiselect: true, options: ['p', 'q'] } }),
      leaf('odd', 'mystery'),
      leaf('fixed', 'grade', { editable: false }),
      leaf('gone', 'text', { visible: false }),
      group('hidden', [leaf('inner', 'text')], { visible: false }),
    ];
    const defs = C.templateToGridColumns(tree);
    const byField = Object.fromEntries(defs.filter((d) => d.field).map((d) => [d.field, d]));
    const inner = defs.find((d) => d.columns).columns[0];

    assert.equal(byField.name.width, 200);
    assert.equal('width' in byField.mark, false, 'a leaf without a width is sized by the widget');
    assert.equal(byField.mark.headerVertical, 'flip');
    assert.equal(byField.name.headerVertical, undefined);
    for (const field of ['mark', 'count', 'day', 'at', 'code']) {
      assert.equal(byField[field].hozAlign, 'center', field);
      assert.match(byField[field].cssClass, /\bkv-ltr\b/, field);
    }
    for (const field of ['name', 'kind', 'odd']) {
      assert.equal(byField[field].hozAlign, undefined, field);
      assert.doesNotMatch(byField[field].cssClass, /\bkv-ltr\b/, field);
    }
    assert.match(byField.niveau.cssClass, /\bkv-wrap\b/);
    assert.match(byField.picks.cssClass, /\bkv-wrap\b/);
    assert.doesNotMatch(byField.kind.cssClass, /\bkv-wrap\b/);

    assert.equal(byField.mark.editor, 'input');
    assert.equal(byField.count.editor, 'number');
    assert.equal(byField.count.editorParams.min, 0);
    assert.equal(byField.day.editor, 'date');
    assert.equal(byField.at.editor, 'time');
    assert.equal(byField.kind.editor, 'list');
    assert.equal(byField.kind.editorParams.autocomplete, undefined, 'without freetext only listed choices');
    assert.equal(byField.niveau.editorParams.freetext, true);
    assert.equal(byField.niveau.editorParams.autocomplete, true);
    assert.equal(byField.picks.editor, undefined, 'multi-select cells open the picker instead');
    assert.equal(byField.done.editor, undefined, 'check boxes toggle on click');
    assert.equal(byField.odd.editor, 'input', 'an unknown type behaves as text');
    assert.equal(byField.fixed.editor, undefined);

    assert.equal(byField.gone.visible, false);
    assert.equal(byField.name.visible, true);
    assert.equal(inner.visible, false, 'a hidden group hides its leaves');
    for (const def of defs) assert.equal(def.headerSort ?? false, false);
  });

  test('the row\'s name, the student group and wrapping text come from the template\'s leaf roles', () => {
    const cases = [
      // [template, leaf, role]
      ['grade book', T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE).columns, 'nom_complet', T.LEAF_ROLES.rowName],
      ['evaluation notebook', T.buildEvaluationColumns('sept', 'jui'), 'nom_complet', T.LEAF_ROLES.rowName],
      ['evaluation notebook', T.buildEvaluationColumns('sept', 'jui'), 'fawj', T.LEAF_ROLES.studentGroup],
      ['journal', T.buildJournalColumns(), 'niveau', T.LEAF_ROLES.wrappingText],
      ['journal', T.buildJournalColumns(), 'maydan', T.LEAF_ROLES.wrappingText],
      ['journal', T.buildJournalColumns(), 'maquta3', T.LEAF_ROLES.wrappingText],
    ];
    const roleCount = new Map();
    for (const [name, tree, id, role] of cases) {
      const leafNode = T.findNode(tree, id);
      assert.ok(T.leafHasRole(leafNode, role), `${name}: ${id}`);
      roleCount.set(role, (roleCount.get(role) ?? 0) + 1);
    }
    // No other built-in leaf plays a role.
    for (const tree of [T.PINK_CONTINUOUS_TEMPLATE.columns, T.EVAL_BUILTIN_TEMPLATE.columns, T.JOURNAL_BUILTIN_TEMPLATE.columns, T.INVENTORY_BUILTIN_TEMPLATE.columns]) {
      for (const leafNode of T.flattenLeaves(tree)) {
        const played = Object.values(T.LEAF_ROLES).filter((role) => T.leafHasRole(leafNode, role));
        const expected = cases.filter(([, , id]) => id === leafNode.id).map(([, , , role]) => role);
        assert.deepEqual([...new Set(played)], [...new Set(expected)], leafNode.id);
      }
    }

    // What the grid does with each role.
    const columns = C.templateToGridColumns(T.buildEvaluationColumns('sept', 'sept'));
    const [name, groupColumn] = columns;
    assert.equal(name.formatter, F.nameFormatter, 'the name cell carries the status badge');
    assert.match(name.cssClass, /\bkv-name-col\b/);
    assert.equal(groupColumn.formatter, F.plainFormatter);
    assert.equal(C.rowsSelectable(T.buildEvaluationColumns('sept', 'sept')), true);
    assert.equal(C.rowsSelectable(T.buildJournalColumns()), false);
    const journal = Object.fromEntries(C.templateToGridColumns(T.buildJournalColumns()).map((c) => [c.field, c]));
    for (const field of ['niveau', 'maydan', 'maquta3', 'content']) assert.equal(journal[field].variableHeight, true, field);
    for (const field of ['date', 'notes']) assert.equal(journal[field].variableHeight, undefined, field);
  });

  test('header titles are set as text, never as markup', () => {
    const [def] = C.templateToGridColumns([leaf('x', 'text', { label: '<img src=x onerror=alert(1)>' })]);
    const { html, text } = textOf(def.titleFormatter({ getElement: () => document.createElement('div') }));
    assert.equal(text, '<img src=x onerror=alert(1)>');
    assert.equal(html, '&lt;img src=x onerror=alert(1)&gt;');
  });

  test('drop-down choices are computed from the row each time', () => {
    const fixed = leaf('kind', 'select', { meta: { options: ['', 'a', 'b'] } });
    const maydan = leaf('maydan', 'select', { meta: { dynamicOptions: 'journalMaydan', freetext: true } });
    assert.deepEqual(CH.selectChoices(fixed, {}), ['', 'a', 'b']);
    assert.deepEqual(CH.selectChoices(maydan, { niveau: 'x' }), [''], 'a level that does not resolve: only the empty choice');
    assert.deepEqual(CH.selectChoices(maydan, { niveau: '1AM2' }), ['', 'استخدام الحاسوب', 'معالج النصوص']);

    const pickers = { getJournalMaydanOptions: (niveau) => (niveau === 'L1' ? ['D1', 'D2'] : []) };
    const lookup = C.selectEditorParams(maydan, pickers).valuesLookup;
    const cellFor = (data) => ({ getRow: () => ({ getData: () => data }) });
    assert.deepEqual(lookup(cellFor({ niveau: 'L1' })).map((i) => i.value), ['', 'D1', 'D2']);
    assert.deepEqual(lookup(cellFor({ niveau: 'L2' })).map((i) => i.value), ['']);
  });
});

describe('widget rows', () => {
  test('one flat row per record, in order, with the auto snapshot and the status', () => {
    const cahier = gradeBook([
      student('s1', { nom_complet: 'أ', eval_moyenne: '15' }, { autoValues: { eval_moyenne: '15' } }),
      student('s2', { nom_complet: 'ب', id: 'spoofed', __status: 'x' }, { status: 'left' }),
      student('s3', { nom_complet: 'ج' }, { status: 'graduated' }),
    ]);
    const rows = W.cahierToRows(cahier);
    assert.deepEqual(rows.map((r) => r.id), ['s1', 's2', 's3'], 'the row key always comes from the record');
    assert.deepEqual(rows[0].__auto, { eval_moyenne: '15', moyenne_matiere: null });
    assert.deepEqual(rows.map((r) => r.__status), ['', 'left', ''], 'an unknown status is active');
    assert.equal(rows[0].nom_complet, 'أ');
  });

  test('rows are copies: list values are not shared with the record', () => {
    const cahier = { id: 'j', template: { columns: [] }, students: [student('r', { content: ['a', 'b'] })] };
    const [row] = W.cahierToRows(cahier);
    row.content.push('c');
    row.extra = 1;
    assert.deepEqual(cahier.students[0].values, { content: ['a', 'b'] });
  });

  test('a cahier without averages gets empty snapshots', () => {
    const cahier = { id: 'i', template: { columns: T.buildInventoryColumns() }, students: [student('a')] };
    assert.deepEqual(W.cahierToRows(cahier)[0].__auto, {});
  });
});

describe('write-back of edits', () => {
  const tree = [leaf('nom_complet', 'text'), leaf('g', 'grade', { meta: { min: 0, max: 20 } }), leaf('note', 'text')];

  test('marks: valid ones normalised as an edit, invalid ones stored as typed', () => {
    const cases = [
      ['12,5', '12.5', true],
      [' 15 ', '15', true],
      ['20', '20', false],
      ['0', '0', false],
      ['20.0', '20.0', false],
      ['', '', false],
      [undefined, '', false],
      ['20.5', '20.5', false],
      ['-1', '-1', false],
      ['1e1', '1e1', false],
      ['.5', '.5', false],
      ['5.', '5.', false],
      ['12,5,3', '12,5,3', false],
      ['١٢', '١٢', false],
    ];
    for (const [typed, stored, normalisedAsEdit] of cases) {
      const cahier = { id: 'c', template: { columns: tree }, students: [student('r', {})] };
      const saves = [];
      const handler = W.makeCellEditedHandler(cahier, tree, { onChange: (c) => saves.push(c) });
      const log = edit(handler, 'g', typed, { id: 'r' });
      assert.equal(cahier.students[0].values.g, stored, `typed ${JSON.stringify(typed)}`);
      assert.deepEqual(log.set, normalisedAsEdit ? [stored] : [], `typed ${JSON.stringify(typed)}`);
      assert.ok(saves.length >= 1 && saves.every((c) => c === cahier));
    }
  });

  test('text cells keep what was typed; values are created when missing', () => {
    const cahier = { id: 'c', template: { columns: tree }, students: [{ id: 'r', order: 0 }] };
    const handler = W.makeCellEditedHandler(cahier, tree, { onChange: () => {} });
    edit(handler, 'note', ' 12,5 ', { id: 'r' });
    assert.deepEqual(cahier.students[0].values, { note: ' 12,5 ' });
  });

  test('a grade typed in a one-term view is written under its leaf id', () => {
    const full = T.buildEvaluationColumns('sept', 'jui');
    const cahier = { id: 'e', template: { columns: full }, meta: { kind: 'evaluation' }, students: [student('r', {})] };
    const handler = W.makeCellEditedHandler(cahier, full, { onChange: () => {} });
    edit(handler, 'h2_mar', '13,25', { id: 'r' });
    assert.equal(cahier.students[0].values.h2_mar, '13.25');
  });

  test('an edit of a row no longer in the record changes nothing', () => {
    const cahier = { id: 'c', template: { columns: tree }, students: [student('r', { g: '1' })] };
    const before = structuredClone(cahier);
    const saves = [];
    const handler = W.makeCellEditedHandler(cahier, tree, { onChange: (c) => saves.push(c) });
    edit(handler, 'g', '12,5', { id: 'gone' });
    assert.deepEqual(cahier, before);
    assert.equal(saves.length, 0);
  });

  test('averages are recomputed and only the changed ones shown in the widget row', () => {
    const cahier = gradeBook([
      student('s1', {
        nom_complet: 'أحمد',
        participation: '12',
        cahier_note: '15',
        behavior: '18',
        absences: '',
        eval_moyenne: '15',
        devoir: '',
        examen: '',
        moyenne_matiere: '',
      }, { autoValues: { eval_moyenne: '15', moyenne_matiere: '' } }),
    ]);
    const columns = cahier.template.columns;
    let saves = 0;
    const handler = W.makeCellEditedHandler(cahier, columns, { onChange: () => { saves += 1; } });
    const rowData = W.cahierToRows(cahier)[0];

    let log = edit(handler, 'devoir', '10', rowData);
    assert.deepEqual(log.shown, {}, 'nothing changed: the term average still lacks the exam');

    saves = 0;
    log = edit(handler, 'examen', '14', rowData);
    assert.deepEqual(log.shown, { moyenne_matiere: '13.5' });
    assert.deepEqual(rowData.__auto, { eval_moyenne: '15', moyenne_matiere: '13.5' });
    assert.equal(cahier.students[0].values.moyenne_matiere, '13.5');
    assert.equal(saves, 1, 'a shown average is not taken for an edit of its own');

    log = edit(handler, 'eval_moyenne', '16', rowData);
    assert.equal(cahier.students[0].values.eval_moyenne, '16', 'a typed average is an override');
    assert.deepEqual(log.shown, { moyenne_matiere: '13.67' });
    assert.deepEqual(rowData.__auto, { eval_moyenne: '15', moyenne_matiere: '13.67' });

    log = edit(handler, 'eval_moyenne', '', rowData);
    assert.deepEqual(log.shown, { eval_moyenne: '15', moyenne_matiere: '13.5' }, 'clearing the override refills it in the same edit');
    assert.deepEqual(rowData.__auto, { eval_moyenne: '15', moyenne_matiere: '13.5' });

    // In a view without the average's column it still reaches the row's data.
    log = edit(handler, 'participation', '6', rowData, { hiddenFields: ['moyenne_matiere'] });
    assert.deepEqual(log.shown, { eval_moyenne: '13' });
    assert.equal(rowData.moyenne_matiere, '13.17');
    assert.deepEqual(rowData.__auto, { eval_moyenne: '13', moyenne_matiere: '13.17' });
  });

  test('cahiers without averages only store and save', () => {
    const columns = T.buildInventoryColumns();
    const cahier = { id: 'inv', template: { columns }, meta: { kind: 'inventory' }, students: [student('i1', {})] };
    const saves = [];
    const handler = W.makeCellEditedHandler(cahier, columns, { onChange: (c) => saves.push(c.id) });
    const log = edit(handler, 'count', 3, { id: 'i1' });
    assert.equal(cahier.students[0].values.count, 3);
    assert.deepEqual(log.shown, {});
    assert.deepEqual(saves, ['inv']);
  });

  test('a picked list is stored as its own copy', () => {
    const columns = [leaf('content', 'select', { meta: { multiselect: true } })];
    const cahier = { id: 'j', template: { columns }, students: [student('r', {})] };
    const handler = W.makeCellEditedHandler(cahier, columns, { onChange: () => {} });
    const picked = ['a', 'b'];
    edit(handler, 'content', picked, { id: 'r' });
    picked.push('c');
    assert.deepEqual(cahier.students[0].values.content, ['a', 'b']);
  });
});

describe('row moves', () => {
  test('students follow the widget order of all rows and order is rewritten', () => {
    const cahier = gradeBook(['a', 'b', 'c', 'd'].map((id, i) => ({ id, order: i, values: {} })));
    const saves = [];
    const handler = W.makeRowMovedHandler(cahier, { onChange: (c) => saves.push(c) });
    const table = { getRows: () => ['c', 'a', 'b', 'd'].map((id) => ({ getData: () => ({ id }) })) };
    handler({ getTable: () => table });
    assert.deepEqual(cahier.students.map((s) => [s.id, s.order]), [['c', 0], ['a', 1], ['b', 2], ['d', 3]]);
    assert.equal(saves.length, 1);
  });

  test('rows the widget does not know are kept at the end', () => {
    const cahier = gradeBook(['a', 'b', 'x'].map((id, i) => ({ id, order: i, values: {} })));
    const handler = W.makeRowMovedHandler(cahier, { onChange: () => {} });
    const table = { getRows: () => ['b', 'a'].map((id) => ({ getData: () => ({ id }) })) };
    handler({ getTable: () => table });
    assert.deepEqual(cahier.students.map((s) => [s.id, s.order]), [['b', 0], ['a', 1], ['x', 2]]);
  });
});

describe('row menu', () => {
  const labels = (entries) => entries.map((e) => (e.separator ? '—' : e.label));
  const TRANSFERRED = T.STUDENT_STATUSES.transferred.menuLabel;
  const LEFT = T.STUDENT_STATUSES.left.menuLabel;

  test('entries per status and kind', () => {
    const students = { statuses: true, deleteLabel: 'حذف التلميذ' };
    const cases = [
      ['active student', { id: 'r', __status: '' }, students, [TRANSFERRED, LEFT, '—', '🗑️ حذف التلميذ']],
      ['transferred', { id: 'r', __status: 'transferred' }, students, [LEFT, '↩️ إرجاعه تلميذًا عاديًا', '—', '🗑️ حذف التلميذ']],
      ['left', { id: 'r', __status: 'left' }, students, [TRANSFERRED, '↩️ إرجاعه تلميذًا عاديًا', '—', '🗑️ حذف التلميذ']],
      ['journal session', { id: 'r', __status: '' }, { statuses: false, deleteLabel: 'حذف الحصة' }, ['🗑️ حذف الحصة']],
      ['inventory line', { id: 'r' }, { statuses: false, deleteLabel: 'حذف هذا السطر' }, ['🗑️ حذف هذا السطر']],
    ];
    for (const [name, row, actions, expected] of cases) {
      assert.deepEqual(labels(RM.rowMenuEntries(row, actions)), expected, name);
    }
  });

  test('entries call the workspace with the row id', () => {
    const calls = [];
    const actions = {
      statuses: true,
      deleteLabel: 'حذف التلميذ',
      onSetStatus: (...args) => calls.push(['status', ...args]),
      onDelete: (...args) => calls.push(['delete', ...args]),
    };
    const entries = RM.rowMenuEntries({ id: 's7', __status: 'left' }, actions).filter((e) => !e.separator);
    for (const entry of entries) entry.action();
    assert.deepEqual(calls, [['status', 's7', 'transferred'], ['status', 's7', null], ['delete', 's7']]);
  });

  test('the pop-over shows entries as text, runs the chosen one and closes', () => {
    let chosen = null;
    const menu = RM.showRowMenu(
      [{ label: '<b>x</b>', action: () => (chosen = 'x') }, { separator: true }, { label: 'y', action: () => (chosen = 'y') }],
      { x: 300, y: 40 },
    );
    const items = menu.querySelectorAll('.kv-row-menu-item');
    assert.equal(items[0].textContent, '<b>x</b>');
    assert.equal(items[0].querySelector('b'), null);
    assert.equal(menu.querySelectorAll('.kv-row-menu-sep').length, 1);
    items[1].click();
    assert.equal(chosen, 'y');
    assert.equal(document.querySelector('.kv-row-menu'), null);
  });

  test('the pop-over closes on Escape and on a press outside it', () => {
    RM.showRowMenu([{ label: 'a' }], { x: 10, y: 10 });
    document.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(document.querySelector('.kv-row-menu'), null);

    const menu = RM.showRowMenu([{ label: 'a' }], { x: 10, y: 10 });
    menu.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true }));
    assert.ok(document.querySelector('.kv-row-menu'), 'a press inside keeps it');
    document.body.dispatchEvent(new window.MouseEvent('mousedown', { bubbles: true }));
    assert.equal(document.querySelector('.kv-row-menu'), null);
  });
});

describe('formatters', () => {
  function formatCell(formatter, field, value, data = {}) {
    const element = document.createElement('div');
    const cell = {
      getElement: () => element,
      getValue: () => value,
      getField: () => field,
      getData: () => ({ [field]: value, ...data }),
    };
    const node = formatter(cell);
    return { element, ...textOf(node) };
  }

  test('grade cells: flags and average tints with their tooltips', () => {
    const AUTO = 'يُحسب تلقائيًا — اكتب قيمة لتغييره.';
    const OVERRIDE = 'قيمة مُدخلة يدويًا — امسح الخانة للرجوع إلى الحساب التلقائي.';
    const cases = [
      ['plain valid mark', 'devoir', '12', {}, [], null],
      ['out of range', 'devoir', '21', {}, ['kv-invalid'], null],
      ['empty is not flagged', 'devoir', '', {}, [], null],
      ['automatic average', 'eval_moyenne', '15', { eval_moyenne: '15' }, ['kv-auto'], AUTO],
      ['empty average is automatic', 'eval_moyenne', '', { eval_moyenne: null }, ['kv-auto'], AUTO],
      ['typed average', 'eval_moyenne', '16', { eval_moyenne: '15' }, ['kv-override'], OVERRIDE],
      ['value present before any computation', 'eval_moyenne', '11', { eval_moyenne: null }, ['kv-override'], OVERRIDE],
      ['invalid override', 'eval_moyenne', '25', { eval_moyenne: '15' }, ['kv-invalid', 'kv-override'], OVERRIDE],
    ];
    for (const [name, field, value, auto, classes, tooltip] of cases) {
      const { element, text } = formatCell(F.gradeFormatter, field, value, { __auto: auto });
      assert.equal(text, value, name);
      const marks = ['kv-invalid', 'kv-auto', 'kv-override'].filter((c) => element.classList.contains(c));
      assert.deepEqual(marks.sort(), classes.slice().sort(), name);
      assert.equal(element.getAttribute('title'), tooltip, name);
    }
  });

  test('a re-formatted grade cell drops flags it no longer has', () => {
    const element = document.createElement('div');
    let value = '25';
    const cell = { getElement: () => element, getValue: () => value, getField: () => 'g', getData: () => ({ __auto: {} }) };
    F.gradeFormatter(cell);
    assert.ok(element.classList.contains('kv-invalid'));
    value = '12';
    F.gradeFormatter(cell);
    assert.equal(element.classList.contains('kv-invalid'), false);
  });

  test('plain text is never interpreted as markup; the name cell carries the status badge', () => {
    const payload = '<img src=x onerror="alert(1)">';
    const plain = formatCell(F.plainFormatter, 'notes', payload);
    assert.equal(plain.text, payload);
    assert.equal(plain.holder.querySelector('img'), null);

    const name = formatCell(F.nameFormatter, 'nom_complet', payload, { __status: 'left' });
    assert.equal(name.holder.querySelector('img'), null);
    assert.equal(name.holder.querySelector('.kv-name-text').textContent, payload);
    assert.equal(name.holder.querySelector('.kv-status-badge.kv-status-left').textContent, '🚪 منقطع');
    const moved = formatCell(F.nameFormatter, 'nom_complet', 'x', { __status: 'transferred' });
    assert.equal(moved.holder.querySelector('.kv-status-badge').textContent, '🔄 محوَّل');
    assert.equal(formatCell(F.nameFormatter, 'nom_complet', 'x', { __status: '' }).holder.querySelector('.kv-status-badge'), null);
  });

  test('check boxes: a tick for true, "true", "True" and 1, a cross otherwise', () => {
    const cases = [[true, 'kv-tick'], ['true', 'kv-tick'], ['True', 'kv-tick'], [1, 'kv-tick'], [false, 'kv-cross'], ['', 'kv-cross'], [undefined, 'kv-cross'], ['yes', 'kv-cross'], [0, 'kv-cross']];
    for (const [value, expected] of cases) {
      const { holder } = formatCell(F.checkboxFormatter, 'done', value);
      assert.ok(holder.querySelector(`.${expected}`), JSON.stringify(value));
    }
  });

  test('multi-select cells: joined values, or the muted placeholder when empty', () => {
    const format = F.makeMultiSelectFormatter(leaf('picks', 'select', { meta: { multiselect: true } }));
    assert.equal(formatCell(format, 'picks', ['a', '', 'b']).text, 'a، b');
    const empty = formatCell(format, 'picks', []);
    assert.equal(empty.holder.querySelector('.kv-ms-placeholder').textContent, '— اضغط للاختيار —');
    assert.equal(formatCell(format, 'picks', '<i>z</i>').holder.querySelector('i'), null);
  });
});

describe('multi-select picker', () => {
  const CONTENT = leaf('content', 'select', { label: 'المحتوى المنجز', meta: { dynamicOptions: 'journalContent', multiselect: true } });

  test('choices and empty-list message', () => {
    assert.equal(CH.multiSelectChoices(CONTENT, { maquta3: '  ' }).emptyMessage, 'اختر المقطع التعلمي لهذه الحصة أولاً.');
    const withSequence = CH.multiSelectChoices(CONTENT, { maquta3: 'س', niveau: 'ن' });
    assert.equal(withSequence.emptyMessage, 'لا توجد عناصر بعد لهذا المقطع — أضفها من «خيارات متقدمة» ← منهاج دفتر اليومي.');
    assert.deepEqual(withSequence.groups, [], 'a level that does not resolve offers nothing');
    // The journal's own pickers read the curriculum.
    const groups = CH.multiSelectChoices(CONTENT, { maquta3: 'عمليات على الوثيقة', niveau: '1AM3' }).groups;
    assert.deepEqual(groups.map((g) => g.title), ['عمليات عامة على الوثيقة', 'كتابة نص مع توظيف المدقق الإملائي', null]);

    const plain = leaf('tags', 'select', { meta: { multiselect: true, options: ['', 'a', 'b'] } });
    assert.deepEqual(CH.multiSelectChoices(plain, {}).groups, [{ title: null, items: [{ value: 'a', label: 'a' }, { value: 'b', label: 'b' }] }]);
    assert.deepEqual(CH.multiSelectChoices(leaf('none', 'select', { meta: { multiselect: true } }), {}).groups, []);

    const pickers = { buildJournalContentGroups: (maquta3, niveau) => [{ title: `${niveau}/${maquta3}`, items: [] }] };
    assert.deepEqual(CH.multiSelectChoices(CONTENT, { maquta3: 'M', niveau: 'N' }, pickers).groups, [{ title: 'N/M', items: [] }]);
  });

  test('content the curriculum no longer offers stays ticked under its own heading; confirming keeps it', () => {
    const SEQUENCE = 'عمليات على الوثيقة';
    const offered = CH.multiSelectChoices(CONTENT, { maquta3: SEQUENCE, niveau: '1AM3' }).groups[0].items[0].value;
    const OLD = 'درس حُذف من المنهاج';
    const cases = [
      // row, what the out-of-curriculum group holds, whether the empty message shows
      [{ maquta3: SEQUENCE, niveau: '1AM3', content: [offered, OLD, OLD] }, [OLD], false],
      [{ maquta3: `${SEQUENCE} `, niveau: '1AM3', content: [offered, OLD] }, [offered, OLD], true],
      [{ maquta3: SEQUENCE, niveau: 'قسم خاص', content: offered }, [offered], true],
      [{ maquta3: SEQUENCE, niveau: '1AM3', content: [offered] }, null, false],
      [{ maquta3: '', niveau: '', content: [] }, null, true],
    ];
    for (const [row, outside, emptyShown] of cases) {
      const { groups, emptyMessage } = CH.multiSelectChoices(CONTENT, row);
      const kept = groups.find((group) => group.kept);
      assert.deepEqual(kept?.items.map((item) => item.value) ?? null, outside, JSON.stringify(row));
      if (kept) assert.equal(kept.title, 'خارج المنهاج الحالي');
      assert.equal(groups.at(-1), kept ?? groups.at(-1), 'the group comes last');

      let confirmed = null;
      openMultiSelect({ title: 't', groups, selected: row.content, emptyMessage, onConfirm: (values) => (confirmed = values) });
      const list = document.getElementById('multiSelectModalList');
      assert.equal(Boolean(list.querySelector('.kv-ms-empty')), emptyShown, JSON.stringify(row));
      document.getElementById('multiSelectModalConfirm').click();
      assert.deepEqual(new Set(confirmed), new Set([row.content].flat()), 'nothing is dropped unless unticked');
    }
  });

  test('lists groups as text, ticks current values, confirms the ticked ones in list order', () => {
    let confirmed = null;
    openMultiSelect({
      title: 'المحتوى المنجز',
      groups: [
        { title: 'درس <1>', items: [{ value: 'v1', label: 'l1' }, { value: 'v2', label: '<b>l2</b>' }] },
        { title: null, items: [{ value: 'v3', label: 'l3' }] },
      ],
      selected: ['v3', 'v1', 'stale'],
      emptyMessage: 'none',
      onConfirm: (values) => (confirmed = values),
    });
    const modal = document.getElementById('multiSelectModal');
    assert.equal(modal.hidden, false);
    assert.equal(document.getElementById('multiSelectModalTitle').textContent, 'المحتوى المنجز');
    const list = document.getElementById('multiSelectModalList');
    assert.equal(list.querySelector('.kv-ms-group-title').textContent, 'درس <1> :');
    assert.equal(list.querySelector('b'), null);
    const boxes = [...list.querySelectorAll('input[type=checkbox]')];
    assert.deepEqual(boxes.map((b) => b.checked), [true, false, true]);
    assert.equal(list.querySelectorAll('.kv-ms-item-indented').length, 2, 'items under a heading are indented');
    assert.equal(document.getElementById('multiSelectModalCancel').textContent, 'إلغاء');
    assert.equal(document.getElementById('multiSelectModalConfirm').textContent, 'تأكيد');

    boxes[1].checked = true;
    boxes[2].checked = false;
    document.getElementById('multiSelectModalConfirm').click();
    assert.deepEqual(confirmed, ['v1', 'v2'], 'a stored value no longer offered is dropped');
    assert.equal(modal.hidden, true);
  });

  test('cancel and a backdrop click change nothing; the message shows when there is nothing to pick', () => {
    let confirmed = false;
    const open = () =>
      openMultiSelect({ title: 't', groups: [], selected: 'one', emptyMessage: 'لا شيء', onConfirm: () => (confirmed = true) });
    open();
    assert.equal(document.querySelector('#multiSelectModalList .kv-ms-empty').textContent, 'لا شيء');
    document.getElementById('multiSelectModalCancel').click();
    assert.equal(document.getElementById('multiSelectModal').hidden, true);
    open();
    press(document.querySelector('#multiSelectModal .kv-ms-card'));
    assert.equal(document.getElementById('multiSelectModal').hidden, false, 'a click on the card itself keeps it open');
    press(document.getElementById('multiSelectModal'));
    assert.equal(document.getElementById('multiSelectModal').hidden, true);
    assert.equal(confirmed, false);
  });

  test('each opening replaces the previous confirm action', () => {
    const written = [];
    const openFor = (name) =>
      openMultiSelect({
        title: name,
        groups: [{ title: null, items: [{ value: 'a', label: 'a' }] }],
        selected: 'a',
        emptyMessage: '',
        onConfirm: (values) => written.push([name, values]),
      });
    openFor('first');
    closeMultiSelect();
    openFor('second');
    document.getElementById('multiSelectModalConfirm').click();
    assert.deepEqual(written, [['second', ['a']]]);
  });

  test('uses the page markup when present', () => {
    const doc = installDialogSupport(new JSDOM(`<body><dialog id="multiSelectModal" hidden><div class="card">
      <h3 id="multiSelectModalTitle"></h3><div id="multiSelectModalList"></div>
      <button id="multiSelectModalCancel">إلغاء</button><button id="multiSelectModalConfirm">تأكيد</button></div></dialog></body>`).window).document;
    openMultiSelect({ title: 'x', groups: [{ title: null, items: [{ value: 'v', label: 'v' }] }], selected: [], emptyMessage: '', onConfirm: () => {}, document: doc });
    assert.equal(doc.querySelectorAll('#multiSelectModal').length, 1);
    assert.equal(doc.querySelectorAll('button').length, 2, 'no buttons added');
    assert.equal(doc.querySelectorAll('#multiSelectModalList input').length, 1);
    assert.equal(doc.getElementById('multiSelectModal').hidden, false);
  });
});

describe('debounced save', () => {
  function harness({ fail = () => false } = {}) {
    const writes = [];
    const statuses = [];
    const warnings = [];
    const resolvers = [];
    const queue = createSaveQueue({
      write: (cahier) =>
        new Promise((resolve, reject) => {
          writes.push({ id: cahier.id, snapshot: structuredClone(cahier) });
          resolvers.push(() => (fail(cahier) ? reject(new Error('quota')) : resolve(cahier)));
        }),
      onStatus: (saved) => statuses.push(saved),
      warn: (...args) => warnings.push(args),
    });
    const settle = async () => {
      while (resolvers.length) resolvers.shift()();
      for (let i = 0; i < 5; i += 1) await Promise.resolve();
    };
    return { queue, writes, statuses, warnings, settle };
  }

  test('two changes 300 ms apart make one write, 500 ms after the second', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { queue, writes, statuses, settle } = harness();
    const cahier = { id: 'a', students: [], meta: {} };
    queue.schedule(cahier);
    t.mock.timers.tick(300);
    cahier.meta.teacherName = 'x';
    queue.schedule(cahier);
    t.mock.timers.tick(499);
    assert.equal(writes.length, 0);
    t.mock.timers.tick(1);
    assert.equal(writes.length, 1);
    assert.equal(writes[0].snapshot.meta.teacherName, 'x', 'the record as it is when the timer fires');
    assert.equal(statuses.at(-1), false, 'unsaved until the write completes');
    await settle();
    assert.equal(statuses.at(-1), true);
    assert.equal(queue.isSaved(), true);
  });

  test('a save of one cahier does not cancel the pending save of another', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { queue, writes, statuses, settle } = harness();
    queue.schedule({ id: 'a' });
    t.mock.timers.tick(200);
    queue.schedule({ id: 'b' });
    t.mock.timers.tick(300);
    assert.deepEqual(writes.map((w) => w.id), ['a']);
    await settle();
    assert.equal(statuses.at(-1), false, 'b is still waiting');
    t.mock.timers.tick(200);
    assert.deepEqual(writes.map((w) => w.id), ['a', 'b']);
    await settle();
    assert.equal(statuses.at(-1), true);
  });

  test('a change while a write is in flight keeps the status unsaved and writes again', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { queue, writes, statuses, settle } = harness();
    const cahier = { id: 'a', n: 1 };
    queue.schedule(cahier);
    t.mock.timers.tick(500);
    cahier.n = 2;
    queue.schedule(cahier);
    await settle();
    assert.equal(statuses.at(-1), false);
    t.mock.timers.tick(500);
    assert.deepEqual(writes.map((w) => w.snapshot.n), [1, 2]);
    await settle();
    assert.equal(statuses.at(-1), true);
  });

  test('flushPendingSaves writes every pending cahier at once and waits for the writes', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { queue, writes, settle } = harness();
    queue.schedule({ id: 'a' });
    queue.schedule({ id: 'b' });
    let done = false;
    const flushed = queue.flush().then((ok) => (done = ok));
    assert.deepEqual(writes.map((w) => w.id), ['a', 'b'], 'no waiting for the delay');
    await Promise.resolve();
    assert.equal(done, false, 'resolves only when the writes complete');
    await settle();
    await flushed;
    assert.equal(done, true);
    t.mock.timers.tick(1000);
    assert.equal(writes.length, 2, 'the cancelled timers write nothing more');
  });

  test('a failed write keeps the status unsaved and logs a warning', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    let failing = true;
    const { queue, statuses, warnings, settle } = harness({ fail: () => failing });
    const cahier = { id: 'a' };
    queue.schedule(cahier);
    t.mock.timers.tick(500);
    await settle();
    assert.equal(statuses.at(-1), false);
    assert.equal(warnings.length, 1);
    assert.match(warnings[0][0], /^Kovrel: /);
    const flushed = queue.flush();
    await settle();
    assert.equal(await flushed, false, 'flushing writes it again and reports the failure');
    assert.equal(queue.isSaved(), false);

    failing = false;
    queue.schedule(cahier);
    t.mock.timers.tick(500);
    await settle();
    assert.equal(statuses.at(-1), true, 'the next change writes it again');
  });

  test('the program queue writes the whole cahier to the local store and updates the chip', async () => {
    installFreshIndexedDB();
    const chip = document.getElementById('saveStatus');
    const template = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE);
    const cahier = { id: 'cahier_save_1', templateId: template.id, template, name: 'x', meta: {}, students: [student('s', { devoir: '12' })] };
    SQ.scheduleSave(cahier);
    assert.equal(chip.textContent, UNSAVED_TEXT);
    assert.ok(chip.classList.contains('is-unsaved'));
    // Further keystrokes leave the chip's text alone while it already says so.
    const shown = chip.firstChild;
    SQ.scheduleSave(cahier);
    assert.equal(chip.firstChild, shown);
    await waitFor(() => chip.textContent === SAVED_TEXT, { timeout: 3000, message: 'saved status' });
    const stored = await storage.getCahier('cahier_save_1');
    assert.equal(stored.students[0].values.devoir, '12');
    assert.equal('template' in stored, false, 'written without the template attached to it');
    assert.equal(cahier.template, template, 'which stays on the open cahier');

    cahier.students[0].values.devoir = '13';
    SQ.scheduleSave(cahier);
    assert.equal(await SQ.flushPendingSaves(), true);
    assert.equal((await storage.getCahier('cahier_save_1')).students[0].values.devoir, '13');
    assert.equal(chip.textContent, SAVED_TEXT);
    assert.equal(chip.classList.contains('is-unsaved'), false);
  });
});

describe('header sizing after an editor closes', () => {
  // A column manager's redraw steps, counted; the widget holds them while an editor is open.
  function manager() {
    const calls = [];
    return {
      calls,
      redrawBlock: false,
      verticalAlignHeaders() {
        if (!this.redrawBlock) calls.push('align');
      },
      rerenderColumns(update) {
        if (!this.redrawBlock) calls.push(`rerender:${update}`);
      },
      blockRedraw() {
        this.redrawBlock = true;
      },
      restoreRedraw() {
        this.redrawBlock = false;
        this.verticalAlignHeaders();
        this.rerenderColumns(null);
      },
    };
  }

  const cases = [
    { name: 'nothing asked while held: nothing replayed', during: () => {}, replayed: [] },
    { name: 'a header alignment asked while held is replayed', during: (m) => m.verticalAlignHeaders(), replayed: ['align', 'rerender:null'] },
    { name: 'a column re-render asked while held is replayed', during: (m) => m.rerenderColumns(true), replayed: ['align', 'rerender:null'] },
  ];
  for (const { name, during, replayed } of cases) {
    test(name, () => {
      const m = manager();
      WG.realignHeadersOnlyWhenDeferred(m);
      m.blockRedraw();
      during(m);
      m.restoreRedraw();
      assert.equal(m.redrawBlock, false, 'redraws are released either way');
      assert.deepEqual(m.calls, replayed);
      // Unheld, every step runs as before; the next hold starts clean.
      m.verticalAlignHeaders();
      m.blockRedraw();
      m.restoreRedraw();
      assert.deepEqual(m.calls, [...replayed, 'align']);
    });
  }

  test('a manager without those steps is left as it is', () => {
    const bare = { verticalAlignHeaders() {} };
    const own = bare.verticalAlignHeaders;
    WG.realignHeadersOnlyWhenDeferred(bare);
    WG.realignHeadersOnlyWhenDeferred(null);
    assert.equal(bare.verticalAlignHeaders, own);
  });
});

describe('header alignment, one level of the header tree at a time', () => {
  // A header tree whose elements count the page's layouts: a read after a
  // write lays the page out once; reads in a row share that layout.
  function headerTree() {
    const page = { dirty: true, layouts: 0 };
    const read = (value) => {
      if (page.dirty) {
        page.layouts += 1;
        page.dirty = false;
      }
      return value;
    };
    const styled = () => {
      const style = {};
      return new Proxy(style, {
        set(target, key, value) {
          target[key] = value;
          page.dirty = true;
          return true;
        },
      });
    };
    const px = (text) => Number.parseFloat(text) || 0;
    const events = [];
    const column = (natural, { title = 0, children = null } = {}) => {
      const node = {
        isGroup: Boolean(children),
        columns: children ?? [],
        element: { style: styled() },
        contentElement: { get offsetHeight() { return read(title); } },
        groupElement: { style: styled(), get clientHeight() { return read(px(node.groupElement.style.minHeight)); } },
        clearVerticalAlign() {
          node.element.style.height = '';
          node.groupElement.style.minHeight = '';
          for (const child of node.columns) child.clearVerticalAlign();
        },
        getHeight: () => read(natural),
        dispatch: (name, col, height) => events.push([name, height]),
      };
      return node;
    };
    // A term of two months, each of two lessons, beside a plain leaf and a taller sideways one.
    const lessons = () => [column(20), column(20)];
    const months = [column(40, { title: 18, children: lessons() }), column(40, { title: 18, children: lessons() })];
    const term = column(60, { title: 20, children: months });
    const columns = [column(30), term, column(90)];
    let adjusted = 0;
    const manager = {
      redrawBlock: false,
      columns,
      headersElement: { style: styled() },
      table: { rowManager: { adjustTableSize: () => { adjusted += 1; } } },
      verticalAlignHeaders() {},
    };
    return { page, manager, term, months, events, adjusted: () => adjusted };
  }

  test('every header gets the height the widget gives it, with one layout per level', () => {
    const { page, manager, term, months, adjusted } = headerTree();
    page.layouts = 0;
    WG.alignHeadersByLevel(manager);
    assert.equal(manager.headersElement.style.height, '90px', 'the tallest top-level header');
    assert.deepEqual(manager.columns.map((c) => c.element.style.height), ['90px', '90px', '90px']);
    assert.equal(term.groupElement.style.minHeight, '70px', 'the room under the term title');
    assert.deepEqual(months.map((m) => m.element.style.height), ['70px', '70px']);
    assert.deepEqual(months.map((m) => m.groupElement.style.minHeight), ['52px', '52px']);
    assert.deepEqual(months.flatMap((m) => m.columns.map((c) => c.element.style.height)), ['52px', '52px', '52px', '52px']);
    assert.equal(adjusted(), 1, 'the table is sized to the new header once');
    // The natural heights, then one layout per level of groups (term, months).
    assert.ok(page.layouts <= 4, `${page.layouts} layouts`);
  });

  test('nothing is aligned while the widget holds its redraws', () => {
    const { manager, adjusted } = headerTree();
    manager.redrawBlock = true;
    WG.alignHeadersByLevel(manager);
    assert.equal(manager.headersElement.style.height, undefined);
    assert.equal(adjusted(), 0);
  });
});

describe('the widget', () => {
  function mount() {
    const container = document.createElement('div');
    document.body.appendChild(container);
    return container;
  }

  const cellEl = (container, rowIndex, field) =>
    container.querySelectorAll('.tabulator-row')[rowIndex].querySelector(`[tabulator-field="${field}"]`);

  test('a grade book: columns, tints, marked rows, no selection', async () => {
    const container = mount();
    const cahier = gradeBook([
      student('s1', { nom_complet: '<b>أ</b>', participation: '12', cahier_note: '15', behavior: '18', absences: '', eval_moyenne: '15' }, { autoValues: { eval_moyenne: '15' } }),
      student('s2', { nom_complet: 'ب', devoir: '25' }, { status: 'transferred' }),
    ]);
    const columns = cahier.template.columns;
    const grid = G.createGrid(container, columns, W.cahierToRows(cahier), {
      onCellEdited: W.makeCellEditedHandler(cahier, columns, { onChange: () => {} }),
      rowActions: { statuses: true, deleteLabel: 'حذف التلميذ' },
    });
    assert.equal(await G.gridReady(grid), true);
    try {
      assert.equal(container.querySelector('[tabulator-field="__select__"]'), null);
      assert.ok(container.querySelector('.tabulator').classList.contains('tabulator-rtl'));
      const titles = [...container.querySelectorAll('.tabulator-col-title')].map((e) => e.textContent.trim());
      assert.deepEqual(titles.slice(2, 4), ['الإسم واللقب', 'التقويم المستمر']);
      assert.equal(cellEl(container, 0, 'nom_complet').querySelector('b'), null);
      assert.ok(cellEl(container, 0, 'eval_moyenne').classList.contains('kv-auto'));
      assert.ok(cellEl(container, 1, 'devoir').classList.contains('kv-invalid'));
      const marked = container.querySelectorAll('.tabulator-row')[1];
      assert.equal(marked.dataset.status, 'transferred');
      assert.ok(marked.classList.contains('kv-row-marked'));
      assert.deepEqual([...container.querySelectorAll('.kv-rank')].map((e) => e.textContent), ['1', '2']);

      // An edit through the widget: the mark is normalised and the average follows.
      grid.getRow('s1').getCell('participation').setValue('13,5');
      assert.equal(cahier.students[0].values.participation, '13.5');
      assert.equal(cahier.students[0].values.eval_moyenne, '15.5');
      assert.equal(cellEl(container, 0, 'participation').textContent, '13.5');
      assert.equal(cellEl(container, 0, 'eval_moyenne').textContent, '15.5');
      assert.ok(cellEl(container, 0, 'eval_moyenne').classList.contains('kv-auto'), 'the new average is drawn as automatic');
      assert.deepEqual(G.getSelectedRowData(grid), []);
    } finally {
      G.destroyGrid(grid);
    }
    assert.equal(container.children.length, 0, 'destroying removes the grid element');
  });

  test('an edit lands on the row it was typed on even when two rows share an id', async () => {
    const container = mount();
    const cahier = gradeBook([student('same', { nom_complet: 'أ' }), student('same', { nom_complet: 'ب' })]);
    const columns = cahier.template.columns;
    const grid = G.createGrid(container, columns, W.cahierToRows(cahier), {
      onCellEdited: W.makeCellEditedHandler(cahier, columns, { onChange: () => {} }),
    });
    assert.equal(await G.gridReady(grid), true);
    try {
      grid.getRows()[1].getCell('participation').setValue('17');
      assert.deepEqual(cahier.students.map((s) => s.values.participation ?? ''), ['', '17']);
    } finally {
      G.destroyGrid(grid);
    }
  });

  test('an evaluation notebook: selection column, filter, moves among all rows, row menu', async () => {
    const container = mount();
    const columns = T.buildEvaluationColumns('sept', 'oct');
    const cahier = {
      id: 'ev',
      template: { id: 't', columns },
      meta: { kind: 'evaluation' },
      students: ['a', 'b', 'c', 'd'].map((id, i) => ({ id, order: i, values: { nom_complet: id, fawj: i % 2 ? 'فوج 2' : 'فوج 1' } })),
    };
    const calls = [];
    const grid = G.createGrid(container, columns, W.cahierToRows(cahier), {
      onRowMoved: W.makeRowMovedHandler(cahier, { onChange: () => calls.push('save') }),
      rowActions: {
        statuses: true,
        deleteLabel: 'حذف التلميذ',
        onSetStatus: (id, status) => calls.push(['status', id, status]),
        onDelete: (id) => calls.push(['delete', id]),
      },
    });
    // Called before the widget has finished building: applied once it has.
    G.setRowFilter(grid, 'fawj', 'فوج 1');
    await G.gridReady(grid);
    try {
      assert.ok(container.querySelector('.tabulator-header [tabulator-field="__select__"]'));
      assert.equal(container.querySelectorAll('.tabulator-row').length, 2, 'the filter hides the other group');

      // Dragging 'c' above 'a' while 'b' and 'd' are hidden (the widget's own
      // drag ends in this call).
      grid.rowManager.moveRow(grid.getRow('c')._row, grid.getRow('a')._row, false);
      assert.deepEqual(cahier.students.map((s) => [s.id, s.order]), [['c', 0], ['a', 1], ['b', 2], ['d', 3]]);
      assert.ok(calls.includes('save'));

      // The menu glyph opens the row menu without selecting the row.
      grid.getRow('c').getCell('__actions').getElement().click();
      const menu = document.querySelector('.kv-row-menu');
      assert.ok(menu);
      assert.deepEqual(G.getSelectedRowData(grid), []);
      menu.querySelectorAll('.kv-row-menu-item')[0].click();
      assert.deepEqual(calls.at(-1), ['status', 'c', 'transferred']);

      // A right-click anywhere on the row opens it too.
      grid.getRow('a').getCell('nom_complet').getElement()
        .dispatchEvent(new window.MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 50, clientY: 50 }));
      const entries = [...document.querySelectorAll('.kv-row-menu .kv-row-menu-item')].map((e) => e.textContent);
      assert.equal(entries.at(-1), '🗑️ حذف التلميذ');
      RM.closeRowMenu();

      // The header box selects every row, the hidden ones included, and
      // clears the selection when there is one.
      const headerBox = container.querySelector('.tabulator-header [tabulator-field="__select__"] input');
      headerBox.click();
      assert.deepEqual(G.getSelectedRowData(grid).map((r) => r.id).sort(), ['a', 'b', 'c', 'd']);
      headerBox.click();
      assert.deepEqual(G.getSelectedRowData(grid), []);
      grid.getRow('a').getCell('nom_complet').getElement().click();
      assert.deepEqual(G.getSelectedRowData(grid).map((r) => r.id), ['a'], 'a click on a row toggles it');
      G.clearSelection(grid);
      assert.deepEqual(G.getSelectedRowData(grid), []);

      // Replacing and updating rows keeps the filter.
      cahier.students[2].values.fawj = 'فوج 1';
      G.updateGridData(grid, W.cahierToRows(cahier));
      await waitFor(() => container.querySelectorAll('.tabulator-row').length === 3, { message: 'replaced rows' });
      G.updateGridRows(grid, [{ id: 'd', fawj: 'فوج 1' }]);
      await waitFor(() => container.querySelectorAll('.tabulator-row').length === 3);
      assert.equal(grid.getRow('d').getData().fawj, 'فوج 1');
      G.clearRowFilter(grid);
      assert.equal(container.querySelectorAll('.tabulator-row').length, 4);
      assert.deepEqual(G.getGridRowIds(grid), ['c', 'a', 'b', 'd']);

      // Term view: the columns are replaced, the rows stay.
      G.updateGridSchema(grid, T.filterToTopLevelGroup(columns, 'grp_fasl1'));
      assert.ok(container.querySelector('[tabulator-field="h1_sept"]'));
      assert.equal(container.querySelectorAll('.tabulator-row').length, 4);
    } finally {
      G.destroyGrid(grid);
    }
  });

  test('a journal: a multi-select cell opens the picker and confirming is an edit', async () => {
    const container = mount();
    // The content cell with fixed choices: the curriculum's own are the journal's to supply.
    const columns = T.buildJournalColumns().map((node) =>
      node.id === 'content' ? { ...node, meta: { multiselect: true, options: ['v1', 'v2'] } } : node);
    const cahier = { id: 'j', template: { id: 'tj', columns }, meta: { kind: 'journal' }, students: [student('s1', { date: '2025-10-01', content: [] })] };
    const saves = [];
    const grid = G.createGrid(container, columns, W.cahierToRows(cahier), {
      onCellEdited: W.makeCellEditedHandler(cahier, columns, { onChange: (c) => saves.push(c.id) }),
      rowActions: { statuses: false, deleteLabel: 'حذف الحصة' },
    });
    await G.gridReady(grid);
    try {
      const content = () => cellEl(container, 0, 'content');
      assert.equal(content().querySelector('.kv-ms-placeholder').textContent, '— اضغط للاختيار —');
      content().click();
      assert.equal(document.getElementById('multiSelectModal').hidden, false);
      const boxes = document.querySelectorAll('#multiSelectModalList input');
      boxes[1].checked = true;
      document.getElementById('multiSelectModalConfirm').click();
      assert.deepEqual(cahier.students[0].values.content, ['v2']);
      assert.deepEqual(saves, ['j']);
      assert.equal(content().textContent, 'v2');

      content().click();
      const again = [...document.querySelectorAll('#multiSelectModalList input')];
      assert.deepEqual(again.map((b) => b.checked), [false, true], 'the stored value is ticked');
      again[1].checked = false;
      document.getElementById('multiSelectModalConfirm').click();
      assert.deepEqual(cahier.students[0].values.content, [], 'nothing ticked stores an empty list');
      assert.equal(content().querySelector('.kv-ms-placeholder').textContent, '— اضغط للاختيار —');
      assert.equal(container.querySelector('[tabulator-field="__select__"]'), null);
    } finally {
      G.destroyGrid(grid);
    }
  });

  test('hidden leaves and groups are not shown, header and cells alike', async () => {
    const container = mount();
    const tree = [leaf('a', 'text'), leaf('gone', 'text', { visible: false }), group('g', [leaf('b', 'text')], { visible: false })];
    const grid = G.createGrid(container, tree, [{ id: 'r', a: '1', gone: '2', b: '3' }]);
    await G.gridReady(grid);
    try {
      const shown = [...container.querySelectorAll('.tabulator-row .tabulator-cell')]
        .filter((cell) => cell.style.display !== 'none')
        .map((cell) => cell.getAttribute('tabulator-field'));
      assert.deepEqual(shown, ['__rownum__', 'a']);
      assert.equal(container.querySelector('.tabulator-col-group').style.display, 'none');
    } finally {
      G.destroyGrid(grid);
    }
  });

  test('the rows are in the page before any timer runs, so the first frame shows them', async () => {
    const container = mount();
    const order = [];
    const timer = new Promise((resolve) => setTimeout(() => resolve(order.push('timer')), 0));
    const grid = G.createGrid(container, T.buildInventoryColumns(), [{ id: 'x', designation: 'قارورة' }]);
    const ready = G.gridReady(grid).then(() => {
      order.push('built');
      return container.querySelectorAll('.tabulator-row').length;
    });
    try {
      assert.equal(await ready, 1);
      await timer;
      assert.deepEqual(order, ['built', 'timer']);
    } finally {
      G.destroyGrid(grid);
    }
  });

  test('a grid destroyed before it is built never touches its replacement', async () => {
    const container = mount();
    const columns = T.buildInventoryColumns();
    const first = G.createGrid(container, columns, [{ id: 'x', designation: 'old' }]);
    G.destroyGrid(first);
    const second = G.createGrid(container, columns, [{ id: 'y', designation: 'new' }]);
    await G.gridReady(second);
    await new Promise((resolve) => setTimeout(resolve, 20));
    try {
      assert.equal(container.querySelectorAll('.tabulator').length, 1);
      assert.deepEqual([...container.querySelectorAll('[tabulator-field="designation"].tabulator-cell')].map((e) => e.textContent), ['new']);
      G.destroyGrid(null);
      G.destroyGrid(first);
    } finally {
      G.destroyGrid(second);
    }
  });
  test('destroying a built grid leaves the size watchers nothing to trip on', async () => {
    // WebKit's observers refuse anything that is not an element; the widget
    // uses them when they exist and stops watching the grid element and its
    // parent when it is destroyed.
    class StrictObserver {
      observe(target) {
        if (!(target instanceof window.Element)) throw new TypeError('observe: not an Element');
      }
      unobserve(target) {
        if (!(target instanceof window.Element)) throw new TypeError('unobserve: not an Element');
      }
      disconnect() {}
    }
    const style = document.createElement('style');
    style.textContent = '.kv-grid { max-height: 600px; }';
    document.head.appendChild(style);
    globalThis.ResizeObserver = StrictObserver;
    globalThis.IntersectionObserver = StrictObserver;
    try {
      const container = mount();
      const columns = T.buildInventoryColumns();
      const grid = G.createGrid(container, columns, [{ id: 'x', designation: 'a' }]);
      await G.gridReady(grid);
      assert.ok(grid.modules.resizeTable.containerObserver, 'the parent is watched');
      assert.doesNotThrow(() => G.destroyGrid(grid));
      assert.equal(container.children.length, 0);

      // One destroyed while still building is torn down once built, hidden meanwhile.
      const early = G.createGrid(container, columns, []);
      G.destroyGrid(early);
      assert.equal(container.firstElementChild.hidden, true);
      await new Promise((resolve) => setTimeout(resolve, 30));
      assert.equal(container.children.length, 0);
    } finally {
      delete globalThis.ResizeObserver;
      delete globalThis.IntersectionObserver;
      style.remove();
    }
  });
});

describe('the grid keeps to the window', () => {
  // jsdom has no layout: the container's position and the window's height
  // are set by hand.
  function place(top, { innerHeight = 900, scrollY = 0, parentPadding = '0px' } = {}) {
    const parent = document.createElement('div');
    parent.style.paddingBottom = parentPadding;
    const container = document.createElement('div');
    parent.appendChild(container);
    document.body.appendChild(parent);
    container.getBoundingClientRect = () => ({ top, bottom: top, left: 0, right: 0, width: 0, height: 0 });
    Object.defineProperty(window, 'innerHeight', { configurable: true, value: innerHeight });
    Object.defineProperty(window, 'scrollY', { configurable: true, value: scrollY });
    return { parent, container };
  }

  const saved = Object.fromEntries(['innerHeight', 'scrollY'].map((name) => [name, Object.getOwnPropertyDescriptor(window, name)]));
  function restoreWindow() {
    for (const [name, descriptor] of Object.entries(saved)) {
      if (descriptor) Object.defineProperty(window, name, descriptor);
      else delete window[name];
    }
  }

  test('the room below the grid\'s top edge, never less than the minimum', () => {
    const cases = [
      // [top in the view, options, expected height]
      [300, { innerHeight: 900 }, 600],
      [300, { innerHeight: 900, parentPadding: '20px' }, 580],
      [200, { innerHeight: 900, scrollY: 100, parentPadding: '20px' }, 580],
      [700, { innerHeight: 800 }, G.MIN_GRID_HEIGHT],
    ];
    try {
      for (const [top, options, expected] of cases) {
        const { parent, container } = place(top, options);
        assert.equal(G.availableGridHeight(container), expected, JSON.stringify([top, options]));
        parent.remove();
      }
    } finally {
      restoreWindow();
    }
  });

  test('a grid is bounded to that room and follows the window\'s height', async () => {
    const { parent, container } = place(300, { innerHeight: 900 });
    const grid = G.createGrid(container, T.buildInventoryColumns(), [{ id: 'x', designation: 'a' }]);
    try {
      await G.gridReady(grid);
      const element = container.querySelector('.kv-grid');
      assert.equal(element.style.maxHeight, '600px');
      assert.notEqual(element.style.display, 'none', 'the grid is in the layout once built');

      Object.defineProperty(window, 'innerHeight', { configurable: true, value: 1000 });
      window.dispatchEvent(new window.Event('resize'));
      await waitFor(() => element.style.maxHeight === '700px', { message: 'the grid follows a taller window' });

      G.destroyGrid(grid);
      Object.defineProperty(window, 'innerHeight', { configurable: true, value: 500 });
      window.dispatchEvent(new window.Event('resize'));
      await new Promise((resolve) => setTimeout(resolve, 40));
      assert.equal(element.style.maxHeight, '700px', 'a destroyed grid no longer follows');
    } finally {
      G.destroyGrid(grid);
      parent.remove();
      restoreWindow();
    }
  });

  test('showing every row of a grid that shows them all leaves the widget alone', async () => {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const columns = T.buildEvaluationColumns('sept', 'sept');
    const rows = [{ id: 'a', fawj: 'فوج 1' }, { id: 'b', fawj: 'فوج 2' }];
    const grid = G.createGrid(container, columns, rows);
    try {
      await G.gridReady(grid);
      let cleared = 0;
      const clearFilter = grid.clearFilter.bind(grid);
      grid.clearFilter = () => {
        cleared += 1;
        clearFilter();
      };
      G.clearRowFilter(grid);
      assert.equal(cleared, 0);
      G.setRowFilter(grid, 'fawj', 'فوج 2');
      assert.equal(container.querySelectorAll('.tabulator-row').length, 1);
      G.clearRowFilter(grid);
      assert.equal(cleared, 1);
      assert.equal(container.querySelectorAll('.tabulator-row').length, 2);
    } finally {
      G.destroyGrid(grid);
      container.remove();
    }
  });
});

