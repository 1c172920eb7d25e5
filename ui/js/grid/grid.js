// The editable grid: turns a template's column tree into grid-widget columns
// and a cahier's rows into widget rows, writes every edit back into the cahier,
// recomputes the edited row's automatic averages and schedules the save.
//
// The widget is Tabulator (the full build). The grid handle returned by
// createGrid is the Tabulator instance itself; the operations below that act
// on it wait for the widget to finish building, so the workspace may call
// them right after createGrid.
//
// Nothing taken from a cahier or a template is ever placed into markup: every
// formatter returns text nodes or elements whose text is set as text.

import { findNode, walk, joinMultiValue, isActiveStudent, STUDENT_STATUSES } from '../templates/templates.js';
import { KINDS, formatMultiSelectCell } from '../kinds.js';
import { hasAverages, recalcStudent, autoSnapshot, isAutoValue } from '../averages.js';
import { parseGradeValue } from '../grades.js';
import { scheduleSave } from '../save-queue.js';
import { rowMenuEntries, showRowMenu, closeRowMenu } from './row-menu.js';
import { openMultiSelect, closeMultiSelect, pickedValues } from './multi-select.js';
import { installGridKeys, noteEdit } from './grid-keys.js';
import { PICKER_TEXTS } from '../journal/pickers.js';

// The widget touches the DOM while its module loads, so it is only loaded
// where there is a document (always in the page; under Node only when a test
// has installed one).
const { TabulatorFull } =
  typeof document === 'undefined' ? {} : await import('../../vendor/tabulator/tabulator_esm.min.mjs');

/**
 * The widget holds its redraws while a cell editor is open and, when the
 * editor closes, sizes every column header again and the table with them:
 * two forced layouts of the whole grid on every Enter, for headers that did
 * not change. Here the column side replays what was asked of it while it was
 * held (a header alignment, a column re-render), and nothing when nothing was.
 * A column manager without those steps is left as it is.
 */
export function realignHeadersOnlyWhenDeferred(columnManager) {
  const manager = columnManager;
  if (
    !manager ||
    typeof manager.verticalAlignHeaders !== 'function' ||
    typeof manager.rerenderColumns !== 'function' ||
    typeof manager.blockRedraw !== 'function' ||
    typeof manager.restoreRedraw !== 'function'
  ) {
    return;
  }
  const align = manager.verticalAlignHeaders;
  const rerender = manager.rerenderColumns;
  const block = manager.blockRedraw;
  const restore = manager.restoreRedraw;
  let deferred = false;
  manager.verticalAlignHeaders = function (...args) {
    if (this.redrawBlock) deferred = true;
    return align.apply(this, args);
  };
  manager.rerenderColumns = function (...args) {
    if (this.redrawBlock) deferred = true;
    return rerender.apply(this, args);
  };
  manager.blockRedraw = function (...args) {
    if (!this.redrawBlock) deferred = false;
    return block.apply(this, args);
  };
  manager.restoreRedraw = function (...args) {
    if (deferred) {
      deferred = false;
      return restore.apply(this, args);
    }
    this.redrawBlock = false;
    return undefined;
  };
}

// The widget builds its table on a zero-delay timer after the constructor, so
// that handlers can be bound first. In the web view a rendering update often
// runs before that timer: the workspace is drawn once with an empty grid area
// and again with the rows, and the rows show a frame later. This subclass lets
// createGrid build the table as soon as its handlers are bound; the timer's own
// call then finds the table built and does nothing.
const GridWidget =
  typeof TabulatorFull === 'function'
    ? class extends TabulatorFull {
        _create() {
          if (this.kvCreateStarted) return;
          this.kvCreateStarted = true;
          super._create();
          realignHeadersOnlyWhenDeferred(this.columnManager);
        }

        buildNow() {
          // A widget version that builds some other way keeps its own timer.
          if (!this.destroyed && typeof super._create === 'function') this._create();
        }
      }
    : null;

// ---------------------------------------------------------------------------
// Texts

export const GRID_TEXTS = Object.freeze({
  rowMenuTooltip: 'خيارات السطر',
  rowMenuGlyph: '⋮',
  autoTooltip: 'يُحسب تلقائيًا — اكتب قيمة لتغييره.',
  overrideTooltip: 'قيمة مُدخلة يدويًا — امسح الخانة للرجوع إلى الحساب التلقائي.',
  multiSelectPlaceholder: '— اضغط للاختيار —',
  contentNeedsSequence: PICKER_TEXTS.contentNeedsSequence,
  contentEmpty: PICKER_TEXTS.contentEmpty,
  outsideCurriculum: PICKER_TEXTS.outsideCurriculum,
});

// Badges shown in the name cell of a marked row.
const STATUS_BADGE_ICONS = Object.freeze({ transferred: '🔄', left: '🚪' });

