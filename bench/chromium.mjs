// The grade-book road on both engines the page runs on, in one run: WebKitGTK (the program's own web
// view, build/host/kovrel) and headless Chromium (the engine of the Windows web view, the page served
// by build/host/kovrel-test-host through the web-message bridge). A measurement, never a test: it
// exits 0 once it has measured, whatever the figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/chromium.mjs [--runs N] [--engines webkitgtk,chromium]
//
// Needs both executables built beforehand (this script builds nothing), WebKitWebDriver, chromium
// and chromedriver, and a display for WebKitGTK. Each engine starts on fresh data (an empty store).
// The figures are those of bench/keyboard.mjs and bench/gradebook.mjs, measured the same way in the
// page (bench/lib):
//
//   1. Enter → next cell painted: a column of 45 marks typed with real keys in a one-class grade book,
//      each mark and its Enter sent once the Enter before has been painted (bench/keyboard.mjs sends
//      the column as one burst; chromedriver hands a burst to headless Chromium faster than it draws
//      frames, and each Enter's figure would then include the keys queued behind it).
//   2. Import → first grid painted: the 12-class .xls workbook handed to the shell's import, until
//      the first class's grid is painted; beside it the bare parse of the same bytes.
//   3. One cell edit: a mark set through the grid, both averages recomputed and redrawn, layout forced.
//   4. The 60 × 53 evaluation notebook's first render, until painted.
//
// Headless Chromium paints without a screen and WebKitGTK under Xvfb: "painted" is the end of the
// page's rendering update in both, not a frame on a monitor.
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, By, until, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { startChromiumProgram, TEST_HOST } from '../tests/e2e/chromium-harness.mjs';
import { buildMinistryWorkbook } from '../tests/ui/helpers/roster-fixtures.mjs';
import { CLASS_COUNT, STUDENTS_PER_CLASS, rosterClasses, PAGE_IMPORT, PAGE_EDIT, PAGE_EVALUATION } from './lib/gradebook-road.mjs';
import { measureEnters, measureIdleFrame } from './lib/keyboard-road.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    engines: { type: 'string', default: 'webkitgtk,chromium' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 5);
const ENGINES = {
  webkitgtk: { label: 'WebKitGTK', start: startProgram, executable: EXECUTABLE },
  chromium: { label: 'Chromium', start: startChromiumProgram, executable: TEST_HOST },
};
const engines = options.engines.split(',').map((name) => name.trim()).filter(Boolean);
for (const name of engines) {
  if (!ENGINES[name]) {
    console.error(`unknown engine "${name}" (webkitgtk, chromium)`);
    process.exit(2);
  }
  if (!existsSync(ENGINES[name].executable)) {
    console.error(`${ENGINES[name].executable} is missing: build the program first.`);
    process.exit(2);
  }
}

const EVAL_ROWS = 60;
const EDIT_RUNS = Math.max(30, runs * 3);
const CALM_MS = 500;
const KEYBOARD_STUDENTS = 45;
const KEYBOARD_RUNS = Math.min(runs, 3);

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const frames = (value, frame) => (value == null || !frame ? '—' : `${(value / frame).toFixed(2)}`);
const ms = (value) => (value == null ? '—' : `${value.toFixed(value < 10 ? 2 : 1)} ms`);

async function page(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

const workbook = buildMinistryWorkbook({ classes: rosterClasses() }, 'xls');
const fileName = 'قوائم التلاميذ 2025-2026.xls';
const oneClass = buildMinistryWorkbook({
  classes: [{
    code: 6101,
    fawj: 'رابعة متوسط 2',
    students: Array.from({ length: KEYBOARD_STUDENTS }, (_, i) => ({ matricule: `40000000000${10000 + i}`, nom: `لقب ${i + 1}`, prenom: `اسم ${i + 1}` })),
  }],
});

/** Every figure on one engine: a row of medians (and worst or minimum where it says). */
async function measure(name) {
  const engine = ENGINES[name];
  const workspace = makeWorkspace(`kovrel-bench-${name}-`);
  const cache = join(workspace.dir, 'cache');
  mkdirSync(cache);
  workspace.answerDialogs('cancel', 'cancel', 'cancel');
  const roster = join(workspace.dir, 'roster.xlsx');
  writeFileSync(roster, oneClass);
  let app;
  try {
    app = await engine.start(workspace, { env: { XDG_CACHE_HOME: cache } });
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 600000 });
    await waitForCover(driver);
    // The page's script heap at the cover, where the engine tells it (Chromium does, WebKitGTK not).
    await driver.sleep(3000);
    const coverHeap = await driver.executeScript('return globalThis.performance?.memory?.usedJSHeapSize ?? null;');

    await driver.findElement(By.id('xlsxInput')).sendKeys(roster);
    await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 20000);
    const idleFrame = await measureIdleFrame(driver);
    const enters = await measureEnters(driver, { runs: KEYBOARD_RUNS, students: KEYBOARD_STUDENTS, paced: true, log: (line) => console.log(`  ${engine.label} ${line}`) });

    const imported = await page(driver, 'import', PAGE_IMPORT, Buffer.from(workbook).toString('base64'), fileName, runs, CALM_MS);
    const edited = await page(driver, 'cell edit', PAGE_EDIT, EDIT_RUNS);
    const evaluation = await page(driver, 'evaluation notebook', PAGE_EVALUATION, EVAL_ROWS, runs);
    const warnings = app.stderr().split('\n').filter((line) => /\[console\.(warn|error)\]/.test(line));
    return {
      label: engine.label,
      coverHeap,
      idleFrame,
      enterOpen: median(enters.opens),
      enterPainted: median(enters.paints),
      enterWorst: Math.max(...enters.paints),
      moves: enters.paints.length,
      importShown: imported.importShown.median,
      importMin: imported.importShown.min,
      parse: imported.parse.median,
      display: imported.display.median,
      classes: imported.classes,
      edit: edited.edit.median,
      editBatch: edited.batch.median,
      editsRedrawn: `${edited.redrawn}/${edited.edits}`,
      evaluation: evaluation.render.median,
      evaluationMin: evaluation.render.min,
      evaluationCells: evaluation.cells,
      leaves: evaluation.leaves,
      warnings,
    };
  } catch (error) {
    throw new Error(`${engine.label}: ${error.message}\n${app?.stderr().slice(-3000) ?? ''}`);
  } finally {
    await app?.quit();
    workspace.remove();
  }
}

