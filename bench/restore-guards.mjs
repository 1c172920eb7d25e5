// Restore guards benchmark: two figures measured in the built program's own web view
// (WebKitWebDriver drives build/host/kovrel). A measurement, never a test: it exits 0 once it has
// measured, whatever the figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/restore-guards.mjs [--runs N]
//
//   1. A curriculum file of N faults (a list of N numbers) chosen in the curriculum editor: from
//      the file chooser's change event until the issue list is drawn (taken in the page with
//      performance.now()), for 60 000 and 349 000 entries.
//   2. Start-up with a 20000 × 20000 PNG stored as the cover background (as an earlier version
//      restored it) next to a start with none: the page's age when the library is first seen
//      drawn (polled from outside every few milliseconds, so an upper bound).
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { pictureBomb } from '../tests/ui/helpers/pictures.mjs';

import { makeWorkspace, startProgram, waitForCover, inPage, By, until } from '../tests/e2e/harness.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '3' } } });
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 3);

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const PAGE_WATCH = `
  window.__flood = { changed: 0, drawn: 0, lines: 0 };
  document.addEventListener('change', (event) => {
    if (event.target.closest && event.target.closest('.cm-import')) window.__flood.changed = performance.now();
  }, true);
  const box = () => document.querySelector('#curriculumManagerBody .cm-issues');
  new MutationObserver(() => {
    const list = box();
    if (list && list.childElementCount > 0 && !window.__flood.drawn) {
      window.__flood.lines = list.childElementCount;
      // The list is on screen once the next frame is painted.
      requestAnimationFrame(() => setTimeout(() => { window.__flood.drawn = performance.now(); }, 0));
    }
  }).observe(document.getElementById('curriculumManagerBody'), { childList: true, subtree: true });
`;

async function floodFigure(app, workspace, entries) {
  const { driver } = app;
  const path = join(workspace.dir, `flood-${entries}.json`);
  writeFileSync(path, JSON.stringify(Array(entries).fill(1)));
  const times = [];
  let lines = 0;
  for (let run = 0; run < runs; run += 1) {
    await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
    await driver.wait(until.elementLocated(By.css('#curriculumManagerBody #curriculumLevelSelect')), 5000);
    await driver.executeScript(PAGE_WATCH);
    await driver.findElement(By.css('.cm-advanced summary')).click();
    workspace.answerDialogs('ok');
    const shown = workspace.dialogsShown().length;
    await driver.findElement(By.css('.cm-import input[type=file]')).sendKeys(path);
    await driver.wait(() => workspace.dialogsShown().length > shown, 600000, 'the file was never refused');
    await driver.wait(async () => (await driver.executeScript('return window.__flood.drawn')) > 0, 60000);
    const flood = await driver.executeScript('return window.__flood');
    times.push(flood.drawn - flood.changed);
    lines = flood.lines;
    await driver.findElement(By.id('btnBuilderBack')).click();
    await waitForCover(driver);
  }
  return { entries, median: median(times), max: Math.max(...times), lines };
}

async function startFigure(workspace, withBomb, bomb) {
  // One start prepares the store; the starts after it are measured.
  const prepare = await startProgram(workspace);
  try {
    await waitForCover(prepare.driver);
    await inPage(prepare.driver, withBomb
      ? `const bytes = Uint8Array.from(atob(${JSON.stringify(bomb.toString('base64'))}), (c) => c.charCodeAt(0));
         await Kovrel.storage.putBackground('cover', new Blob([bytes], { type: 'image/png' }), 'image/png');`
      : `await Kovrel.storage.deleteBackground('cover');`);
  } finally {
    await prepare.closeWindow();
  }
  const ages = [];
  for (let run = 0; run < runs; run += 1) {
    const app = await startProgram(workspace);
    try {
      await waitForCover(app.driver);
      ages.push(await app.driver.executeScript('return performance.now()'));
    } finally {
      await app.closeWindow();
    }
  }
  return { median: median(ages), max: Math.max(...ages) };
}

const workspace = makeWorkspace('kovrel-bench-restore-');
let app;
try {
  app = await startProgram(workspace);
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(app.driver);
  const floods = [];
  for (const entries of [60000, 349000]) floods.push(await floodFigure(app, workspace, entries));
  await app.closeWindow();
  app = null;

  const bomb = pictureBomb();
  const plain = await startFigure(workspace, false, bomb);
  const bombed = await startFigure(workspace, true, bomb);

  const ms = (value) => `${Math.round(value)} ms`;
  console.log(`runs: ${runs}`);
  for (const flood of floods) {
    console.log(`1. curriculum file of ${flood.entries} faults refused, ${flood.lines} lines drawn: median ${ms(flood.median)}, max ${ms(flood.max)} (goal ≤ 1000 ms)`);
  }
  console.log(`2. library drawn after start, no stored background: median ${ms(plain.median)}, max ${ms(plain.max)}`);
  console.log(`   with a 20000 × 20000 PNG stored as the cover background: median ${ms(bombed.median)}, max ${ms(bombed.max)}`);
} catch (error) {
  console.error(`bench/restore-guards.mjs: ${error.message}`);
  if (app) console.error(app.stderr().slice(-3000));
  process.exitCode = 1;
} finally {
  await app?.quit();
  workspace.remove();
}
