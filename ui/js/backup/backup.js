// Backup and restore: the whole workspace, or one cahier, into one backup
// file and back; the automatic backup in the per-user data folder. The file's
// shapes, names, text and checks are in backup-format.js; the buttons,
// confirmations and messages belong to the shell.

import { storage, BACKUP_DATABASE } from '../storage.js';
import * as native from '../native.js';
import { applyStoredOverrides } from '../journal/curriculum-model.js';
import { ROLE_NAMES } from '../backgrounds/background-rules.js';
import {
  AUTO_BACKUP_FILE_NAME,
  AUTO_BACKUP_HEAD_BYTES,
  backupFilters,
  BackupError,
  LOG,
  MAX_BACKUP_BYTES,
  MESSAGES,
  autoBackupRotation,
  backupPieces,
  backupText,
  fullBackupFileName,
  parseBackupText,
  restoreComparison,
  restoreNeedsQuestion,
  restoreQuestionText,
  restoreResult,
  settleRestorePlan,
  skippedWorkbookIds,
  singleCahierFileName,
  singleCahierObject,
  sourceWorkbookEntry,
  toBytes,
} from './backup-format.js';
import { fullBackupFromRecords } from './backup-build.js';
import { AUTO_BACKUP_STEPS, AutoBackupError, atStep } from './auto-backup-status.js';

export * from './backup-format.js';
export { backgroundEntry, readAsDataUrlPayload } from './backup-build.js';

// ---------------------------------------------------------------------------
// Building

/** Every record the full backup holds, read from the store. */
export async function readFullBackupRecords() {
  return {
    cahiers: await storage.getAllCahiers(),
    templates: await storage.getAllTemplates(),
    backgroundRecords: await storage.getAllBackgrounds(),
    workbookRecords: await storage.getAllSourceWorkbooks(),
    curriculumOverrides: await storage.getAllCurriculumOverrides(),
    appreciationScale: await storage.getAppreciationScale(),
  };
}

/**
 * Every stored record, in the store's key order, as the full-backup object.
 * With `pauses`, other tasks may run between two encoded workbooks.
 */
export async function buildFullBackupPayload({ now = new Date(), pauses = false } = {}) {
  return fullBackupFromRecords(await readFullBackupRecords(), { now, pauses });
}

/** The single-cahier object of a stored cahier; fails when it is not stored. */
export async function buildSingleCahierPayload(id, { now = new Date() } = {}) {
  const cahier = await storage.getCahier(id);
  if (!cahier) throw new BackupError(MESSAGES.cahierNotFound);
  let template = null;
  if (cahier.templateId != null && cahier.templateId !== '') {
    template = (await storage.getTemplate(cahier.templateId)) ?? undefined;
  }
  let sourceWorkbook = null;
  const workbookId = cahier.meta?.sourceWorkbookId;
  if (workbookId != null && workbookId !== '') {
    const record = await storage.getSourceWorkbook(workbookId);
    const bytes = toBytes(record?.bytes);
    if (record && bytes && bytes.length > 0) sourceWorkbook = sourceWorkbookEntry(record);
  }
  return singleCahierObject({ cahier, template, sourceWorkbook }, now);
}

// ---------------------------------------------------------------------------
// Saving by hand

/**
 * Builds the full backup and offers it in Save-As. Completes with the object
 * written, or null when the teacher cancelled the dialog.
 */
export async function exportFullBackup({ now = new Date() } = {}) {
  // The teacher waits for the Save-As: built in one go.
  const object = await buildFullBackupPayload({ now });
  const text = await backupText(object, { indent: 2, sliceMs: Infinity });
  const path = await native.saveTextFile(fullBackupFileName(now), text, backupFilters());
  return path == null ? null : object;
}

/** The same for one stored cahier. */
export async function exportSingleCahier(id, { now = new Date() } = {}) {
  const object = await buildSingleCahierPayload(id, { now });
  const text = await backupText(object, { indent: 2, sliceMs: Infinity });
  const path = await native.saveTextFile(singleCahierFileName(object.cahier, now), text, backupFilters());
  return path == null ? null : object;
}

// ---------------------------------------------------------------------------
// The automatic backup

/**
 * The longest the backup worker may stay silent: reading and encoding a large
 * workspace takes seconds, and every part it posts restarts the count. A
 * worker that says nothing for this long is ended and the run goes on in the
 * page.
 */
export const AUTO_BACKUP_WORKER_SILENCE_MS = 60_000;

let autoBackupRunning = false;

function defaultBackupWorker() {
  return new Worker(new URL('./backup-worker.js', import.meta.url), { type: 'module', name: 'kovrel-backup' });
}

