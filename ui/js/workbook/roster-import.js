// Roster workbook import, the page's road: the ministry's class-list workbook
// (.xlsx or .xls, one worksheet per class section) becomes one grade book per
// class sheet.
//
//   - the file is read into rosters in the workbook worker (roster-read.js,
//     pure) and the rosters become cahiers matched against the stored classes
//     (roster-cahiers.js, pure);
//   - storing: the source workbook's bytes, the template, the cahiers, then
//     the sweep of source workbooks nobody refers to any more;
//   - `importWorkbookFile`, the one call the shell makes from the cover's
//     file chooser. It never touches the page: it resolves with the new
//     cahiers or rejects with a `RosterImportError` whose message is the text
//     for the cover error line.

import { register } from '../namespace.js';
import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { genId } from '../templates/templates.js';
import { storage as STORAGE } from '../storage.js';
import { native as NATIVE } from '../native.js';
import {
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
  readRosters,
  importNoticeText,
} from './roster-read.js';
import {
  MEN_ORIGIN,
  parseSheetToCahier,
  findEarlierImport,
  buildImportedCahiers,
  stripTemplateForStorage,
  reimportConfirmText,
  markDifferencesQuestion,
  MARK_CHOICES,
} from './roster-cahiers.js';
import { askReimportMarks } from './reimport-dialog.js';
import { asBytes } from './guards.js';
import { readInWorker } from './worker-client.js';

export { RosterImportError, askReimportMarks };

// Diagnostic log lines (never shown to the teacher).
const LOG_READ_FAILED = 'Kovrel: فشل قراءة الملف';
const LOG_STORED_CAHIERS_UNREADABLE = 'Kovrel: تعذّرت قراءة الدفاتر المحفوظة، كل ورقة تصبح دفترًا جديدًا';
const LOG_SOURCE_NOT_SAVED = 'Kovrel: فشل حفظ الملف المصدر';
const LOG_CAHIERS_NOT_SAVED = 'Kovrel: فشل حفظ الدفاتر المستوردة في التخزين المحلي';
const LOG_SWEEP_FAILED = 'Kovrel: فشل تنظيف الملفات اليتيمة';

// ---------------------------------------------------------------------------
// Storing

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
 * Resolves with `{ cahiers, fileName, sourceWorkbookId, stored, notice }`:
 *   - `cahiers`: one grade book per class sheet, in sheet order, each with
 *     its template attached, ready to become the open list (the first one
 *     current);
 *   - `fileName`: the chosen file's name, the label of the top bar;
 *   - `sourceWorkbookId`: the id the workbook's bytes are stored under;
 *   - `stored`: a promise that settles (never rejects) once the background
 *     storing and the sweep are over; nobody has to wait for it;
 *   - `notice`: the text to tell the teacher once the workspace is open
 *     (cells cut, rows not read), or "" when there is nothing to tell.
 * Resolves with null, having stored nothing, when the file would update
 * classes the program already holds and the teacher declines. The question
 * is `confirm` (a yes/no text); when some of the file's marks differ from
 * the marks the program holds for the same students and columns, it is
 * `chooseMarks` instead (the in-page question: keep the program's marks,
 * take the file's, or cancel), which completes with 'program', 'file' or
 * null.
 *
 * The file is read in the workbook worker; a file that makes it fail or
 * keeps it past its time limit is a file that cannot be read.
 *
 * Rejects with a `RosterImportError` whose `message` is the text for the
 * cover error line: `COVER_MESSAGES.readFailed` when the file cannot be read
 * or is not a workbook, `COVER_MESSAGES.noClassSheet` when no sheet is a class
 * sheet. Nothing is stored in either case.
 */
export async function importWorkbookFile(
  file,
  {
    store = STORAGE,
    XLSX = XLSX_LIB,
    limits = IMPORT_LIMITS,
    confirm = (text) => NATIVE.confirmDialog(text),
    chooseMarks = (question) => askReimportMarks(question),
    read = null,
  } = {},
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

  // The workbook is read in the worker, under its time limit; a caller that
  // brings its own library or limits reads in this thread.
  const reader =
    read ??
    (XLSX !== XLSX_LIB || limits !== IMPORT_LIMITS
      ? (data) => readRosters(data, XLSX, limits)
      : (data) => readInWorker(data));
  let rosters;
  let report;
  try {
    ({ rosters, report } = await reader(bytes));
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
  const build = (options) => {
    try {
      return buildImportedCahiers(rosters, storedCahiers, sourceWorkbookId, options);
    } catch (error) {
      console.error(LOG_READ_FAILED, error);
      throw new RosterImportError('readFailed', error);
    }
  };
  const differences = [];
  let cahiers = build({ differences });

  // Classes the program already holds are updated only when the teacher
  // agrees; marks that differ are listed and the teacher says whose win.
  const updated = cahiers.filter((cahier) => storedCahiers.some((stored) => stored?.id === cahier.id));
  if (updated.length > 0) {
    if (differences.length === 0) {
      if (!(await confirm(reimportConfirmText(updated)))) return null;
    } else {
      const choice = await chooseMarks(markDifferencesQuestion(updated, differences));
      if (choice === MARK_CHOICES.program) cahiers = build({ keepProgramMarks: true });
      else if (choice !== MARK_CHOICES.file) return null;
    }
  }

  const stored = storeImport({ cahiers, bytes, fileName, sourceWorkbookId }, store);
  return { cahiers, fileName, sourceWorkbookId, stored, notice: importNoticeText(report, limits) };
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
  readRosters,
  importNoticeText,
  parseSheetToCahier,
  findEarlierImport,
  buildImportedCahiers,
  stripTemplateForStorage,
  persistImportedCahiers,
  storeImport,
  importWorkbookFile,
});
