// The native `tesseract` command on a page, as the baseline of the image
// import benchmark: its words (TSV output) merged into one item per table
// cell, the way the program's engine hands them over (neighbouring words of
// one text line whose gap is small next to the text height), and the time it
// took.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);

/**
 * Runs the command, its OpenMP work on one thread (OMP_THREAD_LIMIT=1: the
 * fastest way to run it on a small machine, and how the program's engines
 * each run); resolves with {items, seconds}.
 */
export async function tesseractCli(pngPath, { psm = 4, langs = 'ara+eng' } = {}) {
  const start = process.hrtime.bigint();
  const { stdout } = await run('tesseract', [pngPath, 'stdout', '-l', langs, '--psm', String(psm), 'tsv'], {
    maxBuffer: 64 * 1024 * 1024,
    env: { ...process.env, OMP_THREAD_LIMIT: '1' },
  });
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  return { items: itemsFromTsv(stdout), seconds };
}

/**
 * Cell items {text, polygon, score} from tesseract's TSV output, merged as the
 * program's engine merges them: words in the command's order, a word made only
 * of rule strokes ("|") dropped and ending the phrase, neighbouring words of
 * one line joined while their gap is at most 0.8 times the taller one's height.
 */
export function itemsFromTsv(tsv) {
  const phrases = [];
  let open = false;
  for (const row of tsv.split('\n').slice(1)) {
    const f = row.split('\t');
    if (f.length < 12 || f[0] !== '5') continue;
    const text = f.slice(11).join('\t').trim();
    if (text === '') continue;
    if (/^[|\u00A6 ]+$/u.test(text)) {
      open = false;
      continue;
    }
    const word = { line: `${f[2]}/${f[3]}/${f[4]}`, x0: +f[6], y0: +f[7], x1: +f[6] + +f[8], y1: +f[7] + +f[9], conf: +f[10], text };
    const last = phrases[phrases.length - 1];
    if (open && last.line === word.line) {
      const gap = Math.max(last.x0, word.x0) - Math.min(last.x1, word.x1);
      const height = Math.max(last.y1 - last.y0, word.y1 - word.y0);
      if (gap <= 0.8 * height) {
        last.text += ` ${word.text}`;
        last.x0 = Math.min(last.x0, word.x0);
        last.y0 = Math.min(last.y0, word.y0);
        last.x1 = Math.max(last.x1, word.x1);
        last.y1 = Math.max(last.y1, word.y1);
        last.conf = Math.min(last.conf, word.conf);
        continue;
      }
    }
    phrases.push(word);
    open = true;
  }
  return phrases.map((p) => ({
    text: p.text,
    polygon: [[p.x0, p.y0], [p.x1, p.y0], [p.x1, p.y1], [p.x0, p.y1]],
    score: Math.max(0, Math.min(100, p.conf)) / 100,
  }));
}
