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

import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { genId } from '../templates/templates.js';
import { storage as STORAGE } from '../storage.js';
import { native as NATIVE } from '../native.js';
import {
  COVER_MESSAGES,
  IMPORT_LIMITS,
  RosterImportError,
  readRosters,
  importNoticeText,
} from './roster-read.js';
import {
  buildImportedCahiers,
  stripTemplateForStorage,
  reimportConfirmText,
  markDifferencesQuestion,
  MARK_CHOICES,
  ReimportRefusal,
} from './roster-cahiers.js';
import { askReimportMarks } from './reimport-dialog.js';
import { asBytes } from './guards.js';
import { readInWorker } from './worker-client.js';

export { startWorkbookWorker } from './worker-client.js';
import { flushPendingSaves } from '../save-queue.js';

export { RosterImportError, askReimportMarks };

/** A re-import refused because it cannot change a class safely; the message says why. */
export class ReimportRefusedError extends RosterImportError {
  constructor(refusal) {
    super('refused', refusal);
    this.message = refusal.message;
  }
}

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

// Each distinct template the cahiers carry, once (by id).
function distinctTemplates(cahiers) {
  const templates = new Map();
  for (const cahier of cahiers) {
    const template = cahier?.template;
    if (template && !templates.has(template.id)) templates.set(template.id, template);
  }
  return [...templates.values()];
}

/**
 * Writes each distinct template of the cahiers once, then, when all are
 * written, every cahier without its template. Never rejects: completes with
 * true when everything was written, false (after logging a warning) otherwise.
 */
export async function persistImportedCahiers(cahiers, { store = STORAGE } = {}) {
  try {
    await Promise.all(distinctTemplates(cahiers).map((template) => attempt(() => store.putTemplate(template))));
    await Promise.all(cahiers.map((cahier) => attempt(() => store.putCahier(stripTemplateForStorage(cahier)))));
    return true;
  } catch (error) {
    console.warn(LOG_CAHIERS_NOT_SAVED, error);
    return false;
  }
}

/**
 * Writes the cahiers of an import, made by `build(stored)` from the cahiers
 * stored at the moment of writing, in the store's one transaction, with
 * their templates (taken from `planned`, the cahiers built for the question).
 * Completes with `{ cahiers, written }`: the cahiers written, to be opened;
 * when the write fails (warning logged), the cahiers built from `storedAtRead`
 * and written false. Fails with the import's own error when `build` refuses.
 *
 * A store without the merging write (a test's) gets the template, then each
 * cahier as `persistImportedCahiers` writes them.
 */
export async function writeImportedCahiers(planned, build, storedAtRead, { store = STORAGE } = {}) {
  if (typeof store.putCahiersFromStored !== 'function') {
    const cahiers = build(storedAtRead);
    return { cahiers, written: await persistImportedCahiers(cahiers, { store }) };
  }
  let cahiers = null;
  try {
    await store.putCahiersFromStored(
      (stored) => {
        cahiers = build(Array.isArray(stored) ? stored : []);
        return cahiers.map(stripTemplateForStorage);
      },
      { templates: distinctTemplates(planned) },
    );
    return { cahiers, written: true };
  } catch (error) {
    if (error instanceof RosterImportError) throw error;
    console.warn(LOG_CAHIERS_NOT_SAVED, error);
    return { cahiers: build(storedAtRead), written: false };
  }
}

/**
 * The writing of an import that updates no class already held, handed to
 * `writeNew(cahiers)`, which takes the cahiers at once (so that nothing is
 * lost whatever happens next) and completes with true once they are
 * written. Their templates are written beside them. Never rejects: completes
 * with true when the cahiers were written, false (after logging a warning)
 * otherwise.
 */
function writeNewClasses(cahiers, writeNew, { store = STORAGE } = {}) {
  const cahiersWritten = attempt(() => writeNew(cahiers)).then(
    (written) => written === true,
    (error) => {
      console.warn(LOG_CAHIERS_NOT_SAVED, error);
      return false;
    },
  );
  const templatesWritten = Promise.all(distinctTemplates(cahiers).map((template) => attempt(() => store.putTemplate(template)))).catch(
    (error) => console.warn(LOG_CAHIERS_NOT_SAVED, error),
  );
  return Promise.all([cahiersWritten, templatesWritten]).then(([written]) => written);
}

/**
 * Background storing of one import: the source workbook, and, once the
 * cahiers are written (`written`: true, or a promise of true, given when
 * they are written later), the sweep of unreferenced source workbooks.
 * Completes (never rejects) when all of it has settled.
 *
 * The sweep runs only once the cahiers are stored: were they not, the stored
 * cahiers would still point at the previous workbook, and the sweep would
 * delete the one the open cahiers need for their export.
 */
