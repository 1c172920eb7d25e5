// The shell's workbook actions: the cover's roster import and the workspace's
// export button. The workbook units carry the workbook library, about 1.5 MB
// of script; they are loaded once the cover is on screen (and on first use at
// the latest), so they do not hold up the start.

import { flushPendingSaves } from '../save-queue.js';
import { currentCahier, byId } from './state.js';
import { effectiveColumns } from './cahier.js';
import { enterWorkspace, showCoverError } from './screens.js';
import { COVER_MESSAGES } from '../workbook/messages.js';
import { native } from '../native.js';

const READING_MESSAGE = 'جارٍ قراءة الملف…';
const READING_MESSAGE_DELAY_MS = 400;

let workbookUnits = null;

/** Loads the import and the export units once; a failed load is tried again next time. */
export function loadWorkbookUnits() {
  workbookUnits ??= Promise.all([import('../workbook/roster-import.js'), import('../workbook/export-choice.js')])
    .then(([importer, exportChoice]) => ({ ...importer, ...exportChoice }))
    .catch((error) => {
      workbookUnits = null;
      throw error;
    });
  return workbookUnits;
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
  let result;
  try {
    result = await importWorkbookFile(file, { confirm, chooseMarks });
  } catch (error) {
    if (!(error instanceof RosterImportError)) console.error('Kovrel: فشل قراءة الملف', error);
    showCoverError(error instanceof RosterImportError ? error.message : COVER_MESSAGES.readFailed);
    return null;
  } finally {
    clearTimeout(slow);
    status.hidden = true;
  }
  // The teacher declined updating the classes already held: nothing changed.
  if (result === null) return null;
  enterWorkspace(result.cahiers, result.cahiers[0]?.id ?? null, result.fileName);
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
    return await exportCurrentCahier(cahier, effectiveColumns(cahier));
  } finally {
    exporting = false;
  }
}

/** Wires the cover's workbook input and the export button (once, at start-up). */
export function wireWorkbookActions() {
  byId('xlsxInput').addEventListener('change', onWorkbookChosen);
  byId('btnExport').addEventListener('click', () => {
    exportWorkbook().catch((error) => console.error('Kovrel: فشل تصدير ملف Excel', error));
  });
}
