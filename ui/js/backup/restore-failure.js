// What the teacher reads when a restore fails: the restore's own message
// when it refused the file, else what happened in the program's own words.
// The store's and the web view's error texts (English, about object stores
// and transactions) go to the log only.

import { BackupError, MESSAGES } from './backup-format.js';

export const RESTORE_STORAGE_FAILED =
  'تعذّر إكمال الاسترجاع: توقّف التخزين المحلي لـ Kovrel أثناء العمل (قد يكون أحد أجزاء البرنامج قد توقّف). ' +
  'لا علاقة لهذا بملف النسخة الاحتياطية: أعد تشغيل Kovrel ثم أعد الاسترجاع.';
export const RESTORE_DISK_FULL =
  'تعذّر إكمال الاسترجاع: لا توجد مساحة كافية على القرص لحفظ الدفاتر. حرّر بعض المساحة ثم أعد الاسترجاع.';

// The store fails with DOMExceptions (an aborted or failed transaction, a
// connection lost when the web view's storage process ended, a full disk).
function isStoreFailure(error) {
  return typeof DOMException === 'function' && error instanceof DOMException;
}

export function restoreFailureText(error) {
  if (error instanceof BackupError && typeof error.message === 'string' && error.message !== '') return error.message;
  if (isStoreFailure(error)) return error.name === 'QuotaExceededError' ? RESTORE_DISK_FULL : RESTORE_STORAGE_FAILED;
  return MESSAGES.cannotRestore;
}
