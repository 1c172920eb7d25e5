import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  greyLevel,
  contrastBounds,
  stretchLevel,
  grayscaleContrast,
  rotatedSize,
  rotateBitmap,
  estimateSkewAngle,
  scaleBitmap,
  scaleToWidth,
  estimateTextHeight,
  recognitionScale,
  TARGET_TEXT_HEIGHT,
  preprocessPixels,
} from '../../ui/js/image-import/preprocess.js';
import { renderPage, rgbaOf, darkCount } from './helpers/synthetic-page.mjs';

const histogramOf = (levels) => {
  const h = new Array(256).fill(0);
  for (const g of levels) h[g] += 1;
  return h;
};

describe('grey and contrast', () => {
  test('grey level 0.299 R + 0.587 G + 0.114 B, truncated, exact for grey input', () => {
    assert.equal(greyLevel(255, 0, 0), 76);
    assert.equal(greyLevel(0, 255, 0), 149);
    assert.equal(greyLevel(0, 0, 255), 29);
    assert.equal(greyLevel(10, 20, 30), 18); // 18.15
    for (const v of [0, 1, 100, 127, 200, 255]) assert.equal(greyLevel(v, v, v), v);
  });

  test('bounds at 1 % of the pixels from each end; crossing bounds fall back to 0 and 255', () => {
    // 200 pixels: cut = 2. Two pixels at 3, one at 40, the rest at 100, two at 250.
    const levels = [3, 3, 40, ...new Array(195).fill(100), 250, 250];
    assert.deepEqual(contrastBounds(histogramOf(levels), 200), { lo: 4, hi: 249 });
    // 1000 pixels, cut = 10: the low walk needs levels 0..4 (3 + 3 + 3 + 3 pixels).
    const spread = [0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, ...new Array(988).fill(200)];
    assert.deepEqual(contrastBounds(histogramOf(spread), 1000), { lo: 4, hi: 199 });
    // A flat page: the walks cross.
    assert.deepEqual(contrastBounds(histogramOf(new Array(50).fill(128)), 50), { lo: 0, hi: 255 });
  });

  test('the stretch is clamped and rounds halves to even', () => {
    const cases = [
      [1, 0, 6, 42], // 42.5 → 42
      [3, 0, 6, 128], // 127.5 → 128
      [2, 0, 6, 85],
      [0, 4, 200, 0], // below lo
      [230, 4, 200, 255], // above hi
      [100, 0, 255, 100],
    ];
    for (const [g, lo, hi, out] of cases) assert.equal(stretchLevel(g, lo, hi), out, `${g} in ${lo}..${hi}`);
  });

  test('on RGBA pixels: every channel gets the stretched grey, alpha stays', () => {
    // 100 pixels: a dark one, a light one, 98 mid-grey of two colours; cut = 1.
    const rgba = new Uint8ClampedArray(400);
    const put = (i, r, g, b, a) => rgba.set([r, g, b, a], i * 4);
    put(0, 0, 0, 0, 255);
    put(1, 255, 255, 255, 10);
    for (let i = 2; i < 100; i += 1) put(i, i % 2 ? 200 : 60, 100, 100, 128);
    const bounds = grayscaleContrast(rgba, 10, 10);
    // Greys: 0, 255, 129 (odd pixels, 129.9), 88 (even, 88.04). lo = 1, hi = 254,
    // so 88 → 87 × 255 / 253 = 87.7 → 88 and 129 → 129.0.
    assert.deepEqual(bounds, { lo: 1, hi: 254 });
    assert.deepEqual([...rgba.subarray(0, 16)], [0, 0, 0, 255, 255, 255, 255, 10, 88, 88, 88, 128, 129, 129, 129, 128]);
  });
});

