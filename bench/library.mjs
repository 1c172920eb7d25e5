// Library benchmark: how long the cover's library takes to draw, and what one very large cahier adds
// to it and to the start of the program. A measurement, never a test: it exits 0 once it has
// measured, whatever the figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/library.mjs [--runs N] [--rows N]
//
// Needs build/host/kovrel (built beforehand; this script builds nothing), WebKitWebDriver and a display.
//
//   1. The library of 40 grade books of 45 students each (every student with a name and seven
//      marks), drawn in the built program's own web view: refreshLibrary from its call until the
//      cards are on screen and that frame is painted (timed in the page with performance.now()).
//      Beside it, for comparison, what drawing from the whole cahiers paid before: reading every
//      cahier of the store (getAllCahiers).
//   2. The same after one more cahier of 100 000 rows (--rows) is stored: the library again.
//   3. The start of the program on each of the two data folders (without and with the large cahier):
//      from spawning the executable until "Kovrel: library ready" on its standard error, the two
//      folders taken in turn, each start after one untimed warm-up start.
//   4. The one-time summing up of cahiers stored before the library kept its summaries: the
//      summaries are removed from the store, and the next reading builds them again.
//
// On a machine busy with other work the figures are high and noisy: compare medians taken on a
// quiet machine.
import { spawn } from 'node:child_process';
import { cpSync, existsSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { parseArgs } from 'node:util';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { PAGE_TIMING } from './lib/page-helpers.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '9' },
    rows: { type: 'string', default: '100000' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 9);
const bigRows = Math.max(1, Number.parseInt(options.rows, 10) || 100000);
const GRADE_BOOKS = 40;
const STUDENTS = 45;
const LIBRARY_GOAL_MS = 50;

// ---------------------------------------------------------------------------
// In the page

const PAGE_FILL = `
  const [books, students] = args;
  const K = window.Kovrel;
  const marks = (i, j) => ({
    participation: String((i + j) % 5), cahier_note: String((i * j) % 4), absences: '',
    behavior: 'جيد', eval_moyenne: '', devoir: String(8 + ((i + 3 * j) % 12)), examen: String(6 + ((2 * i + j) % 14)),
  });
  for (let i = 0; i < books; i += 1) {
    const rows = [];
    for (let j = 0; j < students; j += 1) {
      rows.push({ id: 'std_' + i + '_' + j, order: j, rowIdx: 10 + j,
        values: { nom_complet: 'تلميذ رقم ' + (j + 1) + ' من القسم ' + (i + 1), ...marks(i, j) }, autoValues: {} });
    }
    await K.storage.putCahier({ id: 'cahier_bench_' + String(i).padStart(2, '0'), templateId: 'pink-continuous-v1',
      name: 'القسم ' + (i + 1), meta: { origin: 'men-import', fawj: '3AM' + (i + 1), sourceSheetName: 'Feuil' + (i + 1) },
      students: rows, columnOverrides: {} });
  }
  return (await K.storage.getCahierSummaries()).length;
`;

const PAGE_BIG = `
  const [count] = args;
  const K = window.Kovrel;
  const rows = [];
  for (let j = 0; j < count; j += 1) {
    rows.push({ id: 'item_' + j, order: j, values: { designation: 'عتاد رقم ' + j, quantite: String(j % 7), etat: 'جيد' } });
  }
  const started = performance.now();
  await K.storage.putCahier({ id: 'cahier_big', templateId: 'inventory-v1', name: 'جرد كبير',
    meta: { kind: 'inventory', origin: 'blank' }, students: rows, columnOverrides: {} });
  return performance.now() - started;
`;

const PAGE_LIBRARY = `
  ${PAGE_TIMING}
  const [repeats] = args;
  const K = window.Kovrel;
  const list = document.getElementById('cahierLibraryList');
  const times = [];
  const built = [];
  const summaryReads = [];
  const wholeReads = [];
  for (let i = 0; i <= repeats; i += 1) {
    await sleep(100);
    await afterPaint();
    const started = performance.now();
    await K.shell.refreshLibrary();
    built.push(performance.now() - started);
    await afterPaint();
    times.push(performance.now() - started);
    await sleep(100);
    let read = performance.now();
    await K.storage.getCahierSummaries();
    summaryReads.push(performance.now() - read);
    await sleep(100);
    read = performance.now();
    await K.storage.getAllCahiers();
    wholeReads.push(performance.now() - read);
  }
  return { times, built, summaryReads, wholeReads, cards: list.querySelectorAll('.library-entry').length };
`;

const PAGE_REBUILD = `
  const K = window.Kovrel;
  const db = await K.storage.openDb();
  await new Promise((resolve, reject) => {
    const tx = db.transaction('cahierSummaries', 'readwrite');
    tx.objectStore('cahierSummaries').clear();
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
  const started = performance.now();
  const first = await K.storage.getCahierSummaries();
  const built = performance.now() - started;
  const again = performance.now();
  await K.storage.getCahierSummaries();
  return { built, next: performance.now() - again, count: first.length };
`;

// ---------------------------------------------------------------------------
// Figures

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;
const line = (values) => values.map((t) => t.toFixed(1)).join(' ');

function details(figures) {
  console.log(`  the summaries alone, read        median ${ms(median(figures.summaryReads.slice(1)))}`);
  console.log(`  the cards in the page (unpainted) median ${ms(median(figures.built.slice(1)))}`);
  console.log(`  every cahier read whole (before)  median ${ms(median(figures.wholeReads.slice(1)))}`);
}

async function run(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

// Spawns the program on `dataHome` and resolves with the milliseconds until the library is ready.
function timedStart(dataHome, cacheHome) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(EXECUTABLE, [], {
      env: { ...process.env, XDG_DATA_HOME: dataHome, XDG_CACHE_HOME: cacheHome, GSETTINGS_BACKEND: 'memory',
        WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let done = false;
    const finish = (error, time) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      child.kill('SIGTERM');
      child.once('exit', () => (error ? reject(error) : resolve(time)));
    };
    const timer = setTimeout(() => finish(new Error('no "library ready" within 120 s')), 120000);
    createInterface({ input: child.stderr }).on('line', (text) => {
      if (text.includes('Kovrel: library ready')) finish(null, Number(process.hrtime.bigint() - started) / 1e6);
    });
    child.once('exit', (code) => finish(new Error(`the program ended (status ${code}) before its library was ready`)));
  });
}

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

const workspace = makeWorkspace('kovrel-bench-library-');
const cache = join(workspace.dir, 'cache');
mkdirSync(cache);
const withoutBig = join(workspace.dir, 'without-big');
let app;
try {
  app = await startProgram(workspace, { env: { XDG_CACHE_HOME: cache } });
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(app.driver);

  const stored = await run(app.driver, 'fill', PAGE_FILL, GRADE_BOOKS, STUDENTS);
  const small = await run(app.driver, 'library', PAGE_LIBRARY, runs);
  await app.quit();
  app = null;
  // The folder as it is now, for the starts without the large cahier.
  cpSync(workspace.dataHome, withoutBig, { recursive: true });

  app = await startProgram(workspace, { env: { XDG_CACHE_HOME: cache } });
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(app.driver);
  const storeBig = await run(app.driver, 'large cahier', PAGE_BIG, bigRows);
  const large = await run(app.driver, 'library with the large cahier', PAGE_LIBRARY, runs);
  await app.quit();
  app = null;

  const folders = [
    ['without', withoutBig],
    ['with', workspace.dataHome],
  ];
  const starts = { without: [], with: [] };
  for (const [, folder] of folders) await timedStart(folder, cache);
  for (let i = 0; i < runs; i += 1) {
    const order = i % 2 === 0 ? folders : [...folders].reverse();
    for (const [name, folder] of order) starts[name].push(await timedStart(folder, cache));
  }

  app = await startProgram(workspace, { env: { XDG_CACHE_HOME: cache } });
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(app.driver);
  const rebuilt = await run(app.driver, 'summaries rebuilt', PAGE_REBUILD);

  const smallMedian = median(small.times.slice(1));
  const largeMedian = median(large.times.slice(1));
  console.log(`store: ${stored} cahiers (${GRADE_BOOKS} grade books × ${STUDENTS} students); ${runs} timed drawings after one warm-up`);
  console.log('');
  console.log(`library drawn, ${small.cards} cards      median ${ms(smallMedian)}  min ${ms(Math.min(...small.times.slice(1)))}  ` +
    `first ${ms(small.times[0])}  goal <= ${LIBRARY_GOAL_MS} ms: ${smallMedian <= LIBRARY_GOAL_MS ? 'met' : 'NOT met'}`);
  details(small);
  console.log(`cahier of ${bigRows} rows stored in ${ms(storeBig)}`);
  console.log(`library drawn, ${large.cards} cards      median ${ms(largeMedian)}  min ${ms(Math.min(...large.times.slice(1)))}  ` +
    `first ${ms(large.times[0])}  (${(largeMedian - smallMedian).toFixed(1)} ms more than without it)`);
  details(large);
  console.log('');
  const startWithout = median(starts.without);
  const startWith = median(starts.with);
  console.log(`start to "library ready", without the large cahier: ${line(starts.without)} ms, median ${ms(startWithout)}`);
  console.log(`start to "library ready", with the large cahier:    ${line(starts.with)} ms, median ${ms(startWith)}`);
  console.log(`  the large cahier adds ${(startWith - startWithout).toFixed(1)} ms to the start (medians)`);
  console.log('');
  console.log(`summaries of ${rebuilt.count} cahiers built once from the whole cahiers (a store from before): ` +
    `${ms(rebuilt.built)}; the next reading ${ms(rebuilt.next)}`);
} finally {
  await app?.quit();
  workspace.remove();
}
