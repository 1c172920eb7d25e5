// The application shell: the state of the run, the three screens and the
// switching between them, the cover's error line, entering the workspace,
// the cover's workbook import, the export button, the cahier library's
// shell-side actions (refresh, search, open, clear all) and the start-up
// sequence. The workspace itself is drawn by js/shell-workspace.js, its
// pop-over panels by js/shell-panels.js, the row menu's actions by
// js/shell-rows.js, the group and station tools by js/shell-groups.js, the
// new cahiers and rows by js/shell-create.js and printing by
// js/shell-print.js. Units are imported in their start-up order; the shell
// comes last.
//
// The page starts the shell through js/shell-start.js, which calls
// `startShell(document)`. Importing this module starts nothing, so tests can
// import it under Node and drive it against a document of their own.

import { register } from './js/namespace.js';
import { templates } from './js/templates.js';
import { storage } from './js/storage.js';
import { native } from './js/native.js';
import { setSaveStatus, flushPendingSaves } from './js/grid.js';
import { library } from './js/library.js';
import { escapeHtml, escapeAttr } from './js/escape.js';
import { COVER_MESSAGES } from './js/workbook/messages.js';
import {
  state,
  createState,
  findCahier,
  currentCahier,
  byId,
  setShellDocument,
  getShellDocument,
} from './js/shell/state.js';
import {
  cahierTitle,
  rowCountNoun,
  rowCountText,
  effectiveColumns,
  workspaceColumns,
  getPrintOrientation,
  renderClassList,
  selectCahier,
  renderCahierView,
  renderTermTabs,
  updateExportButtonState,
  getLiveGrid,
  wireHeaderFields,
  installAveragesTools,
} from './js/shell/workspace.js';
import { wirePanels } from './js/shell/panels.js';
import { setRowStatus, deleteRow, refreshAfterRowChange } from './js/shell/rows.js';
import {
  renderFawjTools,
  renderFawjFilterTabs,
  randomlyAssignFawj,
  autoAssignMahatta,
  moveSelectedToFawj,
  applyRowFilters,
  wireFawjTools,
} from './js/shell/groups.js';
import {
  createEvaluationCahier,
  createInventoryCahier,
  addBlankStudent,
  addInventoryItem,
  parseNameListText,
  addStudentsFromNames,
  wireCreateControls,
} from './js/shell/create.js';
import { wirePrinting, getPrintCurrent, printSeatingPlan } from './js/shell/print.js';
import { wireImageImport } from './js/shell/image-import.js';

export { escapeHtml, escapeAttr };
export { state, createState, findCahier, currentCahier };
export {
  cahierTitle,
  rowCountNoun,
  rowCountText,
  effectiveColumns,
  workspaceColumns,
  getPrintOrientation,
  renderClassList,
  selectCahier,
  renderCahierView,
  renderTermTabs,
  updateExportButtonState,
  setRowStatus,
  deleteRow,
  refreshAfterRowChange,
  renderFawjTools,
  randomlyAssignFawj,
  autoAssignMahatta,
  moveSelectedToFawj,
  applyRowFilters,
  createEvaluationCahier,
  createInventoryCahier,
  addBlankStudent,
  addInventoryItem,
  parseNameListText,
  addStudentsFromNames,
};

// ---------------------------------------------------------------------------
// Texts

export const STORAGE_UNAVAILABLE_MESSAGE =
  'التخزين المحلي غير متوفر (تصفح خاص أو تجاوز الحصة المسموحة). بعض الميزات لن تعمل.';
export const TEMPLATE_MISSING_MESSAGE = [
  'لا يمكن فتح هذا الدفتر: تم حذف نموذج أعمدته.',
  'أعد إنشاء نموذج بنفس المعرّف أو احذف هذا الدفتر.',
].join(' ');
export const OPEN_FAILED_MESSAGE = 'تعذّر فتح هذا الدفتر. قد يكون التخزين المحلي غير متوفر.';

const NOTHING_TO_CLEAR_MESSAGE = 'لا يوجد أي دفتر لحذفه.';
const CLEARED_MESSAGE = 'تم حذف جميع الدفاتر بنجاح.';
const CLEAR_FAILED_MESSAGE = 'حدث خطأ أثناء حذف الدفاتر.';

export function clearAllConfirmText(count) {
  return [
    `⚠️ تنبيه: هل تريد فعلاً حذف جميع الدفاتر (${count}) ؟`,
    '',
    '• سيتم حذف جميع الأقسام وبطاقات التلاميذ نهائياً.',
    '• هذا الإجراء لا يمكن التراجع عنه.',
    '',
    'نصيحة: فكّر في إنشاء نسخة احتياطية قبل المتابعة.',
    '',
    'اضغط OK لتأكيد الحذف الكامل.',
  ].join('\n');
}

