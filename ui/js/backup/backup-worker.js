// Builds the automatic backup's text away from the page's thread: reads the
// store, encodes the images and workbooks, writes the compact JSON, and posts
// it back in parts ({part}), then {done}; or {error}. The page hands the parts
// to the host, which only the page can reach.

import { buildFullBackupPayload } from './backup.js';
import { backupPieces } from './backup-format.js';
import { textParts } from '../native.js';

self.addEventListener('message', async (event) => {
  if (event.data?.op !== 'auto-backup') return;
  try {
    const object = await buildFullBackupPayload();
    // Nothing else runs on this thread: no need to pause.
    const pieces = await backupPieces(object, { indent: 0, sliceMs: Infinity });
    const parts = textParts(pieces, event.data.partLength);
    for (const part of parts) self.postMessage({ part });
    self.postMessage({ done: true, parts: parts.length, cahiers: object.cahiers.length });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
});
