// The application shell: the state of the run, the three screens and the
// switching between them, the cover's error line, the cahier library's
// shell-side actions (refresh, search, open, clear all) and the start-up
// sequence. Units are imported in their start-up order; the shell comes last.
//
// The page starts the shell through js/shell-start.js, which calls
// `startShell(document)`. Importing this module starts nothing, so tests can
// import it under Node and drive it against a document of their own.

import { templates } from './js/templates.js';
import { storage } from './js/storage.js';
import { native } from './js/native.js';
import { library } from './js/library.js';
import { escapeHtml, escapeAttr } from './js/escape.js';

export { escapeHtml, escapeAttr };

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
// State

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

function firstNonEmpty(...values) {
  for (const value of values) {
    if (value != null && String(value) !== '') return String(value);
  }
  return '';
}

// The title of a cahier in the workspace: its class section comes before its
// own name (an evaluation notebook is named after its subject).
export function cahierTitle(cahier) {
  const meta = cahier?.meta ?? {};
  return firstNonEmpty(meta.qism, meta.fawj, cahier?.name, meta.sourceSheetName, 'دفتر');
}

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

// The document the shell drives; set by startShell.
let doc = globalThis.document ?? null;

function byId(id) {
  return doc.getElementById(id);
}

function showOnlyScreen(screenId) {
  for (const id of Object.values(SCREENS)) {
    byId(id).hidden = id !== screenId;
  }
}

// Leaves the open cahiers in `state` (and the hidden workspace alive) and
// brings the cover back with a fresh library.
export function showCover() {
  showOnlyScreen(SCREENS.cover);
  doc.body.classList.remove(WORKSPACE_MARKER);
  refreshLibraryInBackground();
}

export function showWorkspace() {
  const error = byId('coverError');
  error.hidden = true;
  error.textContent = '';
  showOnlyScreen(SCREENS.workspace);
  doc.body.classList.add(WORKSPACE_MARKER);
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

// The one way a cahier reaches the screen: fill the state, label the top
// bar, switch screens.
export function enterWorkspace(cahiers, currentId, label) {
  state.cahiers = cahiers;
  state.currentCahierId = currentId;
  const fileLabel = byId('fileNameLabel');
  if (fileLabel) fileLabel.textContent = String(label ?? '');
  showWorkspace();
}

// ---------------------------------------------------------------------------
// Library

let libraryAnnounced = false;

export async function refreshLibrary() {
  await library.renderCahierLibrary(byId('cahierLibraryList'), openSavedCahier);
  if (!libraryAnnounced) {
    libraryAnnounced = true;
    console.info('Kovrel: library ready');
  }
}

function refreshLibraryInBackground() {
  refreshLibrary().catch((error) => console.warn('Kovrel: تعذّر تحديث مكتبة الدفاتر', error));
}

export async function openSavedCahier(id) {
  try {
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

// Controls of the screens themselves.
function wireShellControls() {
  on('btnOpenTemplateBuilder', 'click', openAdvancedOptions);
  on('btnBuilderBack', 'click', closeAdvancedOptions);
  // The workspace's top bar is laid out with the workspace; wire its way back
  // to the cover once it is there.
  byId('btnLibrary')?.addEventListener('click', showCover);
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
  doc = document;
  wireShellControls();
  wireLibraryControls();
  return prepareLibrary();
}
