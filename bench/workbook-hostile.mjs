// Hostile-workbook benchmark: each broken or hostile workbook is handed to the shell's import in the
// built program (what the cover's file chooser does), and two figures are taken per file:
//
//   - time to the answer: from the call until the import has answered (the cover's read-failed
//     message, or the workspace), measured in the page with performance.now();
//   - the program's peak memory while it ran: the web process's resident memory (the page and its
//     workbook worker live there), sampled every 20 ms from outside, against its idle memory just
//     before.
//
// A measurement, never a test: it exits 0 once it has measured, whatever the figures.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/workbook-hostile.mjs
//
// Needs build/host/kovrel (built beforehand), WebKitWebDriver and a display.
import { readFileSync, readdirSync, existsSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { buildMinistryWorkbook } from '../tests/ui/helpers/roster-fixtures.mjs';
import {
  rawZip,
  rosterParts,
  zipBombWorkbook,
  xlsWithFatLoop,
  xlsWithDifatLoop,
  xlsWithBackwardChain,
} from '../tests/ui/helpers/hostile-files.mjs';

const TIME_LIMIT_MS = 10000; // the workbook worker's watchdog

function inlineSheet(rows) {
  const esc = (text) => String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;');
  const body = rows
    .map((row, r) => `<row r="${r + 1}">${row.map((text, c) => `<c r="${String.fromCharCode(65 + c)}${r + 1}" t="inlineStr"><is><t>${esc(text)}</t></is></c>`).join('')}</row>`)
    .join('');
  const xml = `<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${body}</sheetData></worksheet>`;
  return rawZip(rosterParts().map((p) => (p.name === 'xl/worksheets/sheet1.xml' ? { name: p.name, data: xml } : p)));
}

// A package within every size budget whose shared-string table is 48 MB of
// tiny strings: what the library then spends is bounded only by the watchdog.
function manyStrings(n) {
  const sst = `<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="${n}" uniqueCount="${n}">${'<si><t>a</t></si>'.repeat(n)}</sst>`;
  return rawZip(rosterParts().map((p) => (p.name === 'xl/sharedStrings.xml' ? { name: p.name, data: sst } : p)));
}

// A roster sheet followed by rows of tiny numeric cells, up to `n` cells.
function manyCells(n) {
  const perRow = 100;
  const rows = [];
  for (let r = 0; r < n / perRow; r += 1) {
    const cells = [];
    for (let c = 0; c < perRow; c += 1) cells.push(`<c r="${columnName(c)}${r + 10}"><v>1</v></c>`);
    rows.push(`<row r="${r + 10}">${cells.join('')}</row>`);
  }
  const head = '<row r="1"><c r="A1" t="inlineStr"><is><t>رقم التعريف</t></is></c><c r="B1" t="inlineStr"><is><t>اللقب</t></is></c></row>';
  const xml = `<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${head}${rows.join('')}</sheetData></worksheet>`;
  return rawZip(rosterParts().map((p) => (p.name === 'xl/worksheets/sheet1.xml' ? { name: p.name, data: xml } : p)));
}

function columnName(c) {
  let name = '';
  for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function hostileFiles() {
  const header = ['رقم التعريف', 'اللقب', 'الاسم', 'date'.repeat(262144)];
  return [
    ['zip bomb: 1 KB declared, 200 MB inside', 'bomb.xlsx', zipBombWorkbook({ declared: 1024, real: 200 * 1024 * 1024 })],
    ['zip bomb: 0 bytes declared', 'bomb0.xlsx', zipBombWorkbook({ declared: 0, real: 200 * 1024 * 1024 })],
    ['zip: end-record counts disagree', 'counts.xlsx', rawZip(rosterParts(), { entriesHere: 60000 })],
    ['.xls: loop on an unused directory entry', 'loop.xls', xlsWithFatLoop()],
    ['.xls: extension sector on itself, count 0xFFFFFFFF', 'difat.xls', xlsWithDifatLoop(0xffffffff)],
    ['.xls: extension sector on itself, count 3', 'difat3.xls', xlsWithDifatLoop(3)],
    ['.xls: chains quadratic for the library', 'chains.xls', xlsWithBackwardChain()],
    ['header "date" × 262 144', 'header.xlsx', inlineSheet([header, ['1000001', 'أ', 'ب', '1']])],
    ['2.8 million shared strings (48 MB)', 'strings.xlsx', manyStrings(2800000)],
    ['100 000 shared strings (at the limit)', 'strings-limit.xlsx', manyStrings(100000)],
    ['100 000 cells (at the limit)', 'cells-limit.xlsx', manyCells(99000)],
    ['600 000 cells', 'cells-600k.xlsx', manyCells(600000)],
    [
      '30 000-character Latin name',
      'name.xlsx',
      buildMinistryWorkbook({ classes: [{ code: 1, students: [{ matricule: '1000000000000001', nom: 'x', prenom: 'W'.repeat(30000) }] }] }, 'xlsx'),
    ],
  ];
}

function webProcesses(dataHome) {
  const pids = [];
  for (const pid of readdirSync('/proc').filter((name) => /^\d+$/.test(name))) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      if (readFileSync(`/proc/${pid}/environ`, 'utf8').includes(`XDG_DATA_HOME=${dataHome}`)) pids.push(pid);
    } catch {
      // gone, or not ours
    }
  }
  return pids;
}

