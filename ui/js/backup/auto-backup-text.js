// The automatic backup's text as the backup worker makes it: the records
// read on the worker's own connection to the store (or, when the page sent
// them, those), the images and workbooks encoded, the compact JSON written
// and posted in parts ({part}), then {done}; or {error}. Nothing here reaches
// the host: the page hands the parts on.

import { fullBackupFromRecords } from './backup-build.js';
import { backupPieces } from './backup-format.js';
import { readBackupRecords } from './backup-records.js';
import { textParts } from '../text/text-parts.js';

/**
 * Answers one request {database | records, partLength} through `post`.
 * `factory` is the IndexedDB factory of this thread.
 */
export async function postAutoBackupText(request, post, factory = globalThis.indexedDB) {
  try {
    const records = request.records ?? (await readBackupRecords(factory, request.database));
    const object = await fullBackupFromRecords(records);
    // Nothing else runs on this thread: no need to pause.
    const pieces = await backupPieces(object, { indent: 0, sliceMs: Infinity });
    const parts = textParts(pieces, request.partLength);
    for (const part of parts) post({ part });
    post({ done: true, parts: parts.length, cahiers: object.cahiers.length });
  } catch (error) {
    post({ error: String(error?.message ?? error) });
  }
}
