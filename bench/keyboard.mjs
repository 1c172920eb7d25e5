// Keyboard-entry benchmark: the two figures of typing marks at the speed of a spreadsheet, measured
// in the built program's own web view. A measurement, never a test: it exits 0 once it has measured.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/keyboard.mjs [--runs N]
//
// Needs build/host/kovrel, WebKitWebDriver and a display. The program starts with an empty store and
// imports a ministry workbook of one class of 45 students.
//
//   1. Enter to the next cell editing: a column of 45 marks typed with real keys (WebDriver), two
//      digits then Enter on each student. For each Enter, the time from the key reaching the page
//      (a capturing listener on the window, the event's own time stamp) until the next student's
//      editor is open, and until the next frame with it has been painted. Median and worst over the
//      44 moves of each run. Goal: painted within one frame, 16 ms.
//   2. A block of 45 × 5 marks pasted from the selected cell (the grid's paste, as Ctrl+V hands it
//      the clipboard's text): every cell through the grid's edit handler, the averages of 45 rows
//      recomputed and redrawn, style and layout forced afterwards. Goal: 100 ms.
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { existsSync, writeFileSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, By, until, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { buildMinistryWorkbook } from '../tests/ui/helpers/roster-fixtures.mjs';
import { PAGE_TIMING } from './lib/page-helpers.mjs';
import { measureEnters } from './lib/keyboard-road.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '3' } } });
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 3);
const STUDENTS = 45;

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

const students = Array.from({ length: STUDENTS }, (_, i) => ({
  matricule: `40000000000${String(10000 + i)}`,
  nom: `لقب ${i + 1}`,
  prenom: `اسم ${i + 1}`,
}));

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
const ms = (value) => `${value.toFixed(1)} ms`;

async function page(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

const ws = makeWorkspace('kovrel-bench-keyboard-');
const roster = join(ws.dir, 'roster.xlsx');
writeFileSync(roster, buildMinistryWorkbook({ classes: [{ code: 6101, fawj: 'رابعة متوسط 2', students }] }));
const app = await startProgram(ws);
const { driver } = app;
try {
  await waitForCover(driver);
  await driver.findElement(By.id('xlsxInput')).sendKeys(roster);
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-row')), 20000);

  const { opens, paints } = await measureEnters(driver, { runs, students: STUDENTS, log: console.log });

  // The paste: 45 rows × 5 columns from the first student's first mark.
  const pastes = await page(driver, 'paste', `
    const grid = Kovrel.shell.getLiveGrid();
    const keys = Kovrel.grid.gridKeysOf(grid);
    const times = [];
    for (let run = 0; run < ${runs + 1}; run += 1) {
      const rows = Array.from({ length: ${STUDENTS} }, (_, r) => Array.from({ length: 5 }, (_, c) => String((r + c + run) % 20)).join('\\t'));
      keys.select(grid.getRows('active')[0], 'participation');
      const start = performance.now();
      const filled = keys.pasteText(rows.join('\\r\\n') + '\\r\\n');
      document.body.offsetHeight;
      times.push({ ms: performance.now() - start, filled });
      await new Promise((resolve) => setTimeout(resolve, 200));
    }
    return times;
  `);
  const pasteTimes = pastes.slice(1).map((p) => p.ms);

  // The floor under the painted figure: a frame after the smallest change a cell can have (a class
  // toggled on one cell of the grid), timed the same way, on this machine and this renderer.
  const floor = await page(driver, 'floor', `
    ${PAGE_TIMING}
    const cell = document.querySelector('#gridContainer .tabulator-cell[tabulator-field="participation"]');
    const times = [];
    for (let i = 0; i < 30; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 30));
      const start = performance.now();
      cell.classList.toggle('kv-bench-mark');
      await afterPaint();
      times.push(performance.now() - start);
    }
    return times;
  `);

  console.log('');
  console.log(`Enter → next cell editing (${opens.length} moves): median ${ms(median(opens))}, worst ${ms(Math.max(...opens))}`);
  console.log(`Enter → next cell painted (${paints.length} moves): median ${ms(median(paints))}, worst ${ms(Math.max(...paints))}  (goal 16 ms)`);
  console.log(`floor: a frame after one cell's class changes (${floor.length}): median ${ms(median(floor))}, worst ${ms(Math.max(...floor))}`);
  console.log(`paste 45 × 5 (${pastes[0].filled} cells filled): median ${ms(median(pasteTimes))}, worst ${ms(Math.max(...pasteTimes))}, first ${ms(pastes[0].ms)}  (goal 100 ms)`);
} finally {
  await app.quit();
  ws.remove();
}
