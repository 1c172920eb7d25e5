// The local store: the program's only persistence, kept in the web view's
// IndexedDB. Every operation runs in one transaction of its own and completes
// only once that transaction has committed; a teacher's action that changes
// several records (a new cahier with its template, a restore) is one
// operation, so it lands whole or not at all.
//
// The `storage` table at the end is the one door the page goes through. Code
// that reads or writes records is handed it as a `store` (the shell keeps the
// one of the run beside the document it drives), so a test hands in another.
//
// The database factory is taken from `globalThis.indexedDB` when the
// connection is first opened, not when this module loads.

import { genId, isActiveStudent } from './templates/templates.js';
import { missingMarkCount } from './workbook/upload-readiness.js';

const DB_NAME = 'kovrel';
const DB_VERSION = 4;

const TEMPLATES = 'templates';
const CAHIERS = 'cahiers';
const BACKGROUNDS = 'backgrounds';
const SOURCE_WORKBOOKS = 'sourceWorkbooks';
const CURRICULUM = 'curriculum';
// What the library shows of each cahier, kept beside it (see summarizeCahier).
const CAHIER_SUMMARIES = 'cahierSummaries';
// The teacher's choices that hold for every cahier, one record per setting
// keyed by its `id` (the appreciation scale).
const SETTINGS = 'settings';
const APPRECIATION_SCALE_KEY = 'appreciationScale';

// The database as the backup worker opens it on a connection of its own to
// read the records of a full backup (it cannot load this unit).
export const BACKUP_DATABASE = Object.freeze({
  name: DB_NAME,
  version: DB_VERSION,
  stores: Object.freeze({
    cahiers: CAHIERS,
    templates: TEMPLATES,
    backgrounds: BACKGROUNDS,
    sourceWorkbooks: SOURCE_WORKBOOKS,
    curriculum: CURRICULUM,
    settings: SETTINGS,
  }),
});

// Upgrade steps keyed on the version found on disk, applied in order. A later
// schema change adds a step for `oldVersion < 5` at the end.
function upgrade(db, oldVersion) {
  if (oldVersion < 1) {
    db.createObjectStore(TEMPLATES, { keyPath: 'id' });
    const cahiers = db.createObjectStore(CAHIERS, { keyPath: 'id' });
    cahiers.createIndex('templateId', 'templateId', { unique: false });
    db.createObjectStore(BACKGROUNDS, { keyPath: 'role' });
    db.createObjectStore(SOURCE_WORKBOOKS, { keyPath: 'id' });
  }
  if (oldVersion < 2) {
    db.createObjectStore(CURRICULUM, { keyPath: 'level' });
  }
  if (oldVersion < 3) {
    // Filled as cahiers are written; those stored before are summed up on the
    // first reading of the summaries (getCahierSummaries).
    db.createObjectStore(CAHIER_SUMMARIES, { keyPath: 'id' });
  }
  if (oldVersion < 4) {
    db.createObjectStore(SETTINGS, { keyPath: 'id' });
  }
}

// ---------------------------------------------------------------------------
// Connection

// The promise of the shared connection. Once settled it is kept: a failed
// first opening makes every later operation fail with the same error, and no
// new attempt is made. Only a connection that was open and then closed under
// us (a newer version opened elsewhere, the browser dropping it) is opened
// again by the next operation.
let connection = null;

export function openDb() {
  if (connection === null) {
    const opening = openConnection(() => {
      if (connection === opening) connection = null;
    });
    connection = opening;
  }
  return connection;
}

