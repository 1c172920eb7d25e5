// What the teacher is told about the automatic backup: when it was last
// written (a line on the advanced-options screen), and, once, that it keeps
// failing and why. A run that fails is tagged with the step that failed, so
// the message can say what went wrong.
//
// Pure: no DOM, no store, no host.

export const AUTO_BACKUP_TEXTS = Object.freeze({
  lastWritten: 'آخر نسخة احتياطية تلقائية: ',
  never: 'لم تُكتب بعد',
  failing: 'تعذّر حفظ النسخة الاحتياطية التلقائية مرتين متتاليتين: ',
  advice: 'احفظ نسخة احتياطية بنفسك الآن بالزر «💾 حفظ نسخة احتياطية».',
});

/** The step a failed run stopped at, and what the teacher is told of it. */
export const AUTO_BACKUP_STEPS = Object.freeze({
  folder: 'folder',
  store: 'store',
  worker: 'worker',
});

export const AUTO_BACKUP_REASONS = Object.freeze({
  folder: 'لا يمكن الكتابة في مجلد بيانات البرنامج (قد يكون القرص ممتلئًا أو المجلد محميًا من الكتابة).',
  store: 'تعذّرت قراءة البيانات المحفوظة في البرنامج.',
  worker: 'توقّف إعداد النسخة الاحتياطية قبل أن يكتمل.',
  other: 'حدث خطأ غير متوقع.',
});

/** A failed automatic backup run, with the step it stopped at. */
export class AutoBackupError extends Error {
  constructor(step, cause) {
    super(`automatic backup: ${step}: ${String(cause?.message ?? cause ?? '')}`);
    this.name = 'AutoBackupError';
    this.step = step;
    if (cause !== undefined) this.cause = cause;
  }
}

/** Runs one step; a failure comes out as an AutoBackupError of that step. */
export async function atStep(step, operation) {
  try {
    return await operation();
  } catch (error) {
    throw error instanceof AutoBackupError ? error : new AutoBackupError(step, error);
  }
}

const pad2 = (n) => String(n).padStart(2, '0');

/** A moment as the local date and clock time: "YYYY-MM-DD HH:MM". */
export function localTimeText(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ${pad2(date.getHours())}:${pad2(
    date.getMinutes(),
  )}`;
}

/**
 * When an automatic file was written, read from the first bytes of the file:
 * its `exportedAt`, which comes before any record. Null when the head holds
 * no such moment.
 */
export function exportedAtOfHead(head) {
  if (typeof head !== 'string') return null;
  const match = /^\s*\{[^{}[\]]*?"exportedAt"\s*:\s*"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?Z)"/.exec(head);
  if (!match) return null;
  const date = new Date(match[1]);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The advanced-options screen's line: the local time of the last automatic backup. */
export function lastAutoBackupText(date) {
  const valid = date instanceof Date && !Number.isNaN(date.getTime());
  return AUTO_BACKUP_TEXTS.lastWritten + (valid ? localTimeText(date) : AUTO_BACKUP_TEXTS.never);
}

/** The message shown once when the automatic backup keeps failing. */
export function autoBackupFailingText(error) {
  const reason = AUTO_BACKUP_REASONS[error?.step] ?? AUTO_BACKUP_REASONS.other;
  return `${AUTO_BACKUP_TEXTS.failing}${reason}\n\n${AUTO_BACKUP_TEXTS.advice}`;
}

/** How many failed runs in a row make the teacher hear of it. */
export const FAILED_RUNS_BEFORE_TELLING = 2;

/**
 * The runs of one session: when the last one was written, and how many have
 * failed since. `failed(error)` gives the message to show when this failure
 * is the second in a row and none has been shown for this series, else null;
 * a run written ends the series.
 */
export function createAutoBackupRecord() {
  const record = { lastWrittenAt: null, failuresInRow: 0, told: false };
  return {
    get lastWrittenAt() {
      return record.lastWrittenAt;
    },
    get failuresInRow() {
      return record.failuresInRow;
    },
    written(at) {
      record.lastWrittenAt = at;
      record.failuresInRow = 0;
      record.told = false;
    },
    failed(error) {
      record.failuresInRow += 1;
      if (record.told || record.failuresInRow < FAILED_RUNS_BEFORE_TELLING) return null;
      record.told = true;
      return autoBackupFailingText(error);
    },
  };
}