export function statusBadgeText(status) {
  const entry = STUDENT_STATUSES[status];
  if (!entry) return '';
  const icon = STATUS_BADGE_ICONS[status];
  return icon ? `${icon} ${entry.label}` : entry.label;
}

// ---------------------------------------------------------------------------
// Small helpers

const KNOWN_TYPES = new Set(['text', 'number', 'grade', 'select', 'date', 'time', 'checkbox']);
const CENTRED_TYPES = new Set(['grade', 'number', 'date', 'time']);
const WRAPPING_LEAVES = new Set(['niveau', 'maydan', 'maquta3']);
// The narrowest a mark column may be: room for "12.25" at the grid's font. A
// template may give a narrow width to a mark column under a vertical heading;
// Chromium draws the grid's digits wider than WebKitGTK, and in 42 pixels a
// mark showed as "16....".
export const MARK_MIN_WIDTH = 52;
// The grid stretches or squeezes its last column to the room left beside the
// others: a text column keeps room for a few words (the grade book's
// appreciation, last of its columns, shrank to 40 pixels on a laptop).
export const TEXT_MIN_WIDTH = 160;

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

export function leafType(leaf) {
  return KNOWN_TYPES.has(leaf?.type) ? leaf.type : 'text';
}

function isMultiSelect(leaf) {
  return leafType(leaf) === 'select' && Boolean(leaf?.meta?.multiselect);
}

function isEmptyText(value) {
  return value === null || value === undefined || String(value).trim() === '';
}

// The text a plain cell shows for any stored value.
export function displayText(value) {
  if (value === null || value === undefined) return '';
  if (Array.isArray(value)) return String(joinMultiValue(value));
  return String(value);
}

export function isTicked(value) {
  return value === true || value === 'true' || value === 'True' || value === 1;
}

function copyValue(value) {
  return Array.isArray(value) ? value.slice() : value;
}

function docOf(cell) {
  return cell.getElement?.()?.ownerDocument ?? globalThis.document;
}

function textTitle(label) {
  const text = label === null || label === undefined || label === '' ? '\u00a0' : String(label);
  return (cell) => (cell?.getElement?.()?.ownerDocument ?? globalThis.document).createTextNode(text);
}

// The journal's pickers come from its record of the kinds table; the choice
// functions below take another set for tests.
const JOURNAL_PICKERS = KINDS.journal.pickers;

function providerList(pickers, name, ...args) {
  const fn = typeof pickers?.[name] === 'function' ? pickers[name] : null;
  if (!fn) return [];
  try {
    const list = fn(...args);
    return Array.isArray(list) ? list : [];
  } catch (error) {
    console.warn('Kovrel: تعذّر حساب الاختيارات', error);
    return [];
  }
}

// ---------------------------------------------------------------------------
// Choices of drop-down and multi-select cells

/** The choices a drop-down (not multi-select) cell offers for a row. */
export function selectChoices(leaf, rowData = {}, pickers = JOURNAL_PICKERS) {
  const meta = leaf?.meta ?? {};
  if (meta.dynamicOptions === 'journalMaydan') {
    return ['', ...providerList(pickers, 'getJournalMaydanOptions', rowData.niveau)];
  }
  if (meta.dynamicOptions === 'journalMaquta3') {
    return ['', ...providerList(pickers, 'getJournalMaquta3Options', rowData.niveau, rowData.maydan)];
  }
  return Array.isArray(meta.options) ? meta.options.slice() : [];
}

/**
 * What the multi-select picker shows for a cell: its groups of items and the
 * message shown instead when there is nothing to offer.
 */
export function multiSelectChoices(leaf, rowData = {}, pickers = JOURNAL_PICKERS) {
  const meta = leaf?.meta ?? {};
  const isContent = meta.dynamicOptions === 'journalContent';
  const emptyMessage =
    isContent && isEmptyText(rowData.maquta3) ? GRID_TEXTS.contentNeedsSequence : GRID_TEXTS.contentEmpty;
  let groups = [];
  if (isContent) {
    groups = providerList(pickers, 'buildJournalContentGroups', rowData.maquta3, rowData.niveau);
    // What the cell holds that the curriculum no longer offers (its sequence
    // renamed, a level typed by hand, a trailing space) stays ticked under a
    // heading of its own: nothing leaves the cell unless the teacher unticks it.
    const offered = new Set(groups.flatMap((group) => (Array.isArray(group?.items) ? group.items : []).map((item) => String(item?.value ?? ''))));
    const outside = [...new Set(pickedValues(rowData?.[leaf?.id]))].filter((value) => value !== '' && !offered.has(value));
    if (outside.length > 0) {
      groups = [...groups, { title: GRID_TEXTS.outsideCurriculum, items: outside.map((value) => ({ value, label: value })), kept: true }];
    }
  } else if (Array.isArray(meta.options)) {
    // An empty option only makes sense in a drop-down; it is not a pickable item.
    const items = meta.options
      .filter((option) => option !== '' && option !== null && option !== undefined)
      .map((option) => ({ value: String(option), label: String(option) }));
    if (items.length > 0) groups = [{ title: null, items }];
  }
  return { groups, emptyMessage };
}

