// Reading a class list from a photographed or scanned page: the page is
// decoded and cleaned up in the page (image-import/preprocess.js), read by
// the host's OCR engine through one bridge command, and rebuilt into a parsed
// roster (image-import/table.js). The review overlay and the confirmation
// belong to the shell (shell/image-import.js).
//
// The engine runs in the host on a worker thread. Its contract:
//   ocr_page {png_base64} → {items: [{text, polygon, score}], order, width, height}
//   ocr_cancel {}         → stops the running reading (its ocr_page rejects "cancelled")
// and its progress arrives as "kovrel-ocr-progress" window events
// ({phase: "loading"} or {phase: "reading", percent}).

import { ImageImportError, MAX_IMAGE_PIXELS, cleanPage } from './clean-page.js';
import { toOcrItems, reconstructSheet, fixReadingOrder, READING_ORDERS } from './table.js';
import {
  levenshtein,
  buildNameDictionary,
  suggestCorrection,
  suggestForCell,
} from './names.js';
import { IMAGE_IMPORT_ORIGIN, OCR_STATUS, readingProgressText, reviewStatusText } from './review.js';

export { IMAGE_IMPORT_ORIGIN, OCR_STATUS, readingProgressText, reviewStatusText };
export { ImageImportError, MAX_IMAGE_PIXELS };
export { reconstructSheet, buildNameDictionary, suggestCorrection, suggestForCell, levenshtein, fixReadingOrder };

// ---------------------------------------------------------------------------
// Cleaning the page, off the page's thread

const CLEAN_WORKER_URL = new URL('./clean-page-worker.js', import.meta.url);

function cleanInWorker(file, signal) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = new Worker(CLEAN_WORKER_URL, { type: 'module', name: 'kovrel-clean-page' });
    } catch (error) {
      reject(new ImageImportError('decode', 'the page cannot be cleaned', error));
      return;
    }
    const end = () => {
      signal?.removeEventListener?.('abort', onAbort);
      worker.terminate();
    };
    const onAbort = () => {
      end();
      reject(new ImageImportError('cancelled', 'cancelled'));
    };
    signal?.addEventListener?.('abort', onAbort, { once: true });
    worker.onmessage = (event) => {
      end();
      const reply = event.data ?? {};
      if (reply.ok) resolve(reply.page);
      else reject(new ImageImportError(reply.kind ?? 'decode', String(reply.detail ?? 'the page cannot be cleaned')));
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      end();
      reject(new ImageImportError('decode', `the cleaning failed: ${event?.message ?? 'unknown error'}`));
    };
    worker.postMessage({ file });
  });
}

/**
 * Decodes the chosen image and cleans it up: grey and contrast, skew
 * corrected, scaled to the text height the engine reads best, contrast again.
 * Runs in a worker with an offscreen canvas, so the window keeps answering;
 * `signal` aborting ends it at once (rejecting "cancelled"). Where no such
 * worker exists it runs here. Resolves with {width, height, pngBase64,
 * skewAngle, scale}.
 */
export async function preprocessImage(file, { signal } = {}) {
  if (signal?.aborted) throw new ImageImportError('cancelled', 'cancelled');
  if (typeof Worker === 'function' && typeof OffscreenCanvas === 'function') return cleanInWorker(file, signal);
  return cleanPage(file);
}

// ---------------------------------------------------------------------------
// Recognition in the host

export const OCR_PROGRESS_EVENT = 'kovrel-ocr-progress';

function host() {
  const bridge = globalThis.kovrelHost;
  if (!bridge || typeof bridge.invoke !== 'function') throw new ImageImportError('engine', 'no native host to read the image');
  return bridge;
}

/**
 * Reads the cleaned page with the host's engine. `onProgress` receives the
 * status texts; the host's progress events arrive on `events` (the window).
 * Resolves with {words (OCR items), width, height}; rejects with an
 * ImageImportError ("cancelled" when the teacher cancelled).
 */
export async function runOcr(page, { onProgress = () => {}, events = globalThis } = {}) {
  const bridge = host();
  const listener = (event) => {
    const detail = event?.detail ?? {};
    if (detail.phase === 'loading') onProgress(OCR_STATUS.loadingEngine);
    else if (detail.phase === 'reading' && Number.isFinite(Number(detail.percent))) onProgress(readingProgressText(detail.percent));
  };
  events.addEventListener?.(OCR_PROGRESS_EVENT, listener);
  onProgress(OCR_STATUS.reading);
  let reply;
  try {
    reply = await bridge.invoke('ocr_page', { png_base64: page.pngBase64 });
  } catch (error) {
    const message = typeof error === 'string' ? error : String(error?.message ?? error);
    throw new ImageImportError(message === 'cancelled' ? 'cancelled' : 'engine', message, error);
  } finally {
    events.removeEventListener?.(OCR_PROGRESS_EVENT, listener);
  }
  if (!reply || !Array.isArray(reply.items)) throw new ImageImportError('engine', 'the engine gave no items');
  const order = reply.order === READING_ORDERS.visual ? READING_ORDERS.visual : READING_ORDERS.logical;
  return {
    words: toOcrItems(reply.items, order),
    width: Number(reply.width) || page.width,
    height: Number(reply.height) || page.height,
  };
}

/** Asks the host to stop the running reading; resolves once it stopped (false when none ran). */
export async function cancelOcr() {
  try {
    return (await host().invoke('ocr_cancel', {})) === true;
  } catch {
    return false;
  }
}

/**
 * Asks the host to load its engine now (while the teacher chooses the
 * picture); resolves true once loaded. Rejects when it cannot load.
 */
export async function prepareOcr() {
  return (await host().invoke('ocr_prepare', {})) === true;
}

/** The file's name without its last extension, "صورة" when it has none. */
export function imageSheetName(file) {
  const name = typeof file?.name === 'string' ? file.name : '';
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name;
  return base.trim() === '' ? 'صورة' : base;
}