function openConnection(forget) {
  return new Promise((resolve, reject) => {
    const factory = globalThis.indexedDB;
    if (!factory || typeof factory.open !== 'function') {
      reject(new Error('IndexedDB is not available'));
      return;
    }
    let request;
    try {
      request = factory.open(DB_NAME, DB_VERSION);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = (event) => {
      try {
        upgrade(request.result, event.oldVersion);
      } catch (error) {
        // Aborting the upgrade transaction fails the open request.
        reject(error);
        try {
          request.transaction?.abort();
        } catch {
          // already aborted
        }
      }
    };
    request.onblocked = () => {
      console.warn('Kovrel: فتح قاعدة البيانات ينتظر إغلاق اتصال آخر بها');
    };
    request.onerror = (event) => {
      event?.preventDefault?.();
      reject(request.error ?? new Error('IndexedDB open failed'));
    };
    request.onsuccess = () => {
      const db = request.result;
      // Another connection asks for a newer version: step aside instead of
      // blocking it.
      db.onversionchange = () => {
        db.close();
        forget();
      };
      db.onclose = forget;
      resolve(db);
    };
  });
}

// Runs `body(tx, done, fail)` in a transaction on the stores named.
// `done(value)` records the result the operation completes with once the
// transaction has committed; `fail(error)` aborts it with that error.
async function inTransaction(storeNames, mode, body) {
  const db = await openDb();
  return new Promise((resolve, reject) => {
    let result;
    let failure = null;
    let tx;
    try {
      tx = db.transaction(storeNames, mode);
    } catch (error) {
      reject(error);
      return;
    }
    const fail = (error) => {
      if (failure === null) failure = error;
      try {
        tx.abort();
      } catch {
        // already finished or aborting
      }
    };
    tx.oncomplete = () => resolve(result);
    tx.onerror = (event) => {
      if (failure === null) failure = event?.target?.error ?? tx.error;
    };
    tx.onabort = () => {
      reject(failure ?? tx.error ?? new DOMException('Transaction aborted', 'AbortError'));
    };
    try {
      body(tx, (value) => (result = value), fail);
    } catch (error) {
      fail(error);
    }
  });
}

// Runs `body(store, done, fail)` in a transaction on one store, as
// inTransaction does.
function withStore(storeName, mode, body) {
  return inTransaction(storeName, mode, (tx, done, fail) => body(tx.objectStore(storeName), done, fail));
}

function getOne(storeName, key) {
  return withStore(storeName, 'readonly', (store, done) => {
    const request = store.get(key);
    request.onsuccess = () => done(request.result);
  });
}

function getAll(storeName) {
  return withStore(storeName, 'readonly', (store, done) => {
    const request = store.getAll();
    request.onsuccess = () => done(request.result);
  });
}

function putRecord(storeName, record) {
  return withStore(storeName, 'readwrite', (store, done) => {
    store.put(record);
    done(record);
  });
}

function deleteKey(storeName, key) {
  return withStore(storeName, 'readwrite', (store) => {
    store.delete(key);
  });
}

function clearStore(storeName) {
  return withStore(storeName, 'readwrite', (store) => {
    store.clear();
  });
}

// A copy of a document taken now, so later changes to the caller's object do
// not reach the write; fails the operation when the document cannot be copied.
function copied(document) {
  try {
    return { record: structuredClone(document) };
  } catch (error) {
    return { error };
  }
}

// Stamps a record about to be written: `updatedAt` is now; `createdAt` is the
// record's own, else that of the record stored under its key (read in the
// same transaction as the write), else now.
function stamp(record, stored, now) {
  record.createdAt = record.createdAt ?? stored?.createdAt ?? now;
  record.updatedAt = now;
  return record;
}

// Puts `record` on the store stamped as stamp() says, in the transaction
// given; `then(record)` runs once it is put.
function putStampedIn(tx, storeName, record, now, fail, then = null) {
  const store = tx.objectStore(storeName);
  const request = store.get(record.id);
  request.onsuccess = () => {
    try {
      store.put(stamp(record, request.result, now));
      then?.(record);
    } catch (error) {
      fail(error);
    }
  };
}

// ---------------------------------------------------------------------------
// Templates

export function getAllTemplates() {
  return getAll(TEMPLATES);
}

export function getTemplate(id) {
  return getOne(TEMPLATES, id);
}

export function putTemplate(template) {
  const { record, error } = copied(template);
  if (error) return Promise.reject(error);
  const now = Date.now();
  return inTransaction(TEMPLATES, 'readwrite', (tx, done, fail) => {
    putStampedIn(tx, TEMPLATES, record, now, fail, done);
  });
}

export function deleteTemplate(id) {
  return deleteKey(TEMPLATES, id);
}

// ---------------------------------------------------------------------------
// Cahiers

// What the library draws a cahier's card from, kept beside every stored
// cahier and written in the same transaction as the cahier itself, so the
// library reads a few fields per cahier instead of every row: the names and
// `meta` fields of the card's title and kind, the template's identity (for
// the grade book's fixed label), the number of rows and of active rows, and
// the dates.
export function summarizeCahier(cahier) {
  const meta = cahier?.meta && typeof cahier.meta === 'object' ? cahier.meta : {};
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  let activeCount = 0;
  for (const row of rows) {
    if (isActiveStudent(row)) activeCount += 1;
  }
  const summary = {
    id: cahier.id,
    name: cahier.name,
    templateId: cahier.templateId,
    meta: {},
    rowCount: rows.length,
    activeCount,
    // Marks a roster import still lacks before the upload (0 for other cahiers).
    missingMarks: missingMarkCount(cahier),
    createdAt: cahier.createdAt,
    updatedAt: cahier.updatedAt,
  };
  for (const field of ['origin', 'kind', 'fawj', 'sourceSheetName']) {
    if (meta[field] !== undefined) summary.meta[field] = meta[field];
  }
  const template = cahier.template;
  if (template && typeof template === 'object') summary.template = { id: template.id, name: template.name };
  return summary;
}

/**
 * The stored form of a cahier: the cahier without what it carries only while
 * it is open (the template attached to it, always read again from the
 * `templates` store when it is opened). A shallow copy; the cahier itself is
 * not changed.
 */
export function toRecord(cahier) {
  const { template, ...record } = cahier;
  return record;
}

// A copy of a cahier's stored form taken now (a cahier without an id gets a
// new one), and the template the cahier carries: the summary's card reads it.
function cahierRecord(cahier) {
  if (cahier == null || typeof cahier !== 'object') return { error: new TypeError('no cahier to write') };
  const { record, error } = copied(toRecord(cahier));
  if (error) return { error };
  if (record.id == null || record.id === '') record.id = genId('cahier');
  return { record, template: cahier.template };
}

// Writes a cahier's record (cahierRecord) and its summary in the transaction
// given, the record stamped as stamp() says; the summary is made with the
// template the cahier carried. `then(record)` runs once both are put.
function putCahierIn(tx, { record, template }, now, fail, then = null) {
  putStampedIn(tx, CAHIERS, record, now, fail, (written) => {
    tx.objectStore(CAHIER_SUMMARIES).put(summaryOf(written, template));
    then?.(written);
  });
}

function summaryOf(record, template) {
  return summarizeCahier(template === undefined ? record : { ...record, template });
}

export function getAllCahiers() {
  return getAll(CAHIERS);
}

export function getCahier(id) {
  return getOne(CAHIERS, id);
}

/**
 * Writes a cahier in its stored form (toRecord), stamped, with its summary, in
 * one transaction; a cahier without an id gets a new one in the record.
 * Completes with the record written.
 */
export function putCahier(cahier) {
  const prepared = cahierRecord(cahier);
  if (prepared.error) return Promise.reject(prepared.error);
  const now = Date.now();
  return inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
    putCahierIn(tx, prepared, now, fail, done);
  });
}

