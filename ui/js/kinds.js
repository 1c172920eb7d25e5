// The kinds of cahier and everything that differs between them, in one table:
// the row noun, the labels of the library and the class list, the delete
// texts, whether rows carry a status, which workspace actions show, which rows
// a filter or a print keeps, the export route, and the hooks a kind provides
// (the journal's pickers and date range). Every kind-dependent choice of the
// program asks this table; `kindOf` is the one place that tells a cahier's
// kind.
//
// Pure: no DOM, no store.

import { isGradeBook, buildJournalColumns, formatMultiSelectCell as formatListCell } from './templates/templates.js';
import {
  getJournalMaydanOptions,
  getJournalMaquta3Options,
  buildJournalContentGroups,
  formatJournalContentValue,
} from './journal/pickers.js';
import { journalEffectiveRange, dateInRange } from './journal/dates.js';

// ---------------------------------------------------------------------------
// The journal's date range (js/journal/dates.js)

export { journalEffectiveRange };

/** A row's session date as text ('' when it has none). */
export function rowDate(row) {
  const value = row?.values?.date;
  return typeof value === 'string' ? value : value == null ? '' : String(value);
}

/** Whether a date (text) lies in a { from, to } range; an open range keeps every row. */
export function journalDateInRange(range, dateValue) {
  return dateInRange(range, dateValue);
}

// ---------------------------------------------------------------------------
// Delete questions

const CANNOT_UNDO = 'لا يمكن التراجع عن ذلك.';
const NO_NAME = 'بدون اسم';

function trimmed(value) {
  return value == null ? '' : String(value).trim();
}

function studentDeleteQuestion(row) {
  const name = trimmed(row?.values?.nom_complet);
  return `حذف التلميذ «${name || NO_NAME}» نهائيًا مع كل علاماته؟ ${CANNOT_UNDO}`;
}

function sessionDeleteQuestion(row) {
  const question = ['حذف', 'حصة', trimmed(row?.values?.date), 'نهائيًا؟'].filter((word) => word !== '').join(' ');
  return `${question} ${CANNOT_UNDO}`;
}

function lineDeleteQuestion() {
  return `حذف هذا السطر نهائيًا؟ ${CANNOT_UNDO}`;
}

// ---------------------------------------------------------------------------
// The table

/** How the export button writes a cahier. */
export const EXPORT_ROUTES = Object.freeze({
  // Back into the ministry workbook it was imported from (a new workbook when it has none).
  linkedWorkbook: 'linkedWorkbook',
  // A new workbook built from the cahier alone.
  newWorkbook: 'newWorkbook',
});

/** Which rows the grid's filter and a table print keep (marked rows are always left out of a print). */
export const ROW_FILTERS = Object.freeze({
  // The student-group filter of the group tools.
  group: 'group',
  // The journal's date range.
  dateRange: 'dateRange',
});

// The workspace actions a kind may show. Adding students by hand ("➕ إضافة
// تلميذ", "📋 استيراد قائمة") also needs a cahier started blank.
const NO_ACTIONS = Object.freeze({
  stationMap: false,
  addStudent: false,
  bulkAdd: false,
  addSession: false,
  addInventoryItem: false,
});

// The journal's providers, asked by the grid's drop-down and multi-select
// cells of the journal template; they read the live curriculum tables each
// time a cell opens.
const JOURNAL_PICKERS = Object.freeze({
  getJournalMaydanOptions,
  getJournalMaquta3Options,
  buildJournalContentGroups,
  formatJournalContentValue,
});

function kind(record) {
  return Object.freeze({
    statuses: false,
    actions: NO_ACTIONS,
    // The fixed second line of a library card and a class card, in place of the row count.
    fixedLine: null,
    // The term-name field of the class header and its print line.
    termName: false,
    // The evaluation notebook's print layout.
    evaluationPrint: false,
    // Whether its names can be copied into another cahier.
    namesSource: true,
    rowFilter: ROW_FILTERS.group,
    exportRoute: EXPORT_ROUTES.newWorkbook,
    // The columns the kind always shows (else the cahier's template's).
    columns: null,
    hooks: Object.freeze({}),
    pickers: Object.freeze({}),
    ...record,
  });
}

