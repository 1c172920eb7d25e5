// Roster workbook export: the marks of grade books imported from a ministry
// roster workbook go back into that same workbook, each class into its own
// sheet at the cells its marks came from, and the whole workbook is offered
// through Save-As as a new .xlsx file.
//
// Only valid marks are written (an invalid one leaves the source's cell as it
// is, and the teacher is asked first), and only where the program's mark
// differs from the cell: the rewriting itself runs in the workbook worker
// (roster-patch.js). `exportMenCahiers` and `exportLinkedCahiers` add the
// store reads, the confirmation, Save-As and the messages.

import { APPRECIATION_LEAF_ID, flattenLeaves } from '../templates/templates.js';
import { storage as STORAGE } from '../storage.js';
import { native as NATIVE } from '../native.js';
import { parseGradeValue } from '../grades.js';
import { runWorkbookJob } from './worker-client.js';
import { COUNT_NOUNS, countForm, countText } from '../text/arabic-counts.js';

export const MEN_ORIGIN = 'men-import';

// The one Save-As filter of both workbook exports (a fresh list per call).
export function xlsxFilters() {
  return [{ name: 'Classeur Excel', extensions: ['xlsx'] }];
}

export const MSG_SOURCE_MISSING_ERROR = 'Classeur source introuvable dans le stockage local.';
export const MSG_SIBLINGS_UNREADABLE = 'تعذّر استرجاع الدفاتر المرتبطة من التخزين المحلي.';
export const MSG_SOURCE_UNAVAILABLE = 'تعذّر التصدير: لم يتم العثور على الملف المصدر في التخزين المحلي.';

function resolveDeps(deps) {
  return {
    store: deps?.store ?? STORAGE,
    native: deps?.native ?? NATIVE,
    runJob: deps?.runJob ?? runWorkbookJob,
  };
}

function hasOwn(record, key) {
  return record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);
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

function studentName(row) {
  const name = row?.values?.nom_complet;
  return typeof name === 'string' && name.trim() !== '' ? name.trim() : String(row?.id ?? '');
}

function className(cahier) {
  for (const candidate of [cahier?.meta?.fawj, cahier?.name, cahier?.meta?.sourceSheetName]) {
    if (typeof candidate === 'string' && candidate !== '') return candidate;
  }
  return '';
}

/**
 * The marks one cahier may write into its sheet: for every row with a sheet
 * row (`rowIdx`) in list order and, within a row, every grade leaf of its
 * template that the import mapped to a sheet column, in tree order. A mark
 * valid by the grid's rule gives `{ r, c, text }` (text normalised, "" for
 * an empty mark); an invalid one is left out of the writes and listed in
 * `invalid` as `{ className, student, column, value }`, so its cell keeps
 * what the source workbook has.
 */
export function rosterMarks(cahier) {
  const marks = [];
  const invalid = [];
  const colIndexByLeafId = cahier?.meta?.sheetLayout?.colIndexByLeafId;
  if (colIndexByLeafId == null || typeof colIndexByLeafId !== 'object') return { marks, invalid };
  const written = flattenLeaves(cahier?.template?.columns).filter(
    (leaf) => leaf.type === 'grade' && hasOwn(colIndexByLeafId, leaf.id) && isCellIndex(colIndexByLeafId[leaf.id]),
  );
  for (const row of Array.isArray(cahier.students) ? cahier.students : []) {
    if (row == null || !isCellIndex(row.rowIdx)) continue;
    const values = row.values ?? {};
    for (const leaf of written) {
      const value = hasOwn(values, leaf.id) ? values[leaf.id] : '';
      const { normalized, valid } = parseGradeValue(value);
      if (valid) {
        marks.push({ r: row.rowIdx, c: colIndexByLeafId[leaf.id], text: normalized });
      } else {
        invalid.push({
          className: className(cahier),
          student: studentName(row),
          column: String(leaf.printLabel ?? leaf.label ?? leaf.id),
          value: String(value).trim(),
        });
      }
    }
  }
  return { marks, invalid };
}

/**
 * The appreciations one cahier may write into its sheet's observation
 * column: `{ r, c, text }` (trimmed) for every row with a sheet row that
 * holds an appreciation, when the import found that column. The patch writes
 * only those that differ from the cell.
 */
export function rosterAppreciations(cahier) {
  const c = cahier?.meta?.sheetLayout?.obsColIdx;
  if (!isCellIndex(c)) return [];
  const texts = [];
  for (const row of Array.isArray(cahier.students) ? cahier.students : []) {
    if (row == null || !isCellIndex(row.rowIdx) || !hasOwn(row.values, APPRECIATION_LEAF_ID)) continue;
    const value = row.values[APPRECIATION_LEAF_ID];
    texts.push({ r: row.rowIdx, c, text: value == null ? '' : String(value).trim() });
  }
  return texts;
}

