#!/usr/bin/env node
// Fails when the UI's modules import each other in a cycle, when a module
// that runs in a worker reaches the store, the host bridge or the namespace,
// or when ui/README.md's unit map leaves a module out or names one that does
// not exist (the rule is in unit-map.mjs).
// Reads every module under ui/ (the generated ui/vendor/ left out) and follows
// its relative `import … from` and `export … from`, its `import('…')` with a
// literal path, and the module a `new Worker(…)` starts (`new URL('…',
// import.meta.url)` in a module that starts workers). Prints each fault found,
// then the number of modules and of import edges (distinct pairs of modules,
// a worker started counted as an edge).
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { unitMapFaults } from './unit-map.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const uiDir = join(root, 'ui');

function modules(dir) {
  const out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) {
      if (path !== join(uiDir, 'vendor')) out.push(...modules(path));
    } else if (/\.m?js$/.test(entry.name)) {
      out.push(path);
    }
  }
  return out;
}

// Comments are dropped first, so an import quoted in a comment does not count.
function sourceOf(path) {
  return readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
}

function relativeTargets(path, text, pattern) {
  const found = [];
  for (const match of text.matchAll(pattern)) {
    if (match[1].startsWith('.')) found.push(resolve(dirname(path), match[1]));
  }
  return found;
}

const STATIC_IMPORT = /(?:^|[;\s])(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?['"]([^'"]+)['"]/g;
const DYNAMIC_IMPORT = /\bimport\(\s*['"]([^'"]+)['"]\s*\)/g;
const MODULE_URL = /\bnew\s+URL\(\s*['"]([^'"]+\.m?js)['"]\s*,\s*import\.meta\.url\s*\)/g;

// Each module's edges: what it imports (statically or not) and the workers it starts.
function edgesOf(path) {
  const text = sourceOf(path);
  const imports = [...relativeTargets(path, text, STATIC_IMPORT), ...relativeTargets(path, text, DYNAMIC_IMPORT)];
  const workers = /\bnew\s+(?:Shared)?Worker\(/.test(text) ? relativeTargets(path, text, MODULE_URL) : [];
  return { imports, workers };
}

const vendorDir = join(uiDir, 'vendor');
const outsideVendor = (target) => !target.startsWith(vendorDir);
const files = modules(uiDir);
const edges = new Map(files.map((file) => [file, edgesOf(file)]));
const graph = new Map(
  [...edges].map(([file, { imports, workers }]) => [file, [...new Set([...imports, ...workers])].filter(outsideVendor)]),
);
const edgeCount = [...graph.values()].reduce((sum, targets) => sum + targets.length, 0);

const cycles = [];
const done = new Set();
const onPath = [];
const onPathSet = new Set();

function visit(file) {
  if (done.has(file)) return;
  if (onPathSet.has(file)) {
    cycles.push([...onPath.slice(onPath.indexOf(file)), file]);
    return;
  }
  onPath.push(file);
  onPathSet.add(file);
  for (const target of graph.get(file) ?? []) visit(target);
  onPath.pop();
  onPathSet.delete(file);
  done.add(file);
}

for (const file of files) visit(file);

// A worker runs pure work: nothing it loads may reach the store, the host
// bridge or the namespace, which belong to the page.
const PAGE_ONLY = ['storage.js', 'native.js', 'shell/page-surface.js'].map((name) => join(uiDir, 'js', name));
const workerEntries = [...new Set([...edges.values()].flatMap(({ workers }) => workers))];
const workerFaults = [];
for (const entry of workerEntries) {
  const path = new Map([[entry, [entry]]]);
  const queue = [entry];
  while (queue.length > 0) {
    const file = queue.shift();
    for (const target of (edges.get(file)?.imports ?? []).filter(outsideVendor)) {
      if (path.has(target)) continue;
      path.set(target, [...path.get(file), target]);
      if (PAGE_ONLY.includes(target)) workerFaults.push(path.get(target));
      else queue.push(target);
    }
  }
}

// Every module has its line in the README's unit map, and every line there a module.
const fromUi = (file) => relative(uiDir, file).split(sep).join('/');
const map = unitMapFaults(readFileSync(join(uiDir, 'README.md'), 'utf8'), files.map(fromUi));
const mapFaults = [
  ...map.missing.map((path) => `ui/README.md's unit map leaves out ${path}`),
  ...map.unknown.map((path) => `ui/README.md's unit map names ${path}, which is no module under ui/`),
  ...map.repeated.map((path) => `ui/README.md's unit map names ${path} twice`),
];

const show = (chain) => chain.map((file) => relative(root, file)).join(' → ');
for (const cycle of cycles) console.error(`import cycle: ${show(cycle)}`);
for (const chain of workerFaults) console.error(`a worker reaches a page-only unit: ${show(chain)}`);
if (workerEntries.length === 0) console.error('no worker entry point found: the worker check saw nothing');
for (const fault of mapFaults) console.error(fault);
console.log(`${files.length} UI modules, ${edgeCount} import edges`);
if (cycles.length > 0 || workerFaults.length > 0 || workerEntries.length === 0 || mapFaults.length > 0) process.exit(1);
console.log(
  `no import cycle; ${workerEntries.length} worker entry points reach no page-only unit; every module is in ui/README.md's unit map`,
);
