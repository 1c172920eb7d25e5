// Reading the ministry's class-list workbook (.xlsx or .xls, one worksheet
// per class section) into parsed rosters: header roles, the info line, the
// grid of each sheet, the limits on what a file may make the reader do, and
// the notice of what was cut or left unread.
//
// Pure: no DOM, no store, no host. The workbook worker runs it, so it imports
// only the workbook library, the container guards and the texts.
//
// Everything read from the file (names, sheet names, titles) is data. It is
// kept as read, never interpreted, and never placed into an error message.

import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { COVER_MESSAGES } from './messages.js';
import { WORKBOOK_LIMITS, asBytes, guardWorkbook, packZip } from './guards.js';
import { ROW_LIMIT, TEXT_LIMIT, TEXT_CUT_MARK, cutText as cutToLimit } from './import-limits.js';
import { COUNT_NOUNS, countForm, countText } from '../text/arabic-counts.js';
import { EVAL_AVERAGE_LEAF_ID, TEST_LEAF_ID, EXAM_LEAF_ID, TERM_AVERAGE_LEAF_ID } from '../field-ids.js';

export { COVER_MESSAGES, TEXT_CUT_MARK };

// Bounds on what a chosen file may make the page do. A class list is a few
// dozen sheets of a few dozen rows; these leave ample room for real files and
// stop a hostile or broken one from freezing or exhausting the page.
export const IMPORT_LIMITS = Object.freeze({
  ...WORKBOOK_LIMITS,
  maxSheets: 250, // sheets after this one are not looked at
  maxRows: ROW_LIMIT, // rows after this one are not read
  maxColumns: 256, // columns from this position on are not read
  maxStudents: 20000, // over the whole workbook
  maxTextLength: TEXT_LIMIT, // longer cell texts are cut (no real name or heading comes near)
  maxHeaderTestLength: 200, // header tests look at this much of a heading
});

/** Failure of an import; `message` is the text for the cover error line. */
export class RosterImportError extends Error {
  constructor(kind, cause) {
    super(kind === 'noClassSheet' ? COVER_MESSAGES.noClassSheet : COVER_MESSAGES.readFailed);
    this.name = 'RosterImportError';
    this.kind = kind;
    if (cause !== undefined) this.cause = cause;
  }
}

// ---------------------------------------------------------------------------
// Header roles

// The tests that give a header cell its role, tried in this order; the first
// role with a matching test wins. Every other non-empty header is a mark.
export const HEADER_KEYWORDS = Object.freeze({
  matricule: Object.freeze([/matricule/iu, /رقم\s*التعريف/u]),
  nom: Object.freeze([/^nom$/iu, /اللقب/u]),
  prenom: Object.freeze([/pr[eé]nom/iu, /الاسم$/u]),
  date_n: Object.freeze([/date[\s\S]{0,40}naiss/iu, /date_n/iu, /تاريخ\s*الميلاد/u]),
  obs: Object.freeze([/^obs/iu, /observation/iu, /appr[eé]ciation/iu, /التقدير/u]),
});

const ROLE_ORDER = Object.freeze(['matricule', 'nom', 'prenom', 'date_n', 'obs']);

/** Role of a header cell: one of ROLE_ORDER, 'grade', or null when empty. */
export function classifyHeader(text) {
  const trimmed = toText(text).trim();
  if (trimmed === '') return null;
  // Only a heading's beginning is looked at, so no test runs long on a long text.
  const normalized = trimmed.slice(0, IMPORT_LIMITS.maxHeaderTestLength).normalize('NFC');
  for (const role of ROLE_ORDER) {
    if (HEADER_KEYWORDS[role].some((test) => test.test(normalized))) return role;
  }
  return 'grade';
}

/** True when the trimmed text is six or more ASCII digits and nothing else. */
export function looksLikeMatricule(text) {
  return /^[0-9]{6,}$/.test(toText(text).trim());
}

// ---------------------------------------------------------------------------
// Info line

const SANA_PATTERN = /السنة\s*الدراسية\s*:?\s*([0-9]{4})\s*-\s*([0-9]{4})/u;
const FAWJ_PATTERN = /الفوج\s*التربوي\s*:?\s*([\s\S]*?)(?=مادة\s*:|$)/u;
const FASL_PATTERN = /الفصل\s*(?:الأول|الثاني|الثالث|\S+)/u;