export function storeImport({ bytes, fileName, sourceWorkbookId, written }, { store = STORAGE } = {}) {
  const source = attempt(() => store.putSourceWorkbook(bytes, fileName, sourceWorkbookId)).then(
    () => true,
    (error) => {
      console.warn(LOG_SOURCE_NOT_SAVED, error);
      return false;
    },
  );
  const sweep = Promise.resolve(written).then((ok) =>
    ok === true
      ? attempt(() => store.pruneOrphanedSourceWorkbooks()).catch((error) => {
          console.warn(LOG_SWEEP_FAILED, error);
        })
      : undefined,
  );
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
 *     storing of the source workbook and the sweep are over; nobody has to
 *     wait for it (the cahiers are written before the import resolves: they
 *     are merged against the store inside the write, so the cahiers opened
 *     are the ones stored, with whatever was typed meanwhile; see
 *     `writeNew` for an import that updates no class);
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
 * `writeNew`, when given, writes the cahiers of an import that updates no
 * class already held (nothing to merge with): the import resolves without
 * waiting for their write, having handed them to `writeNew` (see
 * `writeNewClasses`), and `stored` settles once they are written too. The
 * shell hands them to its save queue, so the first class is drawn before
 * any of them is written and a window closed meanwhile still writes them.
 *
 * The file is read in the workbook worker; a file that makes it fail or
 * keeps it past its time limit is a file that cannot be read.
 *
 * Rejects with a `RosterImportError` whose `message` is the text for the
 * cover error line: `COVER_MESSAGES.readFailed` when the file cannot be read
 * or is not a workbook, `COVER_MESSAGES.noClassSheet` when no sheet is a class
 * sheet, and a `ReimportRefusedError` saying why when a class cannot be
 * updated safely (students nothing tells apart whose marks differ, a class
 * that would pass the row limit). Nothing is stored in any of these cases.
 */
export async function importWorkbookFile(
  file,
  {
    store = STORAGE,
    XLSX = XLSX_LIB,
    limits = IMPORT_LIMITS,
    confirm = (text) => NATIVE.confirmDialog(text),
    chooseMarks = (question) => askReimportMarks(question),
    flushSaves = flushPendingSaves,
    read = null,
    writeNew = null,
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
  const build = (storedList, options) => {
    try {
      return buildImportedCahiers(rosters, storedList, sourceWorkbookId, { rowLimit: limits.maxRows ?? IMPORT_LIMITS.maxRows, ...options });
    } catch (error) {
      if (error instanceof ReimportRefusal) throw new ReimportRefusedError(error);
      console.error(LOG_READ_FAILED, error);
      throw new RosterImportError('readFailed', error);
    }
  };
  const differences = [];
  const planned = build(storedCahiers, { differences });

  // Classes the program already holds are updated only when the teacher
  // agrees; marks that differ are listed and the teacher says whose win.
  const storedIds = new Set(storedCahiers.map((stored) => stored?.id));
  const updated = planned.filter((cahier) => storedIds.has(cahier.id));
  let choice = MARK_CHOICES.file;
  if (updated.length > 0) {
    if (differences.length === 0) {
      if (!(await confirm(reimportConfirmText(updated)))) return null;
    } else {
      choice = await chooseMarks(markDifferencesQuestion(updated, differences));
      if (choice !== MARK_CHOICES.program && choice !== MARK_CHOICES.file) return null;
    }
  }

  const notice = importNoticeText(report, limits);
  if (updated.length === 0 && writeNew) {
    const written = writeNewClasses(planned, writeNew, { store });
    const stored = storeImport({ bytes, fileName, sourceWorkbookId, written }, { store });
    return { cahiers: planned, fileName, sourceWorkbookId, stored, notice };
  }

  // The classes may have changed while the file was read and the question
  // was open (the teacher can open one and type): the merge is made again
  // against the stored cahiers inside the transaction that writes it. The
  // file's mark replaces only a mark the teacher saw listed; one typed since
  // stays.
  const asked = new Set(differences.map(differenceKey));
  const options =
    choice === MARK_CHOICES.program ? { keepProgramMarks: true } : { takeFileMark: (difference) => asked.has(differenceKey(difference)) };
  await attempt(flushSaves).catch((error) => console.warn(LOG_CAHIERS_NOT_SAVED, error));
  // Only the classes the teacher was asked about are updated: one stored
  // since (or unreadable then) is not matched, so its sheet becomes a new class.
  const updatedIds = new Set(updated.map((cahier) => cahier.id));
  const rebuild = (storedList) => build(storedList.filter((stored) => updatedIds.has(stored?.id)), options);
  const { cahiers, written } = await writeImportedCahiers(planned, rebuild, storedCahiers, { store });

  const stored = storeImport({ cahiers, bytes, fileName, sourceWorkbookId, written }, { store });
  return { cahiers, fileName, sourceWorkbookId, stored, notice };
}

// The identity of a listed difference: the same student, column and marks.
function differenceKey({ cahierId, rowId, leafId, program, file }) {
  return JSON.stringify([cahierId, rowId, leafId, program, file]);
}
