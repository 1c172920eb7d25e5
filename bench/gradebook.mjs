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
import { PAGE_TIMING, PAGE_WORKSPACE } from './lib/page-helpers.mjs';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '9' } },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 9);

const CLASS_COUNT = 12;
const STUDENTS_PER_CLASS = 45;
const EVAL_ROWS = 60;
const EDIT_RUNS = Math.max(30, runs * 3);
// The pause before each timed import and each bare parse (see PAGE_IMPORT).
const CALM_MS = 500;

// ---------------------------------------------------------------------------
// The workbook

// A small deterministic generator, so every run reads the same workbook.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SURNAMES = [
  'بن علي', 'زروقي', 'حمادي', 'قاسمي', 'بوزيد', 'بلقاسم', 'سعيداني', 'مزيان', 'بن عمر', 'شريف',
  'عثماني', 'بوعلام', 'خليفي', 'مسعودي', 'بلعيد', 'حداد', 'رحماني', 'بوشامة', 'طالبي', 'بن يوسف',
  'دراجي', 'لعمري', 'بوخاري', 'بن سالم', 'عبد اللاوي', 'قادري', 'مختاري', 'بلحاج', 'صالحي', 'يحياوي',
  'بن شيخ', 'تواتي', 'زيتوني', 'بوقرة', 'عمراني', 'بن دحمان', 'لخضاري', 'مهدي', 'فرحات', 'بوراس',
];
const FIRST_NAMES = [
  'محمد', 'فاطمة الزهراء', 'يوسف', 'أمينة', 'رياض', 'إسحاق', 'مريم', 'عبد الرحمن', 'سارة', 'أيوب',
  'خديجة', 'أنس', 'آية', 'ياسين', 'هبة الرحمن', 'إلياس', 'نور الهدى', 'عبد الرؤوف', 'شيماء', 'أسامة',
  'رانية', 'وسيم', 'ملاك', 'زكرياء', 'إكرام', 'عبد القادر', 'منال', 'حمزة', 'لينة', 'صهيب',
  'دعاء', 'محمد الأمين', 'بشرى', 'عبد الحق', 'وئام', 'أمير', 'نسرين', 'عبد المالك', 'رميساء', 'هشام',
];
const LEVELS = ['أولى متوسط', 'ثانية متوسط', 'ثالثة متوسط', 'رابعة متوسط'];

// A mark in quarter points, as teachers give them.
const markFrom = (random) => Math.round((5 + random() * 14.5) * 4) / 4;

function rosterClasses() {
  const random = mulberry32(2025);
  const pick = (list) => list[Math.floor(random() * list.length)];
  return Array.from({ length: CLASS_COUNT }, (_, k) => {
    const level = Math.floor(k / 3);
    const code = 1000 * (level + 1) + 100 + (k % 3) + 1;
    const fawj = `${LEVELS[level]} ${(k % 3) + 1}`;
    const students = Array.from({ length: STUDENTS_PER_CLASS }, (_, i) => {
      const year = 2014 - level - (random() < 0.15 ? 1 : 0);
      const month = String(1 + Math.floor(random() * 12)).padStart(2, '0');
      const day = String(1 + Math.floor(random() * 28)).padStart(2, '0');
      const student = {
        matricule: `2025${String(code).padStart(4, '0')}${String(i + 1).padStart(8, '0')}`,
        nom: pick(SURNAMES),
        prenom: pick(FIRST_NAMES),
        date_n: `${year}-${month}-${day}`,
      };
      // Some classes already have marks typed on the ministry's platform.
      if (random() < 0.6) student['01'] = markFrom(random);
      if (random() < 0.5) student['04'] = markFrom(random);
      if (random() < 0.3) student['09'] = markFrom(random);
      return student;
    });
    return { code, fawj, matiere: 'المعلوماتية', fasl: 'الفصل الأول', students };
  });
}

// ---------------------------------------------------------------------------
// In the page. Each body runs as an async function of `args` (see inPage); the units are reached
// through the shared namespace, the workbook library through the page's own module.

const PAGE_HELPERS = `${PAGE_TIMING}${PAGE_WORKSPACE}
  const xlsxModule = await import(new URL('js/workbook/xlsx-lib.js', document.baseURI).href);
  const XLSX = xlsxModule.XLSX;
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
`;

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

