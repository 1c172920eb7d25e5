// Roster workbook export: the marks of grade books imported from a ministry
// roster workbook go back into that same workbook, each class into its own
// sheet at the cells its marks came from, and the whole workbook is offered
// through Save-As as a new .xlsx file.
//
// The pure part (`patchRosterWorkbook`: workbook bytes + cahiers → new
// workbook) touches neither the store nor the dialogs; `exportMenCahiers` and
// `exportLinkedCahiers` add the store reads, Save-As and the messages.

import { register } from '../namespace.js';
import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { flattenLeaves } from '../templates.js';
import { storage as STORAGE } from '../storage.js';
import { native as NATIVE } from '../native.js';

export const MEN_ORIGIN = 'men-import';

// The one Save-As filter of both workbook exports (a fresh list per call).
export function xlsxFilters() {
  return [{ name: 'Classeur Excel', extensions: ['xlsx'] }];
}

export const MSG_SOURCE_MISSING_ERROR = 'Classeur source introuvable dans le stockage local.';
export const MSG_SIBLINGS_UNREADABLE = 'تعذّر استرجاع الدفاتر المرتبطة من التخزين المحلي.';
export const MSG_SOURCE_UNAVAILABLE = 'تعذّر التصدير: لم يتم العثور على الملف المصدر في التخزين المحلي.';

// Reading options for the stored source workbook: dates come back as dates,
// and number formats, column widths and row heights are kept so the rewritten
// file looks like the one the ministry platform produced. A fresh record per
// read: the library writes into the options it is given.
function readOptions() {
  return { type: 'array', cellDates: true, cellNF: true, cellStyles: true };
}

// Optional sign, digits, optional fraction, optional exponent.
const LEADING_NUMBER = /^[+-]?[0-9]+(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/;

function resolveDeps(deps) {
  return {
    XLSX: deps?.XLSX ?? XLSX_LIB,
    storage: deps?.storage ?? STORAGE,
    native: deps?.native ?? NATIVE,
  };
}

function hasOwn(record, key) {
  return record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);
}

/**
 * The number a mark text begins with, once its first comma is read as a
 * decimal point: "15,5" → 15.5, "12 a" → 12. Null when the text does not
 * begin with a number, or when the number is too large to be finite.
 */
export function leadingNumber(text) {
  const match = LEADING_NUMBER.exec(String(text).replace(',', '.'));
  if (!match) return null;
  const value = Number(match[0]);
  return Number.isFinite(value) ? value : null;
}

/**
 * The cell a mark value becomes in the roster workbook: null when the value
 * is empty (the cell is removed), a numeric cell when the text begins with a
 * number, otherwise a text cell with the trimmed text.
 */
export function rosterMarkCell(value) {
  const text = value == null ? '' : String(value).trim();
  if (text === '') return null;
  const number = leadingNumber(text);
  return number === null ? { t: 's', v: text } : { t: 'n', v: number };
}

/**
 * The suggested name of the exported roster workbook: the stored file name
 * without a final ".xls"/".xlsx" (any letter case), then " - notes.xlsx";
 * "cahier" when no name was stored. Folder separators become "_" so the
 * name stays a bare file name in the Save-As dialog.
 */
export function suggestedExportName(fileName) {
  const stored = typeof fileName === 'string' ? fileName : '';
  const base = stored === '' ? 'cahier' : stored.replace(/\.xlsx?$/i, '');
  return `${base.replace(/[/\\]/g, '_')} - notes.xlsx`;
}

function isRosterImport(cahier) {
  const meta = cahier?.meta;
  return meta?.origin === MEN_ORIGIN && typeof meta.sourceWorkbookId === 'string' && meta.sourceWorkbookId !== '';
}

function isCellIndex(value) {
  return Number.isInteger(value) && value >= 0;
}

/**
 * The cells one cahier writes: for every row in list order and, within a row,
 * every grade leaf of its template that the import mapped to a sheet column,
 * in tree order: {r, c, cell} with cell null for a removal. Rows or columns
 * whose position is not a valid 0-based index are left out.
 */
export function rosterCellWrites(cahier) {
  const colIndexByLeafId = cahier?.meta?.sheetLayout?.colIndexByLeafId;
  if (colIndexByLeafId == null || typeof colIndexByLeafId !== 'object') return [];
  const written = flattenLeaves(cahier?.template?.columns).filter(
    (leaf) => leaf.type === 'grade' && hasOwn(colIndexByLeafId, leaf.id) && isCellIndex(colIndexByLeafId[leaf.id]),
  );
  const writes = [];
  for (const row of Array.isArray(cahier.students) ? cahier.students : []) {
    if (row == null || !isCellIndex(row.rowIdx)) continue;
    const values = row.values ?? {};
    for (const leaf of written) {
      const value = hasOwn(values, leaf.id) ? values[leaf.id] : '';
      writes.push({ r: row.rowIdx, c: colIndexByLeafId[leaf.id], cell: rosterMarkCell(value) });
    }
  }
  return writes;
}

function extendRange(XLSX, sheet, r, c) {
  const ref = sheet['!ref'];
  if (!ref) {
    sheet['!ref'] = XLSX.utils.encode_range({ s: { r, c }, e: { r, c } });
    return;
  }
  const range = XLSX.utils.decode_range(ref);
  range.s.r = Math.min(range.s.r, r);
  range.s.c = Math.min(range.s.c, c);
  range.e.r = Math.max(range.e.r, r);
  range.e.c = Math.max(range.e.c, c);
  sheet['!ref'] = XLSX.utils.encode_range(range);
}

/**
 * Writes the marks of `cahiers` into their sheets of `workbook` (changed in
 * place). A cahier whose sheet is not in the workbook is skipped. Returns the
 * names of the sheets written and of the cahiers skipped.
 */
