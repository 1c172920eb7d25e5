// Fresh IndexedDB per test: a new fake factory on globalThis and, when asked,
// a new instance of the storage module (its shared connection is per
// module instance).
import { IDBFactory } from 'fake-indexeddb';

let generation = 0;

export function installFreshIndexedDB() {
  const factory = new IDBFactory();
  globalThis.indexedDB = factory;
  return factory;
}

export async function freshStorageModule() {
  installFreshIndexedDB();
  return import(`../../../ui/js/storage.js?instance=${++generation}`);
}

export async function freshStorage() {
  return (await freshStorageModule()).storage;
}

// Opens a database with raw IndexedDB, outside the storage module.
export function rawOpen(factory, name, version, onUpgrade) {
  return new Promise((resolve, reject) => {
    const request = factory.open(name, version);
    request.onupgradeneeded = () => onUpgrade?.(request.result, request.transaction);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

export function requestResult(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}
