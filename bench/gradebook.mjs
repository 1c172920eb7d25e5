// Grade-book benchmark: the four figures of the grade-book road, measured in the built program's own
// web view (WebKitWebDriver drives build/host/kovrel; every figure is taken in the page with
// performance.now()). A measurement, never a test: it exits 0 once it has measured, whatever the
// figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/gradebook.mjs [--runs N]
//
// Needs build/host/kovrel (built beforehand; this script builds nothing), WebKitWebDriver and a display.
// Each run starts the program with fresh data and cache folders (so an empty store).
//
// The workbook is a ministry class-list workbook in the old .xls format (BIFF8): 12 class sheets of
// 45 students each, with Arabic names and some marks.
//
//   1. Import to workspace (the workbook read in the workbook worker): from the file handed to the shell's import (Kovrel.shell.handleWorkbookFile
//      with a File made in the page from the bytes, what the cover's file chooser hands it) until the
//      grid of the first class is built, its rows exist and the next frame has been painted; next to
//      the workbook library's bare parse of the same bytes (XLSX.read with its default options) in
//      the same page. Every repetition starts from the cover with an empty store and no grid, and
//      measures both, in turn (the order swapped each time), each after the same calm pause: the
//      previous repetition leaves garbage (a destroyed grid, twelve cahiers) and store writes
//      behind, and whichever measurement ran next would otherwise pay for them. A third measurement
//      in each repetition shows the grade books of the previous import again from the cover
//      (enterWorkspace until painted): the cost of drawing the workspace and its grid, which the
//      import pays whatever the size of the workbook.
//   2. One cell edit: a mark with a decimal comma set on a grade cell of the open grade book through
//      the widget as an edit (Tabulator's cell.setValue, which fires the cell-edited handler like the
//      editor does): normalisation, the row's averages recomputed, the two changed average cells
//      redrawn, the save scheduled. Timed until the handler has returned, with style and layout
//      forced afterwards; painting and the deferred store write are not included. The page's clock
//      counts whole milliseconds, so a second line gives the mean of the same edits made back to
//      back on every row on screen.
//   3. First render of a full-year evaluation notebook (53 leaves) of 60 rows: entering the
//      workspace with it (enterWorkspace → renderCahierView → a fresh grid) until the grid is built,
//      its rows exist and the next frame has been painted. The previous grid is dropped beforehand.
//   4. Roster export of the 12 classes: patchRosterWorkbook (read of the stored source workbook in
//      the workbook worker, the changed marks written into its 12 sheets, written out as .xlsx), as
//      the export button calls it, given the source bytes and the linked cahiers read from the store
//      beforehand. A second line times
//      the export button's whole road from the store reads on (exportLinkedCahiers), its Save-As
//      call replaced by one that declines, so no dialog is shown.
//
// Before them, once: the first import of the run as a teacher makes it, in the page as it is at the
// cover (nothing of the workbook library loaded yet): the pointer comes over the import button, the
// file chooser takes a few seconds (the workbook units and the worker load meanwhile), then the file
// is handed over; timed from there until the first grid is painted.
//
// Every figure is repeated (one untimed warm-up first, whose time is shown as "first"); the table
// gives the median and the minimum against the goal. "Painted" means: a frame callback has run
// after the rows appeared, and a task posted from it has run, i.e. the frame's rendering update
// (style, layout, paint) is over. On a machine busy with other work the figures are high and noisy:
// compare medians taken on a quiet machine.
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { existsSync, mkdirSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { buildMinistryWorkbook } from '../tests/ui/helpers/roster-fixtures.mjs';
import { CLASS_COUNT, STUDENTS_PER_CLASS, rosterClasses, PAGE_HELPERS, PAGE_IMPORT, PAGE_EDIT, PAGE_EVALUATION } from './lib/gradebook-road.mjs';
import { PAGE_TIMING, PAGE_WORKSPACE } from './lib/page-helpers.mjs';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '9' } },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 9);

const EVAL_ROWS = 60;
const EDIT_RUNS = Math.max(30, runs * 3);
// The pause before each timed import and each bare parse (see PAGE_IMPORT).
const CALM_MS = 500;

// ---------------------------------------------------------------------------
// In the page (the workbook, the import, the edit and the evaluation notebook: lib/gradebook-road.mjs).

// The clock's resolution in the page: the smallest step performance.now() was seen to take.
const PAGE_CLOCK = `
  let smallest = Infinity;
  let last = performance.now();
  const end = last + 50;
  while (last < end) {
    const now = performance.now();
    if (now > last) {
      smallest = Math.min(smallest, now - last);
      last = now;
    }
  }
  return smallest;
`;

// The time the file chooser is taken to stay open before the teacher's first file.
const CHOOSER_MS = 3000;

