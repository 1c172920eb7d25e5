// The page's one window to the outside: the read-only `Kovrel` namespace.
// The host's close sequence calls `Kovrel.shell.flushBeforeQuit()` when the
// main window closes; the end-to-end tests and the benchmarks drive and read
// the page through the other names. Exactly the names they use are listed
// here, grouped as they read them, and nothing else is put on the namespace.
// Nothing inside the page looks anything up through it: units reach each
// other by ES imports.

import { flushPendingSaves } from '../save-queue.js';
import { storage } from '../storage.js';
import { native } from '../native.js';
import { gridReady, gridKeysOf } from '../grid/grid.js';
import { buildEvaluationColumns } from '../templates/templates.js';
import { buildFullBackupPayload, exportFullBackup, restoreBackup, runAutoBackup } from '../backup/backup.js';
import { state, currentCahier } from './state.js';
import { getLiveGrid } from './live-grid.js';
import { renderClassList } from './class-list.js';
import { renderCahierView } from './workspace.js';
import { enterWorkspace } from './screens.js';
import { showCover, openSavedCahier, refreshLibrary } from './cover.js';
import { handleWorkbookFile } from './workbook-actions.js';

/**
 * Writes every pending edit now. The host calls this when the window is
 * closed, so a mark typed just before is not lost. Resolves with true when
 * every write succeeded.
 */
export function flushBeforeQuit() {
  return flushPendingSaves();
}

// The workbook export unit loads on first use (it brings the workbook
// library); its names here load it when first called.
function fromRosterExport(name) {
  return async (...args) => (await import('../workbook/roster-export.js'))[name](...args);
}

// The names, by the table they are read from.
function surfaceTables() {
  return {
    shell: {
      state,
      currentCahier,
      getLiveGrid,
      enterWorkspace,
      renderClassList,
      renderCahierView,
      showCover,
      openSavedCahier,
      refreshLibrary,
      handleWorkbookFile,
      flushBeforeQuit,
    },
    storage: pick(storage, [
      'openDb',
      'getAllCahiers',
      'getCahier',
      'getCahierSummaries',
      'putCahier',
      'clearAllCahiers',
      'getAllTemplates',
      'getTemplate',
      'putTemplate',
      'deleteTemplate',
      'getAllBackgrounds',
      'getBackground',
      'putBackground',
      'deleteBackground',
      'getAllSourceWorkbooks',
      'getSourceWorkbook',
      'putSourceWorkbook',
      'clearAllSourceWorkbooks',
      'getAllCurriculumOverrides',
    ]),
    backup: { buildFullBackupPayload, exportFullBackup, restoreBackup, runAutoBackup },
    grid: { gridReady, gridKeysOf },
    templates: { buildEvaluationColumns },
    native: pick(native, ['saveTextFile', 'confirmDialog', 'alertDialog']),
    exporterMen: {
      loadLinkedCahiers: fromRosterExport('loadLinkedCahiers'),
      patchRosterWorkbook: fromRosterExport('patchRosterWorkbook'),
      exportLinkedCahiers: fromRosterExport('exportLinkedCahiers'),
    },
  };
}

function pick(table, names) {
  return Object.fromEntries(names.map((name) => [name, table[name]]));
}

/**
 * Puts the namespace on `target` (the page's global object) as `Kovrel`:
 * every table frozen, the namespace frozen, the name itself not writable.
 * A second call leaves the first namespace as it is. Gives the namespace.
 */
export function exposePageSurface(target = globalThis) {
  if (Object.prototype.hasOwnProperty.call(target, 'Kovrel')) return target.Kovrel;
  const tables = surfaceTables();
  for (const name of Object.keys(tables)) Object.freeze(tables[name]);
  Object.defineProperty(target, 'Kovrel', {
    value: Object.freeze(tables),
    enumerable: true,
    writable: false,
    configurable: false,
  });
  return target.Kovrel;
}
