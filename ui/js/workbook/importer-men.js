// Roster workbook import: the ministry's class-list workbook (.xlsx or .xls,
// one worksheet per class section) becomes one grade book per class sheet.
//
// Three layers, kept apart:
//   1. pure parsing — workbook bytes → workbook → parsed rosters → cahiers,
//      plus the matching against earlier imports (no DOM, no store);
//   2. storing — the source workbook's bytes, the template, the cahiers, then
//      the sweep of source workbooks nobody refers to any more;
//   3. `importWorkbookFile`, the one call the shell makes from the cover's
//      file chooser. It never touches the page: it resolves with the new
//      cahiers or rejects with a `RosterImportError` whose message is the text
//      for the cover error line.
//
// Everything read from the file (names, sheet names, titles) is data. It is
// kept as read, never interpreted, and never placed into an error message.

import { register } from '../namespace.js';
import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { cloneTemplate, genId, PINK_CONTINUOUS_TEMPLATE } from '../templates.js';
import { storage as STORAGE } from '../storage.js';
import { native as NATIVE } from '../native.js';
import { isAutoValue } from '../averages.js';
import { COVER_MESSAGES } from './messages.js';

export { COVER_MESSAGES };

export const MEN_ORIGIN = 'men-import';


// Diagnostic log lines (never shown to the teacher).
const LOG_READ_FAILED = 'Kovrel: فشل قراءة الملف';
const LOG_STORED_CAHIERS_UNREADABLE = 'Kovrel: تعذّرت قراءة الدفاتر المحفوظة، كل ورقة تصبح دفترًا جديدًا';
const LOG_SOURCE_NOT_SAVED = 'Kovrel: فشل حفظ الملف المصدر';
const LOG_CAHIERS_NOT_SAVED = 'Kovrel: فشل حفظ الدفاتر المستوردة في التخزين المحلي';
const LOG_SWEEP_FAILED = 'Kovrel: فشل تنظيف الملفات اليتيمة';

// Bounds on what a chosen file may make the page do. A class list is a few
// dozen sheets of a few dozen rows; these leave ample room for real files and
// stop a hostile or broken one from freezing or exhausting the page.
export const IMPORT_LIMITS = Object.freeze({
  maxFileBytes: 32 * 1024 * 1024,
  maxZipEntries: 2000,
  maxZipUncompressedBytes: 64 * 1024 * 1024,
  maxSheets: 250, // sheets after this one are not looked at
  maxRows: 10000, // rows after this one are not read
  maxColumns: 256, // columns from this position on are not read
  maxStudents: 20000, // over the whole workbook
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
  date_n: Object.freeze([/date[\s\S]*naiss/iu, /date_n/iu, /تاريخ\s*الميلاد/u]),
  obs: Object.freeze([/^obs/iu, /observation/iu, /appr[eé]ciation/iu, /التقدير/u]),
});

const ROLE_ORDER = Object.freeze(['matricule', 'nom', 'prenom', 'date_n', 'obs']);

