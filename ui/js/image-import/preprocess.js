// Cleaning up a photographed or scanned page before it is read: grey levels
// and contrast, the skew search and the rotation that undoes it, scaling the
// page so that its text has the height the recogniser reads best, and
// contrast again.
//
// Pure: works on pixel arrays, so it runs the same in the page and under
// Node. The page only decodes the image into RGBA pixels and encodes the
// result as PNG.
//
// Bitmaps here are grey: {width, height, data: Uint8Array} (one byte per
// pixel, 0 black … 255 white). Colour input is RGBA, as a canvas gives it.

// ---------------------------------------------------------------------------
// Grey and contrast

/** Grey level of a colour: 0.299 R + 0.587 G + 0.114 B, truncated (computed exactly). */
export function greyLevel(r, g, b) {
  return Math.floor((299 * r + 587 * g + 114 * b) / 1000);
}

/**
 * Contrast bounds from a 256-bin histogram of `total` pixels: the levels
 * below which (and above which) about 1 % of the pixels lie. Falls back to
 * 0 and 255 when the bounds cross.
 */
export function contrastBounds(histogram, total) {
  const cut = total * 0.01;
  let lo = 0;
  let count = 0;
  while (lo < 255 && count < cut) {
    count += histogram[lo];
    lo += 1;
  }
  let hi = 255;
  count = 0;
  while (hi > 0 && count < cut) {
    count += histogram[hi];
    hi -= 1;
  }
  if (hi <= lo) return { lo: 0, hi: 255 };
  return { lo, hi };
}

/** The stretch of one level: (g − lo) × 255 / (hi − lo), clamped, rounded half to even. */
export function stretchLevel(g, lo, hi) {
  const num = (g - lo) * 255;
  const den = hi - lo;
  if (num <= 0) return 0;
  let q = Math.floor(num / den);
  const twice = 2 * (num - q * den);
  if (twice > den || (twice === den && q % 2 === 1)) q += 1;
  return q > 255 ? 255 : q;
}

function stretchTable(lo, hi) {
  const table = new Uint8Array(256);
  for (let g = 0; g < 256; g += 1) table[g] = stretchLevel(g, lo, hi);
  return table;
}

/**
 * Grey and contrast on RGBA pixels, in place: every pixel becomes its grey
 * level stretched between the histogram bounds; alpha is unchanged.
 * Returns the bounds used.
 */
export function grayscaleContrast(rgba, width, height) {
  const total = width * height;
  const histogram = new Float64Array(256);
  for (let i = 0, end = total * 4; i < end; i += 4) {
    const g = ((299 * rgba[i] + 587 * rgba[i + 1] + 114 * rgba[i + 2]) / 1000) | 0;
    rgba[i] = g;
    histogram[g] += 1;
  }
  const { lo, hi } = contrastBounds(histogram, total);
  const table = stretchTable(lo, hi);
  for (let i = 0, end = total * 4; i < end; i += 4) {
    const v = table[rgba[i]];
    rgba[i] = v;
    rgba[i + 1] = v;
    rgba[i + 2] = v;
  }
  return { lo, hi };
}

/** The same on a grey bitmap, in place. */
export function greyContrast(bitmap) {
  const { data } = bitmap;
  const histogram = new Float64Array(256);
  for (let i = 0; i < data.length; i += 1) histogram[data[i]] += 1;
  const { lo, hi } = contrastBounds(histogram, data.length);
  const table = stretchTable(lo, hi);
  for (let i = 0; i < data.length; i += 1) data[i] = table[data[i]];
  return { lo, hi };
}

/** A grey bitmap from RGBA pixels whose red channel holds the grey level, laid over white. */
export function greyBitmapFromRgba(rgba, width, height) {
  const data = new Uint8Array(width * height);
  for (let p = 0, i = 0; p < data.length; p += 1, i += 4) {
    const a = rgba[i + 3];
    data[p] = a === 255 ? rgba[i] : Math.round(255 - ((255 - rgba[i]) * a) / 255);
  }
  return { width, height, data };
}

