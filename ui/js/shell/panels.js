// The three pop-over panels of the workspace's top bar: column visibility,
// print background and print orientation. Each hangs below its button, the
// button toggles it, and it closes on any click outside itself and its
// button (and on Escape).

import { walk } from '../templates/templates.js';
import { scheduleSave } from '../save-queue.js';
import { currentCahier, byId, getShellDocument } from './state.js';
import { getPrintOrientation, baseColumns } from './cahier.js';
import { refreshGridColumns } from './live-grid.js';

export const PANEL_TEXTS = Object.freeze({
  chooseCahierFirst: 'اختر دفترًا أولاً.',
});

export const PANELS = Object.freeze([
  { button: 'btnColumns', panel: 'columnPanel' },
  { button: 'btnPrintBgToggle', panel: 'printBgPanel' },
  { button: 'btnPrintOrientation', panel: 'printOrientationPanel' },
]);

// What a panel does each time it opens, by panel id.
const onOpen = {
  columnPanel: (panel) => renderColumnPanel(panel, currentCahier()),
  printOrientationPanel: (panel) => tickOrientation(panel, currentCahier()),
};

function isPlainRecord(value) {
  return value != null && typeof value === 'object' && !Array.isArray(value);
}

function setPanelOpen(entry, open) {
  const button = byId(entry.button);
  const panel = byId(entry.panel);
  if (!button || !panel) return;
  if (open) onOpen[entry.panel]?.(panel);
  panel.hidden = !open;
  button.setAttribute('aria-expanded', String(open));
}

export function closeAllPanels() {
  for (const entry of PANELS) {
    const panel = byId(entry.panel);
    if (panel && !panel.hidden) setPanelOpen(entry, false);
  }
}

/** Wires the three panels and their closing rule (once, at start-up). */
export function wirePanels() {
  for (const entry of PANELS) {
    byId(entry.button)?.addEventListener('click', () => {
      const panel = byId(entry.panel);
      if (panel) setPanelOpen(entry, panel.hidden);
    });
  }
  const doc = getShellDocument();
  doc?.addEventListener('click', (event) => {
    for (const entry of PANELS) {
      const panel = byId(entry.panel);
      const button = byId(entry.button);
      if (!panel || panel.hidden) continue;
      if (panel.contains(event.target) || button?.contains(event.target)) continue;
      setPanelOpen(entry, false);
    }
  });
  doc?.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') closeAllPanels();
  });
  byId('printOrientationPanel')?.addEventListener('change', (event) => {
    const value = event.target?.value;
    if (value === 'portrait' || value === 'landscape') setPrintOrientationChoice(currentCahier(), value);
  });
}

// ---------------------------------------------------------------------------
// Column visibility

/**
 * Whether a leaf's box is ticked: the cahier's override when it has a boolean
 * `visible`, otherwise unless the leaf itself is hidden.
 */
export function isLeafTicked(leaf, overrides) {
  const override = isPlainRecord(overrides) && Object.prototype.hasOwnProperty.call(overrides, leaf.id)
    ? overrides[leaf.id]
    : null;
  if (isPlainRecord(override) && typeof override.visible === 'boolean') return override.visible;
  return leaf.visible !== false;
}

/**
 * Shows or hides one column of the cahier: `visible` is merged into its
 * override (other fields kept), the grid's columns follow, a save is
 * scheduled.
 */
export function setColumnVisible(cahier, leafId, visible) {
  if (!cahier) return;
  if (!isPlainRecord(cahier.columnOverrides)) cahier.columnOverrides = {};
  const overrides = cahier.columnOverrides;
  const previous = Object.prototype.hasOwnProperty.call(overrides, leafId) ? overrides[leafId] : null;
  const next = { ...(isPlainRecord(previous) ? previous : {}), visible: Boolean(visible) };
  // Defined rather than assigned, so no leaf id can reach the record's prototype.
  Object.defineProperty(overrides, leafId, { value: next, enumerable: true, writable: true, configurable: true });
  refreshGridColumns(cahier);
  scheduleSave(cahier);
}

/**
 * Fills the column panel: one box per leaf of the columns the grid shows
 * (the template's, or a journal's current layout), in tree order.
 */
export function renderColumnPanel(panel, cahier) {
  const doc = panel.ownerDocument;
  panel.replaceChildren();
  if (!cahier) {
    const note = doc.createElement('p');
    note.className = 'panel-note';
    note.textContent = PANEL_TEXTS.chooseCahierFirst;
    panel.appendChild(note);
    return;
  }
  const overrides = cahier.columnOverrides;
  walk(baseColumns(cahier), (node, parent) => {
    if (node.kind === 'group') return;
    const row = doc.createElement('label');
    row.className = 'panel-row column-row';
    const box = doc.createElement('input');
    box.type = 'checkbox';
    box.checked = isLeafTicked(node, overrides);
    box.dataset.leafId = String(node.id);
    box.addEventListener('change', () => setColumnVisible(cahier, node.id, box.checked));
    const label = doc.createElement('span');
    label.className = 'column-row-label';
    label.dir = 'auto';
    label.textContent = node.label == null ? '' : String(node.label);
    row.append(box, label);
    // Inside a group, the group's name tells apart leaves of the same label
    // (the four lessons of every month, say).
    if (parent && parent.label != null && String(parent.label) !== '') {
      const context = doc.createElement('span');
      context.className = 'column-row-group';
      context.textContent = String(parent.label);
      row.appendChild(context);
    }
    panel.appendChild(row);
  });
}

// ---------------------------------------------------------------------------
// Print orientation

function tickOrientation(panel, cahier) {
  const value = getPrintOrientation(cahier);
  for (const radio of panel.querySelectorAll('input[type="radio"]')) radio.checked = radio.value === value;
}

export function setPrintOrientationChoice(cahier, value) {
  if (!cahier) return;
  if (!cahier.meta || typeof cahier.meta !== 'object') cahier.meta = {};
  cahier.meta.printOrientation = value;
  scheduleSave(cahier);
}
