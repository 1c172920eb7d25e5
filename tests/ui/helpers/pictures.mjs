// Picture files for tests: a whole PNG of one colour, a real picture bomb, and
// the first bytes of pictures that declare any size (nothing after the header,
// as a reader of the header needs no more).
import { deflateSync, crc32 } from 'node:zlib';

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), data])), 0);
  return Buffer.concat([head, data, crc]);
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// 8-bit RGB unless told otherwise.
function ihdr(width, height, { bitDepth = 8, colorType = 2 } = {}) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([bitDepth, colorType, 0, 0, 0], 8);
  return chunk('IHDR', header);
}

/** A complete RGB PNG of one colour. */
export function solidPng(width, height, [r, g, b] = [200, 40, 120]) {
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([r, g, b], 1 + x * 3);
  const raw = Buffer.concat(Array.from({ length: height }, () => row));
  return new Uint8Array(Buffer.concat([PNG_SIGNATURE, ihdr(width, height), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]));
}

/** A real `side` × `side` PNG of one bit per pixel, as a Buffer: 50 KB on disk at 20000, 1.6 GB once decoded. */
export function pictureBomb(side = 20000) {
  const raw = Buffer.alloc(side * (1 + Math.ceil(side / 8)));
  return Buffer.concat([
    PNG_SIGNATURE,
    ihdr(side, side, { bitDepth: 1, colorType: 0 }),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

/** A PNG that declares its size and holds no pixels: what a picture bomb's first bytes look like. */
export function pngHeader(width, height) {
  return new Uint8Array(Buffer.concat([PNG_SIGNATURE, ihdr(width, height), chunk('IEND', Buffer.alloc(0))]));
}

/** The first bytes of a baseline JPEG of this size. */
export function jpegHeader(width, height) {
  const sof = Buffer.from([0xff, 0xc0, 0, 17, 8, height >> 8, height & 0xff, width >> 8, width & 0xff, 3]);
  return new Uint8Array(Buffer.concat([Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0]), sof, Buffer.alloc(16)]));
}

/** A data URL of the bytes. */
export function dataUrl(bytes, type = 'image/png') {
  return `data:${type};base64,${Buffer.from(bytes).toString('base64')}`;
}
