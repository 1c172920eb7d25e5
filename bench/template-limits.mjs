// Template limits benchmark: how long opening a cahier takes on the widest templates the program
// accepts (the limits the template builder and the restore share), in the built program's own web
// view. A measurement, never a test: it exits 0 once it has measured, whatever the figures, and
// non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/template-limits.mjs [--runs N] [--rows N]
//
// Needs build/host/kovrel (built beforehand; this script builds nothing), WebKitWebDriver and a display.
//
// Each shape is stored as a template with a cahier of --rows students (every cell filled), then
// opened from the library's own open action (openSavedCahier: the store read, the template
// attached, the workspace entered) until the grid's rows are on screen and that frame is painted,
// timed in the page with performance.now(). The shapes:
//   - the widest built-in template (the evaluation notebook of a whole year), for comparison;
//   - every leaf allowed, side by side at the top level;
//   - every leaf allowed, in groups nested to the deepest level allowed;
//   - the same as the first at the row limit of a cahier.
import { parseArgs } from 'node:util';
import { existsSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { PAGE_TIMING, PAGE_WORKSPACE } from './lib/page-helpers.mjs';
import { TEMPLATE_LIMITS } from '../ui/js/templates/templates.js';
import { ROW_LIMIT } from '../ui/js/workbook/import-limits.js';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    rows: { type: 'string', default: '45' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 5);
const rows = Math.max(1, Number.parseInt(options.rows, 10) || 45);
const GOAL_MS = 1000;

// ---------------------------------------------------------------------------
// The shapes, built here and handed to the page

function leafNode(id) {
  return { id, kind: 'leaf', type: 'grade', label: `عمود ${id}`, width: 60, visible: true, editable: true, locked: false,
    meta: { min: 0, max: 20 } };
}

function flatColumns(leaves) {
  return Array.from({ length: leaves }, (_, i) => leafNode(`c${i}`));
}

// `leaves` leaves spread over groups nested `depth` header rows deep: each top-level group holds one
// chain of groups down to the last level, whose leaves share out the count.
function nestedColumns(leaves, depth, nodes) {
  const levels = depth - 1;
  // Nodes left for groups once every leaf is placed; each top-level group costs `levels` nodes.
  const groups = Math.max(1, Math.min(Math.floor((nodes - leaves) / levels), leaves));
  const columns = [];
  let made = 0;
  for (let g = 0; g < groups; g += 1) {
    const count = Math.floor(leaves / groups) + (g < leaves % groups ? 1 : 0);
    let node = { id: `g${g}_0`, kind: 'group', label: `مجموعة ${g}`, visible: true, children: [] };
    columns.push(node);
    for (let level = 1; level < levels; level += 1) {
      const child = { id: `g${g}_${level}`, kind: 'group', label: `مستوى ${level}`, visible: true, children: [] };
      node.children.push(child);
      node = child;
    }
    for (let i = 0; i < count; i += 1) node.children.push(leafNode(`c${made + i}`));
    made += count;
  }
  return columns;
}

// ---------------------------------------------------------------------------
// In the page

const PAGE_OPEN = `${PAGE_TIMING}${PAGE_WORKSPACE}
  const [id, columns, rowTotal, repeats] = args;
  const leaves = [];
  const walk = (list) => list.forEach((node) => (node.kind === 'group' ? walk(node.children) : leaves.push(node.id)));
  walk(columns);
  await K.storage.putTemplate({ id: 'tpl_' + id, name: id, builtin: false, origin: 'blank', direction: 'rtl', columns });
  const students = [];
  for (let r = 0; r < rowTotal; r += 1) {
    const values = {};
    leaves.forEach((leaf, i) => (values[leaf] = String((r + i) % 21)));
    students.push({ id: 'std_' + r, order: r, values, autoValues: {} });
  }
  await K.storage.putCahier({ id: 'cahier_' + id, templateId: 'tpl_' + id, name: id,
    meta: { origin: 'blank' }, students, columnOverrides: {} });
  const times = [];
  let cells = 0;
  for (let i = 0; i <= repeats; i += 1) {
    await K.shell.flushBeforeQuit();
    await backToCover({ library: false });
    await sleep(200);
    const start = performance.now();
    await K.shell.openSavedCahier('cahier_' + id);
    times.push((await gridShown()).painted - start);
    cells = document.querySelectorAll('#gridContainer .tabulator-cell').length;
  }
  await K.shell.flushBeforeQuit();
  await backToCover({ library: false });
  return { ...summary(times.slice(1)), first: times[0], leaves: leaves.length, cells };
`;

const PAGE_EVAL_COLUMNS = `
  return window.Kovrel.templates.buildEvaluationColumns('sept', 'june');
`;

// ---------------------------------------------------------------------------

const ms = (value) => `${value.toFixed(0)} ms`;

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

const { leaves, nodes, depth } = TEMPLATE_LIMITS;
console.log(`Template limits: ${leaves} leaves, ${nodes} column nodes, ${depth} header rows; ${rows} rows per cahier.`);
const workspace = makeWorkspace('kovrel-bench-template-limits-');
let app;
let failed = false;
try {
  app = await startProgram(workspace);
  await app.driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(app.driver);
  const evalColumns = await inPage(app.driver, PAGE_EVAL_COLUMNS);
  if (!evalColumns.ok) throw new Error(evalColumns.error);
  const shapes = [
    ['evaluation year (built-in)', 'eval', evalColumns.value, rows],
    [`${leaves} leaves, flat`, 'flat', flatColumns(leaves), rows],
    [`${leaves} leaves, ${depth} header rows`, 'nested', nestedColumns(leaves, depth, nodes), rows],
    [`${leaves} leaves, flat, ${ROW_LIMIT} rows`, 'flatmax', flatColumns(leaves), ROW_LIMIT],
  ];
  for (const [label, id, columns, rowCount] of shapes) {
    const result = await inPage(app.driver, PAGE_OPEN, id, columns, rowCount, runs);
    if (!result.ok) throw new Error(`${label}: ${result.error}`);
    const { median, min, first, cells } = result.value;
    const verdict = median <= GOAL_MS ? 'within' : 'OVER';
    console.log(`  ${label.padEnd(40)} open median ${ms(median)} (min ${ms(min)}, first ${ms(first)}; ${cells} cells drawn) — ${verdict} the ${GOAL_MS} ms goal`);
  }
} catch (error) {
  failed = true;
  console.error(`could not measure: ${error.message}`);
} finally {
  await app?.quit();
  workspace.remove();
}
process.exit(failed ? 1 : 0);
