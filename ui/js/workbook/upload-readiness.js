// Ready for the upload: what a roster workbook's classes still lack before
// their marks go back to the ministry's platform. For every class, every mark
// column the export writes (the ones the import found in the sheet): the
// students still in the class without a mark, the marks that are not valid
// (the export leaves those cells as the file has them), and the students
// marked as transferred or left.
//
// Pure: plain records in, plain records and texts out; no DOM, no store. The
// store keeps the missing-mark count of every cahier in its summary
// (missingMarkCount), so this unit is small and loads with the store.

import { parseGradeValue } from '../grades.js';
import { isActiveStudent, STUDENT_STATUSES } from '../templates/templates.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';
import { NAME_LEAF_ID, EVAL_AVERAGE_LEAF_ID, TEST_LEAF_ID, EXAM_LEAF_ID, TERM_AVERAGE_LEAF_ID } from '../field-ids.js';

// The columns the export writes, in the grade book's order, with the names
// a teacher gives them.
export const WRITTEN_COLUMNS = Object.freeze([
  Object.freeze({ leafId: EVAL_AVERAGE_LEAF_ID, label: 'معدل التقييم' }),
  Object.freeze({ leafId: TEST_LEAF_ID, label: 'الفرض' }),
  Object.freeze({ leafId: EXAM_LEAF_ID, label: 'الاختبار' }),
  Object.freeze({ leafId: TERM_AVERAGE_LEAF_ID, label: 'المعدل الفصلي' }),
]);

export const READINESS_TEXTS = Object.freeze({
  title: 'جاهزية الملف للرفع',
  allComplete: 'لا نقص: كل العلامات مكتملة.',
  classComplete: 'مكتمل.',
  export: '⬇️ تصدير',
  firstGap: 'إلى أول نقص',
  cancel: 'إلغاء',
  close: 'إغلاق',
  invalidNote: 'العلامة غير الصالحة لا تُكتب في الملف؛ تبقى في خانتها القيمة الأصلية.',
});

// How many student names a line shows before counting the rest.
export const NAMES_LISTED = 4;

function isIndex(value) {
  return Number.isInteger(value) && value >= 0;
}

function writtenColumns(cahier) {
  const layout = cahier?.meta?.sheetLayout?.colIndexByLeafId;
  if (layout == null || typeof layout !== 'object') return [];
  return WRITTEN_COLUMNS.filter(({ leafId }) => Object.hasOwn(layout, leafId) && isIndex(layout[leafId]));
}

function sheetRows(cahier) {
  return (Array.isArray(cahier?.students) ? cahier.students : []).filter((row) => row != null && isIndex(row.rowIdx));
}

function markOf(row, leafId) {
  const values = row.values ?? {};
  return parseGradeValue(Object.hasOwn(values, leafId) ? values[leafId] : '');
}

/** How many marks the export would leave empty: active students of the sheet, written columns. */
export function missingMarkCount(cahier) {
  const columns = writtenColumns(cahier);
  if (columns.length === 0) return 0;
  let missing = 0;
  for (const row of sheetRows(cahier)) {
    if (!isActiveStudent(row)) continue;
    for (const { leafId } of columns) if (markOf(row, leafId).normalized === '') missing += 1;
  }
  return missing;
}

function studentName(row) {
  const name = row?.values?.nom_complet;
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : String(row?.id ?? '');
}

export function className(cahier) {
  for (const candidate of [cahier?.meta?.fawj, cahier?.name, cahier?.meta?.sourceSheetName]) {
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate.trim();
  }
  return '';
}

/**
 * One class: `{ cahierId, className, columns: [{ leafId, label, missing:
 * [{ rowId, student }], invalid: [{ rowId, student, value }] }], departed:
 * [{ rowId, student, status }] }`. Rows in the cahier's order; a student who
 * left or was transferred has no missing marks (the export still writes the
 * marks such a student has).
 */
export function classReadiness(cahier) {
  const rows = sheetRows(cahier);
  const columns = writtenColumns(cahier).map(({ leafId, label }) => {
    const missing = [];
    const invalid = [];
    for (const row of rows) {
      const mark = markOf(row, leafId);
      if (!mark.valid) invalid.push({ rowId: row.id, student: studentName(row), value: mark.normalized });
      else if (mark.normalized === '' && isActiveStudent(row)) missing.push({ rowId: row.id, student: studentName(row) });
    }
    return { leafId, label, missing, invalid };
  });
  const departed = rows
    .filter((row) => !isActiveStudent(row))
    .map((row) => ({ rowId: row.id, student: studentName(row), status: row.status }));
  return { cahierId: cahier?.id, className: className(cahier), columns, departed };
}