/** RGBA pixels (opaque) of a grey bitmap, for drawing it on a canvas. */
export function rgbaFromGreyBitmap(bitmap) {
  const { data } = bitmap;
  const rgba = new Uint8ClampedArray(data.length * 4);
  for (let p = 0, i = 0; p < data.length; p += 1, i += 4) {
    rgba[i] = data[p];
    rgba[i + 1] = data[p];
    rgba[i + 2] = data[p];
    rgba[i + 3] = 255;
  }
  return rgba;
}

// ---------------------------------------------------------------------------
// Scaling

// Weights of a separable resampling with a triangle filter, widened when
// reducing so that every source pixel counts (area-like smoothing).
function resampleWeights(inSize, outSize) {
  const scale = inSize / outSize;
  const support = Math.max(1, scale);
  const starts = new Int32Array(outSize);
  const counts = new Int32Array(outSize);
  const lists = [];
  let maxCount = 0;
  for (let o = 0; o < outSize; o += 1) {
    const centre = (o + 0.5) * scale;
    const first = Math.max(0, Math.floor(centre - support));
    const last = Math.min(inSize - 1, Math.ceil(centre + support));
    const weights = [];
    let sum = 0;
    for (let i = first; i <= last; i += 1) {
      const w = Math.max(0, 1 - Math.abs((i + 0.5 - centre) / support));
      weights.push(w);
      sum += w;
    }
    if (sum === 0) {
      weights.fill(0);
      weights[Math.min(weights.length - 1, Math.max(0, Math.round(centre - 0.5) - first))] = 1;
      sum = 1;
    }
    starts[o] = first;
    counts[o] = weights.length;
    lists.push(weights.map((w) => w / sum));
    maxCount = Math.max(maxCount, weights.length);
  }
  const table = new Float32Array(outSize * maxCount);
  lists.forEach((weights, o) => table.set(weights, o * maxCount));
  return { starts, counts, table, stride: maxCount };
}

/** The bitmap scaled to the given size with smoothing. */
export function scaleBitmap(bitmap, width, height) {
  const { width: w, height: h, data } = bitmap;
  if (width === w && height === h) return { width, height, data: data.slice() };
  // Horizontal pass into floats, then vertical pass into bytes.
  const { starts: hStarts, counts: hCounts, table: hTable, stride: hStride } = resampleWeights(w, width);
  const mid = new Float32Array(width * h);
  for (let y = 0; y < h; y += 1) {
    const row = y * w;
    const outRow = y * width;
    for (let x = 0; x < width; x += 1) {
      const start = row + hStarts[x];
      const base = x * hStride;
      const count = hCounts[x];
      let acc = 0;
      for (let k = 0; k < count; k += 1) acc += data[start + k] * hTable[base + k];
      mid[outRow + x] = acc;
    }
  }
  const { starts: vStarts, counts: vCounts, table: vTable, stride: vStride } = resampleWeights(h, height);
  const out = new Uint8Array(width * height);
  const acc = new Float32Array(width);
  for (let y = 0; y < height; y += 1) {
    acc.fill(0);
    const base = y * vStride;
    for (let k = 0, count = vCounts[y]; k < count; k += 1) {
      const weight = vTable[base + k];
      const from = (vStarts[y] + k) * width;
      for (let x = 0; x < width; x += 1) acc[x] += mid[from + x] * weight;
    }
    const outRow = y * width;
    for (let x = 0; x < width; x += 1) {
      const v = acc[x];
      out[outRow + x] = v <= 0 ? 0 : v >= 255 ? 255 : Math.round(v);
    }
  }
  return { width, height, data: out };
}

/** The bitmap scaled to `width` pixels wide, height in proportion (rounded). */
export function scaleToWidth(bitmap, width) {
  const height = Math.max(1, Math.round((bitmap.height * width) / bitmap.width));
  return scaleBitmap(bitmap, width, height);
}

