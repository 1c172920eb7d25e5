// The row menu of the grid: the entries a row's menu offers (statuses, making
// the row active again, deleting it) and the small right-to-left menu itself,
// opened below the row's menu glyph or at the pointer, closed by a click
// outside, Escape, a scroll or a resize of the window.

import { STUDENT_STATUSES } from '../templates/templates.js';

export const ROW_MENU_TEXTS = Object.freeze({
  restoreActive: '↩️ إرجاعه تلميذًا عاديًا',
  deletePrefix: '🗑️ ',
  defaultDeleteLabel: 'حذف التلميذ',
});

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

/**
 * The entries of a row's menu, in order: a status entry per status the row
 * does not have, the entry that makes it active again when it has one, a
 * separator, and the delete entry.
 */
export function rowMenuEntries(rowData, rowActions) {
  const actions = rowActions ?? {};
  const id = rowData?.id;
  const current = hasOwn(STUDENT_STATUSES, rowData?.__status) ? rowData.__status : '';
  const entries = [];
  if (actions.statuses) {
    for (const [key, status] of Object.entries(STUDENT_STATUSES)) {
      if (key === current) continue;
      entries.push({ label: status.menuLabel, action: () => actions.onSetStatus?.(id, key) });
    }
    if (current) entries.push({ label: ROW_MENU_TEXTS.restoreActive, action: () => actions.onSetStatus?.(id, null) });
    entries.push({ separator: true });
  }
  const deleteLabel = actions.deleteLabel || ROW_MENU_TEXTS.defaultDeleteLabel;
  entries.push({ label: `${ROW_MENU_TEXTS.deletePrefix}${deleteLabel}`, danger: true, action: () => actions.onDelete?.(id) });
  return entries;
}

let openMenu = null;

export function closeRowMenu() {
  if (!openMenu) return;
  const { element, cleanup } = openMenu;
  openMenu = null;
  cleanup();
  element.remove();
}

/**
 * Shows a row menu. `at` is either an element (the menu opens below it,
 * aligned with its right edge) or a point {x, y} in window coordinates (the
 * menu opens to the left of it, as suits a right-to-left page).
 */
export function showRowMenu(entries, at, doc = globalThis.document) {
  closeRowMenu();
  const view = doc.defaultView ?? globalThis;
  const menu = doc.createElement('div');
  menu.className = 'kv-row-menu';
  menu.setAttribute('role', 'menu');
  menu.setAttribute('dir', 'rtl');
  for (const entry of entries) {
    if (entry.separator) {
      const line = doc.createElement('div');
      line.className = 'kv-row-menu-sep';
      line.setAttribute('role', 'separator');
      menu.appendChild(line);
      continue;
    }
    const item = doc.createElement('button');
    item.type = 'button';
    item.className = entry.danger ? 'kv-row-menu-item kv-danger' : 'kv-row-menu-item';
    item.setAttribute('role', 'menuitem');
    item.textContent = entry.label;
    item.addEventListener('click', (event) => {
      event.stopPropagation();
      closeRowMenu();
      entry.action?.();
    });
    menu.appendChild(item);
  }
  doc.body.appendChild(menu);

  const width = menu.offsetWidth || 0;
  const height = menu.offsetHeight || 0;
  const viewWidth = doc.documentElement.clientWidth || view.innerWidth || 0;
  const viewHeight = doc.documentElement.clientHeight || view.innerHeight || 0;
  let right;
  let top;
  if (at && typeof at.getBoundingClientRect === 'function') {
    const rect = at.getBoundingClientRect();
    right = rect.right;
    top = rect.bottom;
  } else {
    right = at?.x ?? 0;
    top = at?.y ?? 0;
  }
  let left = right - width;
  if (left < 4) left = Math.min(Math.max(4, right), Math.max(4, viewWidth - width - 4));
  if (viewHeight && top + height > viewHeight - 4) top = Math.max(4, viewHeight - height - 4);
  menu.style.left = `${Math.round(left)}px`;
  menu.style.top = `${Math.round(top)}px`;

  const onPointer = (event) => {
    if (!menu.contains(event.target)) closeRowMenu();
  };
  const onKey = (event) => {
    if (event.key === 'Escape') closeRowMenu();
  };
  // The page scrolling or the window changing size would leave the menu
  // beside the wrong row. (Scrolls inside the grid are not watched: the
  // widget adjusts its own scroll position while it lays rows out.)
  const onViewChange = () => closeRowMenu();
  doc.addEventListener('mousedown', onPointer, true);
  doc.addEventListener('keydown', onKey, true);
  view.addEventListener('resize', onViewChange);
  view.addEventListener('scroll', onViewChange);
  openMenu = {
    element: menu,
    cleanup: () => {
      doc.removeEventListener('mousedown', onPointer, true);
      doc.removeEventListener('keydown', onKey, true);
      view.removeEventListener('resize', onViewChange);
      view.removeEventListener('scroll', onViewChange);
    },
  };
  menu.querySelector('button')?.focus?.({ preventScroll: true });
  return menu;
}