/** Role of a header cell: one of ROLE_ORDER, 'grade', or null when empty. */
export function classifyHeader(text) {
  const trimmed = toText(text).trim();
  if (trimmed === '') return null;
  const normalized = trimmed.normalize('NFC');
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

function squeeze(text) {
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
  Object.freeze({ leafId: 'devoir', text: 'فرض' }),
  Object.freeze({ leafId: 'examen', text: 'ختبار' }),
  Object.freeze({ leafId: 'eval_moyenne', text: 'نشاط' }),
  Object.freeze({ leafId: 'moyenne_matiere', text: 'فصلي' }),
  Object.freeze({ leafId: 'eval_moyenne', text: 'تقويم' }),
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

function toText(value) {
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

/**
 * The worksheet as rows of display texts, positions counted from cell A1.
 * Rows are sparse arrays: a missing row or cell reads as "" through `cellAt`.
 * Only cells that exist count, so a sheet claiming a huge used range costs
 * nothing; rows and columns past the import limits are not read.
 */
export function sheetToGrid(ws, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  const grid = [];
  if (ws == null || typeof ws !== 'object') return grid;
  const put = (r, c, cell) => {
    if (!(r >= 0 && c >= 0 && r < limits.maxRows && c < limits.maxColumns)) return;
    const text = displayText(cell, XLSX);
    if (text === '') return;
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
  for (let r = firstStudentRow; r < grid.length; r += 1) {
    const field = (c) => (c === null ? '' : cellAt(grid, r, c).trim());
    const matricule = field(columns.matricule);
    const nom = field(columns.nom);
    const prenom = field(columns.prenom);
    if (matricule === '' && nom === '' && prenom === '') break;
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
  };
}

/** Parsed roster of one worksheet, or null when it is not a class sheet. */
export function parseSheet(ws, sheetName, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  return parseGrid(sheetToGrid(ws, XLSX, limits), sheetName);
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

const CFB_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];
const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];

function startsWith(bytes, magic) {
  return bytes.length >= magic.length && magic.every((byte, i) => bytes[i] === byte);
}

// Checks a zip container's central directory before the library unpacks it:
// the library inflates every part up front, so a package with thousands of
// parts or a huge declared size would stall the page for a long time.
function checkZipDirectory(bytes, limits) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const EOCD_SIZE = 22;
  let eocd = -1;
  const lowest = Math.max(0, bytes.length - EOCD_SIZE - 0xffff);
  for (let i = bytes.length - EOCD_SIZE; i >= lowest; i -= 1) {
    if (view.getUint32(i, true) === 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd < 0) throw new Error('zip: no end of central directory (truncated?)');
  const entries = view.getUint16(eocd + 10, true);
  const directorySize = view.getUint32(eocd + 12, true);
  const directoryOffset = view.getUint32(eocd + 16, true);
  if (entries === 0xffff || directoryOffset === 0xffffffff) throw new Error('zip: 64-bit archives are not read');
  if (entries > limits.maxZipEntries) throw new Error(`zip: ${entries} parts`);
  if (directoryOffset + directorySize > eocd) throw new Error('zip: central directory out of range');
  let offset = directoryOffset;
  let total = 0;
  for (let n = 0; n < entries; n += 1) {
    if (offset + 46 > eocd || view.getUint32(offset, true) !== 0x02014b50) throw new Error('zip: bad central directory');
    total += view.getUint32(offset + 24, true);
    if (total > limits.maxZipUncompressedBytes) throw new Error('zip: content too large');
    offset += 46 + view.getUint16(offset + 28, true) + view.getUint16(offset + 30, true) + view.getUint16(offset + 32, true);
  }
}

// Checks that an .xls compound file holds every byte of its tables and
// streams. The library reads a file cut short without complaint and finds an
// empty or partial class list in it; such a file is refused instead. Only the
// bytes a stream uses count, so a file whose last sector is not padded out
// (some writers do that) still passes.
function checkCompoundFile(bytes) {
  const FREE = 0xffffffff;
  const isSector = (id) => id < 0xfffffffa; // larger ids end a chain or mark table sectors
  if (bytes.length < 512) throw new Error('xls: header cut short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const shift = view.getUint16(0x1e, true);
  if (shift !== 9 && shift !== 12) throw new Error('xls: bad sector size');
  const size = 1 << shift;
  const sectorLimit = Math.ceil(bytes.length / size);
  const offsetOf = (id) => (id + 1) * size;
  const whole = (id) => offsetOf(id) + size <= bytes.length;

  // The allocation table: its sectors are listed by 109 entries in the header,
  // then by a chain of extension sectors.
  const fatSectors = [];
  for (let i = 0; i < 109; i += 1) {
    const id = view.getUint32(0x4c + 4 * i, true);
    if (id !== FREE) fatSectors.push(id);
  }
  let extension = view.getUint32(0x44, true);
  for (let hops = view.getUint32(0x48, true); hops > 0 && isSector(extension); hops -= 1) {
    if (!whole(extension) || fatSectors.length > sectorLimit) throw new Error('xls: allocation table cut short');
    const base = offsetOf(extension);
    for (let i = 0; i < size / 4 - 1; i += 1) {
      const id = view.getUint32(base + 4 * i, true);
      if (id !== FREE) fatSectors.push(id);
    }
    extension = view.getUint32(base + size - 4, true);
  }
  const fat = [];
  for (const id of fatSectors) {
    if (!isSector(id) || !whole(id)) throw new Error('xls: allocation table cut short');
    for (let i = 0; i < size / 4; i += 1) fat.push(view.getUint32(offsetOf(id) + 4 * i, true));
  }

  // The sectors of a chain, refusing one that loops or runs off the table.
  const chain = (start) => {
    const ids = [];
    for (let id = start; isSector(id); id = fat[id]) {
      if (id >= fat.length || ids.length >= sectorLimit) throw new Error('xls: broken sector chain');
      ids.push(id);
    }
    return ids;
  };
  // A table chain needs whole sectors; a stream only the bytes it holds.
  const requireTable = (ids) => {
    if (!ids.every(whole)) throw new Error('xls: file cut short');
  };
  const requireStream = (ids, length) => {
    if (ids.length * size < length) throw new Error('xls: stream longer than its sectors');
    if (ids.length === 0) return;
    requireTable(ids.slice(0, -1));
    const last = ids[ids.length - 1];
    if (offsetOf(last) + (length - (ids.length - 1) * size) > bytes.length) throw new Error('xls: file cut short');
  };

  const directory = chain(view.getUint32(0x30, true));
  requireTable(directory);
  requireTable(chain(view.getUint32(0x3c, true))); // the small-stream allocation table
  const cutoff = view.getUint32(0x38, true) || 4096;
  for (const id of directory) {
    for (let entry = offsetOf(id); entry < offsetOf(id) + size; entry += 128) {
      const type = view.getUint8(entry + 0x42);
      const length = view.getUint32(entry + 0x78, true);
      // The root entry holds the container of the small streams; other
      // streams of the cutoff size or more live in ordinary sectors.
      if (type === 5 || (type === 2 && length >= cutoff)) requireStream(chain(view.getUint32(entry + 0x74, true)), length);
    }
  }
}

function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('not a byte buffer');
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
    sheetRows: limits.maxRows,
    // Only the first sheets are parsed (honoured for .xlsx; .xls is cheap).
    sheets: Array.from({ length: limits.maxSheets }, (_, i) => i),
  };
}

/**
 * Reads workbook bytes (.xlsx package or .xls compound file) with the library.
 * Anything else — text, images, other zip packages, truncated files — throws.
 */
export function readWorkbookBytes(data, XLSX = XLSX_LIB, limits = IMPORT_LIMITS) {
  const bytes = asBytes(data);
  if (bytes.length > limits.maxFileBytes) throw new Error('file too large');
  if (startsWith(bytes, ZIP_MAGIC)) checkZipDirectory(bytes, limits);
  else if (startsWith(bytes, CFB_MAGIC)) checkCompoundFile(bytes);
  else throw new Error('not an Excel workbook');
  // The library hangs bookkeeping fields on the array it reads; give it a
  // view of its own so the caller's bytes stay untouched.
  const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const workbook = XLSX.read(view, readOptions(limits));
  if (!workbook || !Array.isArray(workbook.SheetNames) || typeof workbook.Sheets !== 'object') {
    throw new Error('no sheets');
  }
  return workbook;
}

// ---------------------------------------------------------------------------
// Parsed roster → cahier

/** A new grade book (not stored) from a parsed roster. */
export function parseSheetToCahier(roster) {
  const template = cloneTemplate(PINK_CONTINUOUS_TEMPLATE);

  // The first mark column matching a leaf keeps it; later ones are not used.
  const mapped = [];
  const colIndexByLeafId = {};
  for (const col of roster.columns?.grades ?? []) {
    const leafId = matchPinkGradeField(col.label || col.key);
    if (leafId === null || Object.hasOwn(colIndexByLeafId, leafId)) continue;
    colIndexByLeafId[leafId] = col.colIdx;
    mapped.push({ leafId, key: col.key });
  }

  const students = (roster.students ?? []).map((student, order) => {
    const matricule = toText(student.matricule);
    const values = {
      nom_complet: squeeze(`${toText(student.prenom)} ${toText(student.nom)}`),
    };
    const grades = student.grades ?? {};
    for (const { leafId, key } of mapped) values[leafId] = Object.hasOwn(grades, key) ? toText(grades[key]) : '';
    return {
      id: matricule !== '' ? matricule : `row_${student.rowIdx}`,
      order,
      rowIdx: student.rowIdx,
      values,
    };
  });
  makeRowIdsUnique(students);

  return {
    id: genId('cahier'),
    templateId: template.id,
    template,
    name: roster.fawj || roster.sheetName,
    meta: {
      school: roster.school ?? '',
      sana: roster.sana ?? '',
      fawj: roster.fawj ?? '',
      fasl: roster.fasl ?? '',
      origin: MEN_ORIGIN,
      sourceSheetName: roster.sheetName,
      sheetLayout: { headerRowIdx: roster.headerRowIdx, colIndexByLeafId },
    },
    students,
    columnOverrides: {},
  };
}

/**
 * Gives every row an id no earlier row has: the second row wanting an id gets
 * "<id>_2", the third "<id>_3", skipping any taken. Rows are taken in order, so
 * reading the same sheet again gives the same ids. Changes the rows in place.
 */
export function makeRowIdsUnique(rows) {
  const taken = new Set();
  for (const row of rows) {
    const wanted = toText(row.id);
    let id = wanted;
    for (let n = 2; taken.has(id); n += 1) id = `${wanted}_${n}`;
    row.id = id;
    taken.add(id);
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Re-import matching

const metaText = (cahier, field) => toText(cahier?.meta?.[field]);

/**
 * The stored cahier an earlier import made from the same sheet: the first, in
 * the given (store key) order, with the same origin, sheet name, class and
 * school year. Null when there is none.
 */
export function findEarlierImport(roster, storedCahiers) {
  for (const stored of storedCahiers ?? []) {
    if (
      metaText(stored, 'origin') === MEN_ORIGIN &&
      metaText(stored, 'sourceSheetName') === toText(roster.sheetName) &&
      metaText(stored, 'fawj') === toText(roster.fawj) &&
      metaText(stored, 'sana') === toText(roster.sana)
    ) {
      return stored;
    }
  }
  return null;
}

const LEFT_STATUS = 'left';

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isBlank(value) {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

function nameKey(row) {
  return squeeze(toText(row?.values?.nom_complet));
}

// The earlier row each new row continues: first by registration number (the
// row id an import gives), then by full name, each earlier row used once.
function matchEarlierRows(rows, earlierRows, numbered) {
  const unused = new Set(earlierRows);
  const matches = new Map();
  const byId = new Map();
  for (const row of earlierRows) if (!byId.has(row.id)) byId.set(row.id, row);
  for (const row of rows) {
    if (!numbered.has(row)) continue;
    const earlier = byId.get(row.id);
    if (earlier && unused.has(earlier)) {
      matches.set(row, earlier);
      unused.delete(earlier);
    }
  }
  for (const row of rows) {
    if (matches.has(row)) continue;
    const key = nameKey(row);
    if (key === '') continue;
    for (const earlier of unused) {
      if (nameKey(earlier) === key) {
        matches.set(row, earlier);
        unused.delete(earlier);
        break;
      }
    }
  }
  return { matches, unmatched: earlierRows.filter((row) => unused.has(row)) };
}

/**
 * Merges the rows of a sheet read again into the rows the program holds for
 * it. A student found again keeps the id, every value the sheet does not
 * supply (program-only marks, group, station), the averages it overrode,
 * the automatic averages' record and the status; any other mark cell of the
 * sheet gives the value when it is not empty. New students come in
 * sheet order. A student no longer in the sheet is kept after them, marked as
 * having left and without a sheet row, so the export leaves it out.
 */
export function mergeReimportedRows(cahier, earlier) {
  const rows = Array.isArray(cahier.students) ? cahier.students : [];
  const earlierRows = (Array.isArray(earlier?.students) ? earlier.students : []).filter(isRecord);
  const numbered = new Set(rows.filter((row) => !toText(row.id).startsWith('row_')));
  const sheetLeaves = Object.keys(cahier.meta?.sheetLayout?.colIndexByLeafId ?? {});
  const { matches, unmatched } = matchEarlierRows(rows, earlierRows, numbered);

  const merged = rows.map((row) => {
    const before = matches.get(row);
    if (!before) return row;
    const values = isRecord(before.values) ? { ...before.values } : {};
    values.nom_complet = row.values.nom_complet;
    const autoValues = isRecord(before.autoValues) ? before.autoValues : {};
    for (const leafId of sheetLeaves) {
      if (isBlank(row.values[leafId])) continue;
      // An average the teacher overrode stays the teacher's.
      if (Object.hasOwn(autoValues, leafId) && !isAutoValue(values[leafId], autoValues[leafId])) continue;
      values[leafId] = row.values[leafId];
    }
    return { ...before, rowIdx: row.rowIdx, values };
  });
  for (const before of unmatched) {
    const kept = { ...before, status: LEFT_STATUS };
    delete kept.rowIdx;
    merged.push(kept);
  }
  makeRowIdsUnique(merged);
  merged.forEach((row, order) => {
    row.order = order;
  });
  cahier.students = merged;
  return cahier;
}

// What survives a re-import of the same sheet: the cahier's id (so the library
// shows the class once), its column visibility, the teacher's name, when the
// sheet names no term the term the teacher typed, every setting of the
// program the sheet knows nothing of, and the rows merged as above.
function carryOver(cahier, earlier) {
  cahier.id = earlier.id;
  const overrides = earlier.columnOverrides;
  cahier.columnOverrides = overrides && typeof overrides === 'object' && !Array.isArray(overrides) ? overrides : {};
  const teacherName = metaText(earlier, 'teacherName');
  if (teacherName !== '') cahier.meta.teacherName = teacherName;
  if (cahier.meta.fasl === '') cahier.meta.fasl = metaText(earlier, 'fasl');
  if (isRecord(earlier.meta)) {
    for (const [key, value] of Object.entries(earlier.meta)) {
      if (!Object.hasOwn(cahier.meta, key)) cahier.meta[key] = value;
    }
  }
  mergeReimportedRows(cahier, earlier);
}

/**
 * The grade books of one import, in sheet order: each converted, matched
 * against the stored cahiers, and pointed at the workbook just read.
 */
export function buildImportedCahiers(rosters, storedCahiers, sourceWorkbookId) {
  return rosters.map((roster) => {
    const cahier = parseSheetToCahier(roster);
    const earlier = findEarlierImport(roster, storedCahiers);
    if (earlier) carryOver(cahier, earlier);
    cahier.meta.sourceWorkbookId = sourceWorkbookId;
    return cahier;
  });
}

// ---------------------------------------------------------------------------
// Storing

/** Shallow copy without the attached template: the form first written. */
export function stripTemplateForStorage(cahier) {
  const { template, ...rest } = cahier;
  return rest;
}

// Calls an operation that may throw before returning its promise.
function attempt(operation) {
  try {
    return Promise.resolve(operation());
  } catch (error) {
    return Promise.reject(error);
  }
}

/**
 * Writes each distinct template of the cahiers once, then, when all are
 * written, every cahier without its template. Never rejects: completes with
 * true when everything was written, false (after logging a warning) otherwise.
 */
export async function persistImportedCahiers(cahiers, store = STORAGE) {
  try {
    const templates = new Map();
    for (const cahier of cahiers) {
      const template = cahier?.template;
      if (template && !templates.has(template.id)) templates.set(template.id, template);
    }
    await Promise.all([...templates.values()].map((template) => attempt(() => store.putTemplate(template))));
    await Promise.all(cahiers.map((cahier) => attempt(() => store.putCahier(stripTemplateForStorage(cahier)))));
    return true;
  } catch (error) {
    console.warn(LOG_CAHIERS_NOT_SAVED, error);
    return false;
  }
}

/**
 * Background storing of one import: the source workbook, and independently
 * the template then the cahiers, then the sweep of unreferenced source
 * workbooks. Completes (never rejects) when all of it has settled.
 *
 * The sweep runs only once the cahiers are stored: were they not, the stored
 * cahiers would still point at the previous workbook, and the sweep would
 * delete the one the open cahiers need for their export.
 */
export function storeImport({ cahiers, bytes, fileName, sourceWorkbookId }, store = STORAGE) {
  const source = attempt(() => store.putSourceWorkbook(bytes, fileName, sourceWorkbookId)).then(
    () => true,
    (error) => {
      console.warn(LOG_SOURCE_NOT_SAVED, error);
      return false;
    },
  );
  const sweep = persistImportedCahiers(cahiers, store).then((written) => {
    if (!written) return undefined;
    return attempt(() => store.pruneOrphanedSourceWorkbooks()).catch((error) => {
      console.warn(LOG_SWEEP_FAILED, error);
    });
  });
  return Promise.all([source, sweep]).then(() => undefined);
}

// ---------------------------------------------------------------------------
// The import the cover's file chooser starts

function classNameOf(cahier) {
  for (const value of [cahier?.meta?.fawj, cahier?.name, cahier?.meta?.sourceSheetName]) {
    const text = toText(value).trim();
    if (text !== '') return text;
  }
  return '';
}

/** The question asked before a re-import updates classes the program holds. */
export function reimportConfirmText(cahiers) {
  const names = cahiers.map(classNameOf).filter((name) => name !== '');
  return [
    `سيتم تحديث الأقسام الموجودة: ${names.join('، ')}.`,
    '',
    '• تُؤخذ العلامات غير الفارغة من الملف.',
    '• تبقى العلامات التي أدخلتها في البرنامج والأفواج والمحطات والحالات.',
    '• يبقى التلميذ غير الموجود في الملف في الدفتر بحالة «منقطع».',
    '',
    'متابعة الاستيراد؟',
  ].join('\n');
}

function fileNameOf(file) {
  return typeof file?.name === 'string' ? file.name : '';
}

async function readFileBytes(file) {
  if (file == null) throw new TypeError('no file');
  if (typeof file.arrayBuffer === 'function') return new Uint8Array(await file.arrayBuffer());
  const data = file.bytes;
  if (data != null && typeof data.arrayBuffer === 'function') return new Uint8Array(await data.arrayBuffer());
  return asBytes(data);
}

/**
 * Imports a chosen roster workbook.
 *
 * `file` is a File (or Blob with a name) from the file chooser, or
 * `{ name, bytes }` with the bytes as a Uint8Array, ArrayBuffer or Blob.
 *
 * Resolves with `{ cahiers, fileName, sourceWorkbookId, stored }`:
 *   - `cahiers`: one grade book per class sheet, in sheet order, each with
 *     its template attached, ready to become the open list (the first one
 *     current);
 *   - `fileName`: the chosen file's name, the label of the top bar;
 *   - `sourceWorkbookId`: the id the workbook's bytes are stored under;
 *   - `stored`: a promise that settles (never rejects) once the background
 *     storing and the sweep are over; nobody has to wait for it.
 * Resolves with null, having stored nothing, when the file would update
 * classes the program already holds and the teacher declines (`confirm`).
 *
 * Rejects with a `RosterImportError` whose `message` is the text for the
 * cover error line: `COVER_MESSAGES.readFailed` when the file cannot be read
 * or is not a workbook, `COVER_MESSAGES.noClassSheet` when no sheet is a class
 * sheet. Nothing is stored in either case.
 */
export async function importWorkbookFile(
  file,
  { store = STORAGE, XLSX = XLSX_LIB, limits = IMPORT_LIMITS, confirm = (text) => NATIVE.confirmDialog(text) } = {},
) {
  const fileName = fileNameOf(file);
  // The stored cahiers are read from the store while the file is read and
  // parsed; what they are needed for comes after.
  const storedRead = attempt(() => store.getAllCahiers()).then(
    (all) => ({ all }),
    (error) => ({ failed: true, error }),
  );
  let bytes;
  try {
    bytes = await readFileBytes(file);
  } catch (error) {
    console.error(LOG_READ_FAILED, error);
    throw new RosterImportError('readFailed', error);
  }

  let rosters;
  try {
    rosters = parseWorkbook(readWorkbookBytes(bytes, XLSX, limits), XLSX, limits);
  } catch (error) {
    console.error(LOG_READ_FAILED, error);
    throw new RosterImportError('readFailed', error);
  }
  if (rosters.length === 0) throw new RosterImportError('noClassSheet');

  let storedCahiers = [];
  const earlier = await storedRead;
  if (earlier.failed) console.warn(LOG_STORED_CAHIERS_UNREADABLE, earlier.error);
  else if (Array.isArray(earlier.all)) storedCahiers = earlier.all;

  const sourceWorkbookId = genId('wb');
  let cahiers;
  try {
    cahiers = buildImportedCahiers(rosters, storedCahiers, sourceWorkbookId);
  } catch (error) {
    console.error(LOG_READ_FAILED, error);
    throw new RosterImportError('readFailed', error);
  }

  // Classes the program already holds are updated only when the teacher agrees.
  const updated = cahiers.filter((cahier) => storedCahiers.some((stored) => stored?.id === cahier.id));
  if (updated.length > 0 && !(await confirm(reimportConfirmText(updated)))) return null;

  const stored = storeImport({ cahiers, bytes, fileName, sourceWorkbookId }, store);
  return { cahiers, fileName, sourceWorkbookId, stored };
}

export const importerMen = register('importerMen', {
  MEN_ORIGIN,
  COVER_MESSAGES,
  IMPORT_LIMITS,
  RosterImportError,
  HEADER_KEYWORDS,
  classifyHeader,
  looksLikeMatricule,
  parseInfoLine,
  PINK_GRADE_FIELD_PATTERNS,
  matchPinkGradeField,
  sheetToGrid,
  parseGrid,
  parseSheet,
  parseWorkbook,
  readWorkbookBytes,
  parseSheetToCahier,
  findEarlierImport,
  buildImportedCahiers,
  stripTemplateForStorage,
  persistImportedCahiers,
  storeImport,
  importWorkbookFile,
});
