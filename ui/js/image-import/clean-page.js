// Cleaning a chosen picture into the page the host's engine reads: decoded,
// grey and contrast, skew corrected, scaled, encoded as PNG (base64). It runs
// in the cleaning worker (clean-page-worker.js) with an offscreen canvas, so
// the window keeps answering and a cancel ends it at once; it touches no
// store and no page element.

import { preprocessPixels, rgbaFromGreyBitmap } from './preprocess.js';
import { encodeGreyPng } from './png.js';
import { declaredImageSize } from './image-size.js';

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

// An offscreen canvas in a worker, a canvas element in the page.
function newCanvas(width, height) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(width, height);
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

function canvasPng(canvas) {
  if (typeof canvas.convertToBlob === 'function') return canvas.convertToBlob({ type: 'image/png' }).catch(() => null);
  return new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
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
  const blob = await canvasPng(canvas);
  if (!blob) throw new ImageImportError('encode', 'the page could not be encoded as PNG');
  return blobToBase64(blob);
}

/**
 * Decodes the chosen image and cleans it up: grey and contrast, skew
 * corrected, scaled to the text height the engine reads best, contrast again;
 * the cleaned page encoded as PNG. Runs where it is called (the cleaning
 * worker, or the page where no worker can do it). Resolves with {width,
 * height, pngBase64, skewAngle, scale}.
 */
export async function cleanPage(file) {  const picture = await decode(file);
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