// ---------------------------------------------------------------------------
// Formatters

function setTooltip(element, text) {
  if (text) element.setAttribute('title', text);
  else element.removeAttribute('title');
}

// Grade cells: the raw text, flagged when invalid, tinted when the leaf is one
// of the cahier's automatic averages.
export function gradeFormatter(cell) {
  const element = cell.getElement();
  const value = cell.getValue();
  const text = displayText(value);
  element.classList.toggle('kv-invalid', text !== '' && !parseGradeValue(text).valid);

  const field = cell.getField();
  const auto = cell.getData()?.__auto;
  const isAverage = hasOwn(auto, field);
  const automatic = isAverage && isAutoValue(value, auto[field]);
  element.classList.toggle('kv-auto', isAverage && automatic);
  element.classList.toggle('kv-override', isAverage && !automatic);
  setTooltip(element, isAverage ? (automatic ? GRID_TEXTS.autoTooltip : GRID_TEXTS.overrideTooltip) : '');
  return docOf(cell).createTextNode(text);
}

// Plain cells. The name cell of a marked row also gets the status badge.
export function plainFormatter(cell) {
  const doc = docOf(cell);
  const text = displayText(cell.getValue());
  if (cell.getField() !== 'nom_complet') return doc.createTextNode(text);

  const status = cell.getData()?.__status;
  const badge = statusBadgeText(status);
  const fragment = doc.createDocumentFragment();
  const name = doc.createElement('span');
  name.className = 'kv-name-text';
  name.textContent = text;
  fragment.appendChild(name);
  if (badge) {
    const mark = doc.createElement('span');
    mark.className = `kv-status-badge kv-status-${status}`;
    mark.textContent = badge;
    fragment.appendChild(mark);
  }
  return fragment;
}

// Cells that act on a click (check boxes, multi-select cells, the row-menu
// glyph) take the click on their own element and stop it there, so it neither
// toggles the row's selection nor reaches the widget's own click handling.
function onCellClick(cell, handler) {
  const element = cell.getElement();
  element.onclick = handler
    ? (event) => {
        event.stopPropagation();
        handler(event);
      }
    : null;
}

export function checkboxFormatter(cell, editable = true) {
  const doc = docOf(cell);
  onCellClick(cell, editable ? () => cell.setValue(!isTicked(cell.getValue())) : null);
  const ticked = isTicked(cell.getValue());
  const mark = doc.createElement('span');
  mark.className = ticked ? 'kv-tick' : 'kv-cross';
  mark.textContent = ticked ? '✔' : '✘';
  mark.setAttribute('aria-label', ticked ? 'true' : 'false');
  return mark;
}

export function makeMultiSelectFormatter(leaf) {
  const editable = leaf?.editable !== false;
  return (cell) => {
    const doc = docOf(cell);
    const element = cell.getElement();
    element.classList.toggle('kv-ms-clickable', editable);
    onCellClick(cell, editable ? () => openMultiSelectForCell(cell, leaf) : null);
    const text = displayText(formatMultiSelectCell(leaf, cell.getValue()));
    if (text !== '') return doc.createTextNode(text);
    const placeholder = doc.createElement('span');
    placeholder.className = 'kv-ms-placeholder';
    placeholder.textContent = GRID_TEXTS.multiSelectPlaceholder;
    return placeholder;
  };
}

// Drop-down list items show their label as text.
function listItemFormatter(label) {
  const span = globalThis.document.createElement('span');
  span.textContent = label === null || label === undefined ? '' : String(label);
  return span;
}

// Opens the picker for a multi-select cell; confirming sets the cell's value
// as an edit, so the write-back runs.
export function openMultiSelectForCell(cell, leaf) {
  const rowData = cell.getRow().getData();
  const { groups, emptyMessage } = multiSelectChoices(leaf, rowData);
  return openMultiSelect({
    title: leaf.label ?? '',
    groups,
    selected: cell.getValue(),
    emptyMessage,
    onConfirm: (values) => cell.setValue(values),
    document: docOf(cell),
  });
}

// ---------------------------------------------------------------------------
// Column definitions

