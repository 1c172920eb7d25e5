// Keyboard-first entry in the grid: a selected cell moved with the arrows,
// typing that starts editing, Enter that commits and goes on to the next
// student, Delete that clears, undo and redo of edits per cahier, and copy and
// paste of blocks of cells as tab-separated text.
//
// The widget's own keyboard navigation stays in charge inside an open editor
// (Tab and Shift+Tab go to the next editable cell of the row, Escape restores
// the old value, the arrows move the caret). Everything else is here: the
// widget's history cannot make one step of a pasted block, and its range
// selection cannot live beside the row selection the group tools use.

import { keyAction, parseClipboardTable, formatClipboardTable, createEditHistory } from './grid-input.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';

export const KEYS_TEXTS = Object.freeze({
  pasted: (count) => `تم لصق ${countText(count, COUNT_NOUNS.cell, { oblique: true })}.`,
  nothingPasted: 'لم يتم لصق أي خانة: الخانات المحددة لا تقبل الكتابة.',
});

const SELECTED_CLASS = 'kv-cell-selected';
const NOTICE_MS = 3000;

// ---------------------------------------------------------------------------
// Undo history, one per cahier, kept across redraws of its grid

const histories = new WeakMap();
let replaying = false;
let batch = null;

export function historyOf(cahier) {
  let history = histories.get(cahier);
  if (!history) {
    history = createEditHistory();
    histories.set(cahier, history);
  }
  return history;
}

/**
 * Notes an edit the teacher made (called by the grid's edit handler). Edits
 * made while undoing or redoing are not noted; those of a paste become one step.
 */
export function noteEdit(cahier, change) {
  if (replaying || !cahier) return;
  if (batch && batch.cahier === cahier) {
    batch.changes.push(change);
    return;
  }
  historyOf(cahier).record([change]);
}

function inBatch(cahier, work) {
  const previous = batch;
  batch = { cahier, changes: [] };
  try {
    work();
    return batch.changes;
  } finally {
    batch = previous;
  }
}

function replay(work) {
  replaying = true;
  try {
    work();
  } finally {
    replaying = false;
  }
}

// ---------------------------------------------------------------------------
// Cells of the widget

function dataColumns(grid) {
  return grid.getColumns().filter((column) => {
    const field = column.getField();
    return typeof field === 'string' && field !== '' && !field.startsWith('__') && column.isVisible();
  });
}

/** Whether the teacher can type into the cell (an editor the keyboard can open). */
export function isTypable(cell) {
  if (!cell) return false;
  const definition = cell.getColumn().getDefinition();
  return Boolean(definition.editor) && definition.editable !== false;
}

function editorInput(cell) {
  return cell.getElement().querySelector('input, textarea, select');
}

// ---------------------------------------------------------------------------
// The installer

/**
 * Wires keyboard entry into a built grid. `host` is the grid's element;
 * `options`: cahier (whose history the edits go to), direction, recordOfRow
 * (the cahier record behind a widget row), rowOfRecord, writeDirect(record,
 * field, value) for a change whose cell is not shown, notify(text).
 * Returns a function that removes what was wired.
 */
