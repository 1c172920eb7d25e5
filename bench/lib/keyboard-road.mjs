// Enter down a column with real keys, measured in the page: shared by bench/keyboard.mjs (WebKitGTK)
// and bench/chromium.mjs (both engines). For each Enter, the time from the key reaching the page (a
// capturing listener on the window, the event's own time stamp) until the next student's editor is
// open, and until the next frame with it has been painted.
import webdriver from 'selenium-webdriver';
import { inPage, By, until } from '../../tests/e2e/harness.mjs';
import { PAGE_TIMING } from './page-helpers.mjs';

const { Key } = webdriver;
const COLUMNS = ['participation', 'cahier_note', 'absences', 'behavior', 'eval_moyenne'];

async function page(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

/**
 * The engine's idle frame: the median interval between `requestAnimationFrame` callbacks while
 * nothing happens on the page (the grid open, no key, no edit), over `frames` frames. The Enter
 * figures are read in these frames.
 */
export async function measureIdleFrame(driver, frames = 90) {
  return page(driver, 'idle frame', `
    ${PAGE_TIMING}
    await sleep(700);
    const stamps = [];
    await new Promise((resolve) => {
      const tick = (time) => {
        stamps.push(time);
        if (stamps.length > args[0]) resolve();
        else requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    const gaps = stamps.slice(1).map((time, i) => time - stamps[i]).sort((a, b) => a - b);
    return gaps[Math.floor(gaps.length / 2)];
  `, frames);
}

/**
 * Types a column of `students` marks (two digits then Enter each) from the first row of the open
 * grade book, `runs` times on changing columns; gives every move's open and painted times (ms).
 * `log` hears a line per run. The keys go as one burst, as a fast typist's reach the page, unless
 * `paced`: then each Enter is measured alone, once the one before has been painted (chromedriver
 * hands a burst to the page faster than headless Chromium draws frames, so in a burst the painted
 * time of one Enter includes the keys queued behind it).
 */
export async function measureEnters(driver, { runs, students, paced = false, log = () => {} }) {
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
    if (paced) {
      // One mark and its Enter at a time, the next sent once this Enter's frame has been painted.
      for (let i = 0; i < students; i += 1) {
        await driver.actions().sendKeys(String(10 + (i % 10)), Key.ENTER).perform();
        await driver.wait(
          () => driver.executeScript('const e = window.__kvEnters; return e.length > arguments[0] && e[arguments[0]].painted != null;', i),
          10000,
          `Enter ${i + 1} was never painted`,
        );
      }
    } else {
      const sequence = [];
      for (let i = 0; i < students; i += 1) sequence.push(String(10 + (i % 10)), Key.ENTER);
      await driver.actions().sendKeys(...sequence).perform();
    }
    // The marks are written half a second after the last one.
    await driver.sleep(1500);
    const enters = await page(driver, 'read', 'return window.__kvEnters;');
    const moves = enters.slice(0, students - 1).filter((e) => e.open != null && e.painted != null);
    opens.push(...moves.map((e) => e.open - e.start));
    paints.push(...moves.map((e) => e.painted - e.start));
    const stored = await page(driver, 'stored', `const id = Kovrel.shell.currentCahier().id; return (await Kovrel.storage.getAllCahiers()).find((c) => c.id === id).students.filter((s) => (s.values['${field}'] ?? '') !== '').length;`);
    const shown = await page(driver, 'shown', `return [...document.querySelectorAll('#gridContainer .tabulator-cell[tabulator-field="${field}"]')].filter((c) => c.textContent.trim() !== '').length;`);
    log(`run ${run + 1}: ${moves.length} moves measured, ${stored} of ${students} marks stored in ${field} (${shown} drawn cells show one)`);
    await driver.actions().sendKeys(Key.ESCAPE).perform();
  }
  return { opens, paints };
}