/**
 * Stores a new cahier with its template in one transaction: `template`, when
 * given (a template of the cahier's own), is written with it, stamped as
 * putTemplate stamps; otherwise the template stored under the cahier's
 * `templateId` is read in the same transaction, and the operation fails with
 * nothing written when there is none. Completes with the template the cahier
 * is laid out by, for the caller to attach. The caller's objects are not
 * changed.
 */
export function createCahier(cahier, { template = null } = {}) {
  const prepared = cahierRecord(cahier);
  if (prepared.error) return Promise.reject(prepared.error);
  const own = template === null ? null : copied(template);
  if (own?.error) return Promise.reject(own.error);
  const now = Date.now();
  return inTransaction([TEMPLATES, CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
    const write = (laidOutBy) => putCahierIn(tx, { record: prepared.record, template: laidOutBy }, now, fail, () => done(laidOutBy));
    if (own) {
      putStampedIn(tx, TEMPLATES, own.record, now, fail, write);
      return;
    }
    const { templateId } = prepared.record;
    const request = tx.objectStore(TEMPLATES).get(templateId);
    request.onsuccess = () => {
      if (request.result === undefined) fail(new Error(`template ${templateId} is not stored`));
      else write(request.result);
    };
  });
}

/**
 * A stored cahier and the stored template it is laid out by, read in one
 * transaction: `{ cahier, template }`, `cahier` undefined when no cahier is
 * stored under `id` (and `template` then too), `template` undefined when
 * the cahier's template is no longer stored.
 */
