// Image import benchmark: on the rendered class lists of bench/fixtures (straight, and turned 3.5°
// with a slight blur), the program's own import against the native `tesseract` command.
//
//   xvfb-run -a -s '-screen 0 1366x900x24 -nolisten tcp' node bench/ocr.mjs [runs]
//
// First the engine's loading: "📷 صورة" pressed (its click, which asks the host for `ocr_prepare`
// while the teacher chooses the picture) until `ocr_prepare` answers that the engine is loaded.
// For each page and run:
//   - the program: the page chosen through the cover's "📷 صورة" in the real executable; the time
//     from the choice to the review shown, split into the time to the reading (the picture handed
//     to the host, decoded and cleaned there) and the reading, rebuilding and review (from the
//     status line's changes); and what the review holds;
//   - the host's cleaning alone on the page (`kovrel-ocr-bench clean`, when bench/ocr-native.sh
//     has built it);
//   - the native command `tesseract <page> - -l ara+eng --psm 4` on the page as it is, run
//     single-threaded (OMP_THREAD_LIMIT=1, its fastest on a small machine), timed, its
//     words merged into cells the way the host merges them and rebuilt by the same table
//     rebuilding, so the two differ only in what happens before and inside recognition.
// Accuracy is counted per student of the list: the full name (surname and first name both exact)
// and the registration number; and, apart, the birth date on the student's own row (a lost heading
// merges the birth-date column into its neighbour). The review's tint is checked against what is
// right: for every registration-number, surname and first-name cell, right or wrong × tinted or
// plain (the confusion table), with the same table for other thresholds of the score, to choose
// the threshold from. Prints one line per measurement and a JSON summary, and the goals: from the
// choice to the review ≤ 1.0 × the native command and ≤ 3 s, every name, number and birth date.
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { makeWorkspace, startProgram, waitForCover, inPage, By, until } from '../tests/e2e/harness.mjs';
import { STUDENTS } from './fixtures/class-list.mjs';
import { tesseractCli } from './lib/tesseract-cli.mjs';
import { toOcrItems, reconstructSheet, clusterRows, joinTexts } from '../ui/js/image-import/table.js';

const here = dirname(fileURLToPath(import.meta.url));
const CLEAN_TOOL = join(here, '..', 'build', 'bench', 'ocr-engine', 'kovrel-ocr-bench');
const runs = Number(process.argv[2] ?? 2);
const PAGES = [
  ['straight', join(here, 'fixtures', 'class-list-straight.png')],
  ['turned 3.5° + blur', join(here, 'fixtures', 'class-list-turned.png')],
];

function accuracy(rows) {
  return {
    names: STUDENTS.filter((s) => rows.some((r) => r.nom === s.nom && r.prenom === s.prenom)).length,
    numbers: STUDENTS.filter((s) => rows.some((r) => r.matricule === s.matricule)).length,
    dates: STUDENTS.filter((s) => rows.some((r) => r.nom === s.nom && r.date_n === s.date_n)).length,
  };
}