const PAGE_IMPORT = `${PAGE_HELPERS}
  const [base64, fileName, runs, calmMs] = args;
  const bytes = bytesOf(base64);

  // The library's bare parse of the same bytes (a view of its own each time: the library hangs
  // bookkeeping fields on the array it reads).
  const bareParse = () => {
    const view = new Uint8Array(bytes.buffer.slice(0));
    const start = performance.now();
    const workbook = XLSX.read(view, { type: 'array' });
    return { time: performance.now() - start, sheets: workbook.SheetNames.length };
  };
  const importOnce = async () => {
    const file = new File([bytes], fileName, { type: 'application/vnd.ms-excel' });
    const start = performance.now();
    const result = await K.shell.handleWorkbookFile(file);
    const returned = performance.now();
    if (!result) throw new Error('the import failed: ' + document.getElementById('coverError').textContent);
    const { built, painted } = await gridShown();
    return { result, shown: painted - start, returned: returned - start, built: built - start, gridRows: rowCount() };
  };
  // Leaves the page as a teacher finds it on the cover before choosing a file: an empty store, no
  // grid, and time for the garbage of the previous repetition to be collected and the store's
  // writes to settle (otherwise whichever measurement runs next pays for them).
  const calm = async () => {
    await sleep(calmMs);
    await afterPaint();
  };

  // Showing a grade book already in memory, from the cover: what the import pays for drawing the
  // workspace, its grid and the frame, whatever the workbook.
  const displayOnce = async (cahiers) => {
    const start = performance.now();
    K.shell.enterWorkspace(cahiers, cahiers[0].id, fileName);
    const { painted } = await gridShown();
    return painted - start;
  };

  const parseTimes = [];
  const displayTimes = [];
  const importTimes = [];
  const returnedTimes = [];
  const builtTimes = [];
  let sheets = 0;
  let classes = 0;
  let gridRows = 0;
  let lastCahiers = null;
  // The three are measured in turn, in the same conditions, the order swapped every repetition.
  for (let i = 0; i <= runs; i += 1) {
    await K.shell.flushBeforeQuit();
    await K.storage.clearAllCahiers();
    await K.storage.clearAllSourceWorkbooks();
    await backToCover();
    let imported = null;
    const steps = i % 2 === 0 ? ['parse', 'import', 'display'] : ['display', 'import', 'parse'];
    for (const step of steps) {
      await calm();
      if (step === 'parse') {
        const bare = bareParse();
        parseTimes.push(bare.time);
        sheets = bare.sheets;
      } else if (step === 'import') {
        imported = await importOnce();
        await backToCover();
      } else {
        // The grade books of the previous import (the first repetition, which is not counted,
        // shows those of a warm-up import).
        // That warm-up import starts from an empty store too, or it would ask before updating the
        // classes the import just before it stored.
        if (!lastCahiers) {
          await imported?.result.stored;
          await K.storage.clearAllCahiers();
          await K.storage.clearAllSourceWorkbooks();
        }
        const cahiers = lastCahiers ?? (await importOnce()).result.cahiers;
        if (!lastCahiers) await backToCover();
        await calm();
        displayTimes.push(await displayOnce(cahiers));
        await backToCover();
      }
    }
    lastCahiers = imported.result.cahiers;
    importTimes.push(imported.shown);
    returnedTimes.push(imported.returned);
    builtTimes.push(imported.built);
    classes = imported.result.cahiers.length;
    gridRows = imported.gridRows;
    // The background storing of this import is over before the next repetition starts.
    await imported.result.stored;
  }
  // The figures that follow work on the grade books of one more import, left open.
  await K.shell.flushBeforeQuit();
  await K.storage.clearAllCahiers();
  await K.storage.clearAllSourceWorkbooks();
  await backToCover();
  await (await importOnce()).result.stored;
  return {
    parse: summary(parseTimes.slice(1)),
    parseFirst: parseTimes[0],
    display: summary(displayTimes.slice(1)),
    importShown: summary(importTimes.slice(1)),
    importFirst: importTimes[0],
    importReturned: summary(returnedTimes.slice(1)),
    importBuilt: summary(builtTimes.slice(1)),
    sheets,
    classes,
    gridRows,
    stored: (await K.storage.getAllCahiers()).length,
  };
`;