export function squeeze(text) {
  return text.replace(/\s+/gu, ' ').trim();
}

/** School year, class and term read from a sheet's info line ("" when absent). */
export function parseInfoLine(line) {
  const text = toText(line);
  const sana = SANA_PATTERN.exec(text);
  const fawj = FAWJ_PATTERN.exec(text);
  const fasl = FASL_PATTERN.exec(text);
  return {
    sana: sana ? `${sana[1]}-${sana[2]}` : '',
    fawj: fawj ? squeeze(fawj[1]) : '',
    fasl: fasl ? squeeze(fasl[0]) : '',
  };
}

// ---------------------------------------------------------------------------
// Mark columns → grade-book leaves

// A mark column's label is tested against these in order; the first text the
// label contains gives the leaf. The last line covers the ministry's own
// "التقويم /20" column, which the grade book holds as its evaluation average;
// it comes after the others so that it only catches labels none of them take.
export const PINK_GRADE_FIELD_PATTERNS = Object.freeze([
  Object.freeze({ leafId: TEST_LEAF_ID, text: 'فرض' }),
  Object.freeze({ leafId: EXAM_LEAF_ID, text: 'ختبار' }),
  Object.freeze({ leafId: EVAL_AVERAGE_LEAF_ID, text: 'نشاط' }),
  Object.freeze({ leafId: TERM_AVERAGE_LEAF_ID, text: 'فصلي' }),
  Object.freeze({ leafId: EVAL_AVERAGE_LEAF_ID, text: 'تقويم' }),
]);

/** Grade-book leaf id for a mark column's label, or null. */
export function matchPinkGradeField(label) {
  const text = toText(label);
  for (const { leafId, text: needle } of PINK_GRADE_FIELD_PATTERNS) {
    if (text.includes(needle)) return leafId;
  }
  return null;
}

// ---------------------------------------------------------------------------
// Reading a worksheet

export function toText(value) {
  return value == null ? '' : String(value);
}

// A whole number of six or more digits is read as its digits: a workbook
// re-saved by a spreadsheet program often holds the registration numbers as
// numbers, whose General display text ("1.10104E+15") would lose them. Marks,
// dates and counts never reach six digits.
const DIGITS_FROM = 100000;
const DIGITS_BELOW = 1e21;

export function integerDigits(value) {
  if (typeof value !== 'number' || !Number.isInteger(value)) return null;
  const magnitude = Math.abs(value);
  if (magnitude < DIGITS_FROM || magnitude >= DIGITS_BELOW) return null;
  return BigInt(value).toString();
}

function displayText(cell, XLSX) {
  if (cell == null || typeof cell !== 'object') return '';
  const digits = cell.t === 'n' ? integerDigits(cell.v) : null;
  if (digits !== null) return digits;
  if (typeof cell.w === 'string') return cell.w;
  if (cell.v == null) return '';
  try {
    return toText(XLSX.utils.format_cell(cell));
  } catch {
    return toText(cell.v);
  }
}

/** A text cut to `limit` characters with an ellipsis, without splitting a surrogate pair. */
export function cutText(text, limit = IMPORT_LIMITS.maxTextLength) {
  return cutToLimit(text, limit);
}

/**
 * The worksheet as rows of display texts, positions counted from cell A1.
 * Rows are sparse arrays: a missing row or cell reads as "" through `cellAt`.
 * Only cells that exist count, so a sheet claiming a huge used range costs
 * nothing; rows and columns past the import limits are not read, and texts
 * longer than the text limit are cut. `report`, when given, counts the cut
 * cells (`cutCells`) and notes a row past the row limit (`rowLimitReached`).
 */