describe('rotation', () => {
  test('the rotated page grows so that no corner is cut', () => {
    assert.deepEqual(rotatedSize(1000, 500, 0), { width: 1000, height: 500 });
    assert.deepEqual(rotatedSize(1000, 500, 90), { width: 500, height: 1000 });
    assert.deepEqual(rotatedSize(1000, 500, 30), { width: 1116, height: 933 }); // 866.03 + 250, 500 + 433.01
    assert.deepEqual(rotatedSize(1000, 500, -30), { width: 1116, height: 933 });
    // A page framed in black keeps its whole frame and gains white corners.
    const page = { width: 60, height: 40, data: new Uint8Array(2400).fill(255) };
    for (let x = 0; x < 60; x += 1) for (const y of [0, 1, 38, 39]) page.data[y * 60 + x] = 0;
    for (let y = 0; y < 40; y += 1) for (const x of [0, 1, 58, 59]) page.data[y * 60 + x] = 0;
    const turned = rotateBitmap(page, 20);
    assert.equal(turned.width, rotatedSize(60, 40, 20).width);
    const ink = (b) => b.data.reduce((sum, v) => sum + (255 - v), 0);
    assert.ok(Math.abs(ink(turned) - ink(page)) / ink(page) < 0.05, 'the frame keeps its ink');
    assert.equal(turned.data[0], 255);
    assert.equal(turned.data[turned.data.length - 1], 255);
  });

  test('a positive angle turns clockwise', () => {
    // A dark dot above the centre of a square ends up right of the centre.
    const page = { width: 21, height: 21, data: new Uint8Array(441).fill(255) };
    page.data[3 * 21 + 10] = 0;
    const turned = rotateBitmap(page, 90);
    const darkest = turned.data.indexOf(Math.min(...turned.data));
    assert.deepEqual([darkest % 21, Math.floor(darkest / 21)], [17, 10]);
  });
});

describe('skew estimate', () => {
  // Each page is drawn turned by a known angle; the estimate must undo it.
  const cases = [
    { degrees: 0, ruled: false },
    { degrees: 3.5, ruled: false },
    { degrees: -4.2, ruled: true },
    { degrees: 1.1, ruled: true },
    { degrees: -7.6, ruled: false },
  ];
  for (const { degrees, ruled } of cases) {
    test(`a page turned ${degrees}° ${ruled ? '(ruled table)' : ''} is found within 0.3°`, () => {
      const page = renderPage({ width: 640, height: 820, degrees, ruled, columns: [200, 420] });
      const estimate = estimateSkewAngle(page);
      assert.ok(Math.abs(estimate + degrees) <= 0.3, `turned ${degrees}°, estimate ${estimate}°`);
    });
  }

  test('a blank page is not turned', () => {
    assert.equal(estimateSkewAngle({ width: 300, height: 400, data: new Uint8Array(120000).fill(255) }), 0);
  });

  test('a straight scan is left as it is', () => {
    const rgba = rgbaOf(renderPage({ width: 520, height: 640 }));
    const result = preprocessPixels(rgba, 520, 640);
    assert.equal(result.rotated, false);
    assert.ok(Math.abs(result.skewAngle) <= 0.15);
  });
});

describe('scaling', () => {
  test('scaling keeps the page\'s ink where it was', () => {
    const page = renderPage({ width: 300, height: 200, margin: 20 });
    const up = scaleBitmap(page, 600, 400);
    const down = scaleToWidth(page, 150);
    assert.deepEqual([down.width, down.height], [150, 100]);
    const ratio = (b) => darkCount(b, 200) / (b.width * b.height);
    assert.ok(Math.abs(ratio(up) - ratio(page)) < 0.02);
    assert.ok(Math.abs(ratio(down) - ratio(page)) < 0.03);
  });

  test('text height: the letters\' height, leaving out dots and rules', () => {
    const page = renderPage({ width: 600, height: 500, textHeight: 12, ruled: true, columns: [250] });
    // Dots over the words, as Arabic letters carry them.
    for (let x = 70; x < 540; x += 23) page.data.fill(0, 48 * 600 + x, 48 * 600 + x + 3);
    const h = estimateTextHeight(page);
    assert.ok(h >= 12 && h <= 13, `measured ${h}`);
    assert.equal(estimateTextHeight({ width: 50, height: 50, data: new Uint8Array(2500).fill(255) }), null);
  });

  test('the page is scaled so its letters reach the height the recogniser reads best', () => {
    assert.equal(recognitionScale(TARGET_TEXT_HEIGHT / 2), 2);
    assert.equal(recognitionScale(TARGET_TEXT_HEIGHT * 2), 0.5);
    assert.equal(recognitionScale(TARGET_TEXT_HEIGHT * 1.05), 1); // close enough
    assert.equal(recognitionScale(1), 4); // a guess that far off is bounded
    assert.equal(recognitionScale(null), 1);
    const rgba = rgbaOf(renderPage({ width: 400, height: 520, textHeight: 10, lineStep: 24 }));
    const result = preprocessPixels(rgba, 400, 520);
    assert.equal(result.textHeight, 10);
    assert.equal(result.bitmap.width, Math.floor(400 * (TARGET_TEXT_HEIGHT / 10)));
    // Never enlarged past the pixel limit.
    const capped = preprocessPixels(rgbaOf(renderPage({ width: 400, height: 520, textHeight: 10, lineStep: 24 })), 400, 520, {
      maxPixels: 400 * 520 * 1.21,
    });
    assert.deepEqual([capped.bitmap.width, capped.bitmap.height], [440, 572]);
  });
});
