// Memory at the cover: the proportional set size (PSS) of the whole process tree of Kovrel against the
// bare WebKitGTK window of bench/bare-webview, each started on fresh data folders and left alone until
// its page has settled. Prints each process of the tree (the UI process, the web process, the network
// process) and the totals with their ratio. Called by bench/memory.sh, which builds and provides a
// display. A measurement, never a test: it exits 0 once it has measured.
//
// Then, unless --page=false, what the page itself holds at the cover, read in the page of one more
// start (driven through WebKitWebDriver, like the end-to-end tests): the web font faces loaded, the
// pictures with their decoded and shown sizes, the style sheets and their rules, whether the grid
// widget's styles are in, and the script heap where the engine tells it (WebKitGTK does not: the web
// process's anonymous memory above is the closest figure it gives; bench/chromium.mjs prints
// Chromium's heap at the cover).
//
// The cover is measured as a teacher leaves it: nothing reached for. The workbook units and their
// worker load when the pointer comes over the import or export button, so they are not counted.
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { runUntilReady, median } from './lib/program-run.mjs';
import { parseArgs } from 'node:util';

const { values: options } = parseArgs({
  options: {
    kovrel: { type: 'string' },
    bare: { type: 'string' },
    runs: { type: 'string', default: '3' },
    // Time left to the page after its ready line: the cover's idle work (the library, anything
    // loaded after the first paint) is over by then.
    settle: { type: 'string', default: '6' },
    timeout: { type: 'string', default: '60' },
    page: { type: 'string', default: 'true' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 3);
const settleMs = Number(options.settle) * 1000;
const timeoutMs = Number(options.timeout) * 1000;

const programs = [
  { name: 'kovrel', exe: options.kovrel, ready: 'Kovrel: library ready' },
  { name: 'bare', exe: options.bare, ready: 'bare: ready' },
];

function readText(path) {
  try {
    return readFileSync(path, 'utf8');
  } catch {
    return null;
  }
}

/** The pid and every descendant of it, each with its command name. */
export function processTree(root) {
  const children = new Map();
  const names = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = readText(`/proc/${entry}/stat`);
    if (!stat) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const close = stat.lastIndexOf(')');
    const name = stat.slice(stat.indexOf('(') + 1, close);
    const ppid = Number(stat.slice(close + 2).split(' ')[1]);
    names.set(Number(entry), name);
    if (!children.has(ppid)) children.set(ppid, []);
    children.get(ppid).push(Number(entry));
  }
  const out = [];
  const walk = (pid) => {
    out.push({ pid, name: names.get(pid) ?? '?' });
    for (const child of children.get(pid) ?? []) walk(child);
  };
  walk(root);
  return out;
}

// What a process's memory is made of, from its mappings: anonymous memory (the script engine's
// heap, decoded pictures, layout), the C heap, font files, shared libraries, other files.
function mappingKind(name) {
  if (name === '' || name.startsWith('[anon')) return 'anonymous';
  if (name === '[heap]') return 'C heap';
  if (/\.(ttf|otf|ttc|woff2?)$/i.test(name)) return 'font files';
  if (/\.so(\.|$)/.test(name)) return 'libraries';
  if (name.startsWith('/memfd:') || name.startsWith('/dev/')) return 'shared buffers';
  if (name.startsWith('[')) return 'other';
  return 'other files';
}

/** PSS of one process by kind of mapping, in KiB. */
export function pssByKind(pid) {
  const smaps = readText(`/proc/${pid}/smaps`);
  const out = {};
  if (!smaps) return out;
  let kind = 'other';
  for (const line of smaps.split('\n')) {
    const head = line.match(/^[0-9a-f]+-[0-9a-f]+\s+\S+\s+\S+\s+\S+\s+\d+\s*(.*)$/);
    if (head) {
      kind = mappingKind(head[1].trim());
      continue;
    }
    const pss = line.match(/^Pss:\s+(\d+) kB/);
    if (pss) out[kind] = (out[kind] ?? 0) + Number(pss[1]);
  }
  return out;
}

/** PSS of one process in KiB (smaps_rollup), or null once it is gone. */
function pssKiB(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`);
  const match = rollup?.match(/^Pss:\s+(\d+) kB/m);
  return match ? Number(match[1]) : null;
}

/**
 * The memory only this process holds in KiB (private clean and dirty pages, USS), or null once it
 * is gone. Unlike PSS it does not move with the other programs that share the web view's libraries
 * at the time, so it tells two runs on a busy machine apart better.
 */
function ussKiB(pid) {
  const rollup = readText(`/proc/${pid}/smaps_rollup`);
  if (!rollup) return null;
  const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm'))?.[1] ?? 0);
  return field('Private_Clean') + field('Private_Dirty');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Starts the program, waits for its ready line and the settling time, reads the tree, ends it.
const measure = (program) =>
  runUntilReady(program, {
    timeoutMs,
    prefix: 'kovrel-mem',
    async onReady(child) {
      await sleep(settleMs);
      const tree = processTree(child.pid).map((entry) => ({
        ...entry,
        pss: pssKiB(entry.pid),
        uss: ussKiB(entry.pid),
        kinds: role(entry.name) === 'web process' ? pssByKind(entry.pid) : null,
      }));
      return tree.filter((entry) => entry.pss !== null);
    },
  });

const mib = (kib) => `${(kib / 1024).toFixed(1)} MiB`;

// The web view's helper processes by role, whatever their exact names.
function role(name) {
  if (/WebProces/i.test(name)) return 'web process';
  if (/NetworkPr/i.test(name)) return 'network process';
  if (/bwrap|xdg-dbus/i.test(name)) return 'sandbox helpers';
  return null;
}

const results = Object.fromEntries(programs.map((program) => [program.name, []]));
for (let run = 0; run < runs; run += 1) {
  const order = run % 2 === 0 ? programs : [...programs].reverse();
  for (const program of order) results[program.name].push(await measure(program));
}

console.log(`runs: ${runs} each, read ${settleMs / 1000} s after the ready line (PSS, median of the runs)`);
const totals = {};
const privates = {};
for (const program of programs) {
  const trees = results[program.name];
  const byRole = new Map();
  for (const tree of trees) {
    const sums = new Map();
    tree.forEach((entry, index) => {
      const key = index === 0 ? 'UI process' : (role(entry.name) ?? `other (${entry.name})`);
      sums.set(key, (sums.get(key) ?? 0) + entry.pss);
    });
    for (const [key, value] of sums) {
      if (!byRole.has(key)) byRole.set(key, []);
      byRole.get(key).push(value);
    }
  }
  totals[program.name] = median(trees.map((tree) => tree.reduce((sum, entry) => sum + entry.pss, 0)));
  privates[program.name] = median(trees.map((tree) => tree.reduce((sum, entry) => sum + (entry.uss ?? 0), 0)));
  console.log(`${program.name.padEnd(6)} total ${mib(totals[program.name])} (private to the tree: ${mib(privates[program.name])})`);
  for (const [key, values] of byRole) console.log(`         ${key.padEnd(18)} ${mib(median(values))}`);
  const kinds = new Map();
  for (const tree of trees) {
    for (const entry of tree) {
      for (const [kind, value] of Object.entries(entry.kinds ?? {})) {
        if (!kinds.has(kind)) kinds.set(kind, []);
        kinds.get(kind).push(value);
      }
    }
  }
  for (const [kind, values] of [...kinds].sort((a, b) => median(b[1]) - median(a[1]))) {
    console.log(`           web process, ${kind.padEnd(15)} ${mib(median(values))}`);
  }
}
const ratio = totals.kovrel / totals.bare;
console.log(`ratio  ${ratio.toFixed(2)}x the bare web view (goal <= 1.25x: ${ratio <= 1.25 ? 'met' : 'not met'})`);
console.log(`       private memory alone: ${(privates.kovrel / privates.bare).toFixed(2)}x`);

// ---------------------------------------------------------------------------
// What the page holds at the cover

const PAGE_HOLDINGS = `
  const fonts = [];
  for (const face of document.fonts) {
    if (face.status === 'loaded') fonts.push(face.family.replace(/["']/g, '') + ' ' + face.weight);
  }
  const pictureOf = (url) => new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve({ width: image.naturalWidth, height: image.naturalHeight });
    image.onerror = () => resolve(null);
    image.src = url;
  });
  const pictures = [];
  for (const element of [document.documentElement, document.body, ...document.body.querySelectorAll('*')]) {
    const shown = element.getBoundingClientRect();
    if (shown.width === 0 || shown.height === 0) continue;
    const urls = element.tagName === 'IMG' ? [element.currentSrc || element.src]
      : [...getComputedStyle(element).backgroundImage.matchAll(/url\\("?([^")]+)"?\\)/g)].map((m) => m[1]);
    for (const url of urls) {
      const size = await pictureOf(url);
      if (size) pictures.push({ url: url.replace(location.origin, ''), ...size, shownWidth: Math.round(shown.width), shownHeight: Math.round(shown.height) });
    }
  }
  const sheets = [...document.styleSheets].map((sheet) => {
    let rules = null;
    try { rules = sheet.cssRules.length; } catch { rules = null; }
    return { href: (sheet.href ?? 'inline').replace(location.origin, ''), rules };
  });
  const heap = globalThis.performance?.memory?.usedJSHeapSize ?? null;
  return { fonts, pictures, sheets, heap, elements: document.getElementsByTagName('*').length };
`;

async function pageHoldings() {
  const { makeWorkspace, startProgram, waitForCover, inPage } = await import('../tests/e2e/harness.mjs');
  const workspace = makeWorkspace('kovrel-mem-page-');
  let app;
  try {
    app = await startProgram(workspace, { env: { XDG_CACHE_HOME: join(workspace.dir, 'cache') } });
    await waitForCover(app.driver);
    await sleep(settleMs);
    const result = await inPage(app.driver, PAGE_HOLDINGS);
    if (!result.ok) throw new Error(result.error);
    return result.value;
  } finally {
    await app?.quit();
    workspace.remove();
  }
}

if (options.page !== 'false') {
  try {
    const held = await pageHoldings();
    console.log('');
    console.log(`what the page holds at the cover (one more start, driven, read ${settleMs / 1000} s after the cover):`);
    console.log(`  script heap: ${held.heap == null ? 'not told by this engine' : mib(held.heap / 1024)}`);
    console.log(`  elements: ${held.elements}`);
    console.log(`  web font faces loaded: ${held.fonts.length} (${held.fonts.join(', ')})`);
    for (const picture of held.pictures) {
      const decoded = (picture.width * picture.height * 4) / 1024;
      console.log(
        `  picture ${picture.url}: ${picture.width}×${picture.height} (${mib(decoded)} decoded), ` +
          `shown in ${picture.shownWidth}×${picture.shownHeight}`,
      );
    }
    for (const sheet of held.sheets) console.log(`  style sheet ${sheet.href}: ${sheet.rules ?? '?'} rules`);
  } catch (error) {
    console.log(`what the page holds: not read (${error.message.split('\n')[0]})`);
  }
}
