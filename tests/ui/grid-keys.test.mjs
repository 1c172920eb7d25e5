// Keyboard-first entry: the key table, reading text copied from a spreadsheet, the undo history,
// and the real grid widget under jsdom driven with keys (Enter, Tab, arrows, typing, Delete,
// Escape, undo and redo, paste) with the averages following.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { installPage } from './helpers/running-page.mjs';

const window = installPage('<!doctype html><html lang="ar" dir="rtl"><body><span id="saveStatus">تم الحفظ</span></body></html>');

const G = await import('../../ui/js/grid/grid.js');
const T = await import('../../ui/js/templates/templates.js');
const { keyAction, parseClipboardTable, formatClipboardTable, createEditHistory, HISTORY_LIMIT, stepInList, nextField } = await import(
  '../../ui/js/grid/grid-input.js'
);
const { historyOf } = await import('../../ui/js/grid/edit-history.js');
const W = await import('../../ui/js/grid/write-back.js');
const { KEY_HANDLERS } = await import('../../ui/js/grid/grid-keys.js');

describe('the key table', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
  test('each key, editing or not, in right to left and left to right', () => {
    const cases = [
      // [why, event, state, expected]
      ['Enter in an editor commits and moves down', key('Enter'), { editing: true }, { action: 'commitMove', step: 1 }],
      ['Shift+Enter moves up', key('Enter', { shiftKey: true }), { editing: true }, { action: 'commitMove', step: -1 }],
      ['Tab in an editor is the widget\'s', key('Tab'), { editing: true }, null],
      ['Escape in an editor is the widget\'s (restores)', key('Escape'), { editing: true }, null],
      ['arrows move the caret in an editor', key('ArrowLeft'), { editing: true }, null],
      ['a digit in an editor is typed', key('1'), { editing: true }, null],
      ['Enter on a selected cell opens it', key('Enter'), {}, { action: 'edit' }],
      ['F2 opens it too', key('F2'), {}, { action: 'edit' }],
      ['Tab goes on in reading order', key('Tab'), {}, { action: 'tab', step: 1 }],
      ['Shift+Tab goes back', key('Tab', { shiftKey: true }), {}, { action: 'tab', step: -1 }],
      ['Down', key('ArrowDown'), {}, { action: 'move', rows: 1 }],
      ['Up', key('ArrowUp'), {}, { action: 'move', rows: -1 }],
      ['Left in right to left is the next column', key('ArrowLeft'), { direction: 'rtl' }, { action: 'move', columns: 1 }],
      ['Right in right to left is the previous one', key('ArrowRight'), { direction: 'rtl' }, { action: 'move', columns: -1 }],
      ['Right in left to right is the next column', key('ArrowRight'), { direction: 'ltr' }, { action: 'move', columns: 1 }],
      ['a digit starts editing with it', key('7'), {}, { action: 'type', text: '7' }],
      ['an Arabic letter too', key('غ'), {}, { action: 'type', text: 'غ' }],
      ['Delete clears', key('Delete'), {}, { action: 'clear' }],
      ['Backspace clears', key('Backspace'), {}, { action: 'clear' }],
      ['Ctrl+Z undoes', key('z', { ctrlKey: true }), {}, { action: 'undo' }],
      ['Ctrl+Y redoes', key('y', { ctrlKey: true }), {}, { action: 'redo' }],
      ['Ctrl+Shift+Z redoes', key('Z', { ctrlKey: true, shiftKey: true }), {}, { action: 'redo' }],
      ['Ctrl+Z in an editor undoes too', key('z', { ctrlKey: true }), { editing: true }, { action: 'undo' }],
      ['other shortcuts are left alone', key('s', { ctrlKey: true }), {}, null],
      ['Alt+digit is left alone', key('1', { altKey: true }), {}, null],
      ['Shift alone is nothing', key('Shift'), {}, null],
    ];
    for (const [why, event, state, expected] of cases) assert.deepEqual(keyAction(event, state), expected, why);
  });
});

