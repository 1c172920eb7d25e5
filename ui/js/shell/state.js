// The shell's state of the run and the document it drives, shared by the
// shell's modules (app.js and the modules of js/shell/). Nothing here is
// durable: everything that survives a restart lives in the local store.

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

export function byId(id) {
  return shellDocument?.getElementById(id) ?? null;
}
