#!/usr/bin/env node
// Fails when the UI's modules import each other in a cycle. Reads every
// module under ui/ (the generated ui/vendor/ left out), follows the static
// `import … from` and `export … from` of relative paths (dynamic imports load
// later and are left out), and prints each cycle found.
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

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
function staticImports(path) {
  const text = readFileSync(path, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  const found = [];
  const pattern = /(?:^|[;\s])(?:import|export)\s+(?:[\w*{}\s,$]+?\s+from\s+)?['"]([^'"]+)['"]/g;
  for (const match of text.matchAll(pattern)) {
    if (match[1].startsWith('.')) found.push(resolve(dirname(path), match[1]));
  }
  return found;
}

const files = modules(uiDir);
const graph = new Map(files.map((file) => [file, staticImports(file).filter((target) => !target.includes(`${join(uiDir, 'vendor')}`))]));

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

if (cycles.length > 0) {
  for (const cycle of cycles) console.error(`import cycle: ${cycle.map((file) => relative(root, file)).join(' → ')}`);
  process.exit(1);
}
console.log(`no import cycle among ${files.length} UI modules`);
