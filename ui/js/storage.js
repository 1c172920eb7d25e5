// The local store: the program's only persistence, kept in the web view's
// IndexedDB. Every operation runs in a transaction of its own on one object
// store and completes only once that transaction has committed.
//
// The database factory is taken from `globalThis.indexedDB` when the
// connection is first opened, not when this module loads.

import { register } from './namespace.js';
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

// Writes a copy of a template or cahier with its timestamps: `updatedAt` is
// now; `createdAt` is the document's own, else that of the record already
// stored under the key (read in the same transaction as the write), else now.
// The copy is taken at call time, so later changes to the caller's object do
// not reach this write. `alongside(tx, record)`, when given, writes what goes
// with the record in the same transaction, on the stores `alsoIn`.
function putStamped(storeName, document, alsoIn = [], alongside = null) {
  let record;
  try {
    record = structuredClone(document);
  } catch (error) {
    return Promise.reject(error);
  }
  const now = Date.now();
  return inTransaction([storeName, ...alsoIn], 'readwrite', (tx, done, fail) => {
    const store = tx.objectStore(storeName);
    const request = store.get(record.id);
    request.onsuccess = () => {
      try {
        const stored = request.result;
        record.createdAt = record.createdAt ?? stored?.createdAt ?? now;
        record.updatedAt = now;
        store.put(record);
        alongside?.(tx, record);
        done(record);
      } catch (error) {
        fail(error);
      }
    };
  });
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
  return putStamped(TEMPLATES, template);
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

function putSummary(tx, cahier) {
  tx.objectStore(CAHIER_SUMMARIES).put(summarizeCahier(cahier));
}

export function getAllCahiers() {
  return getAll(CAHIERS);
}

export function getCahier(id) {
  return getOne(CAHIERS, id);
}

export async function putCahier(cahier) {
  const document = cahier && (cahier.id == null || cahier.id === '') ? { ...cahier, id: genId('cahier') } : cahier;
  return putStamped(CAHIERS, document, [CAHIER_SUMMARIES], putSummary);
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
  let prepared;
  try {
    prepared = templates.map((template) => structuredClone(template));
  } catch (error) {
    return Promise.reject(error);
  }
  const now = Date.now();
  return inTransaction([TEMPLATES, CAHIERS, CAHIER_SUMMARIES], 'readwrite', (tx, done, fail) => {
    const templateStore = tx.objectStore(TEMPLATES);
    for (const record of prepared) {
      const request = templateStore.get(record.id);
      request.onsuccess = () => {
        try {
          record.createdAt = record.createdAt ?? request.result?.createdAt ?? now;
          record.updatedAt = now;
          templateStore.put(record);
        } catch (error) {
          fail(error);
        }
      };
    }
    const cahierStore = tx.objectStore(CAHIERS);
    const request = cahierStore.getAll();
    request.onsuccess = () => {
      try {
        const stored = request.result;
        const createdAt = new Map(stored.map((cahier) => [cahier?.id, cahier?.createdAt]));
        const records = build(stored).map((cahier) => {
          const record = structuredClone(cahier);
          if (record.id == null || record.id === '') record.id = genId('cahier');
          record.createdAt = record.createdAt ?? createdAt.get(record.id) ?? now;
          record.updatedAt = now;
          return record;
        });
        for (const record of records) {
          cahierStore.put(record);
          putSummary(tx, record);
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
 * whole or not at all: templates and cahiers keep the dates they carry (their
 * own createdAt, else the stored one, else now; their own updatedAt, else
 * now), so a restored copy is as old as the file says, source workbooks under their own ids, backgrounds by role
 * (bytes with their media type), curriculum records stamped now. Any failing
 * put aborts the whole transaction and the operation fails with its error.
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
    cahiers: cahiers.map((record) => {
      const copy = structuredClone(record);
      if (copy.id == null || copy.id === '') copy.id = genId('cahier');
      return copy;
    }),
    curriculum: (curriculum ?? []).map(({ level, data }) => ({ level, data: structuredClone(data) })),
    appreciationScale: appreciationScale == null ? null : structuredClone(appreciationScale),
  };
  const names = [TEMPLATES, SOURCE_WORKBOOKS, BACKGROUNDS, CAHIERS, CAHIER_SUMMARIES, CURRICULUM, SETTINGS];
  const db = await openDb();
  const now = Date.now();
  return new Promise((resolve, reject) => {
    let failure = null;
    let tx;
    try {
      tx = db.transaction(names, 'readwrite');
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
    tx.oncomplete = () => resolve();
    tx.onerror = (event) => {
      if (failure === null) failure = event?.target?.error ?? tx.error;
    };
    tx.onabort = () => reject(failure ?? tx.error ?? new DOMException('Transaction aborted', 'AbortError'));
    const stamped = (storeName, record, alongside = null) => {
      const store = tx.objectStore(storeName);
      const request = store.get(record.id);
      request.onsuccess = () => {
        try {
          record.createdAt = record.createdAt ?? request.result?.createdAt ?? now;
          if (typeof record.updatedAt !== 'number' || !Number.isFinite(record.updatedAt)) record.updatedAt = now;
          store.put(record);
          alongside?.(tx, record);
        } catch (error) {
          fail(error);
        }
      };
    };
    try {
      for (const record of prepared.templates) stamped(TEMPLATES, record);
      for (const { id, fileName, bytes } of sourceWorkbooks) {
        tx.objectStore(SOURCE_WORKBOOKS).put({ id, fileName: fileName ?? '', bytes });
      }
      for (const { role, mimeType, bytes } of backgrounds) {
        const blob = new Blob([bytes], { type: mimeType || '' });
        tx.objectStore(BACKGROUNDS).put({ role, blob, mimeType: mimeType || '' });
      }
      for (const record of prepared.cahiers) stamped(CAHIERS, record, putSummary);
      for (const { level, data } of prepared.curriculum) {
        tx.objectStore(CURRICULUM).put({ level, data, updatedAt: now });
      }
      if (prepared.appreciationScale !== null) {
        tx.objectStore(SETTINGS).put({ id: APPRECIATION_SCALE_KEY, bands: prepared.appreciationScale, updatedAt: now });
      }
    } catch (error) {
      fail(error);
    }
  });
}

// ---------------------------------------------------------------------------

export const storage = register('storage', {
  openDb,
  genId,
  getAllTemplates,
  getTemplate,
  putTemplate,
  deleteTemplate,
  getAllCahiers,
  getCahier,
  getCahierSummaries,
  putCahier,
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
});