// ---------------------------------------------------------------------------
// Rotation

const DEG = Math.PI / 180;

/** Size of a w × h page rotated by `degrees` with no corner cut off. */
export function rotatedSize(width, height, degrees) {
  const c = Math.abs(Math.cos(degrees * DEG));
  const s = Math.abs(Math.sin(degrees * DEG));
  return { width: Math.round(width * c + height * s), height: Math.round(width * s + height * c) };
}

// Rotates the page by `degrees` about its centre (a positive angle turns
// clockwise, y pointing down) onto a white ground grown so that no corner is
// cut, sampling the source bilinearly. Writes the pixels that fall on the
// source into `out` (a white-filled array of the rotated size).
function rotatePixels(bitmap, degrees, out) {
  const { width: w, height: h, data } = bitmap;
  const { width: W, height: H } = rotatedSize(w, h, degrees);
  const cos = Math.cos(degrees * DEG);
  const sin = Math.sin(degrees * DEG);
  // Span of X where lo < a + b·X < hi, within [from, to).
  const span = (a, b, lo, hi, from, to) => {
    if (b === 0) return a > lo && a < hi ? [from, to] : [0, 0];
    let x1 = (lo - a) / b;
    let x2 = (hi - a) / b;
    if (x1 > x2) [x1, x2] = [x2, x1];
    return [Math.max(from, Math.floor(x1)), Math.min(to, Math.ceil(x2) + 1)];
  };
  for (let Y = 0; Y < H; Y += 1) {
    const v = Y + 0.5 - H / 2;
    // Source position (pixel-centre coordinates) of the row's pixel X = 0.
    const sx0 = cos * (0.5 - W / 2) + sin * v + w / 2 - 0.5;
    const sy0 = -sin * (0.5 - W / 2) + cos * v + h / 2 - 0.5;
    const [a0, a1] = span(sx0, cos, -1, w, 0, W);
    const [X0, X1] = span(sy0, -sin, -1, h, a0, a1);
    for (let X = X0; X < X1; X += 1) {
      const sx = sx0 + cos * X;
      const sy = sy0 - sin * X;
      const x0 = Math.floor(sx);
      const y0 = Math.floor(sy);
      const fx = sx - x0;
      const fy = sy - y0;
      let level;
      if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
        const i = y0 * w + x0;
        const top = data[i] + (data[i + 1] - data[i]) * fx;
        const bottom = data[i + w] + (data[i + w + 1] - data[i + w]) * fx;
        level = top + (bottom - top) * fy;
      } else {
        // On the page's border: white beyond it.
        const at = (x, y) => (x < 0 || y < 0 || x >= w || y >= h ? 255 : data[y * w + x]);
        const a = at(x0, y0);
        const c = at(x0, y0 + 1);
        const top = a + (at(x0 + 1, y0) - a) * fx;
        const bottom = c + (at(x0 + 1, y0 + 1) - c) * fx;
        level = top + (bottom - top) * fy;
      }
      out[Y * W + X] = Math.round(level);
    }
  }
  return { width: W, height: H };
}

/** The page rotated by `degrees` (clockwise when positive), grown so no corner is cut, on white. */
export function rotateBitmap(bitmap, degrees) {
  const { width, height } = rotatedSize(bitmap.width, bitmap.height, degrees);
  const data = new Uint8Array(width * height).fill(255);
  rotatePixels(bitmap, degrees, data);
  return { width, height, data };
}

// ---------------------------------------------------------------------------
// Skew

/**
 * Score of an angle: the variance of the rotated page's row sums of ink
 * (255 − level). Lines of text lying level give the highest score.
 *
 * The row sums are those of the page rotated as rotateBitmap rotates it,
 * computed by carrying each inked pixel's centre to its rotated row (shared
 * linearly between the two nearest rows) rather than by resampling every
 * pixel of the rotated page: the same sums up to interpolation, at a tenth of
 * the cost, since most of a page is white.
 */
