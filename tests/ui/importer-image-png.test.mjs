import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { deflateSync, inflateSync, crc32 } from 'node:zlib';

import { encodeGreyPng, greyFromRgba } from '../../ui/js/image-import/png.js';
import { picturePng, isPng, MAX_IMAGE_PIXELS } from '../../ui/js/image-import/picture-png.js';

test('grey level 0.299 R + 0.587 G + 0.114 B, truncated, exact for grey pixels', () => {
  const cases = [
    [[255, 0, 0], 76],
    [[0, 255, 0], 149],
    [[0, 0, 255], 29],
    [[10, 20, 30], 18], // 18.15
    ...[0, 1, 100, 127, 200, 255].map((v) => [[v, v, v], v]),
  ];
  const rgba = Uint8ClampedArray.from(cases.flatMap(([rgb]) => [...rgb, 255]));
  const grey = greyFromRgba(rgba, cases.length, 1);
  assert.deepEqual([grey.width, grey.height], [cases.length, 1]);
  assert.deepEqual([...grey.data], cases.map(([, level]) => level));
});

test('a grey page encodes as an 8-bit greyscale PNG that decodes to the same pixels', async () => {
  const width = 37;
  const height = 5;
  const data = Uint8Array.from({ length: width * height }, (_, i) => (i * 7) % 256);
  const png = await encodeGreyPng({ width, height, data }, (bytes) => deflateSync(bytes));
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
  const chunks = [];
  for (let at = 8; at < png.length; ) {
    const length = view.getUint32(at);
    const type = String.fromCharCode(...png.subarray(at + 4, at + 8));
    const payload = png.subarray(at + 8, at + 8 + length);
    if (typeof crc32 === 'function') assert.equal(view.getUint32(at + 8 + length), crc32(png.subarray(at + 4, at + 8 + length)), type);
    chunks.push({ type, payload });
    at += 12 + length;
  }
  assert.deepEqual(chunks.map((c) => c.type), ['IHDR', 'IDAT', 'IEND']);
  const header = new DataView(chunks[0].payload.buffer, chunks[0].payload.byteOffset, 13);
  assert.deepEqual([header.getUint32(0), header.getUint32(4), header.getUint8(8), header.getUint8(9)], [width, height, 8, 0]);
  const raw = inflateSync(chunks[1].payload);
  for (let y = 0; y < height; y += 1) {
    assert.equal(raw[y * (width + 1)], 0, 'no filter');
    assert.deepEqual([...raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1))], [...data.subarray(y * width, (y + 1) * width)]);
  }
});

// The web view's file reader, as far as the picture's base64 needs it.
class FileReaderOfNode {
  readAsDataURL(blob) {
    blob.arrayBuffer().then((bytes) => {
      this.result = `data:application/octet-stream;base64,${Buffer.from(bytes).toString('base64')}`;
      this.onload();
    });
  }
}

test('a PNG within the host\'s limit goes as it is, any other picture converted, one declaring too many pixels neither', async (t) => {
  globalThis.FileReader = FileReaderOfNode;
  t.after(() => delete globalThis.FileReader);
  const picture = (format, size = '64x48') => new Uint8Array(execFileSync('convert', ['-size', size, 'xc:white', `${format}:-`]));
  const png = picture('png');
  // A GIF whose few bytes declare 8000 × 6000 pixels, and a PNG whose header says the same.
  const hugeGif = Uint8Array.from([...Buffer.from('GIF89a'), 0x40, 0x1f, 0x70, 0x17, 0xf7, 0, 0, ...new Array(64).fill(0)]);
  const hugePng = png.slice();
  new DataView(hugePng.buffer).setUint32(16, 8000);
  new DataView(hugePng.buffer).setUint32(20, 6000);
  const cases = [
    { name: 'PNG', bytes: png, sent: Buffer.from(png).toString('base64'), converted: false },
    { name: 'PNG over the host\'s byte limit', bytes: png, maxPngBytes: png.length - 1, sent: 'converted', converted: true },
    { name: 'JPEG', bytes: picture('jpg'), sent: 'converted', converted: true },
    { name: 'not a picture', bytes: new TextEncoder().encode('هذا ليس صورة'), sent: 'converted', converted: true },
    { name: 'GIF over the limit', bytes: hugeGif, error: 'size', converted: false },
    { name: 'PNG over the limit', bytes: hugePng, error: 'size', converted: false },
  ];
  assert.ok(8000 * 6000 > MAX_IMAGE_PIXELS);
  for (const c of cases) {
    const file = new File([c.bytes], 'قائمة');
    const converted = [];
    const convert = async (what) => {
      converted.push(what);
      return 'converted';
    };
    const limits = c.maxPngBytes ? { maxPngBytes: c.maxPngBytes } : undefined;
    if (c.error) {
      await assert.rejects(picturePng(file, convert, limits), (error) => error.kind === c.error, c.name);
    } else {
      assert.deepEqual(await picturePng(file, convert, limits), { pngBase64: c.sent }, c.name);
    }
    assert.deepEqual(converted, c.converted ? [file] : [], c.name);
  }
  assert.equal(isPng(png.subarray(0, 7)), false, 'a signature cut short');
});
