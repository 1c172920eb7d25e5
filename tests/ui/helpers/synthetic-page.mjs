// Synthetic grey pages for the image-import tests, drawn without a canvas:
// lines of dark "words" (filled boxes) in a ruled table, optionally turned
// clockwise by a known angle about the page's centre. Every pixel is
// supersampled 4 times, so edges are grey as in a scan.

function lcg(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 0x100000000;
  };
}

/**
 * {width, height, data} grey page: text lines every `lineStep` px from the
 * top margin, each `textHeight` px high, words of random widths; with
 * `ruled`, horizontal rules between the lines and vertical rules at the
 * given x positions. `degrees` turns the whole page clockwise.
 */
export function renderPage({
  width = 700,
  height = 900,
  degrees = 0,
  textHeight = 14,
  lineStep = 30,
  margin = 60,
  ruled = false,
  columns = [],
  seed = 7,
} = {}) {
  const random = lcg(seed);
  const lines = [];
  for (let y = margin; y + textHeight < height - margin; y += lineStep) {
    const words = [];
    for (let x = margin; x < width - margin - 40; ) {
      const w = 20 + random() * 70;
      words.push([x, Math.min(x + w, width - margin)]);
      x += w + 12 + random() * 24;
    }
    lines.push({ top: y, words });
  }
  const inInk = (px, py) => {
    if (ruled) {
      const inTable = px >= margin - 10 && px <= width - margin + 10 && py >= margin - 8 && py <= lines.at(-1).top + lineStep - 8;
      if (inTable) {
        const offset = (py - (margin - 8)) % lineStep;
        if (offset < 1.5) return true;
        if (columns.some((cx) => Math.abs(px - cx) < 0.75)) return true;
      }
    }
    const index = Math.floor((py - margin) / lineStep);
    const line = lines[index];
    if (!line || py < line.top || py >= line.top + textHeight) return false;
    return line.words.some(([x0, x1]) => px >= x0 && px < x1);
  };
  const data = new Uint8Array(width * height);
  const c = Math.cos((degrees * Math.PI) / 180);
  const s = Math.sin((degrees * Math.PI) / 180);
  const samples = [0.25, 0.75];
  for (let Y = 0; Y < height; Y += 1) {
    for (let X = 0; X < width; X += 1) {
      let ink = 0;
      for (const oy of samples) {
        for (const ox of samples) {
          // The page point shown at this pixel: the pixel turned back by the angle.
          const u = X + ox - width / 2;
          const v = Y + oy - height / 2;
          if (inInk(c * u + s * v + width / 2, -s * u + c * v + height / 2)) ink += 1;
        }
      }
      data[Y * width + X] = 255 - Math.round((ink * 255) / 4);
    }
  }
  return { width, height, data };
}

/** RGBA pixels of a grey page, as a canvas would give them. */
export function rgbaOf(page) {
  const rgba = new Uint8ClampedArray(page.width * page.height * 4);
  for (let i = 0; i < page.data.length; i += 1) {
    rgba.set([page.data[i], page.data[i], page.data[i], 255], i * 4);
  }
  return rgba;
}

/** Number of pixels darker than `threshold`. */
export function darkCount(bitmap, threshold = 128) {
  let n = 0;
  for (const v of bitmap.data) if (v < threshold) n += 1;
  return n;
}