export function sheetToGrid(ws, XLSX = XLSX_LIB, limits = IMPORT_LIMITS, report = {}) {
  const grid = [];
  report.cutCells ??= 0;
  report.rowLimitReached ??= false;
  if (ws == null || typeof ws !== 'object') return grid;
  const maxText = limits.maxTextLength ?? IMPORT_LIMITS.maxTextLength;
  const put = (r, c, cell) => {
    if (r >= limits.maxRows) report.rowLimitReached = true;
    if (!(r >= 0 && c >= 0 && r < limits.maxRows && c < limits.maxColumns)) return;
    let text = displayText(cell, XLSX);
    if (text === '') return;
    if (text.length > maxText) {
      text = cutText(text, maxText);
      report.cutCells += 1;
    }
    (grid[r] ??= [])[c] = text;
  };
  if (Array.isArray(ws['!data'])) {
    const rows = ws['!data'];
    const rowCount = Math.min(rows.length, limits.maxRows);
    for (let r = 0; r < rowCount; r += 1) {
      const row = rows[r];
      if (!Array.isArray(row)) continue;
      const colCount = Math.min(row.length, limits.maxColumns);
      for (let c = 0; c < colCount; c += 1) if (row[c] != null) put(r, c, row[c]);
    }
    if (rows.length > limits.maxRows && rows.slice(limits.maxRows).some((row) => Array.isArray(row) && row.length > 0)) {
      report.rowLimitReached = true;
    }
  } else {
    for (const address of Object.keys(ws)) {
      if (address.startsWith('!')) continue;
      const { r, c } = XLSX.utils.decode_cell(address);
      put(r, c, ws[address]);
    }
  }
  return grid;
}

function cellAt(grid, r, c) {
  if (c == null) return '';
  const row = grid[r];
  return row ? toText(row[c]) : '';
}

// Sets an own property even for keys such as "__proto__" that a plain
// assignment would treat specially; header texts come from the file.
function setOwn(record, key, value) {
  Object.defineProperty(record, key, { value, enumerable: true, writable: true, configurable: true });
}

const HEADER_ROW_TEST = (text) => HEADER_KEYWORDS.matricule.some((test) => test.test(text));

/**
 * Parses a grid of display texts (rows of cells, positions from A1) into a
 * parsed roster, or null when it is not a class sheet.
 */
export function parseGrid(grid, sheetName) {
  // The header row: the first row with a registration-number heading.
  let headerRowIdx = -1;
  for (let r = 0; r < grid.length && headerRowIdx < 0; r += 1) {
    const row = grid[r];
    if (row && row.some((cell) => cell != null && HEADER_ROW_TEST(toText(cell)))) headerRowIdx = r;
  }
  if (headerRowIdx < 0) return null;

  // Roles: the leftmost column of each named role; every other heading is a mark.
  const headerRow = grid[headerRowIdx];
  const columns = { matricule: null, nom: null, prenom: null, date_n: null, obs: null, grades: [] };
  const gradeCols = [];
  for (let c = 0; c < headerRow.length; c += 1) {
    const role = classifyHeader(headerRow[c]);
    if (role === null) continue;
    if (role === 'grade') gradeCols.push({ key: toText(headerRow[c]).trim(), colIdx: c });
    else if (columns[role] === null) columns[role] = c;
  }

  // A row under the header that does not start with a registration number
  // holds the columns' sub-headings.
  const hasLabelRow =
    headerRowIdx + 1 < grid.length && !looksLikeMatricule(cellAt(grid, headerRowIdx + 1, columns.matricule));
  const labelRowIdx = hasLabelRow ? headerRowIdx + 1 : -1;
  const firstStudentRow = hasLabelRow ? headerRowIdx + 2 : headerRowIdx + 1;

  if (columns.nom === null && columns.prenom === null) return null;
  for (const { key, colIdx } of gradeCols) {
    const subHeading = hasLabelRow ? cellAt(grid, labelRowIdx, colIdx).trim() : '';
    columns.grades.push({ key, colIdx, label: subHeading !== '' ? subHeading : key });
  }

  const students = [];
  let listEnd = grid.length;
  for (let r = firstStudentRow; r < grid.length; r += 1) {
    const field = (c) => (c === null ? '' : cellAt(grid, r, c).trim());
    const matricule = field(columns.matricule);
    const nom = field(columns.nom);
    const prenom = field(columns.prenom);
    if (matricule === '' && nom === '' && prenom === '') {
      listEnd = r;
      break;
    }
    const grades = {};
    for (const { key, colIdx } of columns.grades) setOwn(grades, key, cellAt(grid, r, colIdx).trim());
    students.push({
      rowIdx: r,
      matricule,
      nom,
      prenom,
      date_n: field(columns.date_n),
      obs: field(columns.obs),
      grades,
    });
  }
  if (students.length === 0) return null;

  // Title lines: the first cell of each row above the header, skipping empty
  // ones and those holding only digits (the class code).
  const titles = [];
  for (let r = 0; r < headerRowIdx; r += 1) {
    const text = cellAt(grid, r, 0).trim();
    if (text !== '' && !/^[0-9\s]*$/u.test(text)) titles.push(text);
  }
  const info = titles.length >= 1 ? titles[titles.length - 1] : '';
  const school = titles.length >= 2 ? titles[titles.length - 2] : '';
  const { sana, fawj, fasl } = parseInfoLine(info);

  return {
    sheetName: toText(sheetName),
    school,
    info,
    fawj,
    sana,
    fasl,
    columns,
    students,
    headerRowIdx,
    droppedRows: countStudentRowsAfter(grid, listEnd, columns.matricule),
  };
}