function rssKb(pids) {
  let total = 0;
  for (const pid of pids) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      // gone
    }
  }
  return total;
}

const PAGE_IMPORT = `
  const [base64, name] = args;
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  const file = new File([bytes], name);
  const start = performance.now();
  const result = await Kovrel.shell.handleWorkbookFile(file);
  const time = performance.now() - start;
  const error = document.getElementById('coverError');
  const answer = result ? 'workspace' : (error.hidden ? 'nothing' : error.textContent);
  // back to a clean cover for the next file
  error.hidden = true;
  if (result) Kovrel.shell.showCover?.();
  return { time, answer };
`;

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

// Each file is read by a program of its own, started afresh, so its memory is measured against the
// idle memory of a program that has read one ordinary workbook and nothing else.
const WARM = buildMinistryWorkbook({ classes: [{ code: 1, students: [{ matricule: '1000000000000001', nom: 'a', prenom: 'b' }] }] }, 'xlsx');

async function measure(label, name, bytes) {
  const workspace = makeWorkspace('kovrel-bench-hostile-');
  workspace.answerDialogs('ok', 'ok');
  let app;
  try {
    app = await startProgram(workspace);
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 120000 });
    await waitForCover(driver);
    // The workbook units and the worker are loaded by a first, ordinary import.
    const warm = await inPage(driver, PAGE_IMPORT, Buffer.from(WARM).toString('base64'), 'warm.xlsx');
    if (!warm.ok) throw new Error(warm.error);
    const pids = webProcesses(workspace.dataHome);
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const idle = rssKb(pids);
    let peak = idle;
    const sampler = setInterval(() => {
      peak = Math.max(peak, rssKb(pids));
    }, 20);
    const result = await inPage(driver, PAGE_IMPORT, Buffer.from(bytes).toString('base64'), name);
    clearInterval(sampler);
    peak = Math.max(peak, rssKb(pids));
    if (!result.ok) throw new Error(`${label}: ${result.error}`);
    return { label, size: bytes.length, ...result.value, idle, peak };
  } finally {
    await app?.quit();
    workspace.remove();
  }
}

console.log(`watchdog limit ${TIME_LIMIT_MS} ms; each file read by a freshly started program`);
const rows = [];
for (const [label, name, bytes] of hostileFiles()) rows.push(await measure(label, name, bytes));
const pad = (text, n) => String(text).padEnd(n);
const LABEL = 56;
console.log(`${pad('file', LABEL)} ${pad('bytes', 10)} ${pad('answer', 12)} ${pad('time', 10)} ${pad('idle MB', 8)} ${pad('peak MB', 8)} peak/idle`);
for (const r of rows) {
  const answer = r.answer === 'workspace' ? 'workspace' : r.answer === 'nothing' ? 'nothing' : 'message';
  console.log(
    `${pad(r.label, LABEL)} ${pad(r.size, 10)} ${pad(answer, 12)} ${pad(`${r.time.toFixed(0)} ms`, 10)} ${pad((r.idle / 1024).toFixed(0), 8)} ${pad((r.peak / 1024).toFixed(0), 8)} ${(r.peak / r.idle).toFixed(2)}×`,
  );
}
const worst = rows.reduce((a, b) => (b.time > a.time ? b : a));
const worstMemory = rows.reduce((a, b) => (b.peak / b.idle > a.peak / a.idle ? b : a));
console.log(`worst time to the answer: ${worst.time.toFixed(0)} ms (${worst.label}); goal ≤ ${TIME_LIMIT_MS + 1000} ms`);
console.log(`worst peak memory: ${(worstMemory.peak / worstMemory.idle).toFixed(2)}× idle (${worstMemory.label}); goal ≤ 1.5×`);
