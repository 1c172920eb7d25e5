// The native `tesseract` command on a page, as the baseline of the image
// import benchmark: its words (TSV output) merged into one item per table
// cell, the way the program's engine hands them over (neighbouring words of
// one text line whose gap is small next to the text height), and the time it
// took.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/** Runs the command; resolves with {items, seconds}. */
export async function tesseractCli(pngPath, { psm = 4, langs = 'ara+eng' } = {}) {
  const start = process.hrtime.bigint();
  const { stdout } = await run('tesseract', [pngPath, 'stdout', '-l', langs, '--psm', String(psm), 'tsv'], {
    maxBuffer: 64 * 1024 * 1024,
  });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { items: itemsFromTsv(stdout), seconds };
}

/** Cell items {text, polygon, score} from tesseract's TSV output. */
export function itemsFromTsv(tsv) {
  const lines = new Map();
  for (const row of tsv.split('\n').slice(1)) {
    const f = row.split('\t');
    if (f.length < 12 || f[0] !== '5') continue;
    const text = f.slice(11).join('\t').trim();
    if (text === '') continue;
    const key = `${f[2]}/${f[3]}/${f[4]}`;
    const word = { left: +f[6], top: +f[7], width: +f[8], height: +f[9], conf: +f[10], text };
    if (!lines.has(key)) lines.set(key, []);
    lines.get(key).push(word);
  }
  const items = [];
  for (const words of lines.values()) {
    const h = Math.max(...words.map((w) => w.height));
    // Right to left along the line.
    const sorted = words.slice().sort((a, b) => b.left + b.width - (a.left + a.width));
    let group = null;
    for (const w of sorted) {
      if (group && group.left - (w.left + w.width) < 0.6 * h) {
        group.words.push(w);
        group.left = Math.min(group.left, w.left);
      } else {
        group = { left: w.left, words: [w] };
        items.push(group);
      }
    }
  }
  return items.map(({ words }) => {
    const x0 = Math.min(...words.map((w) => w.left));
    const x1 = Math.max(...words.map((w) => w.left + w.width));
    const y0 = Math.min(...words.map((w) => w.top));
    const y1 = Math.max(...words.map((w) => w.top + w.height));
    return {
      text: words.map((w) => w.text).join(' '),
      polygon: [[x0, y0], [x1, y0], [x1, y1], [x0, y1]],
      score: Math.max(0, Math.min(...words.map((w) => w.conf))) / 100,
    };
  });
}