// ---------------------------------------------------------------------------
// Opening

// Makes a stored cahier ready for the workspace: the template read from the
// store replaces any embedded copy, and the column overrides record exists.
// Gives null when the cahier's template no longer exists.
export function prepareOpenedCahier(cahier, template) {
  if (!template) return null;
  cahier.template = template;
  if (!cahier.columnOverrides || typeof cahier.columnOverrides !== 'object') {
    cahier.columnOverrides = {};
  }
  return cahier;
}

// ---------------------------------------------------------------------------
// Screens

export const SCREENS = Object.freeze({
  cover: 'screen-cover',
  workspace: 'screen-workspace',
  builder: 'screen-builder',
});

const WORKSPACE_MARKER = 'workspace-active';

function showOnlyScreen(screenId) {
  for (const id of Object.values(SCREENS)) {
    byId(id).hidden = id !== screenId;
  }
}

// Leaves the open cahiers in `state` (and the hidden workspace alive) and
// brings the cover back with a fresh library.
export function showCover() {
  showOnlyScreen(SCREENS.cover);
  getShellDocument().body.classList.remove(WORKSPACE_MARKER);
  refreshLibraryInBackground();
}

export function showWorkspace() {
  const error = byId('coverError');
  error.hidden = true;
  error.textContent = '';
  showOnlyScreen(SCREENS.workspace);
  getShellDocument().body.classList.add(WORKSPACE_MARKER);
}

// The error line stays until the workspace is next entered; a later error
// replaces its text.
export function showCoverError(text) {
  const error = byId('coverError');
  error.textContent = String(text ?? '');
  error.hidden = false;
}

export function openAdvancedOptions() {
  showOnlyScreen(SCREENS.builder);
}

export function closeAdvancedOptions() {
  showCover();
}

// Every path that brings cahiers on screen ends here: fill the state, label
// the top bar, show the saved status, switch screens, draw the class list and
// the current cahier.
export function enterWorkspace(cahiers, currentId, label) {
  state.cahiers = cahiers;
  state.currentCahierId = currentId;
  const fileLabel = byId('fileNameLabel');
  if (fileLabel) fileLabel.textContent = String(label ?? '');
  setSaveStatus(true, getShellDocument());
  showWorkspace();
  renderClassList();
  renderCahierView();
}

// ---------------------------------------------------------------------------
// Workbook import and export

// The import and the exports carry the workbook library, about 1.5 MB of
// script. They are loaded once the cover is on screen (and on first use at the
// latest), so they do not hold up the start.
let workbookUnits = null;