export function installGridKeys(grid, host, options = {}) {
  const { cahier = null, direction = 'rtl' } = options;
  const doc = host.ownerDocument;
  let selected = null; // { row, field }
  let noticeTimer = null;

  host.tabIndex = 0;
  host.classList.add('kv-grid-keys');
  const clip = doc.createElement('textarea');
  clip.className = 'kv-clipboard-catcher';
  clip.setAttribute('aria-hidden', 'true');
  clip.tabIndex = -1;

  const notice = doc.createElement('div');
  notice.className = 'kv-grid-notice';
  notice.setAttribute('role', 'status');
  notice.hidden = true;

  // The widget empties its element while it builds: these join it afterwards.
  function attachExtras() {
    if (!host.contains(clip)) host.appendChild(clip);
    if (!host.contains(notice)) host.appendChild(notice);
  }
  attachExtras();

  function notify(text) {
    attachExtras();
    if (typeof options.notify === 'function') options.notify(text);
    notice.textContent = text;
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = setTimeout(() => {
      notice.hidden = true;
    }, NOTICE_MS);
  }

  function selectedCell() {
    if (!selected) return null;
    try {
      return selected.row.getCell(selected.field) || null;
    } catch {
      return null;
    }
  }

  // The element marked as selected, so a move touches two cells and no search
  // of the grid; a redraw of the rows may have dropped it, or left the mark on
  // an element the widget reuses for another cell, so both are checked.
  let painted = null;

  function paintSelection() {
    const element = selectedCell()?.getElement() ?? null;
    if (element && element === painted && element.classList.contains(SELECTED_CLASS)) return;
    for (const marked of host.querySelectorAll(`.${SELECTED_CLASS}`)) {
      if (marked !== element) marked.classList.remove(SELECTED_CLASS);
    }
    if (element) element.classList.add(SELECTED_CLASS);
    painted = element;
  }

  // The widget draws only the rows near the view: a row further down is
  // drawn (synchronously) by scrolling to it, before its cell is used.
  function bringRowIntoView(row) {
    if (row.getElement()?.isConnected) return;
    try {
      grid.scrollToRow(row, 'nearest', false)?.catch?.(() => {});
    } catch {
      // a row the widget cannot scroll to is left where it is
    }
  }

  function scrollIntoView(cell) {
    const element = cell?.getElement();
    if (element && typeof element.scrollIntoView === 'function') element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
  }

  function select(row, field, { scroll = true } = {}) {
    if (!row || !field) return null;
    if (scroll) bringRowIntoView(row);
    selected = { row, field };
    paintSelection();
    const cell = selectedCell();
    if (scroll) scrollIntoView(cell);
    return cell;
  }

  function focusGrid() {
    if (doc.activeElement !== host) host.focus({ preventScroll: true });
  }

  function activeRows() {
    return grid.getRows('active');
  }

  function rowStep(row, step) {
    const rows = activeRows();
    const index = rows.indexOf(row);
    if (index < 0) return null;
    return rows[index + step] ?? null;
  }

  function columnStep(field, step, { typableIn = null } = {}) {
    const columns = dataColumns(grid);
    let index = columns.findIndex((column) => column.getField() === field);
    if (index < 0) return null;
    for (;;) {
      index += step;
      const column = columns[index];
      if (!column) return null;
      if (!typableIn || isTypable(typableIn.getCell(column.getField()))) return column.getField();
    }
  }

  function startEditing(cell, text = null) {
    if (!isTypable(cell)) return false;
    // The row is drawn first; the cell is brought into view once its editor
    // is open, when the page's layout is already up to date (scrolling before
    // would lay the grid out once more between the last edit and the editor).
    bringRowIntoView(cell.getRow());
    select(cell.getRow(), cell.getField(), { scroll: false });
    cell.edit(true);
    scrollIntoView(cell);
    const input = editorInput(cell);
    if (input && text !== null && 'value' in input && input.tagName !== 'SELECT') {
      input.value = text;
      if (typeof input.setSelectionRange === 'function' && input.type !== 'number') {
        input.setSelectionRange(text.length, text.length);
      }
    }
    return true;
  }

  // Sets cell values through the widget, so each goes through the grid's own
  // edit handler (validation, averages, saving); a cell not shown is written
  // to its record directly.
  function writeChanges(changes) {
    for (const { record, field, value } of changes) {
      const row = options.rowOfRecord?.(record) ?? null;
      const cell = row ? row.getCell(field) : null;
      if (cell) cell.setValue(value ?? '');
      else options.writeDirect?.(record, field, value ?? '');
    }
  }

  function undoOrRedo(which) {
    if (!cahier) return false;
    const history = historyOf(cahier);
    const changes = which === 'undo' ? history.undo() : history.redo();
    if (!changes) return false;
    replay(() => writeChanges(changes));
    const last = changes[changes.length - 1];
    const row = options.rowOfRecord?.(last.record);
    if (row && row.getCell(last.field)) select(row, last.field);
    return true;
  }

  function clearSelected() {
    const cell = selectedCell();
    if (!isTypable(cell)) return false;
    if (cell.getValue() === '' || cell.getValue() == null) return false;
    cell.setValue('');
    return true;
  }

  /** Writes a block of text from the selected cell downwards and on in reading order. */
  function pasteText(text) {
    const cell = selectedCell();
    const block = parseClipboardTable(text);
    if (!cell || block.length === 0) return 0;
    const rows = activeRows();
    const columns = dataColumns(grid).map((column) => column.getField());
    const firstRow = rows.indexOf(cell.getRow());
    const firstColumn = columns.indexOf(cell.getField());
    if (firstRow < 0 || firstColumn < 0) return 0;
    let filled = 0;
    const changes = inBatch(cahier, () => {
      block.forEach((cells, r) => {
        const row = rows[firstRow + r];
        if (!row) return;
        cells.forEach((value, c) => {
          const field = columns[firstColumn + c];
          const target = field ? row.getCell(field) : null;
          if (!isTypable(target)) return;
          target.setValue(value.trim());
          filled += 1;
        });
      });
    });
    if (cahier) historyOf(cahier).record(changes);
    notify(filled > 0 ? KEYS_TEXTS.pasted(filled) : KEYS_TEXTS.nothingPasted);
    return filled;
  }

  function copyText() {
    const cell = selectedCell();
    if (!cell) return null;
    const value = cell.getValue();
    const text = Array.isArray(value) ? value.join('، ') : value;
    return formatClipboardTable([[text]]);
  }

  // The clipboard reaches the page through a hidden text field: the key
  // focuses it, the browser's own paste or copy then happens there.
  function onClipboardKey(event) {
    const key = event.key?.toLowerCase?.() ?? '';
    if (!(event.ctrlKey || event.metaKey) || event.altKey || !selected) return false;
    attachExtras();
    if (key === 'v') {
      clip.value = '';
      clip.focus({ preventScroll: true });
      return true;
    }
    if (key === 'c') {
      const text = copyText();
      if (text === null) return false;
      clip.value = text;
      clip.focus({ preventScroll: true });
      clip.select();
      return true;
    }
    return false;
  }

  function onPaste(event) {
    event.preventDefault();
    const text = event.clipboardData?.getData('text/plain') ?? '';
    focusGrid();
    pasteText(text);
  }

  function onCopy(event) {
    const text = copyText();
    if (text !== null && event.clipboardData) {
      event.preventDefault();
      event.clipboardData.setData('text/plain', text);
    }
    setTimeout(focusGrid, 0);
  }

  // What was being edited when the key went down: the editor may have closed
  // (Enter commits) by the time the key reaches the grid's own listener.
  let keyStart = { event: null, editing: false, cell: null };

  function onKeyDownCapture(event) {
    const element = event.target?.closest?.('.tabulator-cell.tabulator-editing');
    const editing = Boolean(element && host.contains(element));
    keyStart = { event, editing, cell: editing ? selectedCell() : null };
  }

  function onKeyDown(event) {
    if (event.target === clip) return;
    const editing = keyStart.event === event ? keyStart.editing : false;
    if (!editing && onClipboardKey(event)) return;
    const action = keyAction(event, { editing, direction });
    if (!action) return;

    switch (action.action) {
      case 'commitMove': {
        // The editor has already taken the Enter and committed the value.
        const cell = keyStart.cell ?? selectedCell();
        if (!cell) return;
        const next = rowStep(cell.getRow(), action.step);
        const target = next?.getCell(cell.getField());
        if (target && isTypable(target)) startEditing(target);
        else {
          select(cell.getRow(), cell.getField());
          focusGrid();
        }
        return;
      }
      case 'undo':
      case 'redo':
        if (editing) return;
        event.preventDefault();
        undoOrRedo(action.action);
        focusGrid();
        return;
      default:
        break;
    }

    const cell = selectedCell();
    if (!cell) return;
    switch (action.action) {
      case 'move': {
        event.preventDefault();
        if (action.rows) {
          const next = rowStep(cell.getRow(), action.rows);
          if (next) select(next, cell.getField());
        } else {
          const field = columnStep(cell.getField(), action.columns);
          if (field) select(cell.getRow(), field);
        }
        return;
      }
      case 'tab': {
        event.preventDefault();
        const field = columnStep(cell.getField(), action.step, { typableIn: cell.getRow() });
        if (field) select(cell.getRow(), field);
        return;
      }
      case 'edit':
        if (startEditing(cell)) event.preventDefault();
        return;
      case 'type':
        if (startEditing(cell, action.text)) event.preventDefault();
        return;
      case 'clear':
        event.preventDefault();
        clearSelected();
        return;
      default:
    }
  }

  function onCellClick(event, cell) {
    const field = cell.getField();
    if (typeof field !== 'string' || field === '' || field.startsWith('__')) return;
    select(cell.getRow(), field, { scroll: false });
    if (!isTypable(cell)) focusGrid();
  }

  function onCellEditing(cell) {
    select(cell.getRow(), cell.getField(), { scroll: false });
  }

  // An editor closed by a click elsewhere or Escape leaves the focus nowhere:
  // bring it back to the grid, so the next key still lands here. A key the
  // browser hands over before that (Chromium may run a typed key before the
  // timer) lands on the page's body: it is the grid's too (see
  // onDocumentKeyDown).
  let refocusPending = false;
  function onEditEnded() {
    refocusPending = true;
    setTimeout(() => {
      refocusPending = false;
      if (!doc.activeElement || doc.activeElement === doc.body) focusGrid();
      paintSelection();
    }, 0);
  }

  // Scrolling to a row further down may make the widget draw its rows
  // afresh, which takes the focus from an open editor: the next key brings it
  // back before it is typed, so nothing typed is lost.
  function openEditorInput() {
    const element = host.querySelector('.tabulator-cell.tabulator-editing');
    return element?.querySelector('input, textarea, select') ?? null;
  }

  function refocusEditor() {
    const input = openEditorInput();
    if (!input || doc.activeElement === input) return;
    if (doc.activeElement && doc.activeElement !== doc.body && doc.activeElement !== host) return;
    input.focus({ preventScroll: true });
  }

  function onDocumentKeyDown(event) {
    const onPage = event.target === doc.body || event.target === doc.documentElement;
    if (onPage && refocusPending && !openEditorInput()) {
      // The editor has just closed and the grid has not taken the focus back
      // yet: take it now and handle the key as the grid would have.
      refocusPending = false;
      focusGrid();
      onKeyDownCapture(event);
      onKeyDown(event);
      return;
    }
    if (onPage || event.target === host) refocusEditor();
  }

  doc.addEventListener('keydown', onDocumentKeyDown, true);
  host.addEventListener('keydown', onKeyDownCapture, true);
  host.addEventListener('keydown', onKeyDown);
  clip.addEventListener('paste', onPaste);
  clip.addEventListener('copy', onCopy);
  grid.on('tableBuilt', attachExtras);
  grid.on('cellClick', onCellClick);
  grid.on('cellEditing', onCellEditing);
  grid.on('cellEdited', onEditEnded);
  grid.on('cellEditCancelled', onEditEnded);
  grid.on('renderComplete', paintSelection);
  grid.on('scrollVertical', () => {
    paintSelection();
    refocusEditor();
  });

  const controls = {
    select: (row, field) => select(row, field),
    selected: () => selectedCell(),
    pasteText,
    copyText,
    undo: () => undoOrRedo('undo'),
    redo: () => undoOrRedo('redo'),
    remove() {
      clearTimeout(noticeTimer);
      doc.removeEventListener('keydown', onDocumentKeyDown, true);
      host.removeEventListener('keydown', onKeyDownCapture, true);
      host.removeEventListener('keydown', onKeyDown);
      clip.remove();
      notice.remove();
    },
  };
  return controls;
}
