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
import webdriver from 'selenium-webdriver';

import { makeWorkspace, startProgram, waitForCover, inPage, By, until, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { buildMinistryWorkbook } from '../tests/ui/helpers/roster-fixtures.mjs';
import { PAGE_TIMING } from './lib/page-helpers.mjs';

const { Key } = webdriver;
const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '3' } } });
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 3);
const STUDENTS = 45;
const COLUMNS = ['participation', 'cahier_note', 'absences', 'behavior', 'eval_moyenne'];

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

  // Records, for each Enter, when it reached the page, when the next editor opened, when it was painted.
  await page(driver, 'probe', `
    ${PAGE_TIMING}
    const editing = () => document.querySelector('#gridContainer .tabulator-cell.tabulator-editing');
    window.__kvEnters = [];
    // First to hear the key (capturing on the window), and last (bubbling back to it): by then the
    // grid has committed the mark and opened the next student's editor.
    window.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') window.__kvEnters.push({ start: event.timeStamp, from: editing() });
    }, true);
    window.addEventListener('keydown', (event) => {
      const entry = window.__kvEnters.at(-1);
      if (event.key !== 'Enter' || !entry || entry.open != null) return;
      const now = editing();
      if (now && now !== entry.from) entry.open = performance.now();
      delete entry.from;
      requestAnimationFrame(() => nextTask().then(() => { entry.painted = performance.now(); }));
    });
  `);

  const opens = [];
  const paints = [];
  for (let run = 0; run < runs; run += 1) {
    await page(driver, 'reset', 'window.__kvEnters.length = 0;');
    const field = COLUMNS[run % 4];
    await page(driver, 'top', `
      const grid = Kovrel.shell.getLiveGrid();
      await grid.scrollToRow(grid.getRows('active')[0], 'top', true);
      await new Promise((resolve) => setTimeout(resolve, 300));
    `);
    await driver.findElement(By.css(`#gridContainer .tabulator-row:nth-of-type(1) .tabulator-cell[tabulator-field="${field}"]`)).click();
    await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-cell.tabulator-editing input')), 5000);
    const sequence = [];
    for (let i = 0; i < STUDENTS; i += 1) sequence.push(String(10 + (i % 10)), Key.ENTER);
    await driver.actions().sendKeys(...sequence).perform();
    // The marks are written half a second after the last one.
    await driver.sleep(1500);
    const enters = await page(driver, 'read', 'return window.__kvEnters;');
    const moves = enters.slice(0, STUDENTS - 1).filter((e) => e.open != null && e.painted != null);
    opens.push(...moves.map((e) => e.open - e.start));
    paints.push(...moves.map((e) => e.painted - e.start));
    const stored = await page(driver, 'stored', `return (await Kovrel.storage.getAllCahiers())[0].students.filter((s) => (s.values['${field}'] ?? '') !== '').length;`);
    const shown = await page(driver, 'shown', `return [...document.querySelectorAll('#gridContainer .tabulator-cell[tabulator-field="${field}"]')].filter((c) => c.textContent.trim() !== '').length;`);
    console.log(`run ${run + 1}: ${moves.length} moves measured, ${stored} of ${STUDENTS} marks stored in ${field} (${shown} drawn cells show one)`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  }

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
