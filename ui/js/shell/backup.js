// The backup's buttons, confirmations and messages: the library card's and
// the advanced-options screen's backup and restore buttons, the restore file
// chooser, and the automatic backup's timers. The files themselves are the
// backup unit's (js/backup.js).

import * as native from '../native.js';
import { flushPendingSaves } from '../save-queue.js';
import {
  LOG,
  MESSAGES,
  exportFullBackup,
  restoreBackup,
  restoreSuccessText,
} from '../backup/backup.js';
import { restoreFailureText } from '../backup/restore-failure.js';
import { prepareBackgroundImage, reloadBackgrounds } from './backgrounds.js';
import { byId, shellStore } from './state.js';
import { refreshLibrary } from './cover.js';
import { redrawAdvancedOptionsAfterRestore } from './screens.js';
import { autoBackupRun } from './auto-backup.js';

/** "💾 حفظ نسخة احتياطية" / "💾 تصدير": the whole workspace through Save-As. */
export async function backupByHand() {
  try {
    // The latest edits belong in the file.
    await flushPendingSaves();
    const cahiers = await shellStore().getAllCahiers();
    if (cahiers.length === 0 && !(await native.confirmDialog(MESSAGES.emptyStoreConfirm))) return null;
    return await exportFullBackup();
  } catch (error) {
    console.error(LOG.backupError, error);
    await native.alertDialog(MESSAGES.backupFailed).catch(() => {});
    return null;
  }
}

// Called after every restore that wrote something, with its result: the
// screens that show stored records draw them again from here.
const restoreListeners = new Set();

/** Calls `listener(result)` after each completed restore; gives back a function that stops it. */
export function onRestoreDone(listener) {
  restoreListeners.add(listener);
  return () => restoreListeners.delete(listener);
}

function announceRestore(result) {
  for (const listener of restoreListeners) {
    try {
      listener(result);
    } catch (error) {
      console.warn('Kovrel: تعذّر تحديث شاشة بعد الاسترجاع', error);
    }
  }
}

/** The closing message of a restore: the count, then what was left out or cut. */
export function restoreClosingText(result) {
  const done = restoreSuccessText(result.count);
  return result.report ? `${done}\n\n${result.report}` : done;
}

/**
 * Restores a chosen file. When it would touch stored work the teacher is
 * asked first; declining changes nothing and says nothing more. On success
 * reloads the backgrounds and the library, lets the screens redraw, and says
 * how many cahiers came back and what was left out; on failure shows the
 * failure's message. Completes with the result, or null.
 */
export async function restoreChosenFile(file) {
  try {
    // A write still waiting would land after the restore and overwrite the
    // restored copy of its cahier.
    await flushPendingSaves();
    const result = await restoreBackup(file, { prepareBackground: prepareBackgroundImage });
    if (result === null) return null;
    await reloadBackgrounds();
    await refreshLibrary().catch((error) => console.warn('Kovrel: تعذّر تحديث مكتبة الدفاتر', error));
    announceRestore(result);
    await redrawAdvancedOptionsAfterRestore();
    await native.alertDialog(restoreClosingText(result));
    return result;
  } catch (error) {
    console.error(LOG.restoreError, error?.detail ?? '', error);
    await native.alertDialog(restoreFailureText(error)).catch(() => {});
    return null;
  }
}

let restoring = Promise.resolve();

// For tests: the restore in progress, if any.
export function restoreSettled() {
  return restoring;
}

export function wireBackupHandlers() {
  const input = byId('backupFileInput');
  const backup = () => {
    backupByHand();
  };
  const choose = () => input.click();
  byId('btnBackupAll').addEventListener('click', backup);
  byId('btnBuilderBackupExport').addEventListener('click', backup);
  byId('btnRestoreBackup').addEventListener('click', choose);
  byId('btnBuilderBackupImport').addEventListener('click', choose);
  input.addEventListener('change', () => {
    const file = input.files?.[0] ?? null;
    // Reset in every case, so the same file can be chosen again.
    input.value = '';
    if (!file) return;
    restoring = restoring.then(() => restoreChosenFile(file));
  });
}

// ---------------------------------------------------------------------------
// The automatic backup

const FIRST_RUN_MS = 60_000;
const EVERY_MS = 1_200_000;

/**
 * Starts the automatic backup's two timers, only in the native host: one run
 * a minute after start, then one every twenty minutes from start. The host
 * may give shorter delays (a test-only setting it reads at start-up).
 */
export async function scheduleAutoBackup() {
  if (!native.isNativeHost()) return null;
  let delays = { firstMs: FIRST_RUN_MS, everyMs: EVERY_MS };
  try {
    const given = await native.autoBackupTimers();
    if (given && given.firstMs > 0 && given.everyMs > 0) delays = given;
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة مواعيد النسخة الاحتياطية التلقائية', error);
  }
  const run = () => {
    autoBackupRun();
  };
  const first = setTimeout(run, delays.firstMs);
  const every = setInterval(run, delays.everyMs);
  return { first, every, ...delays };
}