/** The sheets to patch and the invalid marks left out, over the given cahiers. */
export function rosterExportPlan(cahiers) {
  const sheets = [];
  const invalid = [];
  for (const cahier of cahiers) {
    const { marks, invalid: skipped } = rosterMarks(cahier);
    sheets.push({ sheetName: cahier?.meta?.sourceSheetName, marks, texts: rosterAppreciations(cahier) });
    invalid.push(...skipped);
  }
  return { sheets, invalid };
}

const NOT_A_MARK = '(ليست عددًا من 0 إلى 20)';

// The first line of the confirmation, its adjective and verbs agreeing with
// the number of marks.
function invalidMarksLead(count) {
  const marks = countText(count, COUNT_NOUNS.mark);
  switch (countForm(count)) {
    case 'one':
      return `${marks} غير صالحة ${NOT_A_MARK} لن تُكتب في الملف؛ تبقى في خانتها القيمة الأصلية:`;
    case 'two':
      return `${marks} غير صالحتين ${NOT_A_MARK} لن تُكتبا في الملف؛ تبقى في خانتيهما القيمتان الأصليتان:`;
    default:
      return `${marks} غير صالحة ${NOT_A_MARK} لن تُكتب في الملف؛ تبقى في خاناتها القيم الأصلية:`;
  }
}

// How many invalid marks the confirmation lists by name.
const INVALID_LISTED = 5;

/**
 * The confirmation before a Save-As when invalid marks were left out: how
 * many, the first few (class, student, column), and the question.
 */
export function invalidMarksMessage(invalid, listed = INVALID_LISTED) {
  const lines = [invalidMarksLead(invalid.length)];
  for (const item of invalid.slice(0, listed)) {
    const where = [item.className, item.student, item.column].filter((part) => part !== '').join('، ');
    lines.push(`• ${where}: «${item.value}»`);
  }
  if (invalid.length > listed) lines.push(`… و${countText(invalid.length - listed, COUNT_NOUNS.mark)} غيرها.`);
  lines.push(`هل تريد التصدير على أي حال ${countForm(invalid.length) === 'two' ? 'دونهما' : 'دونها'}؟`);
  return lines.join('\n');
}

/**
 * Asks before an export that leaves invalid marks out. Completes with true
 * when there are none or the teacher agrees.
 */
export async function confirmInvalidMarks(invalid, native) {
  if (invalid.length === 0) return true;
  return Boolean(await native.confirmDialog(invalidMarksMessage(invalid), { kind: 'warning' }));
}

/**
 * Pure core of the roster export, in the calling thread: the source
 * workbook's bytes with the valid marks of `cahiers` written into their
 * sheets where they differ from the cells, as .xlsx in base64.
 */
export async function patchRosterWorkbook(bytes, cahiers, runJob = runWorkbookJob) {
  const { sheets, invalid } = rosterExportPlan(cahiers);
  const result = await runJob('patchRoster', { bytes, sheets });
  return { ...result, invalid };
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
  const { store, native, runJob } = resolveDeps(deps);
  const kept = (Array.isArray(cahiers) ? cahiers : []).filter(isRosterImport);
  if (kept.length === 0) return null;
  const workbookId = kept[0].meta.sourceWorkbookId;
  const targets = kept.filter((cahier) => cahier.meta.sourceWorkbookId === workbookId);

  const record = await store.getSourceWorkbook(workbookId);
  if (record == null) throw new Error(MSG_SOURCE_MISSING_ERROR);
  const bytes = await asUint8Array(record.bytes);
  const { sheets, invalid } = rosterExportPlan(targets);
  // The readiness summary before the export already showed the invalid marks.
  if (!deps?.invalidMarksShown && !(await confirmInvalidMarks(invalid, native))) return null;
  const { base64 } = await runJob('patchRoster', { bytes, sheets });
  return native.saveBase64File(suggestedExportName(record.fileName), base64, xlsxFilters());
}

/**
 * The classes imported together with `cahier`, as stored, each with its
 * template read from the store and attached. Fails when a read fails or a
 * template is no longer stored.
 */
export async function loadLinkedCahiers(cahier, deps) {
  const { store } = resolveDeps(deps);
  const workbookId = cahier?.meta?.sourceWorkbookId;
  const stored = await store.getAllCahiers();
  const siblings = (Array.isArray(stored) ? stored : []).filter((c) => c?.meta?.sourceWorkbookId === workbookId);
  const templates = new Map();
  const linked = [];
  for (const sibling of siblings) {
    if (!templates.has(sibling.templateId)) {
      const template = await store.getTemplate(sibling.templateId);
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