const PAGE_FIRST_IMPORT = `${PAGE_TIMING}${PAGE_WORKSPACE}
  const [base64, fileName, chooserMs] = args;
  const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
  document.getElementById('xlsxInput').closest('label').dispatchEvent(new PointerEvent('pointerenter'));
  await sleep(chooserMs);
  const start = performance.now();
  const result = await K.shell.handleWorkbookFile(new File([bytes], fileName, { type: 'application/vnd.ms-excel' }));
  if (!result) throw new Error('the import failed: ' + document.getElementById('coverError').textContent);
  const { painted } = await gridShown();
  const shown = painted - start;
  await result.stored;
  await backToCover();
  await K.storage.clearAllCahiers();
  await K.storage.clearAllSourceWorkbooks();
  return shown;
`;

const PAGE_EXPORT = `${PAGE_HELPERS}
  const [runs] = args;
  await K.shell.flushBeforeQuit();
  const cahier = K.shell.currentCahier();
  if (!cahier || !cahier.meta || !cahier.meta.sourceWorkbookId) throw new Error('no imported grade book open');
  const linked = await K.exporterMen.loadLinkedCahiers(cahier);
  const record = await K.storage.getSourceWorkbook(cahier.meta.sourceWorkbookId);
  if (!record) throw new Error('the source workbook is not stored');
  const source = record.bytes instanceof Uint8Array ? record.bytes
    : record.bytes instanceof ArrayBuffer ? new Uint8Array(record.bytes)
    : new Uint8Array(await record.bytes.arrayBuffer());

  const patchTimes = [];
  let written = 0;
  let outBytes = 0;
  for (let i = 0; i <= runs; i += 1) {
    await afterPaint();
    const start = performance.now();
    const out = await K.exporterMen.patchRosterWorkbook(source, linked);
    patchTimes.push(performance.now() - start);
    written = out.written.length;
    outBytes = Math.floor(out.base64.length * 3 / 4);
  }

  // The button's road after its flush: the linked cahiers and the source read from the store, the
  // patch, then Save-As, answered "cancel" here.
  let offered = 0;
  const deps = {
    native: {
      saveBase64File: async (name, base64) => { if (base64.length > 0) offered += 1; return null; },
      confirmDialog: async () => true,
      alertDialog: async (message) => { throw new Error('the export reported: ' + message); },
    },
  };
  const roadTimes = [];
  for (let i = 0; i <= runs; i += 1) {
    await afterPaint();
    const start = performance.now();
    await K.exporterMen.exportLinkedCahiers(cahier, deps);
    roadTimes.push(performance.now() - start);
  }
  return {
    patch: summary(patchTimes.slice(1)),
    patchFirst: patchTimes[0],
    road: summary(roadTimes.slice(1)),
    roadFirst: roadTimes[0],
    linked: linked.length,
    written,
    outBytes,
    sourceBytes: source.length,
    offered,
    runs: runs + 1,
  };
`;

// ---------------------------------------------------------------------------
// Driving the program

async function run(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;

function table(rows) {
  const header = ['figure', 'median', 'min', 'first', 'goal', 'result'];
  const cells = rows.map((r) => [
    r.label,
    r.median,
    r.min,
    r.first ?? '',
    r.goal ?? '—',
    r.pass == null ? 'info' : r.pass ? 'pass' : 'FAIL',
  ]);
  const widths = header.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) => c.map((text, i) => (i === 0 ? text.padEnd(widths[i]) : text.padStart(widths[i]))).join('  ');
  console.log(line(header));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const c of cells) console.log(line(c));
}

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

const classes = rosterClasses();
const workbook = buildMinistryWorkbook({ classes }, 'xls');
const fileName = 'قوائم التلاميذ 2025-2026.xls';
console.log(
  `workbook: ${CLASS_COUNT} sheets × ${STUDENTS_PER_CLASS} students, .xls (BIFF8), ${(workbook.length / 1024).toFixed(1)} KiB; ` +
    `${runs} timed repetitions after one warm-up (cell edit: ${EDIT_RUNS})`,
);