function loadWorkbookUnits() {
  workbookUnits ??= Promise.all([import('./js/workbook/importer-men.js'), import('./js/workbook/export-choice.js')])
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
 * in the background. A failure shows on the cover and changes nothing.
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
  const { importWorkbookFile, RosterImportError } = units;
  let result;
  try {
    result = await importWorkbookFile(file);
  } catch (error) {
    if (!(error instanceof RosterImportError)) console.error('Kovrel: فشل قراءة الملف', error);
    showCoverError(error instanceof RosterImportError ? error.message : COVER_MESSAGES.readFailed);
    return null;
  }
  // The teacher declined updating the classes already held: nothing changed.
  if (result === null) return null;
  enterWorkspace(result.cahiers, result.cahiers[0]?.id ?? null, result.fileName);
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

/**
 * Writes every pending edit now. The host calls this when the window is
 * closed, so a mark typed just before is not lost. Resolves with true when
 * every write succeeded.
 */
export function flushBeforeQuit() {
  return flushPendingSaves();
}

// ---------------------------------------------------------------------------
// Library

let libraryAnnounced = false;

export async function refreshLibrary() {
  await library.renderCahierLibrary(byId('cahierLibraryList'), openSavedCahier);
  if (!libraryAnnounced) {
    libraryAnnounced = true;
    console.info('Kovrel: library ready');
    loadWorkbookUnits().catch((error) => console.warn('Kovrel: تعذّر تحميل مكتبة Excel', error));
  }
}

function refreshLibraryInBackground() {
  refreshLibrary().catch((error) => console.warn('Kovrel: تعذّر تحديث مكتبة الدفاتر', error));
}

export async function openSavedCahier(id) {
  try {
    // An edit of this cahier still waiting for its write would otherwise be
    // missing from the copy read now, and then overwritten by it.
    await flushPendingSaves();
    const stored = await storage.getCahier(id);
    if (!stored) return;
    const template = await storage.getTemplate(stored.templateId);
    const cahier = prepareOpenedCahier(stored, template);
    if (!cahier) {
      showCoverError(TEMPLATE_MISSING_MESSAGE);
      return;
    }
    enterWorkspace([cahier], cahier.id, cahierTitle(cahier));
  } catch (error) {
    console.warn('Kovrel: تعذّر فتح الدفتر', error);
    showCoverError(OPEN_FAILED_MESSAGE);
  }
}

export async function clearAllCahiers() {
  try {
    const cahiers = await storage.getAllCahiers();
    if (cahiers.length === 0) {
      await native.alertDialog(NOTHING_TO_CLEAR_MESSAGE);
      return;
    }
    if (!(await native.confirmDialog(clearAllConfirmText(cahiers.length)))) return;
    // A write still pending would bring a deleted cahier back.
    await flushPendingSaves();
    await storage.clearAllCahiers();
    await storage.clearAllSourceWorkbooks();
    state.cahiers = [];
    state.currentCahierId = null;
    await refreshLibrary();
    await native.alertDialog(CLEARED_MESSAGE);
  } catch (error) {
    console.error('خطأ في حذف الدفاتر:', error);
    await native.alertDialog(CLEAR_FAILED_MESSAGE).catch(() => {});
  }
}

function searchLibrary() {
  library.applyLibrarySearch(byId('cahierLibraryList'), byId('librarySearchInput').value);
}

// ---------------------------------------------------------------------------
// Start-up

function on(id, type, handler) {
  byId(id).addEventListener(type, handler);
}

// Controls the shell wires itself.
function wireShellControls() {
  on('xlsxInput', 'change', onWorkbookChosen);
  on('btnExport', 'click', () => {
    exportWorkbook().catch((error) => console.error('Kovrel: فشل تصدير ملف Excel', error));
  });
  on('btnLibrary', 'click', showCover);
  on('btnOpenTemplateBuilder', 'click', openAdvancedOptions);
  on('btnBuilderBack', 'click', closeAdvancedOptions);
}

// The workspace's own controls: its header fields, the three pop-over panels,
// the group and station tools and the averages tools.
function wireWorkspaceControls() {
  wireHeaderFields();
  wirePanels();
  wireFawjTools();
  installAveragesTools();
}

// Controls whose actions belong to the library.
function wireLibraryControls() {
  on('btnClearAllCahiers', 'click', () => {
    clearAllCahiers();
  });
  on('librarySearchInput', 'input', searchLibrary);
}

// Built-in templates are rewritten at every start, then the library is shown.
// Never fails: a store that cannot be used leaves the cover usable with the
// storage message on it.
async function prepareLibrary() {
  try {
    await templates.ensureBuiltinTemplatesSeeded(storage);
    await refreshLibrary();
  } catch (error) {
    console.warn('Kovrel: فشل تهيئة التخزين', error);
    showCoverError(STORAGE_UNAVAILABLE_MESSAGE);
  }
}

// Runs the start-up sequence against `document` (the page's own when called
// from the page). Completes when the library is ready or the storage message
// is shown; the cover is usable before that.
export function startShell(document) {
  setShellDocument(document);
  wireShellControls();
  // The print listeners, the print preview, the print, analysis and
  // seating-plan buttons and the station-map dialog.
  wirePrinting(shell);
  wireWorkspaceControls();
  // The new-cahier buttons, the row buttons and the two creation dialogs.
  wireCreateControls({ enterWorkspace, showCoverError });
  // The cover's image import and its review.
  wireImageImport({ enterWorkspace });
  wireLibraryControls();
  updateExportButtonState();
  return prepareLibrary();
}

// The shell's table on the shared namespace: what other units and the host
// reach at run time (the host calls flushBeforeQuit when the window closes).
export const shell = register('shell', {
  state,
  currentCahier,
  cahierTitle,
  rowCountNoun,
  rowCountText,
  effectiveColumns,
  workspaceColumns,
  getPrintOrientation,
  showCover,
  showWorkspace,
  showCoverError,
  enterWorkspace,
  renderClassList,
  selectCahier,
  renderCahierView,
  renderTermTabs,
  updateExportButtonState,
  setRowStatus,
  deleteRow,
  refreshAfterRowChange,
  renderFawjTools,
  renderFawjFilterTabs,
  randomlyAssignFawj,
  autoAssignMahatta,
  moveSelectedToFawj,
  applyRowFilters,
  createEvaluationCahier,
  createInventoryCahier,
  addBlankStudent,
  addInventoryItem,
  parseNameListText,
  addStudentsFromNames,
  getPrintCurrent: () => getPrintCurrent(shell),
  printSeatingPlan: () => printSeatingPlan(shell),
  getLiveGrid,
  handleWorkbookFile,
  exportWorkbook,
  openSavedCahier,
  refreshLibrary,
  flushBeforeQuit,
});
