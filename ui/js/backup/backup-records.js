// The backup worker's own reading of the store: a connection of its own to
// the page's database (named by the page: name, version, store names), each
// collection read in a read-only transaction of its own, in the store's key
// order, a few records per request, and the connection closed after. The web
// view hands each result from its storage to the worker through the page's
// thread, so one request for 300 cahiers of 1000 rows would hold the page for
// seconds; a few records at a time it never does. It never creates or
// upgrades the database: one that is missing or at another version fails the
// reading, and the page then reads the records itself.

/** How many records one request reads; a cahier of 1000 rows is about 300 KB. */
export const RECORDS_PER_REQUEST = 4;

function requestResult(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = (event) => {
      event?.preventDefault?.();
      reject(request.error ?? new Error('the store could not be read'));
    };
  });
}

function openForReading(factory, { name, version }) {
  return new Promise((resolve, reject) => {
    if (!factory || typeof factory.open !== 'function') {
      reject(new Error('IndexedDB is not available here'));
      return;
    }
    let request;
    try {
      request = factory.open(name, version);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = () => {
      // Only the page creates and upgrades the store.
      reject(new Error(`the store is not at version ${version}`));
      try {
        request.transaction?.abort();
      } catch {
        // already aborted
      }
    };
    request.onerror = (event) => {
      event?.preventDefault?.();
      reject(request.error ?? new Error('the store could not be opened'));
    };
    request.onsuccess = () => {
      const db = request.result;
      // The page asks for a newer version: step aside.
      db.onversionchange = () => db.close();
      resolve(db);
    };
  });
}

// Every record of one store, read in one transaction a few at a time (each
// store is keyed by a field of its records).
async function readAll(db, storeName, perRequest = RECORDS_PER_REQUEST) {
  const store = db.transaction(storeName, 'readonly').objectStore(storeName);
  const records = [];
  let range = null;
  for (;;) {
    const batch = await requestResult(store.getAll(range, perRequest));
    for (const record of batch) records.push(record);
    if (batch.length < perRequest) return records;
    range = IDBKeyRange.lowerBound(batch.at(-1)[store.keyPath], true);
  }
}

// The teacher's appreciation scale among the settings records, or null.
function appreciationScaleOf(settings) {
  const record = (settings ?? []).find((entry) => entry?.id === 'appreciationScale');
  return Array.isArray(record?.bands) ? record.bands : null;
}

/**
 * Every record of a full backup, read from the database the page describes
 * ({name, version, stores: {cahiers, templates, backgrounds, sourceWorkbooks,
 * curriculum, settings}}), in the shape the page's own reading gives.
 */
export async function readBackupRecords(factory, database) {
  const db = await openForReading(factory, database);
  try {
    const { stores } = database;
    return {
      cahiers: await readAll(db, stores.cahiers),
      templates: await readAll(db, stores.templates),
      backgroundRecords: await readAll(db, stores.backgrounds),
      // A source workbook may be megabytes: one at a time.
      workbookRecords: await readAll(db, stores.sourceWorkbooks, 1),
      curriculumOverrides: await readAll(db, stores.curriculum),
      appreciationScale: stores.settings ? appreciationScaleOf(await readAll(db, stores.settings)) : null,
    };
  } finally {
    db.close();
  }
}