const median = (values) => {
  const sorted = values.slice().sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Watches the review's status line from the moment the picture is chosen.
const WATCH = `
  const input = document.getElementById('imageInput');
  const status = document.getElementById('ocrReviewStatus');
  window.__bench = { t0: null, marks: [] };
  input.addEventListener('change', () => { window.__bench.t0 = performance.now(); }, { capture: true, once: true });
  window.__benchObserver?.disconnect();
  window.__benchObserver = new MutationObserver(() => window.__bench.marks.push([performance.now(), status.textContent]));
  window.__benchObserver.observe(status, { childList: true, characterData: true, subtree: true });
`;

const DONE = (text) => text.startsWith('تم استخراج') || text.startsWith('⚠️') || text.startsWith('❌');

async function programRun(driver, page) {
  await driver.executeScript(WATCH);
  await driver.findElement(By.id('imageInput')).sendKeys(page);
  await driver.wait(
    async () => DONE(await driver.executeScript('return document.getElementById("ocrReviewStatus").textContent')),
    300000,
  );
  // The review is shown once its grid has its rows.
  await driver.wait(async () => driver.executeScript('return document.querySelectorAll("#ocrReviewGrid .tabulator-row").length > 0 || !document.getElementById("ocrReviewStatus").textContent.startsWith("تم")'), 10000);
  const shown = await driver.executeScript('return performance.now()');
  const { t0, marks } = await driver.executeScript('return window.__bench');
  const rows = await driver.executeScript(`return [...document.querySelectorAll('#ocrReviewGrid .tabulator-row')].map((row) => {
    const cell = (field) => row.querySelector('[tabulator-field="' + field + '"]');
    const mark = (field) => ({ tinted: cell(field).classList.contains('ocr-low-conf'), conf: cell(field).dataset.conf });
    return {
      matricule: cell('matricule').textContent,
      nom: cell('nom').textContent,
      prenom: cell('prenom').textContent,
      date_n: cell('date_n').textContent,
      marks: { matricule: mark('matricule'), nom: mark('nom'), prenom: mark('prenom') },
    };
  })`);
  const at = (prefix) => marks.find(([, text]) => text.startsWith(prefix))?.[0];
  const reading = at('جارٍ تحليل الصورة') ?? at('جارٍ تحميل محرك');
  await driver.findElement(By.id('ocrReviewCancel')).click();
  return {
    total: (shown - t0) / 1000,
    toReading: reading && (reading - t0) / 1000,
    // Reading in the host, then rebuilding and showing the review (the status line changes twice
    // in the same task at the end, so the two are timed together).
    recognition: reading && (shown - reading) / 1000,
    status: marks.at(-1)?.[1],
    cells: reviewCells(rows),
    ...accuracy(rows),
  };
}

// Every confidence cell of the review: its score, whether it is tinted, and whether its text is
// the student's own (the review's rows are the list's rows, in order).
function reviewCells(rows) {
  const cells = [];
  rows.forEach((row, i) => {
    const student = STUDENTS[i];
    for (const field of ['matricule', 'nom', 'prenom']) {
      const conf = row.marks[field].conf === '' ? null : Number(row.marks[field].conf);
      cells.push({ conf, tinted: row.marks[field].tinted, right: student !== undefined && row[field] === student[field] });
    }
  });
  return cells;
}

// right/wrong × tinted/plain for the cells, tinted meaning `tinted(cell)`.
function confusion(cells, tinted) {
  const table = { right_tinted: 0, right_plain: 0, wrong_tinted: 0, wrong_plain: 0 };
  for (const cell of cells) table[`${cell.right ? 'right' : 'wrong'}_${tinted(cell) ? 'tinted' : 'plain'}`] += 1;
  return table;
}

// "📷 صورة" pressed: its click handler asks the host to load the engine. The click is dispatched
// as a plain event, which runs the page's handler without opening the file chooser; the page then
// asks `ocr_prepare` itself, which answers when the loading the click started has ended.
async function prepareFromButton(driver) {
  const result = await inPage(driver, `
    const t0 = performance.now();
    document.getElementById('imageInput').dispatchEvent(new Event('click'));
    const loaded = await window.kovrelHost.invoke('ocr_prepare', {});
    return { loaded, seconds: (performance.now() - t0) / 1000 };`);
  if (!result.ok || result.value.loaded !== true) throw new Error(`ocr_prepare: ${JSON.stringify(result)}`);
  return result.value.seconds;
}

// The host's cleaning alone: seconds (median of `runs`), from the benchmark tool.
function nativeCleaning(page) {
  if (!existsSync(CLEAN_TOOL)) return null;
  const out = execFileSync(CLEAN_TOOL, ['clean', page, '--runs', String(Math.max(3, runs))]).toString();
  const json = JSON.parse(out.trim().split('\n').at(-1));
  return { seconds: median(json.cleanings), skew: json.skew, scale: json.scale };
}

async function nativeRun(page) {
  const [width, height] = execFileSync('identify', ['-format', '%w %h', page]).toString().split(' ').map(Number);
  const { items, seconds } = await tesseractCli(page, { psm: 4 });
  const words = toOcrItems(items);
  const roster = reconstructSheet(words, width, height, 'page');
  // Apart from the table rebuilding: a student counts when one line of the command's text holds
  // both names, and a number when it appears anywhere in the text.
  const lines = clusterRows(words).map((row) => joinTexts(row.items));
  const inText = {
    names: STUDENTS.filter((s) => lines.some((l) => l.includes(s.nom) && l.includes(s.prenom))).length,
    numbers: STUDENTS.filter((s) => lines.some((l) => l.includes(s.matricule))).length,
  };
  return { total: seconds, ...accuracy(roster.students), inText };
}

const summary = [];
const allCells = [];
let prepare = null;
const ws = makeWorkspace('kovrel-bench-ocr-');
const app = await startProgram(ws);
try {
  await waitForCover(app.driver);
  await app.driver.manage().setTimeouts({ script: 300000 });
  prepare = await prepareFromButton(app.driver);
  console.log(`ocr_prepare from the button (the engine's trained data loaded): ${prepare.toFixed(2)} s`);
  // A first reading, timed apart.
  const warm = await programRun(app.driver, PAGES[0][1]);
  console.log(`warm-up (first reading of the run): ${warm.total.toFixed(2)} s`);
  for (const [name, page] of PAGES) {
    const program = [];
    const native = [];
    for (let i = 0; i < runs; i += 1) {
      const p = await programRun(app.driver, page);
      program.push(p);
      allCells.push(...p.cells);
      console.log(`${name} program run ${i + 1}: ${p.total.toFixed(2)} s (to the reading: picture to the host, decoded and cleaned ${p.toReading?.toFixed(2)} s; reading + rebuilding + review ${p.recognition?.toFixed(2)} s); names ${p.names}/25, numbers ${p.numbers}/25, birth dates ${p.dates}/25`);
      const n = await nativeRun(page);
      native.push(n);
      console.log(`${name} native run ${i + 1}: ${n.total.toFixed(2)} s; rebuilt: names ${n.names}/25, numbers ${n.numbers}/25; in its text: names ${n.inText.names}/25, numbers ${n.inText.numbers}/25`);
    }
    const programTime = median(program.map((p) => p.total));
    const nativeTime = median(native.map((n) => n.total));
    const cleaning = nativeCleaning(page);
    if (cleaning) console.log(`${name} host cleaning alone: ${cleaning.seconds.toFixed(3)} s (skew ${cleaning.skew}°, scale ${cleaning.scale})`);
    summary.push({
      page: name,
      to_reading_s: +median(program.map((p) => p.toReading)).toFixed(2),
      cleaning_s: cleaning && +cleaning.seconds.toFixed(3),
      program_s: +programTime.toFixed(2),
      native_s: +nativeTime.toFixed(2),
      ratio: +(programTime / nativeTime).toFixed(2),
      program_names: Math.min(...program.map((p) => p.names)),
      program_numbers: Math.min(...program.map((p) => p.numbers)),
      program_dates: Math.min(...program.map((p) => p.dates)),
      native_names: Math.min(...native.map((n) => n.names)),
      native_numbers: Math.min(...native.map((n) => n.numbers)),
      native_text_names: Math.min(...native.map((n) => n.inText.names)),
      native_text_numbers: Math.min(...native.map((n) => n.inText.numbers)),
    });
  }
} finally {
  await app.quit();
  ws.remove();
}
const shown = confusion(allCells, (cell) => cell.tinted);
console.log(`review tint (${allCells.length} cells of both pages, all runs): right+tinted ${shown.right_tinted}, right+plain ${shown.right_plain}, wrong+tinted ${shown.wrong_tinted}, wrong+plain ${shown.wrong_plain}`);
for (const threshold of [40, 50, 60, 70, 75, 80, 85, 90]) {
  const t = confusion(allCells, (cell) => cell.conf !== null && cell.conf < threshold);
  console.log(`  a score below ${threshold}: right+tinted ${t.right_tinted}, right+plain ${t.right_plain}, wrong+tinted ${t.wrong_tinted}, wrong+plain ${t.wrong_plain}`);
}
const scores = allCells.filter((cell) => cell.conf !== null).map((cell) => cell.conf);
if (scores.length > 0) console.log(`  scores: lowest ${Math.min(...scores)}, median ${median(scores)}, lowest of a wrong cell ${Math.min(...allCells.filter((c) => !c.right && c.conf !== null).map((c) => c.conf)) }`);
for (const row of summary) {
  console.log(`goal ${row.page}: program ${row.program_s} s vs native single-threaded ${row.native_s} s (ratio ${row.ratio}, goal ≤ 1.0${row.ratio <= 1 ? ' met' : ' NOT met'}); ≤ 3 s${row.program_s <= 3 ? ' met' : ' NOT met'}; names ${row.program_names}/25, numbers ${row.program_numbers}/25, dates ${row.program_dates}/25`);
}
console.log(JSON.stringify({ ocr_prepare_s: +prepare.toFixed(2), summary, tint: shown }));
