// The row menu's actions: marking a student as transferred or as having left
// (and making it active again), and deleting a row after confirmation.

import { STUDENT_STATUSES } from '../templates/templates.js';
import { scheduleSave } from '../save-queue.js';
import { native } from '../native.js';
import { kindOf } from '../kinds.js';
import { replaceGridRows } from './live-grid.js';
import { renderClassList, refreshRowCount } from './class-list.js';

function hasOwn(record, key) {
  return record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);
}

function rowsOf(cahier) {
  return Array.isArray(cahier?.students) ? cahier.students : [];
}

function findRow(cahier, id) {
  return rowsOf(cahier).find((row) => row && row.id === id) ?? null;
}

/** What the grid's row menu offers for this cahier's rows. */
export function rowActionsFor(cahier) {
  const kind = kindOf(cahier);
  return {
    statuses: kind.statuses,
    deleteLabel: kind.deleteLabel,
    onSetStatus: (id, status) => setRowStatus(cahier, id, status),
    onDelete: (id) => {
      deleteRow(cahier, id).catch((error) => console.warn('Kovrel: تعذّر حذف السطر', error));
    },
  };
}

/** The question asked before a row is deleted. */
export function deleteConfirmText(cahier, row) {
  return kindOf(cahier).deleteQuestion(row);
}

/**
 * Redraws what a row change touches: the grid's rows in place (scroll and
 * filter kept, ranks renumbered), the row count and the class list; then
 * schedules a save.
 */
export function refreshAfterRowChange(cahier) {
  replaceGridRows(cahier);
  refreshRowCount(cahier);
  renderClassList();
  scheduleSave(cahier);
}

/**
 * Sets a row's status (a key of STUDENT_STATUSES), or makes it active again
 * with none. Marks, name and position stay. A row that is gone is ignored.
 */
export function setRowStatus(cahier, id, status) {
  const row = findRow(cahier, id);
  if (!row) return false;
  if (status == null || status === '') {
    delete row.status;
  } else if (hasOwn(STUDENT_STATUSES, status)) {
    row.status = status;
  } else {
    return false;
  }
  refreshAfterRowChange(cahier);
  return true;
}

/**
 * Deletes a row after the teacher confirms, renumbering the others' order.
 * Completes with true when the row was deleted.
 */
export async function deleteRow(cahier, id, { confirm = native.confirmDialog } = {}) {
  const row = findRow(cahier, id);
  if (!row) return false;
  if (!(await confirm(deleteConfirmText(cahier, row)))) return false;
  // The list may have changed while the question was open.
  const rows = rowsOf(cahier);
  const index = rows.indexOf(row);
  if (index < 0) return false;
  rows.splice(index, 1);
  rows.forEach((other, position) => {
    if (other && typeof other === 'object') other.order = position;
  });
  refreshAfterRowChange(cahier);
  return true;
}
