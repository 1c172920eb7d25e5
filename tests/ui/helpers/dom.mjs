// A minimal cover page for the library: the clear-all button, the search box
// and the list container.
import { JSDOM } from 'jsdom';
import { installDialogSupport } from './dialog.mjs';

export function makeLibraryPage() {
  const dom = new JSDOM(
    `<!doctype html><html lang="ar"><body>
      <button id="btnClearAllCahiers">🗑️ حذف الكل</button>
      <input id="librarySearchInput" dir="auto">
      <div id="cahierLibraryList"></div>
    </body></html>`,
  );
  installDialogSupport(dom.window);
  const { document } = dom.window;
  return {
    window: dom.window,
    document,
    list: document.getElementById('cahierLibraryList'),
    search: document.getElementById('librarySearchInput'),
    clearAll: document.getElementById('btnClearAllCahiers'),
  };
}

// Titles of the entries currently shown (hidden entries left out).
export function visibleTitles(list) {
  return [...list.querySelectorAll('.library-entry')]
    .filter((entry) => !entry.hidden)
    .map((entry) => entry.querySelector('.library-card-title').textContent);
}

export function entryFor(list, title) {
  return [...list.querySelectorAll('.library-entry')].find(
    (entry) => entry.querySelector('.library-card-title').textContent === title,
  );
}
