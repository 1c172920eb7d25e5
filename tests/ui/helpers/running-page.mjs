// The real page (ui/index.html) in jsdom, installed as the global window, so
// the grid widget builds its grids in it and the shell can be started on it.
// jsdom has no layout: elements get a fixed size. Call before importing any
// UI module; the store is a fresh fake IndexedDB.
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { installDialogSupport } from './dialog.mjs';
import { IDBFactory } from 'fake-indexeddb';

export const PAGE = readFileSync(new URL('../../../ui/index.html', import.meta.url), 'utf8');

const GLOBALS = [
  'window',
  'document',
  'navigator',
  'HTMLElement',
  'Node',
  'MouseEvent',
  'KeyboardEvent',
  'Event',
  'getComputedStyle',
  'requestAnimationFrame',
  'cancelAnimationFrame',
];

/**
 * Installs a jsdom window holding `markup` as the global window (and the
 * globals the grid widget reads), every element with a fixed size.
 */
export function installPage(markup, { url = 'http://app.test/index.html' } = {}) {
  const window = new JSDOM(markup, { url, pretendToBeVisual: true }).window;
  installDialogSupport(window);
  Object.defineProperty(window.HTMLElement.prototype, 'offsetWidth', { configurable: true, get: () => 120 });
  Object.defineProperty(window.HTMLElement.prototype, 'offsetHeight', { configurable: true, get: () => 30 });
  for (const name of GLOBALS) {
    Object.defineProperty(globalThis, name, {
      configurable: true,
      writable: true,
      value: name === 'window' ? window : window[name],
    });
  }
  return window;
}

/** The real page as the global window, with a fresh fake store. */
export function installRunningPage() {
  globalThis.indexedDB = new IDBFactory();
  return installPage(PAGE);
}