export function openCahier(id) {
  return inTransaction([CAHIERS, TEMPLATES], 'readonly', (tx, done, fail) => {
    const request = tx.objectStore(CAHIERS).get(id);
    done({ cahier: undefined, template: undefined });
    request.onsuccess = () => {
      const cahier = request.result;
      if (cahier === undefined) return;
      try {
        const read = tx.objectStore(TEMPLATES).get(cahier.templateId);
        read.onsuccess = () => done({ cahier, template: read.result });
      } catch (error) {
        fail(error);
      }
    };
  });
}

/**
 * Gives a stored cahier a new name in one transaction: read, renamed, stamped
 * and written back with its summary. Completes with the record written, or
 * undefined when no cahier is stored under `id` (nothing is written).
 */
export function renameCahier(id, name) {
  const now = Date.now();
  return inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
    const request = tx.objectStore(CAHIERS).get(id);
    request.onsuccess = () => {
      const stored = request.result;
      if (stored === undefined) return;
      const renamed = cahierRecord({ ...stored, name });
      if (renamed.error) fail(renamed.error);
      else putCahierIn(tx, renamed, now, fail, done);
    };
  });
}

export function deleteCahier(id) {
  return inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx) => {
    tx.objectStore(CAHIERS).delete(id);
    tx.objectStore(CAHIER_SUMMARIES).delete(id);
  });
}

export function clearAllCahiers() {
  return inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx) => {
    tx.objectStore(CAHIERS).clear();
    tx.objectStore(CAHIER_SUMMARIES).clear();
  });
}

/**
 * Writes cahiers made from the stored ones, in one transaction: reads every
 * stored cahier, hands the list to `build(stored)`, which returns at once the
 * cahiers to write, and writes those stamped as putCahier stamps them, with
 * their summaries, and `templates` stamped as putTemplate stamps them. Nothing
 * can be written between the reading and the writing, so what `build` made
 * from the stored cahiers is still true when it lands. A `build` that throws
 * aborts the transaction: nothing is written and the operation fails with its
 * error. Completes with the records written.
 */
export function putCahiersFromStored(build, { templates = [] } = {}) {
  const prepared = [];
  for (const template of templates) {
    const { record, error } = copied(template);
    if (error) return Promise.reject(error);
    prepared.push(record);
  }
  const now = Date.now();
  return inTransaction([TEMPLATES, CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
    for (const record of prepared) putStampedIn(tx, TEMPLATES, record, now, fail);
    const cahierStore = tx.objectStore(CAHIERS);
    const request = cahierStore.getAll();
    request.onsuccess = () => {
      try {
        const stored = new Map(request.result.map((cahier) => [cahier?.id, cahier]));
        const records = [];
        for (const cahier of build(request.result)) {
          const { record, template, error } = cahierRecord(cahier);
          if (error) throw error;
          cahierStore.put(stamp(record, stored.get(record.id), now));
          tx.objectStore(CAHIER_SUMMARIES).put(summaryOf(record, template));
          records.push(record);
        }
        done(records);
      } catch (error) {
        fail(error);
      }
    };
  });
}

/**
 * The summaries of every stored cahier (summarizeCahier), in the cahiers' key
 * order. Reads the summaries and the cahiers' keys only. A cahier without a
 * summary (one stored before summaries were kept) is read once here, and its
 * summary written for every later reading; a summary left without its
 * cahier is dropped.
 */