/** Every class, and the totals; `firstGap` is where "إلى أول نقص" goes (null when nothing lacks). */
// Classes in the order of their names, numbers read as numbers ("… 2" before
// "… 10").
const CLASS_ORDER = new Intl.Collator('ar', { numeric: true });

/** The classes of a workbook in the order of their names, whatever order the store gave them in. */
export function inClassOrder(cahiers) {
  return (Array.isArray(cahiers) ? cahiers : [])
    .map((cahier, index) => ({ cahier, name: className(cahier), index }))
    .sort((a, b) => CLASS_ORDER.compare(a.name, b.name) || a.index - b.index)
    .map(({ cahier }) => cahier);
}

export function workbookReadiness(cahiers) {
  const classes = (Array.isArray(cahiers) ? cahiers : []).map(classReadiness);
  let missing = 0;
  let invalid = 0;
  let firstGap = null;
  for (const entry of classes) {
    for (const column of entry.columns) {
      missing += column.missing.length;
      invalid += column.invalid.length;
      const gap = column.missing[0] ?? column.invalid[0];
      if (firstGap === null && gap) firstGap = { cahierId: entry.cahierId, rowId: gap.rowId, leafId: column.leafId };
    }
  }
  return { classes, missing, invalid, firstGap };
}

/** "3 علامات ناقصة", "25 علامة ناقصة", or "" for none. */
export function missingMarksText(count) {
  return Number.isInteger(count) && count > 0 ? countText(count, COUNT_NOUNS.missingMark) : '';
}

function namesText(items) {
  const names = items.slice(0, NAMES_LISTED).map((item) => item.student);
  const rest = items.length - names.length;
  return rest > 0 ? `${names.join('، ')} … و${countText(rest, COUNT_NOUNS.student)} غيرهم` : names.join('، ');
}

/**
 * What the summary shows: per class a heading and its lines, each line a
 * text and the cell it opens (`{ cahierId, rowId, leafId }`). `complete` is
 * true when no mark is missing or invalid.
 */
export function readinessView(readiness) {
  const classes = readiness.classes.map((entry) => {
    const lines = [];
    const at = (rowId, leafId) => ({ cahierId: entry.cahierId, rowId, leafId });
    for (const column of entry.columns) {
      if (column.missing.length > 0) {
        lines.push({
          kind: 'missing',
          text: `${column.label}: ${countText(column.missing.length, COUNT_NOUNS.missingMark)} — ${namesText(column.missing)}`,
          target: at(column.missing[0].rowId, column.leafId),
        });
      }
      for (const item of column.invalid) {
        lines.push({
          kind: 'invalid',
          text: `${column.label}: ${COUNT_NOUNS.invalidMark.one} «${item.value}» — ${item.student}`,
          target: at(item.rowId, column.leafId),
        });
      }
    }
    for (const [status, { label }] of Object.entries(STUDENT_STATUSES)) {
      const rows = entry.departed.filter((item) => item.status === status);
      if (rows.length > 0) {
        lines.push({ kind: 'departed', text: `${label}: ${namesText(rows)}`, target: at(rows[0].rowId, NAME_LEAF_ID) });
      }
    }
    const counts = [];
    const missing = entry.columns.reduce((sum, column) => sum + column.missing.length, 0);
    const invalid = entry.columns.reduce((sum, column) => sum + column.invalid.length, 0);
    if (missing > 0) counts.push(countText(missing, COUNT_NOUNS.missingMark));
    if (invalid > 0) counts.push(countText(invalid, COUNT_NOUNS.invalidMark));
    return {
      cahierId: entry.cahierId,
      heading: entry.className,
      counts: counts.length > 0 ? counts.join('، ') : READINESS_TEXTS.classComplete,
      lines,
    };
  });
  return {
    title: READINESS_TEXTS.title,
    complete: readiness.missing === 0 && readiness.invalid === 0,
    classes,
    firstGap: readiness.firstGap,
    hasInvalid: readiness.invalid > 0,
  };
}
