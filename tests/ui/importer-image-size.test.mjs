import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';

import { declaredImageSize } from '../../ui/js/image-import/image-size.js';

// Small pictures of each format written by ImageMagick, and cut-short or foreign bytes.
test('the pixel size each picture format declares in its header', () => {
  for (const format of ['png', 'jpg', 'gif', 'bmp', 'webp']) {
    let bytes;
    try {
      bytes = execFileSync('convert', ['-size', '321x47', 'xc:white', `${format}:-`]);
    } catch {
      continue; // this ImageMagick cannot write the format
    }
    assert.deepEqual(declaredImageSize(new Uint8Array(bytes)), { width: 321, height: 47 }, format);
    assert.equal(declaredImageSize(new Uint8Array(bytes).subarray(0, 8)), null, `${format} cut short`);
  }
  assert.equal(declaredImageSize(new TextEncoder().encode('هذا ليس صورة')), null);
  assert.equal(declaredImageSize(new Uint8Array(0)), null);
});
