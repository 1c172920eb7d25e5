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
//
// Each grid gets one context record (its widget, element, selected cell and
// helpers on the page); the key handlers below are named functions of that
// context, chosen from a table by what the key does (grid-input.js).

import {
  keyAction,
  parseClipboardTable,
  formatClipboardTable,
  stepInList,
  nextField,
} from './grid-input.js';
import { historyOf, inBatch, replay } from './edit-history.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';

export const KEYS_TEXTS = Object.freeze({
  pasted: (count) => `تم لصق ${countText(count, COUNT_NOUNS.cell, { oblique: true })}.`,
  nothingPasted: 'لم يتم لصق أي خانة: الخانات المحددة لا تقبل الكتابة.',
});

const SELECTED_CLASS = 'kv-cell-selected';
const NOTICE_MS = 3000;

// ---------------------------------------------------------------------------
// Cells of the widget

function isDataField(field) {
  return typeof field === 'string' && field !== '' && !field.startsWith('__');
}

// The fields of the shown data columns, in reading order.
function dataFields(grid) {
  return grid
    .getColumns()
    .filter((column) => isDataField(column.getField()) && column.isVisible())
    .map((column) => column.getField());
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

function openEditorInput(ctx) {
  const element = ctx.host.querySelector('.tabulator-cell.tabulator-editing');
  return element?.querySelector('input, textarea, select') ?? null;
}

// ---------------------------------------------------------------------------
// The selected cell, the focus and the notice

// The widget empties its element while it builds: these join it afterwards.
function attachExtras(ctx) {
  if (!ctx.host.contains(ctx.clip)) ctx.host.appendChild(ctx.clip);
  if (!ctx.host.contains(ctx.notice)) ctx.host.appendChild(ctx.notice);
}

function notify(ctx, text) {
  attachExtras(ctx);
  if (typeof ctx.options.notify === 'function') ctx.options.notify(text);
  ctx.notice.textContent = text;
  ctx.notice.hidden = false;
  clearTimeout(ctx.noticeTimer);
  ctx.noticeTimer = setTimeout(() => {
    ctx.notice.hidden = true;
  }, NOTICE_MS);
}

function selectedCell(ctx) {
  if (!ctx.selected) return null;
  try {
    return ctx.selected.row.getCell(ctx.selected.field) || null;
  } catch {
    return null;
  }
}

// The element marked as selected is remembered, so a move touches two cells
// and no search of the grid; a redraw of the rows may have dropped it, or
// left the mark on an element the widget reuses for another cell, so both
// are checked.
function paintSelection(ctx) {
  const element = selectedCell(ctx)?.getElement() ?? null;
  if (element && element === ctx.painted && element.classList.contains(SELECTED_CLASS)) return;
  for (const marked of ctx.host.querySelectorAll(`.${SELECTED_CLASS}`)) {
    if (marked !== element) marked.classList.remove(SELECTED_CLASS);
  }
  if (element) element.classList.add(SELECTED_CLASS);
  ctx.painted = element;
}

// The widget draws only the rows near the view: a row further down is
// drawn (synchronously) by scrolling to it, before its cell is used.
function bringRowIntoView(ctx, row) {
  if (row.getElement()?.isConnected) return;
  try {
    ctx.grid.scrollToRow(row, 'nearest', false)?.catch?.(() => {});
  } catch {
    // a row the widget cannot scroll to is left where it is
  }
}

function scrollCellIntoView(cell) {
  const element = cell?.getElement();
  if (element && typeof element.scrollIntoView === 'function') element.scrollIntoView({ block: 'nearest', inline: 'nearest' });
}

function select(ctx, row, field, { scroll = true } = {}) {
  if (!row || !field) return null;
  if (scroll) bringRowIntoView(ctx, row);
  ctx.selected = { row, field };
  paintSelection(ctx);
  const cell = selectedCell(ctx);
  if (scroll) scrollCellIntoView(cell);
  return cell;
}

function focusGrid(ctx) {
  if (ctx.doc.activeElement !== ctx.host) ctx.host.focus({ preventScroll: true });
}

function rowStep(ctx, row, step) {
  return stepInList(ctx.grid.getRows('active'), row, step);
}

// Brings the cell into view at the start of the next frame, before it is
// painted: the page is laid out there once for the frame, rather than once
// more between the open editor and the frame.
function scrollIntoViewBeforePaint(ctx, cell) {
  const view = ctx.doc.defaultView;
  const scroll = () => {
    if (cell.getElement()?.isConnected) scrollCellIntoView(cell);
  };
  if (typeof view?.requestAnimationFrame === 'function') view.requestAnimationFrame(scroll);
  else setTimeout(scroll, 0);
}

function startEditing(ctx, cell, text = null) {
  if (!isTypable(cell)) return false;
  // The row is drawn first; the cell is brought into view once its editor
  // is open, before the frame is painted (scrolling before would lay the
  // grid out once more between the last edit and the editor).
  bringRowIntoView(ctx, cell.getRow());
  select(ctx, cell.getRow(), cell.getField(), { scroll: false });
  cell.edit(true);
  scrollIntoViewBeforePaint(ctx, cell);
  const input = editorInput(cell);
  if (input && text !== null && 'value' in input && input.tagName !== 'SELECT') {
    input.value = text;
    if (typeof input.setSelectionRange === 'function' && input.type !== 'number') {
      input.setSelectionRange(text.length, text.length);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Edits: undo, clear, paste and copy

// Sets cell values through the widget, so each goes through the grid's own
// edit handler (validation, averages, saving); a cell not shown is written
// to its record directly.
function writeChanges(ctx, changes) {
  for (const { record, field, value } of changes) {
    const row = ctx.options.rowOfRecord?.(record) ?? null;
    const cell = row ? row.getCell(field) : null;
    if (cell) cell.setValue(value ?? '');
    else ctx.options.writeDirect?.(record, field, value ?? '');
  }
}

function undoOrRedo(ctx, which) {
  if (!ctx.cahier) return false;
  const history = historyOf(ctx.cahier);
  const changes = which === 'undo' ? history.undo() : history.redo();
  if (!changes) return false;
  replay(() => writeChanges(ctx, changes));
  const last = changes[changes.length - 1];
  const row = ctx.options.rowOfRecord?.(last.record);
  if (row && row.getCell(last.field)) select(ctx, row, last.field);
  return true;
}

function clearSelected(ctx) {
  const cell = selectedCell(ctx);
  if (!isTypable(cell)) return false;
  if (cell.getValue() === '' || cell.getValue() == null) return false;
  cell.setValue('');
  return true;
}

/** Writes a block of text from the selected cell downwards and on in reading order. */
function pasteText(ctx, text) {
  const cell = selectedCell(ctx);
  const block = parseClipboardTable(text);
  if (!cell || block.length === 0) return 0;
  const rows = ctx.grid.getRows('active');
  const fields = dataFields(ctx.grid);
  const firstRow = rows.indexOf(cell.getRow());
  const firstColumn = fields.indexOf(cell.getField());
  if (firstRow < 0 || firstColumn < 0) return 0;
  let filled = 0;
  const changes = inBatch(ctx.cahier, () => {
    block.forEach((cells, r) => {
      const row = rows[firstRow + r];
      if (!row) return;
      cells.forEach((value, c) => {
        const field = fields[firstColumn + c];
        const target = field ? row.getCell(field) : null;
        if (!isTypable(target)) return;
        target.setValue(value.trim());
        filled += 1;
      });
    });
  });
  if (ctx.cahier) historyOf(ctx.cahier).record(changes);
  notify(ctx, filled > 0 ? KEYS_TEXTS.pasted(filled) : KEYS_TEXTS.nothingPasted);
  return filled;
}

function copyText(ctx) {
  const cell = selectedCell(ctx);
  if (!cell) return null;
  const value = cell.getValue();
  const text = Array.isArray(value) ? value.join('، ') : value;
  return formatClipboardTable([[text]]);
}

// ---------------------------------------------------------------------------
// Key handlers: (ctx, action, event, editing) → nothing; the table below
// chooses one by the key's action.

// Enter in an editor: the editor has already taken it and committed the
// value; the same column of the next row opens, or the cell stays selected.
function commitAndMove(ctx, action, event, editing) {
  const cell = ctx.keyStart.cell ?? selectedCell(ctx);
  if (!cell) return;
  const target = rowStep(ctx, cell.getRow(), action.step)?.getCell(cell.getField());
  if (target && isTypable(target)) startEditing(ctx, target);
  else {
    select(ctx, cell.getRow(), cell.getField());
    focusGrid(ctx);
  }
}

function undoOrRedoKey(ctx, action, event, editing) {
  if (editing) return;
  event.preventDefault();
  undoOrRedo(ctx, action.action);
  focusGrid(ctx);
}

function moveSelection(ctx, action, event) {
  const cell = selectedCell(ctx);
  if (!cell) return;
  event.preventDefault();
  if (action.rows) {
    const next = rowStep(ctx, cell.getRow(), action.rows);
    if (next) select(ctx, next, cell.getField());
  } else {
    const field = nextField(dataFields(ctx.grid), cell.getField(), action.columns);
    if (field) select(ctx, cell.getRow(), field);
  }
}

// Tab without an editor: the next cell of the row that can be typed into.
function tabToTypable(ctx, action, event) {
  const cell = selectedCell(ctx);
  if (!cell) return;
  event.preventDefault();
  const row = cell.getRow();
  const field = nextField(dataFields(ctx.grid), cell.getField(), action.step, (other) => isTypable(row.getCell(other)));
  if (field) select(ctx, row, field);
}

function openEditor(ctx, action, event) {
  const cell = selectedCell(ctx);
  if (cell && startEditing(ctx, cell)) event.preventDefault();
}

function typeIntoCell(ctx, action, event) {
  const cell = selectedCell(ctx);
  if (cell && startEditing(ctx, cell, action.text)) event.preventDefault();
}

function clearCell(ctx, action, event) {
  if (!selectedCell(ctx)) return;
  event.preventDefault();
  clearSelected(ctx);
}

export const KEY_HANDLERS = Object.freeze({
  commitMove: commitAndMove,
  undo: undoOrRedoKey,
  redo: undoOrRedoKey,
  move: moveSelection,
  tab: tabToTypable,
  edit: openEditor,
  type: typeIntoCell,
  clear: clearCell,
});

// The clipboard reaches the page through a hidden text field: the key
// focuses it, the browser's own paste or copy then happens there.
function clipboardKey(ctx, event) {
  const key = event.key?.toLowerCase?.() ?? '';
  if (!(event.ctrlKey || event.metaKey) || event.altKey || !ctx.selected) return false;
  attachExtras(ctx);
  if (key === 'v') {
    ctx.clip.value = '';
    ctx.clip.focus({ preventScroll: true });
    return true;
  }
  if (key === 'c') {
    const text = copyText(ctx);
    if (text === null) return false;
    ctx.clip.value = text;
    ctx.clip.focus({ preventScroll: true });
    ctx.clip.select();
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Listeners on the page and the widget

// What was being edited when the key went down: the editor may have closed
// (Enter commits) by the time the key reaches the grid's own listener.
function noteKeyStart(ctx, event) {
  const element = event.target?.closest?.('.tabulator-cell.tabulator-editing');
  const editing = Boolean(element && ctx.host.contains(element));
  ctx.keyStart = { event, editing, cell: editing ? selectedCell(ctx) : null };
}

function handleKey(ctx, event) {
  if (event.target === ctx.clip) return;
  const editing = ctx.keyStart.event === event ? ctx.keyStart.editing : false;
  if (!editing && clipboardKey(ctx, event)) return;
  const action = keyAction(event, { editing, direction: ctx.direction });
  if (!action) return;
  KEY_HANDLERS[action.action]?.(ctx, action, event, editing);
}

function pasteFromClipboard(ctx, event) {
  event.preventDefault();
  const text = event.clipboardData?.getData('text/plain') ?? '';
  focusGrid(ctx);
  pasteText(ctx, text);
}

function copyToClipboard(ctx, event) {
  const text = copyText(ctx);
  if (text !== null && event.clipboardData) {
    event.preventDefault();
    event.clipboardData.setData('text/plain', text);
  }
  setTimeout(() => focusGrid(ctx), 0);
}

function selectClickedCell(ctx, event, cell) {
  const field = cell.getField();
  if (!isDataField(field)) return;
  select(ctx, cell.getRow(), field, { scroll: false });
  if (!isTypable(cell)) focusGrid(ctx);
}

// An editor closed by a click elsewhere or Escape leaves the focus nowhere:
// bring it back to the grid, so the next key still lands here. A key the
// browser hands over before that (Chromium may run a typed key before the
// timer) lands on the page's body: it is the grid's too (see
// takeKeyFromPage).
function refocusAfterEdit(ctx) {
  ctx.refocusPending = true;
  setTimeout(() => {
    ctx.refocusPending = false;
    if (!ctx.doc.activeElement || ctx.doc.activeElement === ctx.doc.body) focusGrid(ctx);
    paintSelection(ctx);
  }, 0);
}

// Scrolling to a row further down may make the widget draw its rows
// afresh, which takes the focus from an open editor: the next key brings it
// back before it is typed, so nothing typed is lost.
function refocusEditor(ctx) {
  const input = openEditorInput(ctx);
  const active = ctx.doc.activeElement;
  if (!input || active === input) return;
  if (active && active !== ctx.doc.body && active !== ctx.host) return;
  input.focus({ preventScroll: true });
}

function takeKeyFromPage(ctx, event) {
  const onPage = event.target === ctx.doc.body || event.target === ctx.doc.documentElement;
  if (onPage && ctx.refocusPending && !openEditorInput(ctx)) {
    // The editor has just closed and the grid has not taken the focus back
    // yet: take it now and handle the key as the grid would have.
    ctx.refocusPending = false;
    focusGrid(ctx);
    noteKeyStart(ctx, event);
    handleKey(ctx, event);
    return;
  }
  if (onPage || event.target === ctx.host) refocusEditor(ctx);
}

// ---------------------------------------------------------------------------
// The installer

function createContext(grid, host, options) {
  const doc = host.ownerDocument;
  const clip = doc.createElement('textarea');
  clip.className = 'kv-clipboard-catcher';
  clip.setAttribute('aria-hidden', 'true');
  clip.tabIndex = -1;

  const notice = doc.createElement('div');
  notice.className = 'kv-grid-notice';
  notice.setAttribute('role', 'status');
  notice.hidden = true;

  return {
    grid,
    host,
    doc,
    options,
    cahier: options.cahier ?? null,
    direction: options.direction ?? 'rtl',
    clip,
    notice,
    selected: null, // { row, field }
    painted: null,
    noticeTimer: null,
    keyStart: { event: null, editing: false, cell: null },
    refocusPending: false,
  };
}

/**
 * Wires keyboard entry into a grid. `host` is the grid's element;
 * `options`: cahier (whose history the edits go to), direction, rowOfRecord
 * (the widget row of a cahier record), writeDirect(record, field, value) for
 * a change whose cell is not shown, notify(text).
 * Returns the grid's keyboard controls, `remove()` among them.
 */
export function installGridKeys(grid, host, options = {}) {
  const ctx = createContext(grid, host, options);
  host.tabIndex = 0;
  host.classList.add('kv-grid-keys');
  attachExtras(ctx);

  const listeners = [
    [ctx.doc, 'keydown', (event) => takeKeyFromPage(ctx, event), true],
    [host, 'keydown', (event) => noteKeyStart(ctx, event), true],
    [host, 'keydown', (event) => handleKey(ctx, event), false],
    [ctx.clip, 'paste', (event) => pasteFromClipboard(ctx, event), false],
    [ctx.clip, 'copy', (event) => copyToClipboard(ctx, event), false],
  ];
  for (const [target, type, listener, capture] of listeners) target.addEventListener(type, listener, capture);

  grid.on('tableBuilt', () => attachExtras(ctx));
  grid.on('cellClick', (event, cell) => selectClickedCell(ctx, event, cell));
  grid.on('cellEditing', (cell) => select(ctx, cell.getRow(), cell.getField(), { scroll: false }));
  grid.on('cellEdited', () => refocusAfterEdit(ctx));
  grid.on('cellEditCancelled', () => refocusAfterEdit(ctx));
  grid.on('renderComplete', () => paintSelection(ctx));
  grid.on('scrollVertical', () => {
    paintSelection(ctx);
    refocusEditor(ctx);
  });

  return {
    select: (row, field) => select(ctx, row, field),
    selected: () => selectedCell(ctx),
    pasteText: (text) => pasteText(ctx, text),
    copyText: () => copyText(ctx),
    undo: () => undoOrRedo(ctx, 'undo'),
    redo: () => undoOrRedo(ctx, 'redo'),
    remove() {
      clearTimeout(ctx.noticeTimer);
      for (const [target, type, listener, capture] of listeners) target.removeEventListener(type, listener, capture);
      ctx.clip.remove();
      ctx.notice.remove();
    },
  };
}