function leafColumn(leaf, parentVisible) {
  const type = leafType(leaf);
  const meta = leaf.meta ?? {};
  const editable = leaf.editable !== false;
  const multi = isMultiSelect(leaf);
  const classes = [`kv-type-${type}`];

  const ltr = CENTRED_TYPES.has(type) || meta.textDir === 'ltr';
  if (ltr) classes.push('kv-ltr');
  if (type === 'checkbox') classes.push('kv-centred');
  const wraps = multi || WRAPPING_LEAVES.has(leaf.id);
  if (wraps) classes.push('kv-wrap');
  if (multi) classes.push('kv-ms-col');
  if (leaf.id === 'nom_complet') classes.push('kv-name-col');

  const column = {
    title: leaf.label ?? '',
    field: leaf.id,
    titleFormatter: textTitle(leaf.label),
    headerSort: false,
    headerWordWrap: true,
    // Resized by the edge of its header. Handles on every cell would double
    // the elements of each drawn row and be sized again with every row.
    resizable: 'header',
    visible: parentVisible && leaf.visible !== false,
    cssClass: classes.join(' '),
  };
  if (typeof leaf.width === 'number' && Number.isFinite(leaf.width) && leaf.width > 0) column.width = leaf.width;
  if (type === 'grade') {
    column.minWidth = MARK_MIN_WIDTH;
    if (column.width !== undefined) column.width = Math.max(column.width, MARK_MIN_WIDTH);
  }
  if (type === 'text' && column.width !== undefined) column.minWidth = Math.min(column.width, TEXT_MIN_WIDTH);
  if (leaf.vertical) column.headerVertical = 'flip';
  if (ltr || type === 'checkbox') {
    column.hozAlign = 'center';
    column.headerHozAlign = 'center';
  }
  if (wraps) column.variableHeight = true;

  switch (type) {
    case 'grade':
      column.formatter = gradeFormatter;
      if (editable) {
        column.editor = 'input';
        column.editorParams = { selectContents: true };
        // A valid mark is normalised before the cell takes it, so the cell is
        // drawn and its edit handled once, with the normalised text.
        column.mutatorEdit = normaliseMark;
      }
      break;
    case 'number':
      column.formatter = plainFormatter;
      if (editable) {
        column.editor = 'number';
        column.editorParams = { selectContents: true };
        if (typeof meta.min === 'number' && Number.isFinite(meta.min)) column.editorParams.min = meta.min;
      }
      break;
    case 'date':
    case 'time':
      column.formatter = plainFormatter;
      if (editable) column.editor = type;
      break;
    case 'checkbox':
      column.formatter = (cell) => checkboxFormatter(cell, editable);
      break;
    case 'select':
      if (multi) {
        column.formatter = makeMultiSelectFormatter(leaf);
      } else {
        column.formatter = plainFormatter;
        if (editable) {
          column.editor = 'list';
          column.editorParams = selectEditorParams(leaf);
        }
      }
      break;
    default:
      column.formatter = plainFormatter;
      if (editable) {
        column.editor = 'input';
        column.editorParams = { selectContents: true };
      }
  }
  return column;
}

/** A typed mark as stored: a valid one normalised, anything else as typed. */
export function normaliseMark(value) {
  const { normalized, valid } = parseGradeValue(value);
  return valid && normalized !== '' ? normalized : value;
}

/** The drop-down editor's settings for a select leaf. */
export function selectEditorParams(leaf, pickers = JOURNAL_PICKERS) {
  const params = {
    // Computed each time the editor opens, from the row's current values.
    valuesLookup: (cell) =>
      selectChoices(leaf, cell.getRow().getData(), pickers).map((choice) => ({
        label: choice === null || choice === undefined ? '' : String(choice),
        value: choice,
      })),
    itemFormatter: listItemFormatter,
    placeholderEmpty: '',
    placeholderLoading: '',
  };
  if (leaf?.meta?.freetext) {
    Object.assign(params, { autocomplete: true, freetext: true, allowEmpty: true, listOnEmpty: true });
  }
  return params;
}

function hasLeaves(node) {
  let found = false;
  walk(node.children ?? [], (child) => {
    if (child?.kind !== 'group') found = true;
  });
  return found;
}

function nodeColumns(nodes, parentVisible) {
  const out = [];
  for (const node of Array.isArray(nodes) ? nodes : []) {
    if (!node || typeof node !== 'object') continue;
    if (node.kind === 'group') {
      if (!hasLeaves(node)) continue;
      const visible = parentVisible && node.visible !== false;
      out.push({
        title: node.label ?? '',
        titleFormatter: textTitle(node.label),
        headerHozAlign: 'center',
        columns: nodeColumns(node.children, visible),
      });
    } else {
      out.push(leafColumn(node, parentVisible));
    }
  }
  return out;
}

/** The column definitions of a tree alone (no leading columns). */
export function templateToGridColumns(columns) {
  return nodeColumns(columns, true);
}

