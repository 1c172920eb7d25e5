// The automatic backup as the teacher sees it: each run of the timers, the
// line of the advanced-options screen that says when the last one was
// written, and the one message after two failed runs in a row.

import * as native from '../native.js';
import {
  AUTO_BACKUP_FILE_NAME,
  AUTO_BACKUP_HEAD_BYTES,
  AUTO_BACKUP_PREVIOUS_FILE_NAME,
  LOG,
  runAutoBackup,
} from '../backup/backup.js';
import { createAutoBackupRecord, exportedAtOfHead, lastAutoBackupText } from '../backup/auto-backup-status.js';
import { byId } from './state.js';

export const AUTO_BACKUP_LINE_ID = 'autoBackupStatus';

// The runs of this session.
let record = createAutoBackupRecord();

// For tests: a session with no run yet.
export function resetAutoBackupRecord() {
  record = createAutoBackupRecord();
}

// When the last automatic file was written: this session's last run, else
// the moment the file in the data folder carries (an earlier session's); when
// that file is missing (a run cut off while it replaced it), the moment of
// the previous copy it kept.
async function lastWrittenAt() {
  if (record.lastWrittenAt) return record.lastWrittenAt;
  try {
    const head =
      (await native.readAppDataFileHead(AUTO_BACKUP_FILE_NAME, AUTO_BACKUP_HEAD_BYTES)) ??
      (await native.readAppDataFileHead(AUTO_BACKUP_PREVIOUS_FILE_NAME, AUTO_BACKUP_HEAD_BYTES));
    return exportedAtOfHead(head);
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة النسخة الاحتياطية التلقائية', error);
    return null;
  }
}

/**
 * Fills the advanced-options screen's line with the local time of the last
 * automatic backup. Outside the native host no automatic backup runs, and
 * the line stays hidden.
 */
export async function renderAutoBackupLine() {
  const line = byId(AUTO_BACKUP_LINE_ID);
  if (!line) return;
  if (!native.isNativeHost()) {
    line.hidden = true;
    return;
  }
  line.textContent = lastAutoBackupText(await lastWrittenAt());
  line.hidden = false;
}

/**
 * One run of the timers. A run written updates the line; a failed run is
 * logged, and the second failure in a row tells the teacher, once, why the
 * automatic backups fail. Never fails.
 */
export async function autoBackupRun(options) {
  try {
    const writtenAt = await runAutoBackup(options);
    if (writtenAt instanceof Date) {
      record.written(writtenAt);
      await renderAutoBackupLine();
    }
    return writtenAt;
  } catch (error) {
    console.warn(LOG.autoBackupFailed, error);
    const message = record.failed(error);
    if (message) await native.alertDialog(message, { kind: 'warning' }).catch(() => {});
    return null;
  }
}