export async function getCahierSummaries() {
  const found = await inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readonly', (tx, done) => {
    const read = { summaries: [], keys: [] };
    const summaries = tx.objectStore(CAHIER_SUMMARIES).getAll();
    summaries.onsuccess = () => (read.summaries = summaries.result);
    const keys = tx.objectStore(CAHIERS).getAllKeys();
    keys.onsuccess = () => (read.keys = keys.result);
    done(read);
  });
  const byId = new Map(found.summaries.map((summary) => [summary.id, summary]));
  const stored = new Set(found.keys);
  // A summary written before it counted the missing marks is made again.
  const missing = found.keys.filter((key) => typeof byId.get(key)?.missingMarks !== 'number');
  const orphans = found.summaries.filter((summary) => !stored.has(summary.id)).map((summary) => summary.id);
  if (missing.length > 0 || orphans.length > 0) {
    const built = await inTransaction([CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
      const made = [];
      for (const key of missing) {
        const request = tx.objectStore(CAHIERS).get(key);
        request.onsuccess = () => {
          try {
            if (request.result === undefined) return;
            const summary = summarizeCahier(request.result);
            tx.objectStore(CAHIER_SUMMARIES).put(summary);
            made.push(summary);
          } catch (error) {
            fail(error);
          }
        };
      }
      for (const key of orphans) tx.objectStore(CAHIER_SUMMARIES).delete(key);
      done(made);
    });
    for (const summary of built) byId.set(summary.id, summary);
  }
  return found.keys.map((key) => byId.get(key)).filter((summary) => summary !== undefined);
}

// ---------------------------------------------------------------------------
// Custom backgrounds

export function getBackground(role) {
  return getOne(BACKGROUNDS, role);
}

export function getAllBackgrounds() {
  return getAll(BACKGROUNDS);
}

export function putBackground(role, blob, mimeType) {
  return putRecord(BACKGROUNDS, { role, blob, mimeType: mimeType || blob?.type || '' });
}

export function deleteBackground(role) {
  return deleteKey(BACKGROUNDS, role);
}

// ---------------------------------------------------------------------------
// Source workbooks

export function getSourceWorkbook(id) {
  return getOne(SOURCE_WORKBOOKS, id);
}

export function getAllSourceWorkbooks() {
  return getAll(SOURCE_WORKBOOKS);
}

export async function putSourceWorkbook(bytes, fileName, id) {
  const key = id == null || id === '' ? genId('wb') : id;
  await putRecord(SOURCE_WORKBOOKS, { id: key, fileName: fileName ?? '', bytes });
  return key;
}

export function deleteSourceWorkbook(id) {
  return deleteKey(SOURCE_WORKBOOKS, id);
}

export function clearAllSourceWorkbooks() {
  return clearStore(SOURCE_WORKBOOKS);
}

// Deletes every stored workbook that no stored cahier refers to any more and
// completes with the number deleted.
export async function pruneOrphanedSourceWorkbooks() {
  const [cahiers, workbooks] = await Promise.all([getAllCahiers(), getAllSourceWorkbooks()]);
  const referenced = new Set();
  for (const cahier of cahiers) {
    const id = cahier?.meta?.sourceWorkbookId;
    if (id != null && id !== '') referenced.add(id);
  }
  const orphans = workbooks.filter((workbook) => !referenced.has(workbook.id));
  await Promise.all(orphans.map((workbook) => deleteSourceWorkbook(workbook.id)));
  return orphans.length;
}

// ---------------------------------------------------------------------------
// Curriculum overrides

export function getAllCurriculumOverrides() {
  return getAll(CURRICULUM);
}

export function putCurriculumOverride(level, data) {
  let copy;
  try {
    copy = structuredClone(data);
  } catch (error) {
    return Promise.reject(error);
  }
  return putRecord(CURRICULUM, { level, data: copy, updatedAt: Date.now() });
}

export function deleteCurriculumOverride(level) {
  return deleteKey(CURRICULUM, level);
}

// ---------------------------------------------------------------------------
// Settings

/** The teacher's appreciation scale as stored (a list of bands), or null. */
export async function getAppreciationScale() {
  const record = await getOne(SETTINGS, APPRECIATION_SCALE_KEY);
  return Array.isArray(record?.bands) ? record.bands : null;
}

export function putAppreciationScale(bands) {
  let copy;
  try {
    copy = structuredClone(bands);
  } catch (error) {
    return Promise.reject(error);
  }
  return putRecord(SETTINGS, { id: APPRECIATION_SCALE_KEY, bands: copy, updatedAt: Date.now() });
}