console.log(
  `workbook: ${CLASS_COUNT} sheets × ${STUDENTS_PER_CLASS} students, .xls; ${runs} timed repetitions after one warm-up ` +
    `(cell edit: ${EDIT_RUNS}; Enter: ${KEYBOARD_RUNS} columns of ${KEYBOARD_STUDENTS})`,
);
const results = [];
try {
  for (const name of engines) {
    console.log(`${ENGINES[name].label}…`);
    results.push(await measure(name));
  }
} catch (error) {
  console.error(`bench/chromium.mjs: ${error.message}`);
  process.exit(1);
}

const figures = [
  ['script heap at the cover (used)', (r) => (r.coverHeap == null ? 'not told' : `${(r.coverHeap / 1048576).toFixed(1)} MiB`)],
  ['idle frame (requestAnimationFrame interval, median)', (r) => ms(r.idleFrame)],
  ['Enter → next cell editing (median)', (r) => ms(r.enterOpen)],
  ['Enter → next cell painted (median)', (r) => ms(r.enterPainted)],
  ['  in idle frames', (r) => frames(r.enterPainted, r.idleFrame), '≤ 2'],
  ['Enter → next cell painted (worst)', (r) => ms(r.enterWorst)],
  ['  in idle frames', (r) => frames(r.enterWorst, r.idleFrame), '≤ 4'],
  ['import .xls → first grid painted (median)', (r) => ms(r.importShown)],
  ['import .xls → first grid painted (min)', (r) => ms(r.importMin)],
  ['  bare XLSX.read of the same bytes (median)', (r) => ms(r.parse)],
  ['  ratio import / bare parse', (r) => `${(r.importShown / r.parse).toFixed(2)}×`, '≤ 1.50×'],
  ['  showing the grade book without importing', (r) => ms(r.display)],
  ['one cell edit (median)', (r) => ms(r.edit), '≤ 4 ms'],
  ['  mean of edits back to back (median)', (r) => ms(r.editBatch), '≤ 4 ms'],
  [`evaluation notebook ${results[0]?.leaves ?? 53} × ${EVAL_ROWS}, first render (median)`, (r) => ms(r.evaluation), '≤ 200 ms'],
  ['  same (min)', (r) => ms(r.evaluationMin)],
];
const header = ['figure', ...results.map((r) => r.label), 'goal'];
const rows = figures.map(([label, value, goal]) => [label, ...results.map(value), goal ?? '']);
const widths = header.map((h, i) => Math.max(h.length, ...rows.map((row) => row[i].length)));
const line = (cells) => cells.map((text, i) => (i === 0 ? text.padEnd(widths[i]) : text.padStart(widths[i]))).join('  ');
console.log('');
console.log(line(header));
console.log(widths.map((w) => '-'.repeat(w)).join('  '));
for (const row of rows) console.log(line(row));
console.log('');
console.log('notes:');
for (const r of results) {
  console.log(
    `  ${r.label}: ${r.moves} Enter moves measured; ${r.classes} grade books opened per import; ` +
      `${r.editsRedrawn} edits showed the new averages; ${r.evaluationCells} cells drawn in the evaluation notebook`,
  );
  if (r.warnings.length > 0) {
    console.log(`  ${r.label}: the page logged ${r.warnings.length} warning or error line(s), the last ones:`);
    for (const warning of r.warnings.slice(-5)) console.log(`    ${warning.slice(0, 200)}`);
  }
}