function rankFormatter(cell) {
  const span = docOf(cell).createElement('span');
  span.className = 'kv-rank';
  const row = cell.getRow();
  if (typeof row.watchPosition === 'function') {
    row.watchPosition((position) => {
      span.textContent = String(position);
    });
  } else if (typeof row.getPosition === 'function') {
    span.textContent = String(row.getPosition());
  }
  return span;
}

/**
 * The leading columns (rightmost first): the selection column when the tree
 * has a `fawj` leaf, the rank column, and the row-menu column when row actions
 * are given. `openRowMenu(row, anchor)` is called when the menu glyph is clicked.
 */
export function leadingColumns(columns, { rowActions = null, openRowMenu = null, selectable = true } = {}) {
  const fixed = { headerSort: false, resizable: false, hozAlign: 'center', headerHozAlign: 'center' };
  const out = [];
  if (selectable && findNode(columns ?? [], 'fawj')) {
    out.push({
      ...fixed,
      field: '__select__',
      title: '',
      width: 36,
      minWidth: 36,
      formatter: 'rowSelection',
      titleFormatter: 'rowSelection',
      cssClass: 'kv-lead kv-select-col',
    });
  }
  out.push({
    ...fixed,
    field: '__rownum__',
    title: '',
    titleFormatter: textTitle(''),
    width: 50,
    minWidth: 50,
    formatter: rankFormatter,
    rowHandle: true,
    cssClass: 'kv-lead kv-rank-col',
  });
  if (rowActions) {
    out.push({
      ...fixed,
      field: '__actions',
      title: '',
      titleFormatter: textTitle(''),
      width: 34,
      minWidth: 34,
      cssClass: 'kv-lead kv-actions-col',
      formatter: (cell) => {
        const element = cell.getElement();
        element.setAttribute('title', GRID_TEXTS.rowMenuTooltip);
        const glyph = docOf(cell).createElement('span');
        glyph.className = 'kv-row-menu-btn';
        glyph.setAttribute('role', 'button');
        glyph.setAttribute('aria-label', GRID_TEXTS.rowMenuTooltip);
        glyph.textContent = GRID_TEXTS.rowMenuGlyph;
        onCellClick(cell, () => openRowMenu?.(cell.getRow(), element));
        return glyph;
      },
    });
  }
  return out;
}

// ---------------------------------------------------------------------------
// Rows

/** The widget's own copies of a cahier's rows. */
// The record each grid row was made from, so an edit is written into the
// row it was typed on whatever the ids say.
const recordOfRowData = new WeakMap();

export function cahierToRows(cahier) {
  const students = Array.isArray(cahier?.students) ? cahier.students : [];
  return students.map((student) => {
    const row = {};
    if (student && typeof student === 'object') recordOfRowData.set(row, student);
    const values = student?.values && typeof student.values === 'object' ? student.values : {};
    for (const key of Object.keys(values)) {
      // The row key and the grid's own fields are never taken from the values.
      if (key === 'id' || key.startsWith('__')) continue;
      row[key] = copyValue(values[key]);
    }
    row.id = student?.id;
    row.__auto = autoSnapshot(cahier, student);
    row.__status = isActiveStudent(student) ? '' : student.status;
    return row;
  });
}

// ---------------------------------------------------------------------------
// Write-back of edits and row moves

// The cahier's record behind a grid row: the one the row was made from while
// it is still in the cahier, else the row with its id.
function recordOf(cahier, rowData) {
  const students = Array.isArray(cahier?.students) ? cahier.students : [];
  const own = rowData ? recordOfRowData.get(rowData) : undefined;
  if (own && students.includes(own)) return own;
  const rowId = rowData?.id;
  return students.find((s) => s && s.id === rowId);
}

/**
 * The handler of every cell edit: stores the value in the cahier's row record
 * (a valid mark normalised first), recomputes the row's automatic averages,
 * refreshes only the averages that changed, and schedules a save.
 * `columns` is the cahier's whole laid-out tree, not a one-term view.
 */
export function makeCellEditedHandler(cahier, columns, { save = scheduleSave } = {}) {
  const findLeaf = (field) => {
    const node = findNode(columns ?? [], field);
    return node && node.kind !== 'group' ? node : null;
  };
  // Set while recomputed averages are being shown: the widget reports those
  // as edits too, and they are not the teacher's.
  let showing = false;
  return function onCellEdited(cell) {
    if (showing) return;
    const field = cell.getField();
    if (typeof field !== 'string' || field === '' || field === 'id' || field.startsWith('__')) return;
    const row = cell.getRow();
    const record = recordOf(cahier, row.getData());
    if (!record) return;

    let value = cell.getValue();
    const leaf = findLeaf(field);
    if (leaf && leafType(leaf) === 'grade') {
      const { normalized, valid } = parseGradeValue(value);
      if (valid && normalized !== '' && normalized !== value) {
        // Runs this handler again with the normalised text.
        cell.setValue(normalized);
        value = normalized;
      }
    }

    if (!record.values || typeof record.values !== 'object') record.values = {};
    const before = record.values[field];
    record.values[field] = value === null || value === undefined ? '' : copyValue(value);
    noteEdit(cahier, { record, field, before: before ?? '', after: record.values[field] });

    if (hasAverages(cahier)) {
      const changed = recalcStudent(cahier, record);
      if (Object.keys(changed).length > 0) {
        showing = true;
        try {
          showAverages(row, autoSnapshot(cahier, record), changed);
        } finally {
          showing = false;
        }
      }
    }
    save(cahier);
  };
}