/**
 * Rows after the blank row that ends a class list and still look like
 * students (a registration number of six or more digits): the list stops at
 * the blank row, and these are counted so the teacher can be told.
 */
export function countStudentRowsAfter(grid, listEnd, matriculeCol) {
  if (matriculeCol === null) return 0;
  let count = 0;
  for (let r = listEnd + 1; r < grid.length; r += 1) {
    if (looksLikeMatricule(cellAt(grid, r, matriculeCol))) count += 1;
  }
  return count;
}

/** Parsed roster of one worksheet, or null when it is not a class sheet. */
export function parseSheet(ws, sheetName, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  const report = {};
  const roster = parseGrid(sheetToGrid(ws, XLSX, limits, report), sheetName);
  if (roster !== null) {
    roster.cutCells = report.cutCells;
    roster.rowLimitReached = report.rowLimitReached;
  }
  return roster;
}

/** Parsed rosters of every class sheet, in the workbook's sheet order. */
export function parseWorkbook(workbook, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  const names = Array.isArray(workbook?.SheetNames) ? workbook.SheetNames.slice(0, limits.maxSheets) : [];
  const sheets = workbook?.Sheets ?? {};
  const rosters = [];
  let studentCount = 0;
  for (const name of names) {
    if (!Object.hasOwn(sheets, name)) continue;
    const roster = parseSheet(sheets[name], name, XLSX, limits);
    if (roster === null) continue;
    studentCount += roster.students.length;
    if (studentCount > limits.maxStudents) throw new Error('too many student rows');
    rosters.push(roster);
  }
  return rosters;
}

// ---------------------------------------------------------------------------
// Reading the file's bytes as a workbook

// Formula cells with a text result ("str") are decoded twice by the workbook
// library, so a name the file holds as "&lt;i&gt;" would come through as
// "<i>". The import wants only their cached text: such a cell is handed to the
// library as the inline-string cell it reads once.
const STR_CELL = /<c\b([^>]*?)\bt="str"([^>]*)>([\s\S]*?)<\/c>/g;
const CELL_VALUE = /<v>([\s\S]*?)<\/v>/;

export function strCellsAsInlineText(xml) {
  if (!xml.includes('t="str"')) return xml;
  return xml.replace(STR_CELL, (whole, before, after, inner) => {
    const value = CELL_VALUE.exec(inner);
    const text = value ? value[1] : '';
    return `<c${before}t="inlineStr"${after}><is><t xml:space="preserve">${text}</t></is></c>`;
  });
}

const SHEET_PART = /^xl\/worksheets\/[^/]+\.xml$/;

/**
 * The package the library reads: the parts the guards inflated, stored
 * without compression, with the formula-text cells of the sheets mended.
 */
export function packageForLibrary(parts) {
  const encoder = new TextEncoder();
  const decoder = new TextDecoder();
  const mended = new Map();
  for (const [name, content] of parts) {
    if (SHEET_PART.test(name)) {
      const xml = decoder.decode(content);
      const fixed = strCellsAsInlineText(xml);
      mended.set(name, fixed === xml ? content : encoder.encode(fixed));
    } else {
      mended.set(name, content);
    }
  }
  return packZip(mended, { store: true });
}

function readOptions(limits) {
  return {
    type: 'array',
    cellDates: true,
    cellFormula: false,
    cellHTML: false,
    cellStyles: false,
    cellNF: false,
    bookVBA: false,
    WTF: false,
    // Rows of cells rather than one object keyed by address: cheaper to build
    // and to walk.
    dense: true,
    // One row past the limit, so that a sheet reaching it can be told apart.
    sheetRows: limits.maxRows + 1,
    // Only the first sheets are parsed (honoured for .xlsx; .xls is cheap).
    sheets: Array.from({ length: limits.maxSheets }, (_, i) => i),
  };
}