describe('where a key goes', () => {
  test('every action of the key table has its handler', () => {
    const key = (k, mods = {}) => ({ key: k, ctrlKey: false, shiftKey: false, altKey: false, metaKey: false, ...mods });
    const events = [
      [key('Enter'), { editing: true }],
      [key('z', { ctrlKey: true }), {}],
      [key('y', { ctrlKey: true }), {}],
      [key('ArrowDown'), {}],
      [key('ArrowLeft'), {}],
      [key('Tab'), {}],
      [key('F2'), {}],
      [key('7'), {}],
      [key('Delete'), {}],
    ];
    const actions = new Set(events.map(([event, state]) => keyAction(event, state).action));
    assert.deepEqual([...actions].sort(), Object.keys(KEY_HANDLERS).sort());
    for (const action of actions) assert.equal(typeof KEY_HANDLERS[action], 'function', action);
  });

  test('the next row and the next column: steps that stop at the ends, Tab skipping what cannot be typed into', () => {
    const rows = ['r0', 'r1', 'r2'];
    const rowCases = [
      // [why, from, step, expected]
      ['Enter goes down', 'r0', 1, 'r1'],
      ['Shift+Enter goes up', 'r1', -1, 'r0'],
      ['nothing below the last row', 'r2', 1, null],
      ['nothing above the first', 'r0', -1, null],
      ['a row filtered away goes nowhere', 'gone', 1, null],
    ];
    for (const [why, from, step, expected] of rowCases) assert.equal(stepInList(rows, from, step), expected, why);

    const fields = ['nom_complet', 'participation', 'absences', 'eval_moyenne', 'devoir'];
    const typable = (field) => field !== 'absences' && field !== 'eval_moyenne';
    const columnCases = [
      ['an arrow takes the next column', 'participation', 1, null, 'absences'],
      ['and the one before', 'participation', -1, null, 'nom_complet'],
      ['Tab skips what cannot be typed into', 'participation', 1, typable, 'devoir'],
      ['Shift+Tab too', 'devoir', -1, typable, 'participation'],
      ['nothing after the last', 'devoir', 1, null, null],
      ['nothing typable after it', 'devoir', 1, typable, null],
      ['a column not shown goes nowhere', 'hidden', 1, null, null],
    ];
    for (const [why, from, step, accepts, expected] of columnCases) assert.equal(nextField(fields, from, step, accepts), expected, why);
  });
});

describe('text copied from a spreadsheet', () => {
  test('rows by line breaks, cells by tabs', () => {
    const cases = [
      ['one cell', '12', [['12']]],
      ['a column', '12\n13\n14', [['12'], ['13'], ['14']]],
      ['a trailing line break is no empty row', '12\n13\n', [['12'], ['13']]],
      ['Windows line ends', '12\t13\r\n14\t15\r\n', [['12', '13'], ['14', '15']]],
      ['old Mac line ends', '1\r2', [['1'], ['2']]],
      ['empty cells are kept', '\t5\t\n', [['', '5', '']]],
      ['an empty line in the middle is a row', '1\n\n3', [['1'], [''], ['3']]],
      ['nothing', '', []],
    ];
    for (const [why, text, expected] of cases) assert.deepEqual(parseClipboardTable(text), expected, why);
    assert.equal(formatClipboardTable([['12', null], ['', '13.5']]), '12\t\n\t13.5');
  });
});

describe('the undo history', () => {
  test('steps undone in reverse, redone, forgotten after a new step, bounded', () => {
    const a = { id: 'a' };
    const history = createEditHistory(3);
    assert.equal(history.record([{ record: a, field: 'x', before: '1', after: '1' }]), false, 'no change, no step');
    history.record([{ record: a, field: 'x', before: '', after: '1' }, { record: a, field: 'y', before: '', after: '2' }]);
    history.record([{ record: a, field: 'x', before: '1', after: '3' }]);
    assert.deepEqual(history.undo(), [{ record: a, field: 'x', value: '1' }]);
    assert.deepEqual(history.undo(), [{ record: a, field: 'y', value: '' }, { record: a, field: 'x', value: '' }]);
    assert.equal(history.undo(), null);
    assert.deepEqual(history.redo(), [{ record: a, field: 'x', value: '1' }, { record: a, field: 'y', value: '2' }]);
    history.record([{ record: a, field: 'z', before: '', after: '9' }]);
    assert.equal(history.redo(), null, 'a new step forgets what was undone');
    for (let i = 0; i < 5; i += 1) history.record([{ record: a, field: 'n', before: String(i), after: String(i + 1) }]);
    assert.equal(history.undoCount, 3);
    assert.ok(HISTORY_LIMIT >= 100);
  });
});