// Writes a value into a record whose cell is not on screen (an undo in a
// one-term view), with its averages and its save, like an edit.
function writeRecordValue(cahier, record, field, value) {
  if (!cahier || !record) return;
  if (!record.values || typeof record.values !== 'object') record.values = {};
  record.values[field] = value;
  if (hasAverages(cahier)) recalcStudent(cahier, record);
  scheduleSave(cahier);
}

/**
 * Shows a row's recomputed averages: the row's data takes the new snapshot of
 * automatic values (which the cells' tint compares with), and each changed
 * average cell its new value, redrawn by its formatter. A whole-row update
 * would measure and size every cell of the row again for two numbers. An
 * average whose column is not shown (a one-term view) goes into the row's
 * data alone, where its cell finds it when the column comes back.
 */
function showAverages(row, snapshot, changed) {
  const data = row.getData();
  data.__auto = snapshot;
  for (const [field, value] of Object.entries(changed)) {
    const cell = typeof row.getCell === 'function' ? row.getCell(field) : null;
    if (cell) cell.setValue(value, false);
    else data[field] = value;
  }
}

/**
 * The handler of a row drag: rebuilds the cahier's row list in the widget's
 * order of all its rows (those hidden by a filter included), renumbers
 * `order`, and schedules a save.
 */
export function makeRowMovedHandler(cahier, { save = scheduleSave } = {}) {
  return function onRowMoved(row) {
    if (!cahier || !Array.isArray(cahier.students)) return;
    const table = row.getTable();
    const ids = table.getRows().map((r) => r.getData()?.id);
    const byId = new Map();
    for (const student of cahier.students) {
      if (student && !byId.has(student.id)) byId.set(student.id, student);
    }
    const reordered = [];
    const placed = new Set();
    for (const id of ids) {
      const student = byId.get(id);
      if (student && !placed.has(student)) {
        reordered.push(student);
        placed.add(student);
      }
    }
    // Rows the widget does not know keep their relative order at the end.
    for (const student of cahier.students) {
      if (!placed.has(student)) reordered.push(student);
    }
    cahier.students.splice(0, cahier.students.length, ...reordered);
    cahier.students.forEach((student, index) => {
      if (student && typeof student === 'object') student.order = index;
    });
    save(cahier);
  };
}

// ---------------------------------------------------------------------------
// The widget

const gridState = new WeakMap();

// The grid keeps to the window: it is at most as tall as the room left below
// its top edge, so the widget draws only the rows in view (and a few more) and
// the rows scroll under a header that stays in sight. It never gets shorter
// than this; in a smaller window the page scrolls as well.
export const MIN_GRID_HEIGHT = 260;
// Rows drawn beyond the visible ones, in pixels, on each side.
const ROW_BUFFER_PX = 160;

function pixels(value) {
  const number = Number.parseFloat(value);
  return Number.isFinite(number) ? number : 0;
}

/**
 * The height the grid may take in the container: from the container's top
 * edge (where the page shows it when scrolled to the top) to the bottom of the
 * window, less the padding and borders of the blocks around it.
 */
export function availableGridHeight(container) {
  const doc = container?.ownerDocument;
  const view = doc?.defaultView;
  if (!view) return MIN_GRID_HEIGHT;
  const top = container.getBoundingClientRect().top + (view.scrollY || 0);
  let below = 0;
  for (let element = container; element && element !== doc.body; element = element.parentElement) {
    const style = view.getComputedStyle(element);
    below += pixels(style.marginBottom);
    if (element !== container) below += pixels(style.paddingBottom) + pixels(style.borderBottomWidth);
  }
  const room = Math.floor((view.innerHeight || 0) - top - below);
  return Math.max(MIN_GRID_HEIGHT, room);
}