const PAGE_EDIT = `${PAGE_HELPERS}
  const [runs] = args;
  const grid = K.shell.getLiveGrid();
  const cahier = K.shell.currentCahier();
  if (!grid || !cahier) throw new Error('no open grade book');
  await K.grid.gridReady(grid);
  const rows = grid.getRows('visible');
  if (rows.length < 3) throw new Error('too few rows on screen: ' + rows.length);
  const recordOf = (row) => cahier.students.find((s) => s.id === row.getData().id);

  // Untimed: every row on screen gets the marks both averages need, and hands its averages back
  // to the formulas, so that each timed edit changes both average cells.
  for (const row of rows) {
    for (const [field, value] of [['cahier_note', '14'], ['behavior', '16'], ['devoir', '11.5'], ['examen', '12']]) {
      row.getCell(field).setValue(value);
    }
    row.getCell('participation').setValue('10');
    row.getCell('eval_moyenne').setValue('');
    row.getCell('moyenne_matiere').setValue('');
  }
  await afterPaint();

  const times = [];
  let bothChanged = 0;
  let redrawn = 0;
  for (let i = 0; i <= runs; i += 1) {
    const row = rows[i % rows.length];
    const record = recordOf(row);
    const cell = row.getCell('participation');
    const before = [record.values.eval_moyenne, record.values.moyenne_matiere];
    // A new mark each time, written with a decimal comma as teachers often type it.
    let typed = (5 + (i % 14)) + ',' + ['25', '5', '75'][i % 3];
    if (row.getData().participation === typed.replace(',', '.')) typed = '19,5';
    const start = performance.now();
    cell.setValue(typed);
    row.getElement().offsetHeight;
    times.push(performance.now() - start);
    if (record.values.eval_moyenne !== before[0] && record.values.moyenne_matiere !== before[1]) bothChanged += 1;
    const shown = (field) => row.getCell(field).getElement().textContent;
    if (shown('participation') === typed.replace(',', '.') && shown('eval_moyenne') === record.values.eval_moyenne
        && shown('moyenne_matiere') === record.values.moyenne_matiere) redrawn += 1;
    await afterPaint();
  }

  // The page's clock counts whole milliseconds: the same edits back to back, one per row on
  // screen, each with its layout forced, give the mean cost of one edit below that step.
  const batchMeans = [];
  for (let b = 0; b <= Math.ceil(runs / 3); b += 1) {
    const start = performance.now();
    rows.forEach((row, k) => {
      const cell = row.getCell('participation');
      let typed = (5 + ((b + k) % 14)) + ',' + ['25', '5', '75'][(b + k) % 3];
      if (row.getData().participation === typed.replace(',', '.')) typed = '19,5';
      cell.setValue(typed);
      row.getElement().offsetHeight;
    });
    batchMeans.push((performance.now() - start) / rows.length);
    await afterPaint();
  }
  await K.shell.flushBeforeQuit();
  return {
    edit: summary(times.slice(1)),
    first: times[0],
    batch: summary(batchMeans.slice(1)),
    batchFirst: batchMeans[0],
    batchSize: rows.length,
    edits: runs + 1,
    bothChanged,
    redrawn,
  };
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

const PAGE_EVALUATION = `${PAGE_HELPERS}
  const [rowsWanted, runs] = args;
  const T = K.templates;
  const template = T.buildEvaluationTemplate('المعلوماتية', 'sept', 'jui');
  const leaves = T.flattenLeaves(template.columns);
  await K.storage.putTemplate(template);

  // A notebook at the end of the year: every lesson mark and monthly remark filled for most rows.
  const notebook = (n) => {
    const students = [];
    for (let i = 0; i < rowsWanted; i += 1) {
      const values = {};
      leaves.forEach((leaf, k) => {
        if (leaf.id === 'nom_complet') values.nom_complet = 'تلميذ ' + (i + 1) + ' بن عبد الرحمن';
        else if (leaf.id === 'fawj') values.fawj = T.FAWJ_OPTIONS[i % 2];
        else if (leaf.id === 'mahatta') values.mahatta = String(Math.floor(i / 4) + 1).padStart(2, '0');
        else if (leaf.type === 'grade') { if ((i + k) % 7 !== 0) values[leaf.id] = String(((i * 7 + k * 3) % 21)); }
        else values[leaf.id] = ['مستمر', 'متوسط', 'جيد'][(i + k) % 3];
      });
      students.push({ id: T.genId('std'), order: i, values });
    }
    return {
      id: T.genId('cahier'),
      templateId: template.id,
      template,
      name: 'المعلوماتية',
      meta: { kind: 'evaluation', origin: 'blank', qism: 'رابعة متوسط ' + n, matiere: 'المعلوماتية' },
      columnOverrides: {},
      students,
    };
  };

  const times = [];
  const returnedTimes = [];
  const builtTimes = [];
  let cells = 0;
  let shownRows = 0;
  for (let i = 0; i <= runs; i += 1) {
    await K.shell.flushBeforeQuit();
    await backToCover();
    const cahier = notebook(i + 1);
    const start = performance.now();
    K.shell.enterWorkspace([cahier], cahier.id, cahier.name);
    const returned = performance.now();
    const { built, painted } = await gridShown();
    times.push(painted - start);
    returnedTimes.push(returned - start);
    builtTimes.push(built - start);
    shownRows = rowCount();
    cells = document.querySelectorAll('#gridContainer .tabulator-row .tabulator-cell').length;
  }
  return {
    render: summary(times.slice(1)),
    first: times[0],
    returned: summary(returnedTimes.slice(1)),
    built: summary(builtTimes.slice(1)),
    leaves: leaves.length,
    rows: rowsWanted,
    shownRows,
    cells,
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
  const imported = await run(driver, 'import', PAGE_IMPORT, Buffer.from(workbook).toString('base64'), fileName, runs, CALM_MS);
  const edited = await run(driver, 'cell edit', PAGE_EDIT, EDIT_RUNS);
  const exported = await run(driver, 'export', PAGE_EXPORT, runs);
  const evaluation = await run(driver, 'evaluation notebook', PAGE_EVALUATION, EVAL_ROWS, runs);

  const ratio = imported.importShown.median / imported.parse.median;
  const rows = [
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
