// What the page does for the moments the desktop may take it away without
// asking: a log-off or shutdown can end the web view's processes before the
// host has had its say, and a store the browser may evict under storage
// pressure would lose every cahier.
//
// - Pending edits are written as soon as the page is hidden (minimised, the
//   session locked or ending) or being unloaded, not 500 ms later: the edit
//   typed a second before a log-off is stored too.
// - The store is asked to be kept (persistent storage) where the web view
//   offers it.

import { flushPendingSaves } from '../save-queue.js';

export const PERSIST_FAILED_WARNING = 'Kovrel: تعذّر طلب إبقاء التخزين المحلي';

/**
 * Writes the pending edits (through `flush`) whenever `win` hides its page
 * (`visibilitychange` to hidden) or is unloaded (`pagehide`). A failed write
 * is logged by the save queue itself and stays pending.
 */
export function saveWhenPageHides(win, flush = flushPendingSaves) {
  const doc = win?.document;
  if (!win?.addEventListener || !doc?.addEventListener) return;
  const save = () => {
    Promise.resolve()
      .then(flush)
      .catch((error) => console.warn('Kovrel: فشل حفظ الدفتر', error));
  };
  win.addEventListener('pagehide', save);
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'hidden') save();
  });
}

/**
 * Asks the web view to keep the page's store through storage pressure, when
 * it offers to. Resolves with true when the store is kept, false when the
 * request was refused or failed, null when the web view has no such request.
 */
export async function askToKeepStore(nav = globalThis.navigator) {
  const storage = nav?.storage;
  if (typeof storage?.persist !== 'function') return null;
  try {
    if (typeof storage.persisted === 'function' && (await storage.persisted())) return true;
    return (await storage.persist()) === true;
  } catch (error) {
    console.warn(PERSIST_FAILED_WARNING, error);
    return false;
  }
}