// The host refused a part or the closing write: the data folder's fault, not
// the worker's, so the page does not try again.
class HostWriteError extends Error {
  constructor(cause) {
    super(String(cause?.message ?? cause));
    this.cause = cause;
  }
}

// Streams the compact text from the backup worker, which reads the store on a
// connection of its own and builds the text from it, to the host: each part is
// handed on as soon as it arrives and then dropped, so the page never holds
// the whole text. Completes with true when written; null when no worker can
// be started here (nothing was sent). Fails with a HostWriteError when the
// host refused the text, with any other error when the worker failed, posted
// an error or stayed silent past the limit; the worker is ended on every
// path, and a failure settles only once the parts already handed on are
// done, so a run that follows never mixes its parts with these.
function writeFromWorker(keepPreviousAs, { createWorker, silenceMs }) {
  const make = createWorker ?? (typeof Worker === 'function' ? defaultBackupWorker : null);
  if (make === null) return null;
  let worker;
  try {
    worker = make();
  } catch (error) {
    console.warn('Kovrel backup: لا يمكن تشغيل العامل الخلفي', error);
    return null;
  }
  const stream = native.appDataFileStream(AUTO_BACKUP_FILE_NAME);
  return new Promise((resolve, reject) => {
    let sending = Promise.resolve();
    let settled = false;
    let timer = null;
    const end = () => {
      clearTimeout(timer);
      try {
        worker.terminate();
      } catch {
        // already gone
      }
    };
    const fail = (error) => {
      if (settled) return;
      settled = true;
      end();
      sending.catch(() => {}).then(() => reject(error));
    };
    const watch = () => {
      clearTimeout(timer);
      timer = setTimeout(() => fail(new Error(`the backup worker said nothing for ${silenceMs} ms`)), silenceMs);
    };
    worker.addEventListener('message', (event) => {
      if (settled) return;
      const message = event.data ?? {};
      if (typeof message.part === 'string') {
        watch();
        sending = sending.then(() => stream.write(message.part)).catch((error) => {
          throw new HostWriteError(error);
        });
        sending.catch(fail);
      } else if (message.done) {
        settled = true;
        end();
        sending
          .then(() => stream.close(keepPreviousAs).catch((error) => Promise.reject(new HostWriteError(error))))
          .then(() => resolve(true), reject);
      } else if (message.error) {
        fail(new Error(message.error));
      }
    });
    worker.addEventListener('error', (event) => {
      event?.preventDefault?.();
      fail(new Error(event?.message || 'the backup worker failed'));
    });
    worker.addEventListener('messageerror', () => fail(new Error('a part of the backup could not be read')));
    watch();
    try {
      worker.postMessage({ op: 'auto-backup', partLength: native.TEXT_PART_LENGTH, database: BACKUP_DATABASE });
    } catch (error) {
      fail(error);
    }
  });
}

/**
 * Writes the compact full backup into the per-user data folder, keeping the
 * file it replaces when that one held cahiers. Only in the native host;
 * completes with the moment written, or false when skipped (no host, or a run
 * still in progress). Where the page can start a worker, the worker reads the
 * store itself and builds the text, so the page neither reads nor copies the
 * records and typing never waits for them; the text reaches the host in
 * parts. When the worker fails or stays silent past its limit it is ended
 * and the page reads the store and builds the text instead. Fails with an AutoBackupError naming the step
 * that failed (the data folder, the store). However it ends, the next run is
 * free to start.
 */
export async function runAutoBackup({
  useWorker = true,
  createWorker = null,
  silenceMs = AUTO_BACKUP_WORKER_SILENCE_MS,
  now = () => new Date(),
} = {}) {
  if (!native.isNativeHost() || autoBackupRunning) return false;
  autoBackupRunning = true;
  try {
    const head = await atStep(AUTO_BACKUP_STEPS.folder, () =>
      native.readAppDataFileHead(AUTO_BACKUP_FILE_NAME, AUTO_BACKUP_HEAD_BYTES),
    );
    const { keepPreviousAs } = autoBackupRotation(head);
    if (useWorker) {
      try {
        const written = writeFromWorker(keepPreviousAs, { createWorker, silenceMs });
        if (written && (await written)) return now();
      } catch (error) {
        if (error instanceof HostWriteError) throw new AutoBackupError(AUTO_BACKUP_STEPS.folder, error.cause);
        console.warn('Kovrel backup: فشل العامل الخلفي، تُعدّ النسخة في الصفحة', error);
      }
    }
    const records = await atStep(AUTO_BACKUP_STEPS.store, () => readFullBackupRecords());
    const object = await atStep(AUTO_BACKUP_STEPS.store, () => fullBackupFromRecords(records, { pauses: true }));
    const pieces = await atStep(AUTO_BACKUP_STEPS.store, () => backupPieces(object, { indent: 0 }));
    await atStep(AUTO_BACKUP_STEPS.folder, () => native.writeAppDataFile(AUTO_BACKUP_FILE_NAME, pieces, keepPreviousAs));
    return now();
  } finally {
    autoBackupRunning = false;
  }
}

