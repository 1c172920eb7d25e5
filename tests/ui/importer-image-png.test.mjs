import { test } from 'node:test';
import assert from 'node:assert/strict';
import { deflateSync, inflateSync, crc32 } from 'node:zlib';

import { encodeGreyPng } from '../../ui/js/image-import/png.js';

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
