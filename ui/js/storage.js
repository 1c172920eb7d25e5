// The local store: the program's only persistence, kept in the web view's
// IndexedDB. Every operation runs in a transaction of its own on one object
// store and completes only once that transaction has committed.
//
// The database factory is taken from `globalThis.indexedDB` when the
// connection is first opened, not when this module loads.

import { register } from './namespace.js';
import { genId } from './templates/templates.js';

const DB_NAME = 'kovrel';
const DB_VERSION = 2;

const TEMPLATES = 'templates';
const CAHIERS = 'cahiers';
const BACKGROUNDS = 'backgrounds';
const SOURCE_WORKBOOKS = 'sourceWorkbooks';
const CURRICULUM = 'curriculum';

// Upgrade steps keyed on the version found on disk, applied in order. A later
// schema change adds a step for `oldVersion < 3` at the end.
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

// Runs `body(store, done, fail)` in a transaction on one store. `done(value)`
// records the result the operation completes with once the transaction has
// committed; `fail(error)` aborts it with that error.
async function withStore(storeName, mode, body) {
  const db = await openDb();
  return new Promise((resolve, reject) => {
    let result;
    let failure = null;
    let tx;
    try {
      tx = db.transaction(storeName, mode);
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
      body(tx.objectStore(storeName), (value) => (result = value), fail);
    } catch (error) {
      fail(error);
    }
  });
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
// not reach this write.
function putStamped(storeName, document) {
  let record;
  try {
    record = structuredClone(document);
  } catch (error) {
    return Promise.reject(error);
  }
  const now = Date.now();
  return withStore(storeName, 'readwrite', (store, done, fail) => {
    const request = store.get(record.id);
    request.onsuccess = () => {
      try {
        const stored = request.result;
        record.createdAt = record.createdAt ?? stored?.createdAt ?? now;
        record.updatedAt = now;
        store.put(record);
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

export function getAllCahiers() {
  return getAll(CAHIERS);
}

export function getCahier(id) {
  return getOne(CAHIERS, id);
}

export async function putCahier(cahier) {
  if (cahier && (cahier.id == null || cahier.id === '')) {
    return putStamped(CAHIERS, { ...cahier, id: genId('cahier') });
  }
  return putStamped(CAHIERS, cahier);
}

export function deleteCahier(id) {
  return deleteKey(CAHIERS, id);
}

export function clearAllCahiers() {
  return clearStore(CAHIERS);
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
// Restoring a backup

/**
 * Writes a checked backup in one transaction across the stores, so it lands
 * whole or not at all: templates and cahiers stamped as putTemplate and
 * putCahier stamp them (their own createdAt, else the stored one, else now;
 * updatedAt now), source workbooks under their own ids, backgrounds by role
 * (bytes with their media type), curriculum records stamped now. Any failing
 * put aborts the whole transaction and the operation fails with its error.
 */
export async function writeRestoredRecords({
  templates = [],
  sourceWorkbooks = [],
  backgrounds = [],
  cahiers = [],
  curriculum = [],
}) {
  const prepared = {
    templates: templates.map((record) => structuredClone(record)),
    cahiers: cahiers.map((record) => {
      const copy = structuredClone(record);
      if (copy.id == null || copy.id === '') copy.id = genId('cahier');
      return copy;
    }),
    curriculum: (curriculum ?? []).map(({ level, data }) => ({ level, data: structuredClone(data) })),
  };
  const names = [TEMPLATES, SOURCE_WORKBOOKS, BACKGROUNDS, CAHIERS, CURRICULUM];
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
    const stamped = (storeName, record) => {
      const store = tx.objectStore(storeName);
      const request = store.get(record.id);
      request.onsuccess = () => {
        try {
          record.createdAt = record.createdAt ?? request.result?.createdAt ?? now;
          record.updatedAt = now;
          store.put(record);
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
      for (const record of prepared.cahiers) stamped(CAHIERS, record);
      for (const { level, data } of prepared.curriculum) {
        tx.objectStore(CURRICULUM).put({ level, data, updatedAt: now });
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
  putCahier,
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
});