// ---------------------------------------------------------------------------
// Restoring

// Makes the restored curriculum records effective at once: the journal's
// pickers and the curriculum editor read the live tables.
function applyRestoredCurriculum() {
  return applyStoredOverrides(storage);
}

// The file's bytes decoded as UTF-8 (a byte that is not UTF-8 becomes U+FFFD,
// as with File.text(), which is much slower in the web view on large files).
async function readFileText(file) {
  if (typeof file.arrayBuffer === 'function' && typeof TextDecoder === 'function') {
    return new TextDecoder().decode(await file.arrayBuffer());
  }
  return file.text();
}

// Each entry left out of a restore, in the log.
function logSkipped(plan) {
  for (const entry of plan.skipped) {
    if (entry.kind === 'workbook') console.warn(LOG.workbookNotRestored, entry.id ?? entry.name, entry.detail);
    else if (entry.kind === 'background') console.warn(LOG.backgroundNotRestored, entry.name, entry.detail);
    else console.warn(LOG.entryNotRestored, entry.kind, entry.name, entry.detail);
  }
}

// What the store holds that the restore is compared with.
async function storedForComparison(plan) {
  const [cahiers, templates, backgrounds, curriculum] = await Promise.all([
    storage.getAllCahiers(),
    storage.getAllTemplates(),
    storage.getAllBackgrounds(),
    storage.getAllCurriculumOverrides(),
  ]);
  const workbookIds = new Set();
  for (const id of skippedWorkbookIds(plan)) {
    if (await storage.getSourceWorkbook(id)) workbookIds.add(id);
  }
  return {
    cahiers,
    templates,
    templateIds: new Set(templates.map((template) => template.id)),
    workbookIds,
    backgroundRoles: backgrounds.map((record) => record.role),
    curriculumLevels: curriculum.map((record) => record.level),
  };
}

// The restored backgrounds, each scaled as a chosen picture is
// (`prepareBackground(blob, role)` → {blob, mimeType}); one that cannot be
// drawn is left out and reported.
async function preparedBackgrounds(plan, prepareBackground) {
  if (typeof prepareBackground !== 'function') return plan.backgrounds;
  const prepared = [];
  for (const entry of plan.backgrounds) {
    try {
      const { blob, mimeType } = await prepareBackground(new Blob([entry.bytes], { type: entry.mimeType }), entry.role);
      prepared.push({ role: entry.role, mimeType, bytes: blob });
    } catch (error) {
      console.warn(LOG.backgroundNotRestored, entry.role, error);
      plan.skipped.push({ kind: 'background', name: ROLE_NAMES[entry.role], detail: String(error?.message ?? error), picture: { reason: 'unreadable' } });
    }
  }
  return prepared;
}

/**
 * Restores a chosen backup file: reads it whole and checks it, leaving out
 * (and reporting) the entries that cannot be restored; compares it with the
 * store and, when it would touch the teacher's stored work, asks first
 * (`confirm(text)`); then writes every record in one transaction.
 * Completes with the restore result, or null when the teacher declined
 * (nothing written); fails with a BackupError whose message is for the
 * teacher, or with the store's error; nothing is written on any failure.
 * `prepareBackground(blob, role)` scales a restored background like a chosen
 * one; without it the pictures are stored as the file holds them.
 */
export async function restoreBackup(file, { confirm = native.confirmDialog, prepareBackground = null } = {}) {
  if (!file || typeof file.text !== 'function') throw new BackupError(MESSAGES.cannotRestore, 'no file');
  if (typeof file.size === 'number' && file.size > MAX_BACKUP_BYTES) {
    throw new BackupError(MESSAGES.cannotRestore, `file of ${file.size} bytes is over the limit`);
  }
  const plan = parseBackupText(await readFileText(file));
  const stored = await storedForComparison(plan);
  settleRestorePlan(plan, stored);
  const comparison = restoreComparison(plan, stored);
  if (restoreNeedsQuestion(comparison) && !(await confirm(restoreQuestionText(comparison)))) return null;
  plan.backgrounds = await preparedBackgrounds(plan, prepareBackground);
  logSkipped(plan);
  await storage.writeRestoredRecords(plan);
  if (plan.curriculum !== null) await applyRestoredCurriculum();
  return restoreResult(plan);
}
