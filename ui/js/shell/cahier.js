// What the shell shows of a cahier, computed from the record alone: its
// title, its row count, the sub-line of its class card, its school year, its
// columns (overrides applied, narrowed to the selected term) and its print
// orientation. Pure: no page, no store.

import { applyColumnOverrides, filterToTopLevelGroup, activeStudents, STUDENT_STATUSES } from '../templates/templates.js';
import { kindOf, EXPORT_ROUTES } from '../kinds.js';
import { missingMarksText } from '../workbook/upload-readiness.js';

export const WORKSPACE_TEXTS = Object.freeze({
  defaultTitle: 'دفتر',
  noClassSheet: 'لم يتم التعرف على أي ورقة قسم في هذا الملف.',
  fromImage: '📷 من صورة',
  blankOrigin: 'دفتر فارغ',
  yearPrefix: 'السنة الدراسية : ',
  allTerms: 'الكل',
  exportNeedsCahier: 'افتح دفترًا أولاً لتصدير Excel.',
});

// Keeps a school year such as 2025-2026 in its own order inside an Arabic line.
const LTR_ISOLATE = '\u2066';
const POP_ISOLATE = '\u2069';

// ---------------------------------------------------------------------------
// Titles and counts

// A stored text as the workspace shows it: text as it is, a number written
// out; anything else (a record damaged on disk) as nothing.
function shownText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function nonEmptyText(value) {
  return shownText(value) !== '';
}

// The title of a cahier in the workspace: its class section comes before its
// own name (an evaluation notebook is named after its subject).
export function cahierTitle(cahier) {
  const meta = cahier?.meta ?? {};
  for (const value of [meta.qism, meta.fawj, cahier?.name, meta.sourceSheetName]) {
    if (nonEmptyText(value)) return shownText(value);
  }
  return WORKSPACE_TEXTS.defaultTitle;
}

export function rowCountNoun(cahier) {
  return kindOf(cahier).rowNoun;
}

// "28 تلميذ · 1 محوَّل · 1 منقطع": the active rows, then each status that at
// least one row has.
export function rowCountText(cahier) {
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  let text = `${activeStudents(cahier).length} ${rowCountNoun(cahier)}`;
  for (const [key, status] of Object.entries(STUDENT_STATUSES)) {
    const count = rows.filter((row) => row?.status === key).length;
    if (count > 0) text += ` · ${count} ${status.label}`;
  }
  return text;
}

// The sub-line of a card of the class list.
export function classCardSubline(cahier) {
  const fixed = kindOf(cahier).fixedLine;
  if (fixed) return fixed;
  const meta = cahier?.meta ?? {};
  let origin = WORKSPACE_TEXTS.blankOrigin;
  if (meta.origin === 'men-import') origin = shownText(meta.sourceSheetName);
  else if (meta.origin === 'image-import') origin = WORKSPACE_TEXTS.fromImage;
  return `${activeStudents(cahier).length} ${rowCountNoun(cahier)} · ${origin}`;
}

export function yearSubtitle(cahier) {
  const year = cahier?.meta?.sana;
  if (shownText(year).trim() === '') return '';
  return `${WORKSPACE_TEXTS.yearPrefix}${LTR_ISOLATE}${shownText(year)}${POP_ISOLATE}`;
}

// ---------------------------------------------------------------------------
// Columns

/**
 * The cahier's column tree with its overrides applied. A journal follows the
 * program's current journal layout, whatever it was created with.
 */
export function effectiveColumns(cahier) {
  return applyColumnOverrides(baseColumns(cahier), cahier?.columnOverrides);
}

/**
 * The cahier's column tree before its overrides: its template's, or for a
 * journal the program's current journal layout. What the grid, the print,
 * the export and the column panel all start from.
 */
export function baseColumns(cahier) {
  const own = kindOf(cahier).columns;
  const columns = own ? own() : cahier?.template?.columns ?? [];
  return Array.isArray(columns) ? columns : [];
}

/** What the grid and the print show: the effective columns of the selected term. */
export function workspaceColumns(cahier) {
  return filterToTopLevelGroup(effectiveColumns(cahier), cahier?.meta?.selectedTermId ?? null);
}

export function getPrintOrientation(cahier) {
  return cahier?.meta?.printOrientation === 'landscape' ? 'landscape' : 'portrait';
}

// ---------------------------------------------------------------------------
// Readiness for the upload

/** Whether the cahier goes back into a ministry roster workbook (the readiness summary serves it). */
export function readinessAvailable(cahier) {
  return cahier != null && kindOf(cahier).exportRoute === EXPORT_ROUTES.linkedWorkbook && cahier.meta?.origin === 'men-import';
}

/** The library card's line of missing marks, from a stored summary: "3 علامات ناقصة", or "" while none is. */
export function missingMarksLine(summary) {
  return readinessAvailable(summary) ? missingMarksText(summary?.missingMarks) : '';
}