export function writeCahiersIntoWorkbook(XLSX, workbook, cahiers) {
  const written = [];
  const skipped = [];
  for (const cahier of cahiers) {
    const sheetName = cahier?.meta?.sourceSheetName;
    const sheet = workbook.SheetNames.includes(sheetName) ? workbook.Sheets[sheetName] : undefined;
    if (sheet == null) {
      skipped.push(sheetName);
      continue;
    }
    for (const { r, c, cell } of rosterCellWrites(cahier)) {
      const address = XLSX.utils.encode_cell({ r, c });
      if (cell === null) {
        delete sheet[address];
      } else {
        sheet[address] = cell;
        extendRange(XLSX, sheet, r, c);
      }
    }
    written.push(sheetName);
  }
  return { written, skipped };
}

/**
 * Pure core of the roster export: reads the source workbook's bytes, writes
 * every cahier's marks into its sheet and gives the whole workbook back as
 * .xlsx bytes in base64. Every other cell, every sheet and the sheet order
 * come out as they were read. Throws when the bytes are not a workbook.
 */
export function patchRosterWorkbook(bytes, cahiers, XLSX = XLSX_LIB) {
  // The library hangs bookkeeping fields on the array it reads: give it a
  // view of its own so the caller's bytes stay as they were.
  const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const workbook = XLSX.read(view, readOptions());
  const { written, skipped } = writeCahiersIntoWorkbook(XLSX, workbook, cahiers);
  const base64 = XLSX.write(workbook, { type: 'base64', bookType: 'xlsx', compression: true });
  return { base64, written, skipped };
}

// The store may hand back the bytes as an ArrayBuffer, a typed array or a Blob.
async function asUint8Array(bytes) {
  if (bytes instanceof Uint8Array) return bytes;
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes != null && typeof bytes.arrayBuffer === 'function') return new Uint8Array(await bytes.arrayBuffer());
  throw new Error('Kovrel: the stored source workbook holds no bytes');
}

/**
 * Writes the marks of the given grade books (templates attached) back into
 * their stored source workbook and offers the result through Save-As.
 * Completes with the chosen path, or null when there was nothing to export or
 * the dialog was cancelled. Fails with "Classeur source introuvable dans le
 * stockage local." when the source workbook is not stored, and with the
 * library's or the host's error when reading or writing fails.
 */
export async function exportMenCahiers(cahiers, deps) {
  const { XLSX, storage, native } = resolveDeps(deps);
  const kept = (Array.isArray(cahiers) ? cahiers : []).filter(isRosterImport);
  if (kept.length === 0) return null;
  const workbookId = kept[0].meta.sourceWorkbookId;
  const targets = kept.filter((cahier) => cahier.meta.sourceWorkbookId === workbookId);

  const record = await storage.getSourceWorkbook(workbookId);
  if (record == null) throw new Error(MSG_SOURCE_MISSING_ERROR);
  const bytes = await asUint8Array(record.bytes);
  const { base64 } = patchRosterWorkbook(bytes, targets, XLSX);
  return native.saveBase64File(suggestedExportName(record.fileName), base64, xlsxFilters());
}

/**
 * The classes imported together with `cahier`, as stored, each with its
 * template read from the store and attached. Fails when a read fails or a
 * template is no longer stored.
 */
export async function loadLinkedCahiers(cahier, deps) {
  const { storage } = resolveDeps(deps);
  const workbookId = cahier?.meta?.sourceWorkbookId;
  const stored = await storage.getAllCahiers();
  const siblings = (Array.isArray(stored) ? stored : []).filter((c) => c?.meta?.sourceWorkbookId === workbookId);
  const templates = new Map();
  const linked = [];
  for (const sibling of siblings) {
    if (!templates.has(sibling.templateId)) {
      const template = await storage.getTemplate(sibling.templateId);
      if (template == null) throw new Error(`Kovrel: template ${sibling.templateId} is not stored`);
      templates.set(sibling.templateId, template);
    }
    linked.push({
      ...sibling,
      template: templates.get(sibling.templateId),
      columnOverrides: sibling.columnOverrides ?? {},
    });
  }
  return linked;
}

async function tellTeacher(native, message) {
  try {
    await native.alertDialog(message, { kind: 'error' });
  } catch (error) {
    console.warn('Kovrel: تعذّر عرض الرسالة', error);
  }
}

/**
 * The export button's road for a grade book imported from a roster
 * workbook: gathers every class of that import as stored and writes them all
 * into one copy of the source workbook. Failures are logged and reported to
 * the teacher; nothing is written then. A grade book without a source
 * workbook exports nothing.
 */
export async function exportLinkedCahiers(cahier, deps) {
  const { native } = resolveDeps(deps);
  const workbookId = cahier?.meta?.sourceWorkbookId;
  if (typeof workbookId !== 'string' || workbookId === '') return null;

  let linked;
  try {
    linked = await loadLinkedCahiers(cahier, deps);
  } catch (error) {
    console.error('Kovrel: فشل استرجاع الدفاتر المرتبطة', error);
    await tellTeacher(native, MSG_SIBLINGS_UNREADABLE);
    return null;
  }
  try {
    return await exportMenCahiers(linked, deps);
  } catch (error) {
    console.error('Kovrel: فشل تصدير ملف Excel', error);
    await tellTeacher(native, MSG_SOURCE_UNAVAILABLE);
    return null;
  }
}

export const exporterMen = register('exporterMen', {
  MEN_ORIGIN,
  xlsxFilters,
  leadingNumber,
  rosterMarkCell,
  suggestedExportName,
  rosterCellWrites,
  writeCahiersIntoWorkbook,
  patchRosterWorkbook,
  exportMenCahiers,
  loadLinkedCahiers,
  exportLinkedCahiers,
});