describe('keyboard entry in the real widget', () => {
  const document = window.document;

  function gradeBook(n = 4) {
    const template = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE);
    const students = Array.from({ length: n }, (_, i) => ({ id: `s${i}`, order: i, values: { nom_complet: `تلميذ ${i}` } }));
    return { id: 'gb', templateId: template.id, template, name: '1م1', meta: {}, students, columnOverrides: {} };
  }

  async function open(cahier) {
    const container = document.createElement('div');
    document.body.appendChild(container);
    const saves = [];
    const columns = cahier.template.columns;
    const grid = G.createGrid(container, columns, W.cahierToRows(cahier), {
      cahier,
      onCellEdited: W.makeCellEditedHandler(cahier, columns, { onChange: (c) => saves.push(c.id) }),
    });
    assert.equal(await G.gridReady(grid), true);
    const host = container.querySelector('.kv-grid');
    return { grid, host, saves, close: () => G.destroyGrid(grid) };
  }

  const press = (target, key, mods = {}) =>
    target.dispatchEvent(new window.KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...mods }));
  const EDITING = '.tabulator-cell.tabulator-editing';
  const editorOf = (host) => host.querySelector(`${EDITING} input`);
  const editingField = (host) => host.querySelector(EDITING)?.getAttribute('tabulator-field') ?? null;
  const editingRow = (host) => [...host.querySelectorAll('.tabulator-row')].indexOf(host.querySelector(EDITING)?.closest('.tabulator-row'));

  // Types text into the open editor and presses a key the way the widget's
  // editor hears it: on the input itself, then bubbling to the grid.
  function typeAndPress(host, text, key, mods) {
    const input = editorOf(host);
    assert.ok(input, 'an editor is open');
    input.value = text;
    press(input, key, mods);
  }

  test('typing a mark and Enter goes down the column, already editing; the last row stays', async () => {
    const cahier = gradeBook(3);
    const { grid, host, close } = await open(cahier);
    try {
      const first = grid.getRows()[0].getCell('participation');
      first.edit(true);
      typeAndPress(host, '12', 'Enter');
      assert.equal(cahier.students[0].values.participation, '12');
      assert.deepEqual([editingRow(host), editingField(host)], [1, 'participation']);
      typeAndPress(host, '13,5', 'Enter');
      assert.equal(cahier.students[1].values.participation, '13.5');
      typeAndPress(host, '9', 'Enter', { shiftKey: false });
      assert.equal(cahier.students[2].values.participation, '9');
      assert.equal(editorOf(host), null, 'Enter on the last row commits and stays');
      // Shift+Enter goes up.
      grid.getRows()[2].getCell('devoir').edit(true);
      typeAndPress(host, '11', 'Enter', { shiftKey: true });
      assert.deepEqual([editingRow(host), editingField(host)], [1, 'devoir']);
      // Escape restores: nothing is written.
      typeAndPress(host, '19', 'Escape');
      assert.equal(cahier.students[1].values.devoir ?? '', '');
    } finally {
      close();
    }
  });

  test('a key pressed right after Escape, before the grid has the focus back, is the grid\'s', async () => {
    const cahier = gradeBook(3);
    const { grid, host, close } = await open(cahier);
    try {
      grid.getRows()[0].getCell('participation').edit(true);
      typeAndPress(host, '12', 'Enter');
      assert.equal(cahier.students[0].values.participation, '12');
      // Escape closes the editor of the second row; the focus is on the page's body until a later
      // tick, and the browser may hand over the next key first.
      typeAndPress(host, '7', 'Escape');
      assert.equal(editorOf(host), null);
      assert.equal(document.activeElement, document.body);
      press(document.body, 'z', { ctrlKey: true });
      assert.equal(cahier.students[0].values.participation ?? '', '', 'Ctrl+Z undid the mark');
      assert.equal(document.activeElement, host, 'the grid has the focus');

      // A digit in the same moment starts editing the selected cell with it.
      grid.getRows()[2].getCell('devoir').edit(true);
      typeAndPress(host, '5', 'Escape');
      press(document.body, '9');
      assert.equal(editorOf(host)?.value, '9');
      assert.equal(editingField(host), 'devoir');
    } finally {
      close();
    }
  });

  test('without an editor: arrows move in screen order, typing starts editing, Delete clears, Tab goes on', async () => {
    const cahier = gradeBook(3);
    cahier.students[1].values.devoir = '14';
    const { grid, host, close } = await open(cahier);
    try {
      const controls = G.gridKeysOf(grid);
      controls.select(grid.getRows()[0], 'participation');
      host.focus();
      press(host, 'ArrowDown');
      press(host, 'ArrowLeft'); // right to left: the next column
      const selected = () => [grid.getRows().indexOf(controls.selected().getRow()), controls.selected().getField()];
      assert.deepEqual(selected(), [1, 'cahier_note']);
      press(host, 'ArrowRight');
      assert.deepEqual(selected(), [1, 'participation']);
      assert.ok(controls.selected().getElement().classList.contains('kv-cell-selected'));

      // Tab skips what cannot be typed into: from the name to the first mark.
      controls.select(grid.getRows()[1], 'nom_complet');
      press(host, 'Tab');
      assert.deepEqual(selected(), [1, 'participation']);

      // Typing a digit opens the editor with that digit.
      controls.select(grid.getRows()[1], 'devoir');
      press(host, '8');
      assert.equal(editorOf(host).value, '8');
      typeAndPress(host, '8', 'Enter');
      assert.equal(cahier.students[1].values.devoir, '8');

      // Delete clears like an edit, with the averages following.
      host.focus();
      controls.select(grid.getRows()[1], 'devoir');
      press(host, 'Delete');
      assert.equal(cahier.students[1].values.devoir, '');
    } finally {
      close();
    }
  });

  test('undo and redo of an edit, a clear and a paste; the averages follow and each is saved', async () => {
    const cahier = gradeBook(3);
    for (const s of cahier.students) Object.assign(s.values, { cahier_note: '12', behavior: '14', absences: '0' });
    const { grid, host, saves, close } = await open(cahier);
    try {
      const controls = G.gridKeysOf(grid);
      const values = (field) => cahier.students.map((s) => s.values[field] ?? '');
      grid.getRows()[0].getCell('participation').edit(true);
      typeAndPress(host, '12', 'Enter');
      typeAndPress(host, '16', 'Enter');
      assert.deepEqual(values('participation'), ['12', '16', '']);
      assert.equal(cahier.students[1].values.eval_moyenne, '14');

      // A paste of a block: three rows of two marks, one undo step.
      controls.select(grid.getRows()[0], 'devoir');
      host.focus();
      assert.equal(controls.pasteText('10\t11\n12\t13\n14\t15\n16\t17\n'), 6, 'rows past the last are not created');
      assert.deepEqual(values('devoir'), ['10', '12', '14']);
      assert.deepEqual(values('examen'), ['11', '13', '15']);
      assert.equal(cahier.students.length, 3);
      assert.notEqual(values('moyenne_matiere')[1], '', 'the term average follows the paste');

      const savesBefore = saves.length;
      press(host, 'z', { ctrlKey: true });
      assert.deepEqual(values('devoir'), ['', '', '']);
      assert.deepEqual(values('examen'), ['', '', '']);
      assert.deepEqual(values('moyenne_matiere'), ['', '', '']);
      assert.ok(saves.length > savesBefore, 'an undone edit is saved');
      press(host, 'z', { ctrlKey: true });
      assert.deepEqual(values('participation'), ['12', '', '']);
      assert.equal(cahier.students[1].values.eval_moyenne, '', 'the average follows the undo');
      press(host, 'y', { ctrlKey: true });
      assert.deepEqual(values('participation'), ['12', '16', '']);
      assert.equal(cahier.students[1].values.eval_moyenne, '14');
      press(host, 'Z', { ctrlKey: true, shiftKey: true });
      assert.deepEqual(values('devoir'), ['10', '12', '14'], 'Ctrl+Shift+Z redoes the paste');

      // A clear is undone too; the history belongs to the cahier and outlives its grid.
      controls.select(grid.getRows()[2], 'devoir');
      press(host, 'Delete');
      assert.equal(cahier.students[2].values.devoir, '');
      assert.ok(historyOf(cahier).undoCount >= 3);
    } finally {
      close();
    }
    const reopened = await open(cahier);
    try {
      reopened.host.focus();
      press(reopened.host, 'z', { ctrlKey: true });
      assert.equal(cahier.students[2].values.devoir, '14');
    } finally {
      reopened.close();
    }
  });

  test('a paste goes through the same validation: comma decimals normalised, an invalid mark kept as typed', async () => {
    const cahier = gradeBook(3);
    const { grid, host, close } = await open(cahier);
    try {
      const controls = G.gridKeysOf(grid);
      controls.select(grid.getRows()[0], 'devoir');
      assert.equal(controls.pasteText('12,5\r\n25\r\nabs\r\n'), 3);
      assert.deepEqual(cahier.students.map((s) => s.values.devoir), ['12.5', '25', 'abs']);
      assert.ok(host.querySelectorAll('.tabulator-row')[1].querySelector('[tabulator-field="devoir"]').classList.contains('kv-invalid'));
      assert.match(host.querySelector('.kv-grid-notice').textContent, /^تم لصق 3 خانات\.$/);
      assert.equal(controls.copyText(), '12.5');
    } finally {
      close();
    }
  });
});
