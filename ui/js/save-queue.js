// The debounced save of open cahiers and the save-status chip.
//
// Every change to an open cahier calls scheduleSave(cahier). The cahier is
// written whole to the local store 500 ms after its last change, so a burst of
// typing makes one write. Each cahier has its own pending write: scheduling
// one cahier never cancels or delays the pending write of another (the teacher
// may switch to a sibling cahier of the same import within the delay, and that
// cahier's recomputed averages are saved too).
//
// The chip reads "تم الحفظ" only when nothing is waiting: no pending timer, no
// write in flight, and no cahier whose last write failed without a later
// successful one. A failed write logs a warning and leaves the chip unsaved;
// the cahier stays pending and is written again: on its next change (the
// usual 500 ms later), after a back-off (2 s, doubling up to a minute while
// the store keeps refusing), and by flush() when the window closes, which
// then reports the failure so the host can ask before closing.

import { storage } from './storage.js';

export const SAVE_DELAY_MS = 500;
export const RETRY_DELAY_MS = 2000;
export const MAX_RETRY_DELAY_MS = 60000;
export const SAVED_TEXT = 'تم الحفظ';
export const UNSAVED_TEXT = 'تعديلات غير محفوظة…';
export const SAVE_FAILED_WARNING = 'Kovrel: فشل حفظ الدفتر';

/**
 * Shows the save status in the element `saveStatus` of the given document
 * (the page's document by default). Does nothing when there is no such element.
 */
export function setSaveStatus(saved, doc = globalThis.document) {
  const element = doc?.getElementById?.('saveStatus');
  if (!element) return;
  // Every keystroke reports the unsaved state again: the chip is left alone
  // when it already shows it, so typing does not lay the top bar out anew.
  const wanted = saved ? 'saved' : 'unsaved';
  if (element.dataset.saveState === wanted && element.textContent === (saved ? SAVED_TEXT : UNSAVED_TEXT)) return;
  element.textContent = saved ? SAVED_TEXT : UNSAVED_TEXT;
  element.classList.toggle('is-unsaved', !saved);
  element.dataset.saveState = saved ? 'saved' : 'unsaved';
}

/**
 * A save queue over a writer. `write(cahier)` returns a promise of the stored
 * record; `onStatus(saved)` is told whenever the overall state may have
 * changed. Timers are looked up on globalThis at call time so tests can mock
 * them.
 */
export function createSaveQueue({
  write,
  onStatus = () => {},
  delay = SAVE_DELAY_MS,
  retryDelay = RETRY_DELAY_MS,
  maxRetryDelay = MAX_RETRY_DELAY_MS,
  warn = (...args) => console.warn(...args),
} = {}) {
  // cahier id -> { cahier, timer } for writes waiting on their delay.
  const pending = new Map();
  // cahier id -> change counter; an entry stays until a write that started
  // after the latest change has succeeded.
  const dirty = new Map();
  const inFlight = new Set();
  // cahier id -> change counter of its latest write started.
  const started = new Map();
  // cahier id -> failed writes in a row, for the back-off.
  const failures = new Map();
  // cahier id -> { cahier, timer } for cahiers whose latest write failed,
  // waiting on their back-off to be written again.
  const retries = new Map();

  function backOff(failed) {
    return Math.min(retryDelay * 2 ** (failed - 1), maxRetryDelay);
  }

  function dropRetry(key) {
    const entry = retries.get(key);
    if (entry) globalThis.clearTimeout(entry.timer);
    retries.delete(key);
  }

  function retryLater(key, cahier) {
    const timer = globalThis.setTimeout(() => {
      if (retries.get(key)?.timer === timer) startWrite(key, cahier);
    }, backOff(failures.get(key)));
    retries.set(key, { cahier, timer });
  }

  function keyOf(cahier) {
    return cahier.id ?? cahier;
  }

  function isSaved() {
    return pending.size === 0 && inFlight.size === 0 && dirty.size === 0;
  }

  function report() {
    onStatus(isSaved());
  }

  function startWrite(key, cahier) {
    const generation = dirty.get(key);
    started.set(key, generation);
    dropRetry(key);
    let outcome;
    try {
      outcome = Promise.resolve(write(cahier));
    } catch (error) {
      outcome = Promise.reject(error);
    }
    const settled = outcome.then(
      () => {
        if (dirty.get(key) === generation) dirty.delete(key);
        if (started.get(key) === generation) started.delete(key);
        failures.delete(key);
        return true;
      },
      (error) => {
        warn(SAVE_FAILED_WARNING, error);
        failures.set(key, (failures.get(key) ?? 0) + 1);
        // Nothing newer on its way (a later change's write covers this one):
        // write it again after the back-off.
        const latest = started.get(key) === generation && !pending.has(key);
        if (latest && dirty.has(key)) retryLater(key, cahier);
        return false;
      },
    );
    inFlight.add(settled);
    settled.then(() => {
      inFlight.delete(settled);
      report();
    });
    return settled;
  }

  function fire(key) {
    const entry = pending.get(key);
    if (!entry) return null;
    pending.delete(key);
    globalThis.clearTimeout(entry.timer);
    return startWrite(key, entry.cahier);
  }

  function schedule(cahier) {
    if (!cahier || typeof cahier !== 'object') return;
    const key = keyOf(cahier);
    dirty.set(key, (dirty.get(key) ?? 0) + 1);
    // The change's own write replaces a retry waiting on its back-off.
    dropRetry(key);
    const previous = pending.get(key);
    if (previous) globalThis.clearTimeout(previous.timer);
    const timer = globalThis.setTimeout(() => fire(key), delay);
    pending.set(key, { cahier, timer });
    onStatus(false);
  }

  // Writes every pending cahier at once, failed ones included; resolves, once
  // every write (these and those already in flight) has completed, with true
  // when every change is stored (an older write that failed counts for
  // nothing once a newer write of the same cahier has succeeded).
  async function flush() {
    for (const key of [...pending.keys()]) fire(key);
    for (const [key, entry] of [...retries]) startWrite(key, entry.cahier);
    const results = await Promise.all([...inFlight]);
    return results.every(Boolean) || dirty.size === 0;
  }

  return {
    schedule,
    flush,
    isSaved,
    get pendingCount() {
      return pending.size;
    },
    /** Cahiers whose latest write failed and that wait to be written again. */
    get failedCount() {
      return retries.size;
    },
  };
}

// The program's own queue: writes through the local store and shows the state
// in the page's chip.
const queue = createSaveQueue({
  write: (cahier) => storage.putCahier(cahier),
  onStatus: (saved) => setSaveStatus(saved),
});

/** Schedules the write of an open cahier 500 ms after its last change. */
export function scheduleSave(cahier) {
  queue.schedule(cahier);
}

/**
 * Writes every pending cahier now (used when the window closes, so a mark
 * typed just before is not lost). Resolves when all writes have completed.
 */
export function flushPendingSaves() {
  return queue.flush();
}