export function skewScore(bitmap, degrees) {
  const { width: w, height: h, data } = bitmap;
  const { height } = rotatedSize(w, h, degrees);
  const sums = new Float64Array(height + 1);
  const cos = Math.cos(degrees * DEG);
  const sin = Math.sin(degrees * DEG);
  for (let y = 0; y < h; y += 1) {
    // Rotated y of the pixel centre (x + 0.5, y + 0.5), measured from the
    // centre of the row 0 of the rotated page.
    const base = cos * (y + 0.5 - h / 2) + height / 2 - 0.5 + sin * (0.5 - w / 2);
    const row = y * w;
    for (let x = 0; x < w; x += 1) {
      const ink = 255 - data[row + x];
      if (ink === 0) continue;
      const Y = base + sin * x;
      const r = Math.floor(Y);
      const f = Y - r;
      if (r >= 0) sums[r] += ink * (1 - f);
      if (r + 1 >= 0) sums[r + 1] += ink * f;
    }
  }
  let mean = 0;
  for (let y = 0; y < height; y += 1) mean += sums[y];
  mean /= height;
  let variance = 0;
  for (let y = 0; y < height; y += 1) variance += (sums[y] - mean) ** 2;
  return variance / height;
}

/** Width of the copy the skew search works on. */
export const SKEW_SEARCH_WIDTH = 500;

/**
 * The angle (degrees) that lays the page's text level: a sweep from −10° to
 * +10° by 1°, then from 0.9° below to 0.9° above the best by 0.15°, on a copy
 * at most 500 pixels wide. An angle replaces the best only with a strictly
 * higher score. The page as it is (0°) is the first best, so a page that
 * gives no angle a higher score (a blank page) is not turned.
 */
export function estimateSkewAngle(bitmap) {
  const copy = bitmap.width > SKEW_SEARCH_WIDTH ? scaleToWidth(bitmap, SKEW_SEARCH_WIDTH) : bitmap;
  let best = 0;
  let bestScore = skewScore(copy, 0);
  const consider = (angle) => {
    const score = skewScore(copy, angle);
    if (score > bestScore) {
      bestScore = score;
      best = angle;
    }
  };
  for (let angle = -10; angle <= 10; angle += 1) consider(angle);
  const coarse = best;
  for (let angle = coarse - 0.9; angle <= coarse + 0.9; angle += 0.15) consider(angle);
  return best;
}

/** Below this magnitude (degrees) a page is left as it is. */
export const MIN_ROTATION = 0.15;

// ---------------------------------------------------------------------------
// Text height

/**
 * Height (pixels) of the page's letters: the median height of the dark
 * connected shapes of letter size, leaving out dots and marks (under 40 % of
 * the tall shapes' height) and rules and frames (very wide or very tall).
 * Null when the page holds too few such shapes to tell.
 */