export const KINDS = Object.freeze({
  gradeBook: kind({
    id: 'gradeBook',
    rowNoun: 'تلميذ',
    libraryLabel: 'دفتر فارغ',
    deleteLabel: 'حذف التلميذ',
    deleteQuestion: studentDeleteQuestion,
    statuses: true,
    actions: Object.freeze({ ...NO_ACTIONS, addStudent: true, bulkAdd: true }),
    fixedLine: 'دفتر التنقيط',
    termName: true,
    exportRoute: EXPORT_ROUTES.linkedWorkbook,
  }),
  evaluation: kind({
    id: 'evaluation',
    rowNoun: 'تلميذ',
    libraryLabel: 'دفتر تقويم',
    deleteLabel: 'حذف التلميذ',
    deleteQuestion: studentDeleteQuestion,
    statuses: true,
    actions: Object.freeze({ ...NO_ACTIONS, stationMap: true, addStudent: true, bulkAdd: true }),
    evaluationPrint: true,
  }),
  inventory: kind({
    id: 'inventory',
    rowNoun: 'عتاد',
    libraryLabel: 'بطاقة الجرد',
    deleteLabel: 'حذف هذا السطر',
    deleteQuestion: lineDeleteQuestion,
    actions: Object.freeze({ ...NO_ACTIONS, addInventoryItem: true }),
  }),
  journal: kind({
    id: 'journal',
    rowNoun: 'حصة',
    libraryLabel: 'دفتر يومي',
    deleteLabel: 'حذف الحصة',
    deleteQuestion: sessionDeleteQuestion,
    actions: Object.freeze({ ...NO_ACTIONS, addSession: true }),
    namesSource: false,
    rowFilter: ROW_FILTERS.dateRange,
    // A journal follows the program's current journal layout, whatever it was created with.
    columns: buildJournalColumns,
    hooks: Object.freeze({ dateRange: journalEffectiveRange }),
    pickers: JOURNAL_PICKERS,
  }),
  // A cahier on a template of the teacher's own.
  custom: kind({
    id: 'custom',
    rowNoun: 'تلميذ',
    libraryLabel: 'دفتر فارغ',
    deleteLabel: 'حذف التلميذ',
    deleteQuestion: studentDeleteQuestion,
    statuses: true,
    actions: Object.freeze({ ...NO_ACTIONS, addStudent: true, bulkAdd: true }),
  }),
});

const BY_META_KIND = Object.freeze({
  evaluation: KINDS.evaluation,
  inventory: KINDS.inventory,
  journal: KINDS.journal,
});

/** The kind record of a cahier: its `meta.kind` when it names one, else a grade book or a cahier of its own. */
export function kindOf(cahier) {
  const named = cahier?.meta?.kind;
  if (typeof named === 'string' && Object.prototype.hasOwnProperty.call(BY_META_KIND, named)) return BY_META_KIND[named];
  return isGradeBook(cahier) ? KINDS.gradeBook : KINDS.custom;
}

/** Which workspace actions show for a cahier (adding students needs a cahier started blank). */
export function kindActions(cahier) {
  const record = kindOf(cahier);
  const blank = cahier?.meta?.origin === 'blank';
  return {
    ...record.actions,
    addStudent: record.actions.addStudent && blank,
    bulkAdd: record.actions.bulkAdd && blank,
  };
}

/** The journal's date range of a cahier whose rows are filtered by date; else open. */
export function dateRangeOf(cahier) {
  const record = kindOf(cahier);
  if (record.rowFilter !== ROW_FILTERS.dateRange || typeof record.hooks.dateRange !== 'function') return { from: '', to: '' };
  const range = record.hooks.dateRange(cahier) ?? {};
  return { from: range.from ?? '', to: range.to ?? '' };
}

/** The text of a multi-select cell: the journal's content formatter for its content cells, else the list joined. */
export function formatMultiSelectCell(leaf, value, pickers = KINDS.journal.pickers) {
  return formatListCell(leaf, value, pickers?.formatJournalContentValue ?? null);
}