/**
 * Reads workbook bytes (.xlsx package or .xls compound file) with the library,
 * once the guards have passed them. Anything else — text, images, other zip
 * packages, truncated, hostile or broken files — throws.
 */
export function readWorkbookBytes(data, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  return readGuardedWorkbook(guardWorkbook(asBytes(data), limits), XLSX, limits);
}

/** Reads what `guardWorkbook` passed, with the import's reading options. */
export function readGuardedWorkbook(guarded, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  // The library hangs bookkeeping fields on the array it reads; give it a
  // view of its own so the caller's bytes stay untouched.
  const bytes = guarded.kind === 'zip' ? packageForLibrary(guarded.parts) : guarded.bytes;
  const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const workbook = XLSX.read(view, readOptions(limits));
  if (!workbook || !Array.isArray(workbook.SheetNames) || typeof workbook.Sheets !== 'object') {
    throw new Error('no sheets');
  }
  return workbook;
}

/**
 * What the import reads from workbook bytes, as plain data: the parsed
 * rosters and the counts the teacher is told about afterwards (cells cut,
 * rows not read). This is the work the reading worker does.
 */
export function readRosters(data, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  const rosters = parseWorkbook(readWorkbookBytes(data, XLSX, limits), XLSX, limits);
  return { rosters, report: importReport(rosters, limits) };
}

/** The counts of an import worth telling the teacher: cut cells, rows not read per sheet. */
export function importReport(rosters, limits = IMPORT_LIMITS) {
  let cutCells = 0;
  const unreadRows = [];
  for (const roster of rosters) {
    cutCells += roster.cutCells ?? 0;
    if ((roster.droppedRows ?? 0) > 0) unreadRows.push({ sheetName: roster.sheetName, rows: roster.droppedRows, after: 'blank' });
    if (roster.rowLimitReached) unreadRows.push({ sheetName: roster.sheetName, rows: null, after: limits.maxRows });
  }
  return { cutCells, unreadRows };
}

// Unread rows, the verb and what they seem to be agreeing with their number.
function unreadRowsText(rows) {
  const form = countForm(rows);
  if (form === 'one') return `لم يُقرأ ${countText(rows, COUNT_NOUNS.line)} يبدو لتلميذ`;
  if (form === 'two') return `لم يُقرأ ${countText(rows, COUNT_NOUNS.line)} يبدوان لتلميذين`;
  return `لم تُقرأ ${countText(rows, COUNT_NOUNS.line)} تبدو لتلاميذ`;
}

// Texts told to the teacher once the workspace is open.
export const IMPORT_NOTICES = Object.freeze({
  cutCells: (count, limit) =>
    `تم اختصار ${countText(count, COUNT_NOUNS.sheetCell, { oblique: true })} لأن ${count === 2 ? 'نصهما' : 'نصها'} أطول من ${countText(limit, COUNT_NOUNS.character)}.`,
  rowsAfterBlank: (sheet, rows) => `الورقة «${sheet}»: ${unreadRowsText(rows)} بعد السطر الفارغ الذي ينهي القائمة.`,
  rowLimit: (sheet, limit) => `الورقة «${sheet}»: لم تُقرأ الأسطر بعد السطر ${limit}.`,
  closing: 'يمكنك تصحيح الملف ثم استيراده من جديد.',
});

/** The message after an import (empty text when there is nothing to tell). */
export function importNoticeText(report, limits = IMPORT_LIMITS) {
  const lines = [];
  if (report == null) return '';
  if (report.cutCells > 0) lines.push(IMPORT_NOTICES.cutCells(report.cutCells, limits.maxTextLength));
  for (const { sheetName, rows, after } of report.unreadRows ?? []) {
    lines.push(after === 'blank' ? IMPORT_NOTICES.rowsAfterBlank(sheetName, rows) : IMPORT_NOTICES.rowLimit(sheetName, after));
  }
  if (lines.length === 0) return '';
  if ((report.unreadRows ?? []).length > 0) lines.push(IMPORT_NOTICES.closing);
  return lines.join('\n');
}
