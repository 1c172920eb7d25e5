// The backup worker's own reading of the store: a connection of its own to
// the page's database (named by the page: name, version, store names), each
// collection read whole in a read-only transaction of its own, in the store's
// key order, and the connection closed after. It never creates or upgrades
// the database: one that is missing or at another version fails the reading,
// and the page then reads the records itself.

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

function readAll(db, storeName) {
  const tx = db.transaction(storeName, 'readonly');
  return requestResult(tx.objectStore(storeName).getAll());
}

/**
 * Every record of a full backup, read from the database the page describes
 * ({name, version, stores: {cahiers, templates, backgrounds, sourceWorkbooks,
 * curriculum}}), in the shape the page's own reading gives.
 */
export async function readBackupRecords(factory, database) {
  const db = await openForReading(factory, database);
  try {
    const { stores } = database;
    return {
      cahiers: await readAll(db, stores.cahiers),
      templates: await readAll(db, stores.templates),
      backgroundRecords: await readAll(db, stores.backgrounds),
      workbookRecords: await readAll(db, stores.sourceWorkbooks),
      curriculumOverrides: await readAll(db, stores.curriculum),
    };
  } finally {
    db.close();
  }
}