const workspace = makeWorkspace('kovrel-bench-gradebook-');
const cache = join(workspace.dir, 'cache');
mkdirSync(cache);
// A Save-As the export should not show would be cancelled rather than wait for a keystroke.
workspace.answerDialogs('cancel', 'cancel', 'cancel');
let app;
try {
  app = await startProgram(workspace, { env: { XDG_CACHE_HOME: cache } });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(driver);

  const resolution = await run(driver, 'clock', PAGE_CLOCK);
  const firstImport = await run(driver, 'first import', PAGE_FIRST_IMPORT, Buffer.from(workbook).toString('base64'), fileName, CHOOSER_MS);
  const imported = await run(driver, 'import', PAGE_IMPORT, Buffer.from(workbook).toString('base64'), fileName, runs, CALM_MS);
  const edited = await run(driver, 'cell edit', PAGE_EDIT, EDIT_RUNS);
  const exported = await run(driver, 'export', PAGE_EXPORT, runs);
  const evaluation = await run(driver, 'evaluation notebook', PAGE_EVALUATION, EVAL_ROWS, runs);

  const ratio = imported.importShown.median / imported.parse.median;
  const rows = [
    {
      label: '0. first import of the run, after the reach for the button',
      median: ms(firstImport),
      min: ms(firstImport),
    },
    {
      label: '1. import .xls → first grid shown',
      median: ms(imported.importShown.median),
      min: ms(imported.importShown.min),
      first: ms(imported.importFirst),
    },
    {
      label: '   bare XLSX.read of the same bytes',
      median: ms(imported.parse.median),
      min: ms(imported.parse.min),
      first: ms(imported.parseFirst),
    },
    {
      label: '   ratio import / bare parse (medians)',
      median: `${ratio.toFixed(2)}×`,
      min: `${(imported.importShown.min / imported.parse.min).toFixed(2)}×`,
      goal: '≤ 1.30×',
      pass: ratio <= 1.3,
    },
    {
      label: '   same, until the grid was built (before painting)',
      median: `${(imported.importBuilt.median / imported.parse.median).toFixed(2)}×`,
      min: `${(imported.importBuilt.min / imported.parse.min).toFixed(2)}×`,
    },
    {
      label: '   showing the same grade book without importing',
      median: ms(imported.display.median),
      min: ms(imported.display.min),
    },
    {
      label: '   ratio (import − showing) / bare parse',
      median: `${((imported.importShown.median - imported.display.median) / imported.parse.median).toFixed(2)}×`,
      min: `${((imported.importShown.min - imported.display.min) / imported.parse.min).toFixed(2)}×`,
    },
    {
      label: '2. one cell edit (handler + redraw + layout)',
      median: ms(edited.edit.median),
      min: ms(edited.edit.min),
      first: ms(edited.first),
      goal: '≤ 4 ms',
      pass: edited.edit.median <= 4,
    },
    {
      label: `   same, mean of ${edited.batchSize} edits back to back`,
      median: ms(edited.batch.median),
      min: ms(edited.batch.min),
      first: ms(edited.batchFirst),
      goal: '≤ 4 ms',
      pass: edited.batch.median <= 4,
    },
    {
      label: `3. evaluation notebook ${evaluation.leaves} leaves × ${evaluation.rows} rows, first render`,
      median: ms(evaluation.render.median),
      min: ms(evaluation.render.min),
      first: ms(evaluation.first),
      goal: '≤ 250 ms',
      pass: evaluation.render.median <= 250,
    },
    {
      label: `4. roster export, ${exported.written} sheets (patch → .xlsx)`,
      median: ms(exported.patch.median),
      min: ms(exported.patch.min),
      first: ms(exported.patchFirst),
      goal: '≤ 300 ms',
      pass: exported.patch.median <= 300,
    },
    {
      label: '   export button road, store reads included',
      median: ms(exported.road.median),
      min: ms(exported.road.min),
      first: ms(exported.roadFirst),
    },
  ];
  console.log('');
  table(rows);
  console.log('');
  console.log('notes:');
  console.log(`  clock: performance.now() steps of ${resolution < 0.01 ? resolution.toFixed(4) : resolution.toFixed(3)} ms in this web view`);
  console.log(
    `  import: the shell's import returned after ${ms(imported.importReturned.median)} (median), the grid was built ` +
      `after ${ms(imported.importBuilt.median)}, painted after ${ms(imported.importShown.median)}`,
  );
  console.log(
    `  import: ${imported.sheets} sheets read, ${imported.classes} grade books opened, ${imported.gridRows} rows in the first grid, ` +
      `${imported.stored} cahiers in the store after the last import`,
  );
  console.log(
    `  cell edit: ${edited.bothChanged}/${edited.edits} edits changed both averages, ${edited.redrawn}/${edited.edits} showed ` +
      'the normalised mark and the new averages; the deferred store write and painting are not included',
  );
  console.log(
    `  evaluation notebook: entering the workspace returned after ${ms(evaluation.returned.median)} (median), ` +
      `the grid was built after ${ms(evaluation.built.median)}, painted after ${ms(evaluation.render.median)}`,
  );
  console.log(
    `  evaluation notebook: ${evaluation.shownRows} of ${evaluation.rows} rows and ${evaluation.cells} cells drawn ` +
      'in the page by the time it was painted',
  );
  console.log(
    `  export: ${exported.linked} linked grade books, source ${(exported.sourceBytes / 1024).toFixed(1)} KiB → ` +
      `${(exported.outBytes / 1024).toFixed(1)} KiB .xlsx; Save-As offered ${exported.offered}/${exported.runs} times`,
  );
  const warnings = app.stderr().split('\n').filter((line) => /\[console\.(warn|error)\]/.test(line));
  if (warnings.length > 0) {
    console.log(`  the page logged ${warnings.length} warning or error line(s), the last ones:`);
    for (const line of warnings.slice(-5)) console.log(`    ${line.slice(0, 200)}`);
  }
} catch (error) {
  console.error(`bench/gradebook.mjs: ${error.message}`);
  if (app) console.error(app.stderr().slice(-3000));
  process.exitCode = 1;
} finally {
  await app?.quit();
  workspace.remove();
}
