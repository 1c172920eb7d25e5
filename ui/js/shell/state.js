// The shell's state of the run, the document it drives and the store it
// reads and writes, shared by the shell's modules (app.js and the modules of
// js/shell/). Nothing here is durable: everything that survives a restart
// lives in the local store.

import { storage } from '../storage.js';

export function createState() {
  return {
    cahiers: [],
    currentCahierId: null,
    customBg: { cover: null, workspace: null, print: null },
    printMode: null,
    stationMapCahiers: null,
  };
}

// The one state record of the run, in memory only.
export const state = createState();

export function findCahier(cahiers, id) {
  if (id == null) return null;
  return cahiers.find((cahier) => cahier.id === id) ?? null;
}

export function currentCahier() {
  return findCahier(state.cahiers, state.currentCahierId);
}

// The document the shell drives: the page's own, or the one a test hands to
// startShell.
let shellDocument = globalThis.document ?? null;

export function setShellDocument(doc) {
  shellDocument = doc;
}

export function getShellDocument() {
  return shellDocument;
}

// The store the shell goes through: the page's local store, or the one a
// test hands in. The shell's modules reach the store only through this.
let shellStoreInUse = storage;

export function setShellStore(store) {
  shellStoreInUse = store;
}

export function shellStore() {
  return shellStoreInUse;
}

export function byId(id) {
  return shellDocument?.getElementById(id) ?? null;
}