export function getAllSettings() {
  return getAll(SETTINGS);
}

// ---------------------------------------------------------------------------
// Restoring a backup

/**
 * Writes a checked backup in one transaction across the stores, so it lands
 * whole or not at all: templates and cahiers (in their stored form, toRecord)
 * keep the dates they carry (their own createdAt, else the stored one, else
 * now; their own updatedAt, else now), so a restored copy is as old as the
 * file says; source workbooks under their own ids, backgrounds by role (bytes
 * with their media type), curriculum records stamped now. Any failing put
 * aborts the whole transaction and the operation fails with its error.
 */
export async function writeRestoredRecords({
  templates = [],
  sourceWorkbooks = [],
  backgrounds = [],
  cahiers = [],
  curriculum = [],
  appreciationScale = null,
}) {
  const prepared = {
    templates: templates.map((record) => structuredClone(record)),
    cahiers: cahiers.map((cahier) => {
      const prepared = cahierRecord(cahier);
      if (prepared.error) throw prepared.error;
      return prepared;
    }),
    curriculum: (curriculum ?? []).map(({ level, data }) => ({ level, data: structuredClone(data) })),
    appreciationScale: appreciationScale == null ? null : structuredClone(appreciationScale),
  };
  const names = [TEMPLATES, SOURCE_WORKBOOKS, BACKGROUNDS, CAHIERS, CAHIER_SUMMARIES, CURRICULUM, SETTINGS];
  const now = Date.now();
  // A restored record keeps the time of its last change when it carries one.
  const asRestored = (record, stored) => {
    const updatedAt = record.updatedAt;
    stamp(record, stored, now);
    if (typeof updatedAt === 'number' && Number.isFinite(updatedAt)) record.updatedAt = updatedAt;
    return record;
  };
  const restore = (tx, storeName, record, fail, then = null) => {
    const store = tx.objectStore(storeName);
    const request = store.get(record.id);
    request.onsuccess = () => {
      try {
        store.put(asRestored(record, request.result));
        then?.(record);
      } catch (error) {
        fail(error);
      }
    };
  };
  await inTransaction(names, 'readwrite', (tx, done, fail) => {
    for (const record of prepared.templates) restore(tx, TEMPLATES, record, fail);
    for (const { id, fileName, bytes } of sourceWorkbooks) {
      tx.objectStore(SOURCE_WORKBOOKS).put({ id, fileName: fileName ?? '', bytes });
    }
    for (const { role, mimeType, bytes } of backgrounds) {
      const blob = new Blob([bytes], { type: mimeType || '' });
      tx.objectStore(BACKGROUNDS).put({ role, blob, mimeType: mimeType || '' });
    }
    for (const { record, template } of prepared.cahiers) {
      restore(tx, CAHIERS, record, fail, () => tx.objectStore(CAHIER_SUMMARIES).put(summaryOf(record, template)));
    }
    for (const { level, data } of prepared.curriculum) {
      tx.objectStore(CURRICULUM).put({ level, data, updatedAt: now });
    }
    if (prepared.appreciationScale !== null) {
      tx.objectStore(SETTINGS).put({ id: APPRECIATION_SCALE_KEY, bands: prepared.appreciationScale, updatedAt: now });
    }
  });
}

// ---------------------------------------------------------------------------

export const storage = Object.freeze({
  openDb,
  genId,
  getAllTemplates,
  getTemplate,
  putTemplate,
  deleteTemplate,
  getAllCahiers,
  getCahier,
  getCahierSummaries,
  openCahier,
  putCahier,
  createCahier,
  renameCahier,
  putCahiersFromStored,
  deleteCahier,
  clearAllCahiers,
  getBackground,
  getAllBackgrounds,
  putBackground,
  deleteBackground,
  getSourceWorkbook,
  getAllSourceWorkbooks,
  putSourceWorkbook,
  deleteSourceWorkbook,
  clearAllSourceWorkbooks,
  pruneOrphanedSourceWorkbooks,
  getAllCurriculumOverrides,
  putCurriculumOverride,
  deleteCurriculumOverride,
  getAppreciationScale,
  putAppreciationScale,
  getAllSettings,
  writeRestoredRecords,
});
