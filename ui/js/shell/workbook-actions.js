// The shell's workbook actions: the cover's roster import and the workspace's
// export button. The workbook units carry the workbook library, about 1.5 MB
// of script; they are loaded when first needed (the start-up loads them as
// the teacher reaches for the import or export button), so the cover neither
// waits for them nor holds them.

import { flushPendingSaves, scheduleSave } from '../save-queue.js';
import { state, currentCahier, byId, shellStore, getShellDocument } from './state.js';
import { effectiveColumns } from './cahier.js';
import { SCREENS, enterWorkspace, showCoverError } from './screens.js';
import { selectCahier } from './workspace.js';
import { renderClassList } from './class-list.js';
import { getLiveGrid } from './live-grid.js';
import { afterNextPaint } from './next-paint.js';
import { gridKeysOf, gridReady } from '../grid/grid.js';
import { COVER_MESSAGES } from '../workbook/messages.js';
import { native } from '../native.js';

const READING_MESSAGE = 'جارٍ قراءة الملف…';
const READING_MESSAGE_DELAY_MS = 400;

let workbookUnits = null;
let announceLoaded;
const unitsLoaded = new Promise((resolve) => {
  announceLoaded = resolve;
});

/** Resolves once the workbook units have loaded, whoever loaded them. */
export function whenWorkbookUnitsLoaded() {
  return unitsLoaded;
}

/** Loads the import and the export units once; a failed load is tried again next time. */
export function loadWorkbookUnits() {
  workbookUnits ??= Promise.all([import('../workbook/roster-import.js'), import('../workbook/export-choice.js')])
    .then(([importer, exportChoice]) => {
      // The worker loads its own copy of the library meanwhile: the file
      // chooser takes the teacher seconds.
      importer.startWorkbookWorker();
      announceLoaded();
      return { ...importer, ...exportChoice };
    })
    .catch((error) => {
      workbookUnits = null;
      throw error;
    });
  return workbookUnits;
}

/**
 * A failed import is said on the cover's line; a teacher who opened a class
 * while the file was being read is no longer on the cover, so the message
 * also comes as a box there.
 */
function reportImportFailure(text) {
  showCoverError(text);
  if (!byId(SCREENS.cover).hidden) return;
  native.alertDialog(text, { kind: 'error' }).catch((error) => console.warn('Kovrel: تعذّر عرض الرسالة', error));
}

/**
 * The classes of an import that updates none already held are written once
 * the first of them is on screen (`drawn` settled): until then they wait in
 * the save queue, which the window's closing and the page's hiding flush, so
 * none is lost meanwhile. Completes with true once all are written.
 */
export function writeWhenDrawn(cahiers, drawn, { schedule = scheduleSave, flush = flushPendingSaves } = {}) {
  for (const cahier of cahiers) schedule(cahier);
  return Promise.resolve(drawn)
    .catch(() => undefined)
    .then(() => flush());
}

/**
 * Imports a roster workbook chosen on the cover: one grade book per class
 * sheet, the first one current, the file's name in the top bar. Storing runs
 * in the background. A failure shows on the cover and changes nothing, as
 * does a workbook library that cannot be loaded (a damaged install).
 */
export async function handleWorkbookFile(file, { loadUnits = loadWorkbookUnits } = {}) {
  let units;
  try {
    units = await loadUnits();
  } catch (error) {
    console.error('Kovrel: تعذّر تحميل مكتبة Excel', error);
    showCoverError(COVER_MESSAGES.readFailed);
    return null;
  }
  const { importWorkbookFile, RosterImportError, askReimportMarks } = units;
  // A re-import merges into the stored cahiers: an edit still waiting for its
  // write must be in the store first, or the merge would start from a copy
  // without it (and that write would later overwrite the merge).
  await flushPendingSaves();
  // A file that takes more than a moment to read says so on the cover.
  const status = byId('coverStatus');
  const slow = setTimeout(() => {
    status.textContent = READING_MESSAGE;
    status.hidden = false;
  }, READING_MESSAGE_DELAY_MS);
  // The file has been read once a question is asked: the reading line goes.
  const asking = () => {
    clearTimeout(slow);
    status.hidden = true;
  };
  const confirm = (text) => {
    asking();
    return native.confirmDialog(text);
  };
  const chooseMarks = (question) => {
    asking();
    return askReimportMarks(question);
  };
  let announceDrawn;
  const drawn = new Promise((resolve) => {
    announceDrawn = resolve;
  });
  const writeNew = (cahiers) => writeWhenDrawn(cahiers, drawn);
  let result;
  try {
    result = await importWorkbookFile(file, { confirm, chooseMarks, writeNew });
  } catch (error) {
    if (!(error instanceof RosterImportError)) console.error('Kovrel: فشل قراءة الملف', error);
    reportImportFailure(error instanceof RosterImportError ? error.message : COVER_MESSAGES.readFailed);
    return null;
  } finally {
    clearTimeout(slow);
    status.hidden = true;
  }
  // The teacher declined updating the classes already held: nothing changed.
  if (result === null) return null;
  try {
    enterWorkspace(result.cahiers, result.cahiers[0]?.id ?? null, result.fileName);
  } finally {
    // The grid is built as the workspace is entered: the next frame shows it.
    // The classes are written a frame later, so that what waits for the first
    // class to be on screen goes before the writing.
    const win = getShellDocument().defaultView ?? globalThis;
    announceDrawn(afterNextPaint(win).then(() => afterNextPaint(win)));
  }
  // What the teacher should know about the file (cells cut, rows not read).
  if (result.notice) {
    native.alertDialog(result.notice, { kind: 'warning' }).catch((error) => console.warn('Kovrel: تعذّر عرض الرسالة', error));
  }
  return result;
}

