// The grid's rows and the cahier's records: the widget's own copies of a
// cahier's rows, and every change made in the grid written back into the
// cahier's record (a valid mark normalised, the row's automatic averages
// recomputed and shown), then handed on to the caller as a change of the
// cahier (`onChange(cahier, { record, field })`): the shell saves it.
//
// Nothing here reads or writes the store or builds markup; the widget's cells
// and rows are used only through what they are given.

import { findNode, isActiveStudent } from '../templates/templates.js';
import { hasAverages, recalcStudent, autoSnapshot } from '../averages.js';
import { parseGradeValue } from '../grades.js';
import { leafType } from './columns.js';
import { noteEdit } from './edit-history.js';

function copyValue(value) {
  return Array.isArray(value) ? value.slice() : value;
}

// The record each grid row was made from, so an edit is written into the
// row it was typed on whatever the ids say.
const recordOfRowData = new WeakMap();

/** The widget's own copies of a cahier's rows. */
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

/** The record a widget row was made from (undefined for a row made elsewhere). */
export function recordOfRow(rowData) {
  return rowData ? recordOfRowData.get(rowData) : undefined;
}

// The cahier's record behind a grid row: the one the row was made from while
// it is still in the cahier, else the row with its id.
function recordOf(cahier, rowData) {
  const students = Array.isArray(cahier?.students) ? cahier.students : [];
  const own = recordOfRow(rowData);
  if (own && students.includes(own)) return own;
  const rowId = rowData?.id;
  return students.find((s) => s && s.id === rowId);
}

function isRowField(field) {
  return typeof field === 'string' && field !== '' && field !== 'id' && !field.startsWith('__');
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
 * The handler of every cell edit: stores the value in the cahier's row record
 * (a valid mark normalised first), notes it in the cahier's undo history,
 * recomputes the row's automatic averages, shows only those that changed,
 * and calls `onChange(cahier, { record, field })`.
 * `columns` is the cahier's whole laid-out tree, not a one-term view.
 */
export function makeCellEditedHandler(cahier, columns, { onChange = null } = {}) {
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
    if (!isRowField(field)) return;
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
    onChange?.(cahier, { record, field });
  };
}

/**
 * Writes values into records whose cells are not on screen (an undo in a
 * one-term view), with their averages, each a change like an edit.
 */
export function makeRecordWriter(cahier, { onChange = null } = {}) {
  return function writeRecordValue(record, field, value) {
    if (!cahier || !record) return;
    if (!record.values || typeof record.values !== 'object') record.values = {};
    record.values[field] = value;
    if (hasAverages(cahier)) recalcStudent(cahier, record);
    onChange?.(cahier, { record, field });
  };
}

/**
 * The handler of a row drag: rebuilds the cahier's row list in the widget's
 * order of all its rows (those hidden by a filter included), renumbers
 * `order`, and calls `onChange(cahier, {})`.
 */
export function makeRowMovedHandler(cahier, { onChange = null } = {}) {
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
    onChange?.(cahier, {});
  };
}
