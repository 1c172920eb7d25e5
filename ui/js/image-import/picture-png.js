// A chosen picture as the PNG the host's engine reads, base64. A PNG goes
// as it is: the host checks, decodes and cleans it. Any other picture (a
// photograph's JPEG, WebP, GIF, BMP) is decoded by the web view and encoded
// as a grey PNG; that runs in the picture worker (picture-png-worker.js)
// with an offscreen canvas, so the window keeps answering and a cancel ends
// it at once. Touches no store and no page element.

import { encodeGreyPng, greyFromRgba, rgbaFromGrey } from './png.js';
import { declaredImageSize } from './image-size.js';

// The largest picture read, in pixels (width × height): a class list
// photographed by a 40-megapixel camera or scanned on A4 at 600 dpi
// (about 35 million) passes; anything larger is refused before it is drawn.
// The host refuses a page over the same count.
export const MAX_IMAGE_PIXELS = 40_000_000;

// The largest PNG file the host takes as it is, in bytes (its own limit):
// a larger one, a colour or 16-bit scan, is converted like any other
// picture, to a grey PNG a fraction of its size.
export const MAX_HOST_PNG_BYTES = 48 * 1024 * 1024;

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

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** Whether the bytes begin with PNG's signature. */
export function isPng(bytes) {
  return bytes.length >= PNG_SIGNATURE.length && PNG_SIGNATURE.every((b, i) => bytes[i] === b);
}

async function headOf(file) {
  if (typeof file?.slice !== 'function') return new Uint8Array(0);
  return new Uint8Array(await file.slice(0, HEADER_BYTES).arrayBuffer());
}

function checkDeclaredSize(head) {
  const size = declaredImageSize(head);
  if (size && size.width * size.height > MAX_IMAGE_PIXELS) {
    throw new ImageImportError('size', `${size.width} × ${size.height} pixels, more than ${MAX_IMAGE_PIXELS}`);
  }
}

function base64Of(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const url = String(reader.result);
      resolve(url.slice(url.indexOf(',') + 1));
    };
    reader.onerror = () => reject(new ImageImportError('encode', 'the picture could not be read', reader.error));
    reader.readAsDataURL(blob);
  });
}

async function decode(file) {
  if (typeof createImageBitmap !== 'function') throw new ImageImportError('decode', 'no image decoder');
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

async function deflate(bytes) {
  const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream('deflate'));
  return new Uint8Array(await new Response(stream).arrayBuffer());
}

// The grey page as PNG: encoded as greyscale with the platform's deflate
// where it has one (a quarter of the data a canvas encodes), else through a
// canvas.
async function greyPngBlob(grey) {
  if (typeof CompressionStream === 'function') {
    return new Blob([await encodeGreyPng(grey, deflate)], { type: 'image/png' });
  }
  const canvas = newCanvas(grey.width, grey.height);
  canvas.getContext('2d').putImageData(new ImageData(rgbaFromGrey(grey), grey.width, grey.height), 0, 0);
  const blob = await canvasPng(canvas);
  if (!blob) throw new ImageImportError('encode', 'the page could not be encoded as PNG');
  return blob;
}

/**
 * A picture other than a PNG, decoded and encoded as a grey PNG (base64).
 * Runs where it is called (the picture worker, or the page where no worker
 * can do it).
 */
export async function pictureToGreyPng(file) {
  checkDeclaredSize(await headOf(file));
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
    return base64Of(await greyPngBlob(greyFromRgba(data, width, height)));
  } finally {
    picture.close?.();
  }
}

/**
 * The chosen picture as PNG, base64, for the host: a PNG's own bytes (the
 * host checks them before it decodes a pixel) when it is within
 * `maxPngBytes`, anything else through `convert` (pictureToGreyPng, in the
 * worker). A picture declaring more than MAX_IMAGE_PIXELS is refused first.
 * Resolves with {pngBase64}.
 */
export async function picturePng(file, convert = pictureToGreyPng, { maxPngBytes = MAX_HOST_PNG_BYTES } = {}) {
  const head = await headOf(file);
  checkDeclaredSize(head);
  if (isPng(head) && file.size <= maxPngBytes) return { pngBase64: await base64Of(file) };
  return { pngBase64: await convert(file) };
}