// Follows the window's height: the grid is given the new room when it changes.
function watchWindowHeight(grid, state) {
  const view = state.host.ownerDocument.defaultView;
  if (!view) return;
  let pending = 0;
  const refit = () => {
    pending = 0;
    if (state.destroyed || !state.built) return;
    const height = availableGridHeight(state.host.parentElement);
    if (height !== state.maxHeight) {
      state.maxHeight = height;
      // The widget's own setMaxHeight would switch a built grid to a fixed
      // height and draw every row: the bound is changed in the element's
      // style and the widget sizes its row area to it again.
      state.host.style.maxHeight = `${height}px`;
      grid.redraw();
    }
  };
  const onResize = () => {
    if (!pending) pending = view.requestAnimationFrame ? view.requestAnimationFrame(refit) : view.setTimeout(refit, 16);
  };
  view.addEventListener('resize', onResize);
  state.unwatch = () => view.removeEventListener('resize', onResize);
}

function warnWidget(error) {
  console.warn('Kovrel: تعذّر تحديث أسطر الجدول', error);
}

// Runs fn once the widget has been built (at once when it already is).
function whenBuilt(grid, fn) {
  const state = gridState.get(grid);
  if (!state || state.destroyed) return;
  if (state.built) fn();
  else state.queue.push(fn);
}

function allColumns(columns, state) {
  return [
    ...leadingColumns(columns, {
      rowActions: state.rowActions,
      openRowMenu: state.openRowMenu,
      selectable: state.selectable,
    }),
    ...templateToGridColumns(columns),
  ];
}

function everyColumnSized(definitions) {
  return definitions.every((definition) =>
    Array.isArray(definition.columns)
      ? everyColumnSized(definition.columns)
      : typeof definition.width === 'number' && definition.width > 0,
  );
}

function statusRowFormatter(row) {
  const status = row.getData()?.__status;
  const element = row.getElement();
  element.dataset.status = typeof status === 'string' ? status : '';
  element.classList.toggle('kv-row-marked', hasOwn(STUDENT_STATUSES, status));
}

/**
 * Builds the widget in the container: leading columns, then the tree's.
 * @param {HTMLElement} container
 * @param {object[]} columns the column tree to show
 * @param {object[]} rows widget rows (cahierToRows)
 * @param {object} [options] direction, onCellEdited(cell), onRowMoved(row),
 *   onColumnMoved(column, columns), rowActions {statuses, deleteLabel,
 *   onSetStatus(id, status|null), onDelete(id)}
 * @returns the grid (the widget instance)
 */
export function createGrid(container, columns, rows, options = {}) {
  if (typeof GridWidget !== 'function') throw new Error('Kovrel: grid widget not loaded');
  const doc = container.ownerDocument;
  // Each grid gets its own element, so a grid destroyed before it finished
  // building can never touch the one that replaces it.
  const host = doc.createElement('div');
  host.className = 'kv-grid';
  container.appendChild(host);

  const selectable = Boolean(findNode(columns ?? [], 'fawj'));
  const state = {
    host,
    built: false,
    destroyed: false,
    queue: [],
    selectable,
    rowActions: options.rowActions ?? null,
    openRowMenu: null,
    filtered: false,
    maxHeight: availableGridHeight(container),
    unwatch: null,
  };

  state.openRowMenu = (row, anchor) => {
    if (!state.rowActions) return;
    showRowMenu(rowMenuEntries(row.getData(), state.rowActions), anchor, doc);
  };

  const direction = options.direction === 'ltr' ? 'ltr' : 'rtl';
  host.setAttribute('dir', direction);
  // When every column has its width, nothing in the element needs measuring
  // while the widget sets its columns up: the element stays out of the layout
  // until the rows are loaded. This spares the widget sizing the column
  // headers twice, once for an empty grid and again with the rows.
  const gridColumns = allColumns(columns, state);
  const outOfLayout = everyColumnSized(gridColumns);
  if (outOfLayout) host.style.display = 'none';
  const grid = new GridWidget(host, {
    index: 'id',
    data: Array.isArray(rows) ? rows : [],
    columns: gridColumns,
    layout: 'fitDataStretch',
    maxHeight: state.maxHeight,
    renderVerticalBuffer: ROW_BUFFER_PX,
    textDirection: direction,
    nestedFieldSeparator: false,
    headerSort: false,
    movableColumns: true,
    movableRows: true,
    selectableRows: selectable,
    selectableRowsRangeMode: 'drag',
    reactiveData: false,
    rowFormatter: statusRowFormatter,
    placeholder: '',
    // Undo, redo and copy are the grid's own (one step per paste, per cahier).
    keybindings: { undo: false, redo: false, copyToClipboard: false },
    // A row filter known at creation is applied to the first drawing.
    initialFilter: typeof options.rowFilter === 'function' ? (data) => Boolean(options.rowFilter(data)) : false,
  });
  if (typeof options.rowFilter === 'function') state.filtered = true;
  gridState.set(grid, state);
  watchWindowHeight(grid, state);

  if (outOfLayout) {
    grid.on('dataLoading', () => {
      host.style.display = '';
    });
  }
  grid.on('tableBuilt', () => {
    if (host.style.display === 'none') {
      // The rows came some other way: lay the grid out with them now.
      host.style.display = '';
      grid.redraw(true);
    }
    state.built = true;
    const queued = state.queue.splice(0);
    if (state.destroyed) return;
    for (const fn of queued) fn();
  });
  if (typeof options.onCellEdited === 'function') grid.on('cellEdited', options.onCellEdited);
  if (typeof options.onRowMoved === 'function') grid.on('rowMoved', options.onRowMoved);
  if (typeof options.onColumnMoved === 'function') grid.on('columnMoved', options.onColumnMoved);
  if (state.rowActions) {
    grid.on('rowContext', (event, row) => {
      event?.preventDefault?.();
      state.openRowMenu(row, { x: event?.clientX ?? 0, y: event?.clientY ?? 0 });
    });
  }
  state.keys = installGridKeys(grid, host, {
    cahier: options.cahier ?? null,
    direction,
    rowOfRecord: (record) => grid.getRows().find((row) => recordOfRowData.get(row.getData()) === record) ?? null,
    writeDirect: (record, field, value) => writeRecordValue(options.cahier, record, field, value),
  });
  // Every handler is bound: build now, so the frame that shows the workspace
  // shows the rows. "tableBuilt" still comes a microtask later.
  grid.buildNow();
  return grid;
}

