// Builds the automatic backup's text away from the page's thread: from the
// store's records the page read ({records}), encodes the images and
// workbooks, writes the compact JSON, and posts it back in parts ({part}),
// then {done}; or {error}. The page hands the parts to the host, which only
// the page can reach; this thread touches neither the store nor the host.

import { fullBackupFromRecords } from './backup-build.js';
import { backupPieces } from './backup-format.js';
import { textParts } from '../text/text-parts.js';

self.addEventListener('message', async (event) => {
  if (event.data?.op !== 'auto-backup') return;
  try {
    const object = await fullBackupFromRecords(event.data.records);
    // Nothing else runs on this thread: no need to pause.
    const pieces = await backupPieces(object, { indent: 0, sliceMs: Infinity });
    const parts = textParts(pieces, event.data.partLength);
    for (const part of parts) self.postMessage({ part });
    self.postMessage({ done: true, parts: parts.length, cahiers: object.cahiers.length });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
});
