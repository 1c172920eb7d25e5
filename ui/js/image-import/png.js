// A picture's pixels as a grey page, and a grey page as PNG bytes (8-bit
// greyscale, no filtering): a quarter of the data a canvas would encode for
// the same page, compressed by the platform's own deflate. Pure apart from
// the `deflate` function handed in (zlib format, RFC 1950, as PNG's image
// data is). A grey page is {width, height, data: Uint8Array}, one byte per
// pixel, 0 black … 255 white.

/**
 * The grey page of RGBA pixels (opaque, as a canvas drawn over white gives
 * them): each pixel's level 0.299 R + 0.587 G + 0.114 B, truncated (computed
 * exactly, so a grey pixel keeps its level).
 */
export function greyFromRgba(rgba, width, height) {
  const data = new Uint8Array(width * height);
  for (let p = 0, i = 0; p < data.length; p += 1, i += 4) {
    data[p] = ((299 * rgba[i] + 587 * rgba[i + 1] + 114 * rgba[i + 2]) / 1000) | 0;
  }
  return { width, height, data };
}

/** RGBA pixels (opaque) of a grey page, for drawing it on a canvas. */
export function rgbaFromGrey(grey) {
  const { data } = grey;
  const rgba = new Uint8ClampedArray(data.length * 4);
  for (let p = 0, i = 0; p < data.length; p += 1, i += 4) {
    rgba[i] = data[p];
    rgba[i + 1] = data[p];
    rgba[i + 2] = data[p];
    rgba[i + 3] = 255;
  }
  return rgba;
}

const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

let crcTable = null;

function crc32(bytes, start, end, crc = 0xffffffff) {
  if (crcTable === null) {
    crcTable = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      crcTable[n] = c >>> 0;
    }
  }
  let c = crc;
  for (let i = start; i < end; i += 1) c = crcTable[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return c;
}

function chunk(type, payload) {
  const out = new Uint8Array(12 + payload.length);
  const view = new DataView(out.buffer);
  view.setUint32(0, payload.length);
  for (let i = 0; i < 4; i += 1) out[4 + i] = type.charCodeAt(i);
  out.set(payload, 8);
  view.setUint32(8 + payload.length, (crc32(out, 4, 8 + payload.length) ^ 0xffffffff) >>> 0);
  return out;
}

/** PNG bytes of a grey bitmap {width, height, data}; `deflate` compresses bytes to zlib format. */
export async function encodeGreyPng(bitmap, deflate) {
  const { width, height, data } = bitmap;
  const raw = new Uint8Array((width + 1) * height);
  for (let y = 0; y < height; y += 1) {
    // Filter byte 0 (none), then the row.
    raw.set(data.subarray(y * width, (y + 1) * width), y * (width + 1) + 1);
  }
  const header = new Uint8Array(13);
  const view = new DataView(header.buffer);
  view.setUint32(0, width);
  view.setUint32(4, height);
  header[8] = 8; // bits per sample
  header[9] = 0; // greyscale
  const parts = [Uint8Array.from(SIGNATURE), chunk('IHDR', header), chunk('IDAT', await deflate(raw)), chunk('IEND', new Uint8Array(0))];
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}