/** Replaces every column, leading ones included, with those of the tree. */
export function updateGridSchema(grid, columns) {
  const state = gridState.get(grid);
  if (!state) return;
  whenBuilt(grid, () => grid.setColumns(allColumns(columns, state)));
}

/** Replaces every row in place, keeping the scroll position and the filter. */
export function updateGridData(grid, rows) {
  whenBuilt(grid, () => {
    grid.replaceData(Array.isArray(rows) ? rows : []).catch(warnWidget);
  });
}

/** Updates rows by their id (a row the widget lacks is added), in place. */
export function updateGridRows(grid, rows) {
  const list = Array.isArray(rows) ? rows : [];
  if (list.length === 0) return;
  whenBuilt(grid, () => {
    grid.updateOrAddData(list).catch(warnWidget);
  });
}

/**
 * Destroys the widget and removes its element; none is accepted. The widget
 * is destroyed while its element is still in place: tearing down, it stops
 * watching the element's parent for size changes, and a detached element has
 * none. A grid still building is hidden at once and torn down when built.
 */
export function destroyGrid(grid) {
  if (!grid) return;
  const state = gridState.get(grid);
  if (!state || state.destroyed) return;
  state.destroyed = true;
  state.queue.length = 0;
  state.unwatch?.();
  state.keys?.remove();
  closeRowMenu();
  closeMultiSelect(state.host.ownerDocument);
  const tearDown = () => {
    grid.destroy();
    state.host.remove();
  };
  if (state.built) {
    tearDown();
  } else {
    state.host.hidden = true;
    grid.on('tableBuilt', tearDown);
  }
}

/**
 * Shows only some rows: those whose `field` equals `value` exactly, or, given
 * a function, those for which it holds (it receives the widget row).
 */
export function setRowFilter(grid, fieldOrPredicate, value) {
  const test =
    typeof fieldOrPredicate === 'function'
      ? (data) => Boolean(fieldOrPredicate(data))
      : (data) => data?.[fieldOrPredicate] === value;
  const state = gridState.get(grid);
  if (state) state.filtered = true;
  whenBuilt(grid, () => grid.setFilter(test));
}

/** Shows every row again. A grid that shows them all is left alone (no redraw). */
export function clearRowFilter(grid) {
  const state = gridState.get(grid);
  if (!state || !state.filtered) return;
  state.filtered = false;
  whenBuilt(grid, () => grid.clearFilter());
}

/** The widget rows currently selected (none before the widget is built). */
export function getSelectedRowData(grid) {
  const state = gridState.get(grid);
  if (!state || !state.built || state.destroyed || !state.selectable) return [];
  return grid.getSelectedData();
}

export function clearSelection(grid) {
  const state = gridState.get(grid);
  if (!state || !state.selectable) return;
  whenBuilt(grid, () => grid.deselectRow());
}

/** The ids of all rows in the widget's current order (filtered rows included). */
export function getGridRowIds(grid) {
  const state = gridState.get(grid);
  if (!state || !state.built || state.destroyed) return [];
  return grid.getRows().map((row) => row.getData()?.id);
}

/** The keyboard controls of a grid (selection, paste, copy, undo), or null. */
export function gridKeysOf(grid) {
  return gridState.get(grid)?.keys ?? null;
}

/** Resolves once the widget has been built (at once when it already is). */
export function gridReady(grid) {
  return new Promise((resolve) => {
    const state = gridState.get(grid);
    if (!state || state.destroyed) resolve(false);
    else whenBuilt(grid, () => resolve(true));
  });
}