function onWorkbookChosen(event) {
  const input = event.target;
  const file = input.files?.[0] ?? null;
  // Reset at once, so choosing the same file again imports it again.
  input.value = '';
  if (file) handleWorkbookFile(file).catch((error) => console.error('Kovrel: فشل قراءة الملف', error));
}

let exporting = false;

/**
 * Exports the open cahier: back into its ministry workbook when it came from
 * one, otherwise into a new workbook. Pending edits are written first, since
 * the ministry export reads the cahiers from the store.
 */
export async function exportWorkbook() {
  const cahier = currentCahier();
  if (!cahier || exporting) return null;
  exporting = true;
  try {
    await flushPendingSaves();
    const { exportCurrentCahier } = await loadWorkbookUnits();
    return await exportCurrentCahier(cahier, effectiveColumns(cahier), { openAt: openClassAt });
  } finally {
    exporting = false;
  }
}

// ---------------------------------------------------------------------------
// The readiness summary's links

// A class of the same import that is not open yet is read from the store
// and joins the class list.
async function classToOpen(cahierId) {
  const open = state.cahiers.find((entry) => String(entry.id) === String(cahierId));
  if (open) return open;
  const { cahier: stored, template } = await shellStore().openCahier(cahierId);
  if (!stored || !template) return null;
  const cahier = { ...stored, template, columnOverrides: stored.columnOverrides ?? {} };
  state.cahiers.push(cahier);
  return cahier;
}

/**
 * Opens the class of a summary line with the cell selected and the grid
 * focused, so the keyboard goes on from there. A row the grid does not show
 * (a student filtered out) leaves the class open with nothing selected.
 */
export async function openClassAt({ cahierId, rowId, leafId }) {
  let cahier;
  try {
    cahier = await classToOpen(cahierId);
  } catch (error) {
    console.warn('Kovrel: تعذّر فتح الدفتر', error);
    return false;
  }
  if (!cahier) return false;
  if (state.currentCahierId !== cahier.id) selectCahier(cahier.id);
  else renderClassList();
  const grid = getLiveGrid();
  if (!grid || !(await gridReady(grid))) return false;
  const row = grid.getRow(rowId);
  const keys = gridKeysOf(grid);
  if (!row || !keys) return false;
  keys.select(row, leafId);
  grid.element?.focus({ preventScroll: true });
  return true;
}

let checking = false;

/** The toolbar's summary of the open class, as held in memory. */
export async function checkReadiness() {
  const cahier = currentCahier();
  if (!cahier || checking) return null;
  checking = true;
  try {
    const { showClassReadiness } = await loadWorkbookUnits();
    return await showClassReadiness(cahier, { openAt: openClassAt });
  } finally {
    checking = false;
  }
}

/** Wires the cover's workbook input and the export button (once, at start-up). */
export function wireWorkbookActions() {
  byId('xlsxInput').addEventListener('change', onWorkbookChosen);
  byId('btnExport').addEventListener('click', () => {
    exportWorkbook().catch((error) => console.error('Kovrel: فشل تصدير ملف Excel', error));
  });
  byId('btnReadiness')?.addEventListener('click', () => {
    checkReadiness().catch((error) => console.error('Kovrel: تعذّر عرض جاهزية الملف', error));
  });
}
