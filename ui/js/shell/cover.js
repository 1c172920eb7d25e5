// The cover: the cahier library's shell-side actions (refresh, search, open,
// clear all), going back to the cover, the advanced-options screen's way back,
// and preparing the library at start-up.

import { templates } from '../templates/templates.js';
import { native } from '../native.js';
import { renderCahierLibrary, applyLibrarySearch, LibraryDrawError } from './library.js';
import { flushPendingSaves } from '../save-queue.js';
import { state, byId, shellStore } from './state.js';
import { cahierTitle } from './cahier.js';
import { showCoverScreen, showCoverError, enterWorkspace, openAdvancedOptions } from './screens.js';

// ---------------------------------------------------------------------------
// Texts

export const STORAGE_UNAVAILABLE_MESSAGE =
  'التخزين المحلي غير متوفر (تصفح خاص أو تجاوز الحصة المسموحة). بعض الميزات لن تعمل.';
// In the program itself there is no private browsing and no quota: the store
// lives in the data folder, so that folder, or the disk under it, is what failed.
export const STORAGE_FOLDER_UNUSABLE_MESSAGE =
  'التخزين المحلي غير متوفر: تعذّر على Kovrel فتح ملفات دفاتره في مجلد بياناته (قد يكون المجلد غير قابل للكتابة أو تالفاً). بعض الميزات لن تعمل.';
export const STORAGE_DISK_FULL_MESSAGE =
  'التخزين المحلي غير متوفر: القرص ممتلئ، فلا يستطيع Kovrel حفظ دفاتره. حرّر بعض المساحة ثم أعد تشغيل Kovrel. بعض الميزات لن تعمل.';

// The cover's line for a store that cannot be used, by what failed.
export function storageUnavailableText(error, nativeHost) {
  if (error?.name === 'QuotaExceededError') return STORAGE_DISK_FULL_MESSAGE;
  return nativeHost ? STORAGE_FOLDER_UNUSABLE_MESSAGE : STORAGE_UNAVAILABLE_MESSAGE;
}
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
// Screens

// Leaves the open cahiers in `state` (and the hidden workspace alive) and
// brings the cover back with a fresh library.
export function showCover() {
  showCoverScreen();
  refreshLibraryInBackground();
}

export function closeAdvancedOptions() {
  showCover();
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
// Library

let libraryAnnounced = false;

export async function refreshLibrary() {
  await renderCahierLibrary(byId('cahierLibraryList'), openSavedCahier, { store: shellStore() });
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
    // An edit of this cahier still waiting for its write would otherwise be
    // missing from the copy read now, and then overwritten by it.
    await flushPendingSaves();
    const { cahier: stored, template } = await shellStore().openCahier(id);
    if (!stored) return;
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
    const store = shellStore();
    const cahiers = await store.getAllCahiers();
    if (cahiers.length === 0) {
      await native.alertDialog(NOTHING_TO_CLEAR_MESSAGE);
      return;
    }
    if (!(await native.confirmDialog(clearAllConfirmText(cahiers.length)))) return;
    // A write still pending would bring a deleted cahier back.
    await flushPendingSaves();
    await store.clearAllCahiers();
    await store.clearAllSourceWorkbooks();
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
  applyLibrarySearch(byId('cahierLibraryList'), byId('librarySearchInput').value);
}

// ---------------------------------------------------------------------------
// Start-up

/** Wires the cover's and the screens' buttons and the library's controls (once, at start-up). */
export function wireCoverControls() {
  byId('btnLibrary').addEventListener('click', showCover);
  byId('btnOpenTemplateBuilder').addEventListener('click', openAdvancedOptions);
  byId('btnBuilderBack').addEventListener('click', closeAdvancedOptions);
  byId('btnClearAllCahiers').addEventListener('click', () => {
    clearAllCahiers();
  });
  byId('librarySearchInput').addEventListener('input', searchLibrary);
}

// Built-in templates are rewritten at every start, then the library is shown.
// Never fails: a store that cannot be used leaves the cover usable with the
// storage message on it. A list that cannot be drawn from a store that works
// is no storage failure: it is logged, and the cover says nothing of the
// storage.
export async function prepareLibrary() {
  try {
    await templates.ensureBuiltinTemplatesSeeded(shellStore());
    await refreshLibrary();
  } catch (error) {
    if (error instanceof LibraryDrawError) {
      console.warn('Kovrel: تعذّر عرض مكتبة الدفاتر', error.cause ?? error);
      return;
    }
    console.warn('Kovrel: فشل تهيئة التخزين', error);
    showCoverError(storageUnavailableText(error, native.isNativeHost()));
  }
}
