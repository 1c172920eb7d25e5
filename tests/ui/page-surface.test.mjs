// The page's read-only namespace: exactly what the host's close sequence, the
// end-to-end tests and the benchmarks read, each name the unit's own
// function, and nothing that can be changed from outside.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { installRunningPage } from './helpers/running-page.mjs';

installRunningPage();
const { exposePageSurface, flushBeforeQuit } = await import('../../ui/js/shell/page-surface.js');
const { storage } = await import('../../ui/js/storage.js');
const { state, currentCahier } = await import('../../ui/js/shell/state.js');
const { gridReady } = await import('../../ui/js/grid/grid.js');
const { restoreBackup } = await import('../../ui/js/backup/backup.js');
const { native } = await import('../../ui/js/native.js');
const { openSavedCahier } = await import('../../ui/js/shell/cover.js');

const ROOT = new URL('../../', import.meta.url).pathname;
// Where the page is read from outside: the host's close sequence, the
// end-to-end tests (the Windows ones too) and the benchmarks.
const OUTSIDE = ['host', 'tests/e2e', 'tests/windows', 'bench'];

function filesUnder(dir) {
  const path = join(ROOT, dir);
  let entries;
  try {
    entries = readdirSync(path);
  } catch {
    return [];
  }
  return entries.flatMap((name) => {
    const full = join(path, name);
    if (statSync(full).isDirectory()) return filesUnder(join(dir, name));
    return /\.(mjs|js|cpp|hpp|h)$/.test(name) ? [full] : [];
  });
}

const outsideText = OUTSIDE.flatMap(filesUnder).map((file) => readFileSync(file, 'utf8')).join('\n');

function surfaceNames(surface) {
  return Object.entries(surface).flatMap(([table, names]) => Object.keys(names).map((name) => `${table}.${name}`));
}

test('every name read from outside is on the namespace, and every name on it is read from outside', () => {
  const surface = exposePageSurface({});
  const names = new Set(surfaceNames(surface));
  // `Kovrel.storage.getAllCahiers()`, and `K.shell.state` where K is the namespace.
  const read = new Set(
    [...outsideText.matchAll(/\b(?:Kovrel|K)\??\.(\w+)\??\.(\w+)/g)].map(([, table, name]) => `${table}.${name}`),
  );
  assert.deepEqual([...read].filter((name) => !names.has(name)), [], 'read from outside but missing');
  // A table may be read through a name of its own (`const s = Kovrel.storage`).
  const unused = [...names].filter((name) => !new RegExp(`\\.${name.split('.')[1]}\\b`).test(outsideText));
  assert.deepEqual(unused, [], 'on the namespace but read by nothing outside');
});

test('the names are the units’ own; the shell’s state is the live one', () => {
  const { shell, storage: stored, grid, backup, native: host } = exposePageSurface({});
  const cases = [
    [shell.state, state],
    [shell.currentCahier, currentCahier],
    [shell.openSavedCahier, openSavedCahier],
    [shell.flushBeforeQuit, flushBeforeQuit],
    [stored.getAllCahiers, storage.getAllCahiers],
    [stored.putCahier, storage.putCahier],
    [grid.gridReady, gridReady],
    [backup.restoreBackup, restoreBackup],
    [host.saveTextFile, native.saveTextFile],
  ];
  for (const [onSurface, own] of cases) assert.equal(onSurface, own);
});

test('the namespace cannot be changed: tables, names and the namespace itself are frozen', () => {
  const target = {};
  const surface = exposePageSurface(target);
  assert.equal(target.Kovrel, surface);
  assert.ok(Object.isFrozen(surface));
  for (const table of Object.values(surface)) assert.ok(Object.isFrozen(table));
  assert.throws(() => {
    'use strict';
    target.Kovrel = {};
  }, TypeError);
  assert.throws(() => {
    surface.storage.putCahier = () => {};
  }, TypeError);
  assert.equal(exposePageSurface(target), surface, 'a second start keeps the first namespace');
});

test('the workbook export names load their unit when first called and hand the call on', async () => {
  const { exporterMen } = exposePageSurface({});
  const template = { id: 'pink-continuous-v1', name: 'دفتر التنقيط', columns: [] };
  const cahiers = [
    { id: 'a', templateId: template.id, meta: { sourceWorkbookId: 'wb_1' } },
    { id: 'b', templateId: template.id, meta: { sourceWorkbookId: 'wb_2' } },
  ];
  const store = { getAllCahiers: async () => cahiers, getTemplate: async () => template };
  const linked = await exporterMen.loadLinkedCahiers(cahiers[0], { store });
  assert.deepEqual(linked.map((cahier) => [cahier.id, cahier.template]), [['a', template]]);
});
