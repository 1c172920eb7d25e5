// The backup worker: builds the automatic backup's text away from the page's
// thread, reading the store on a connection of its own, so the page never
// holds or copies the records (see auto-backup-text.js). This thread touches
// neither the page's store unit nor the host.

import { postAutoBackupText } from './auto-backup-text.js';

self.addEventListener('message', (event) => {
  if (event.data?.op !== 'auto-backup') return;
  postAutoBackupText(event.data, (message) => self.postMessage(message));
});