export function estimateTextHeight(bitmap, threshold = 128) {
  const { width: w, height: h, data } = bitmap;
  // Two-pass labelling of dark pixels, 8-connected, with union-find.
  const labels = new Int32Array(w * h);
  const parent = [0];
  const find = (a) => {
    while (parent[a] !== a) {
      parent[a] = parent[parent[a]];
      a = parent[a];
    }
    return a;
  };
  const union = (a, b) => {
    const ra = find(a);
    const rb = find(b);
    if (ra !== rb) parent[Math.max(ra, rb)] = Math.min(ra, rb);
    return Math.min(ra, rb);
  };
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const i = y * w + x;
      if (data[i] >= threshold) continue;
      let label = 0;
      const take = (j) => {
        const other = labels[j];
        if (other === 0) return;
        label = label === 0 ? other : union(label, other);
      };
      if (x > 0) take(i - 1);
      if (y > 0) {
        take(i - w);
        if (x > 0) take(i - w - 1);
        if (x + 1 < w) take(i - w + 1);
      }
      if (label === 0) {
        label = parent.length;
        parent.push(label);
      }
      labels[i] = label;
    }
  }
  const n = parent.length;
  const top = new Int32Array(n).fill(h);
  const bottom = new Int32Array(n).fill(-1);
  const left = new Int32Array(n).fill(w);
  const right = new Int32Array(n).fill(-1);
  for (let y = 0; y < h; y += 1) {
    for (let x = 0; x < w; x += 1) {
      const l = labels[y * w + x];
      if (l === 0) continue;
      const r = find(l);
      if (y < top[r]) top[r] = y;
      if (y > bottom[r]) bottom[r] = y;
      if (x < left[r]) left[r] = x;
      if (x > right[r]) right[r] = x;
    }
  }
  const heights = [];
  for (let r = 1; r < n; r += 1) {
    if (bottom[r] < 0 || find(r) !== r) continue;
    const bh = bottom[r] - top[r] + 1;
    const bw = right[r] - left[r] + 1;
    if (bh < 3 || bh > h / 8 || bw > w / 8) continue;
    heights.push(bh);
  }
  if (heights.length < 10) return null;
  heights.sort((a, b) => a - b);
  const tall = heights[Math.floor(heights.length * 0.9)];
  const letters = heights.filter((bh) => bh >= 0.4 * tall);
  return letters[letters.length >> 1];
}

/**
 * Letter height (pixels, as estimateTextHeight measures it) the recogniser
 * reads best. Measured with the host's Tesseract engine on ruled class lists
 * (25 students, straight and turned 3.5° with blur): 12 px read 21 of 25 full
 * names and 17 registration numbers; 15 px 24 and 21; 18 px 25 and 24; 21 px
 * lost the surnames entirely. A fixed page width (such as 2400 px) does not
 * suit this engine: it enlarges already legible pages past what it reads well.
 */
export const TARGET_TEXT_HEIGHT = 18;

/** Scale factors outside these bounds are not applied (a guess that far off is likely wrong). */
export const SCALE_LIMITS = Object.freeze({ min: 0.25, max: 4 });

/**
 * The factor that brings the page's letters to TARGET_TEXT_HEIGHT, or 1 when
 * the letters cannot be measured or are already within 10 % of it.
 */
export function recognitionScale(textHeight) {
  if (!(textHeight > 0)) return 1;
  const factor = TARGET_TEXT_HEIGHT / textHeight;
  if (Math.abs(factor - 1) <= 0.1) return 1;
  return Math.min(SCALE_LIMITS.max, Math.max(SCALE_LIMITS.min, factor));
}

// ---------------------------------------------------------------------------
// The whole cleaning

/**
 * Cleans a decoded page (RGBA pixels, changed in place by the first step):
 * grey and contrast, skew search and rotation, scaling to the recogniser's
 * text height (never past `maxPixels` in all), contrast again. Returns
 * {bitmap, skewAngle, rotated, scale, textHeight}.
 */
export function preprocessPixels(rgba, width, height, { maxPixels = Infinity } = {}) {
  grayscaleContrast(rgba, width, height);
  let bitmap = greyBitmapFromRgba(rgba, width, height);
  const skewAngle = estimateSkewAngle(bitmap);
  const rotated = Math.abs(skewAngle) > MIN_ROTATION;
  if (rotated) bitmap = rotateBitmap(bitmap, skewAngle);
  const textHeight = estimateTextHeight(bitmap);
  const scale = Math.min(recognitionScale(textHeight), Math.sqrt(maxPixels / (bitmap.width * bitmap.height)));
  if (Math.abs(scale - 1) > 1e-9) {
    bitmap = scaleBitmap(
      bitmap,
      Math.max(1, Math.floor(bitmap.width * scale)),
      Math.max(1, Math.floor(bitmap.height * scale)),
    );
  }
  greyContrast(bitmap);
  return { bitmap, skewAngle, rotated, scale, textHeight };
}
