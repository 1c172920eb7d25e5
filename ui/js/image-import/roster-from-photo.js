// Reading a class list from a photographed or scanned page: the picture goes
// to the host as PNG (image-import/picture-png.js), where the OCR engine
// cleans the page (contrast, skew, letter height) and reads it, and the
// items come back to be rebuilt into a parsed roster (image-import/table.js).
// The review overlay and the confirmation belong to the shell
// (shell/image-import.js).
//
// The engine runs in the host on a worker thread. Its contract:
//   ocr_page {png_base64} → {items: [{text, polygon, score}], order, width, height}
//   ocr_cancel {}         → stops the running reading (its ocr_page rejects "cancelled")
// and its progress arrives as "kovrel-ocr-progress" window events
// ({phase: "loading"}, {phase: "cleaning"} or {phase: "reading", percent}).

import { ImageImportError, MAX_IMAGE_PIXELS, picturePng, pictureToGreyPng } from './picture-png.js';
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
// A picture that is not a PNG, converted off the page's thread

const PICTURE_WORKER_URL = new URL('./picture-png-worker.js', import.meta.url);

function convertInWorker(file, signal) {
  return new Promise((resolve, reject) => {
    let worker;
    try {
      worker = new Worker(PICTURE_WORKER_URL, { type: 'module', name: 'kovrel-picture-png' });
    } catch (error) {
      reject(new ImageImportError('decode', 'the picture cannot be converted', error));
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
      if (reply.ok) resolve(reply.pngBase64);
      else reject(new ImageImportError(reply.kind ?? 'decode', String(reply.detail ?? 'the picture cannot be converted')));
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      end();
      reject(new ImageImportError('decode', `the conversion failed: ${event?.message ?? 'unknown error'}`));
    };
    worker.postMessage({ file });
  });
}

/**
 * The chosen picture as the PNG the host reads: a PNG as it is, any other
 * picture decoded and encoded as a grey PNG in a worker (here where no such
 * worker exists); `signal` aborting ends that at once (rejecting
 * "cancelled"). Resolves with {pngBase64}.
 */
export async function pictureForHost(file, { signal } = {}) {
  if (signal?.aborted) throw new ImageImportError('cancelled', 'cancelled');
  const inWorker = typeof Worker === 'function' && typeof OffscreenCanvas === 'function';
  return picturePng(file, inWorker ? (picture) => convertInWorker(picture, signal) : pictureToGreyPng);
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
 * Has the host's engine clean and read the page ({pngBase64}). `onProgress`
 * receives the status texts; the host's progress events arrive on `events`
 * (the window). Resolves with {words (OCR items), width, height}: the items
 * lie on the cleaned page, whose size the host gives. Rejects with an
 * ImageImportError ("cancelled" when the teacher cancelled).
 */
export async function runOcr(page, { onProgress = () => {}, events = globalThis } = {}) {
  const bridge = host();
  const listener = (event) => {
    const detail = event?.detail ?? {};
    if (detail.phase === 'loading') onProgress(OCR_STATUS.loadingEngine);
    else if (detail.phase === 'cleaning') onProgress(OCR_STATUS.preprocessing);
    else if (detail.phase === 'reading' && Number.isFinite(Number(detail.percent))) onProgress(readingProgressText(detail.percent));
  };
  events.addEventListener?.(OCR_PROGRESS_EVENT, listener);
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
  const width = Number(reply.width);
  const height = Number(reply.height);
  if (!(width > 0 && height > 0)) throw new ImageImportError('engine', 'the engine gave no page size');
  return { words: toOcrItems(reply.items, order), width, height };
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
