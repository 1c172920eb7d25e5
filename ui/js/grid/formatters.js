// How the grid draws its cells and headers: marks (flagged when invalid,
// tinted when they are an automatic average), plain text, the row's name with
// its status badge, check boxes, multiple-choice cells, the rank and the row
// menu glyph, and the marked rows.
//
// Every formatter builds nodes in the document of the cell it is given and
// sets teacher text as text, never as markup. Nothing here reads the store.

import { joinMultiValue, STUDENT_STATUSES } from '../templates/templates.js';
import { formatMultiSelectCell } from '../kinds.js';
import { isAutoValue } from '../averages.js';
import { parseGradeValue } from '../grades.js';

export const GRID_TEXTS = Object.freeze({
  rowMenuTooltip: 'خيارات السطر',
  rowMenuGlyph: '⋮',
  autoTooltip: 'يُحسب تلقائيًا — اكتب قيمة لتغييره.',
  overrideTooltip: 'قيمة مُدخلة يدويًا — امسح الخانة للرجوع إلى الحساب التلقائي.',
  multiSelectPlaceholder: '— اضغط للاختيار —',
});

// Badges shown in the name cell of a marked row.
const STATUS_BADGE_ICONS = Object.freeze({ transferred: '🔄', left: '🚪' });

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

export function statusBadgeText(status) {
  const entry = STUDENT_STATUSES[status];
  if (!entry) return '';
  const icon = STATUS_BADGE_ICONS[status];
  return icon ? `${icon} ${entry.label}` : entry.label;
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

function docOf(cell) {
  return cell.getElement?.()?.ownerDocument ?? globalThis.document;
}

function setTooltip(element, text) {
  if (text) element.setAttribute('title', text);
  else element.removeAttribute('title');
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

/** A header title formatter showing the label as text. */
export function textTitle(label) {
  const text = label === null || label === undefined || label === '' ? '\u00a0' : String(label);
  return (cell) => docOf(cell).createTextNode(text);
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

// Plain cells.
export function plainFormatter(cell) {
  return docOf(cell).createTextNode(displayText(cell.getValue()));
}

// The row's name, and beside it the status badge of a marked row.
export function nameFormatter(cell) {
  const doc = docOf(cell);
  const status = cell.getData()?.__status;
  const badge = statusBadgeText(status);
  const fragment = doc.createDocumentFragment();
  const name = doc.createElement('span');
  name.className = 'kv-name-text';
  name.textContent = displayText(cell.getValue());
  fragment.appendChild(name);
  if (badge) {
    const mark = doc.createElement('span');
    mark.className = `kv-status-badge kv-status-${status}`;
    mark.textContent = badge;
    fragment.appendChild(mark);
  }
  return fragment;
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

/**
 * A multiple-choice cell: its values joined, or a muted placeholder. A click
 * on an editable cell calls `openPicker(cell, leaf)`.
 */
export function makeMultiSelectFormatter(leaf, openPicker = null) {
  const editable = leaf?.editable !== false;
  return (cell) => {
    const doc = docOf(cell);
    const element = cell.getElement();
    element.classList.toggle('kv-ms-clickable', editable);
    onCellClick(cell, editable && openPicker ? () => openPicker(cell, leaf) : null);
    const text = displayText(formatMultiSelectCell(leaf, cell.getValue()));
    if (text !== '') return doc.createTextNode(text);
    const placeholder = doc.createElement('span');
    placeholder.className = 'kv-ms-placeholder';
    placeholder.textContent = GRID_TEXTS.multiSelectPlaceholder;
    return placeholder;
  };
}

// Drop-down list items show their label as text.
export function listItemFormatter(label) {
  const span = globalThis.document.createElement('span');
  span.textContent = label === null || label === undefined ? '' : String(label);
  return span;
}

// The rank cell: the row's position, kept up to date by the widget.
export function rankFormatter(cell) {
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

/** The row menu's glyph; a click calls `openRowMenu(row, anchor)`. */
export function makeRowMenuFormatter(openRowMenu) {
  return (cell) => {
    const element = cell.getElement();
    element.setAttribute('title', GRID_TEXTS.rowMenuTooltip);
    const glyph = docOf(cell).createElement('span');
    glyph.className = 'kv-row-menu-btn';
    glyph.setAttribute('role', 'button');
    glyph.setAttribute('aria-label', GRID_TEXTS.rowMenuTooltip);
    glyph.textContent = GRID_TEXTS.rowMenuGlyph;
    onCellClick(cell, () => openRowMenu?.(cell.getRow(), element));
    return glyph;
  };
}

// A marked row (transferred, left) carries its status on its element.
export function statusRowFormatter(row) {
  const status = row.getData()?.__status;
  const element = row.getElement();
  element.dataset.status = typeof status === 'string' ? status : '';
  element.classList.toggle('kv-row-marked', hasOwn(STUDENT_STATUSES, status));
}
