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

import { register } from '../namespace.js';
import { preprocessPixels, rgbaFromGreyBitmap } from './preprocess.js';
import { encodeGreyPng } from './png.js';
import { declaredImageSize } from './image-size.js';
import { toOcrItems, reconstructSheet, fixReadingOrder, READING_ORDERS } from './table.js';
import {
  OCR_CONF_THRESHOLD,
  levenshtein,
  buildNameDictionary,
  suggestCorrection,
  suggestForCell,
} from './names.js';
import { IMAGE_IMPORT_ORIGIN, OCR_STATUS, readingProgressText, reviewStatusText } from './review.js';

export { IMAGE_IMPORT_ORIGIN, OCR_STATUS, readingProgressText, reviewStatusText };
export { reconstructSheet, buildNameDictionary, suggestCorrection, suggestForCell, levenshtein, fixReadingOrder };

// The largest picture read, in pixels (width × height): a class list
// photographed by a 40-megapixel camera or scanned on A4 at 600 dpi
// (about 35 million) passes; anything larger is refused before it is drawn.
// The host refuses a page over the same count.
export const MAX_IMAGE_PIXELS = 40_000_000;

/** A failure of the image import; the review shows OCR_STATUS.failed for every kind but "cancelled". */
export class ImageImportError extends Error {
  constructor(kind, detail, cause) {
    super(`${kind}: ${detail}`);
    this.name = 'ImageImportError';
    this.kind = kind;
    if (cause !== undefined) this.cause = cause;
  }
}

// ---------------------------------------------------------------------------
// Preprocessing in the page

// A picture's header is read first (JPEG headers can sit behind a few
// hundred kilobytes of metadata), so that one declaring more pixels than the
// limit is refused before it is decoded.
const HEADER_BYTES = 512 * 1024;

async function checkDeclaredSize(file) {
  if (typeof file?.slice !== 'function') return;
  const head = new Uint8Array(await file.slice(0, HEADER_BYTES).arrayBuffer());
  const size = declaredImageSize(head);
  if (size && size.width * size.height > MAX_IMAGE_PIXELS) {
    throw new ImageImportError('size', `${size.width} × ${size.height} pixels, more than ${MAX_IMAGE_PIXELS}`);
  }
}

async function decode(file) {
  if (typeof createImageBitmap !== 'function') throw new ImageImportError('decode', 'no image decoder');
  await checkDeclaredSize(file);
  try {
    return await createImageBitmap(file);
  } catch (error) {
    throw new ImageImportError('decode', 'not an image the web view can decode', error);
  }
}

function newCanvas(width, height) {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function blobToBase64(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(new ImageImportError('encode', 'the PNG could not be read back', reader.error));
    reader.readAsDataURL(blob);
  });
}

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The cleaned page as PNG, base64: encoded as greyscale with the platform's
// deflate where it has one (a quarter of the data a canvas encodes), else
// through a canvas.
async function pngBase64Of(bitmap) {
  if (typeof CompressionStream === 'function') {
    return blobToBase64(new Blob([await encodeGreyPng(bitmap, deflate)], { type: 'image/png' }));
  }
  const canvas = newCanvas(bitmap.width, bitmap.height);
  canvas.getContext('2d').putImageData(new ImageData(rgbaFromGreyBitmap(bitmap), bitmap.width, bitmap.height), 0, 0);
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new ImageImportError('encode', 'the page could not be encoded as PNG');
  return blobToBase64(blob);
}

/**
 * Decodes the chosen image and cleans it up: grey and contrast, skew
 * corrected, scaled to the text height the engine reads best, contrast again.
 * Resolves with {width, height, pngBase64, skewAngle, scale}.
 */
export async function preprocessImage(file) {
  const picture = await decode(file);
  try {
    const { width, height } = picture;
    if (!(width > 0 && height > 0)) throw new ImageImportError('decode', 'the image has no pixels');
    if (width * height > MAX_IMAGE_PIXELS) {
      throw new ImageImportError('size', `${width} × ${height} pixels, more than ${MAX_IMAGE_PIXELS}`);
    }
    const canvas = newCanvas(width, height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.fillStyle = '#fff';
    context.fillRect(0, 0, width, height);
    context.drawImage(picture, 0, 0);
    const { data } = context.getImageData(0, 0, width, height);
    const result = preprocessPixels(data, width, height, { maxPixels: MAX_IMAGE_PIXELS });
    const { bitmap } = result;
    if (bitmap.width * bitmap.height > MAX_IMAGE_PIXELS) {
      throw new ImageImportError('size', `the cleaned page is ${bitmap.width} × ${bitmap.height} pixels`);
    }
    const pngBase64 = await pngBase64Of(bitmap);
    return { width: bitmap.width, height: bitmap.height, pngBase64, skewAngle: result.skewAngle, scale: result.scale };
  } finally {
    picture.close?.();
  }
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

/** The file's name without its last extension, "صورة" when it has none. */
export function imageSheetName(file) {
  const name = typeof file?.name === 'string' ? file.name : '';
  const dot = name.lastIndexOf('.');
  const base = dot > 0 ? name.slice(0, dot) : name;
  return base.trim() === '' ? 'صورة' : base;
}

export const importerImage = register('importerImage', {
  IMAGE_IMPORT_ORIGIN,
  OCR_STATUS,
  OCR_CONF_THRESHOLD,
  MAX_IMAGE_PIXELS,
  ImageImportError,
  preprocessImage,
  runOcr,
  cancelOcr,
  reconstructSheet,
  buildNameDictionary,
  suggestCorrection,
  suggestForCell,
  levenshtein,
  fixReadingOrder,
  imageSheetName,
  readingProgressText,
  reviewStatusText,
});
