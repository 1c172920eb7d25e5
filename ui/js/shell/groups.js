// The group and station tools of the workspace, for every cahier whose
// template has a student-group column (`fawj`): the filter showing one group
// at a time, the balanced random split into the two groups, moving the
// selected rows to a group, and numbering the stations within each group.
//
// The pure helpers at the top work on cahier records only; the rest draws
// the tool row of index.html and acts on the open cahier and its live grid.

import { findNode, isActiveStudent, FAWJ_OPTIONS } from '../templates/templates.js';
import { GROUP_LEAF_ID } from '../field-ids.js';
import { setRowFilter, clearRowFilter, getSelectedRowData, clearSelection } from '../grid/grid.js';
import { scheduleSave } from '../save-queue.js';
import { native } from '../native.js';
import { currentCahier, byId } from './state.js';
import { kindOf, ROW_FILTERS } from '../kinds.js';
import { applyJournalRowFilter } from './journal.js';
import { getLiveGrid, replaceGridRows } from './live-grid.js';

export const GROUP_TEXTS = Object.freeze({
  confirmSplit: 'سيؤدي هذا إلى إعادة توزيع جميع التلاميذ على الأفواج من جديد. متابعة؟',
  confirmStations: 'سيؤدي هذا إلى إعادة تعيين أرقام المحطات الموزَّعة مسبقاً. متابعة؟',
});

export const DEFAULT_STATION_GROUP_SIZE = 2;

// ---------------------------------------------------------------------------
// Pure helpers

function rowsOf(cahier) {
  return Array.isArray(cahier?.students) ? cahier.students.filter((row) => row && typeof row === 'object') : [];
}

function valuesOf(row) {
  if (!row.values || typeof row.values !== 'object') row.values = {};
  return row.values;
}

function isFilled(value) {
  return value != null && String(value) !== '';
}

/** The tools serve a cahier whose template has a `fawj` node. */
export function hasFawjTools(cahier) {
  return Boolean(findNode(cahier?.template?.columns ?? [], GROUP_LEAF_ID));
}

/** The group the cahier is narrowed to, or null for every row. */
export function fawjFilterOf(cahier) {
  const value = cahier?.meta?.fawjFilter;
  return FAWJ_OPTIONS.includes(value) ? value : null;
}

/**
 * Reads the station group size as typed: 2 when empty, 0 or not a number,
 * 1 when below 1, otherwise the whole number typed.
 */
export function readStationGroupSize(text) {
  const n = Number.parseInt(String(text ?? '').trim(), 10);
  if (!Number.isFinite(n) || n === 0) return DEFAULT_STATION_GROUP_SIZE;
  return n < 1 ? 1 : n;
}

/** The size stored with the cahier (2 when none was ever chosen). */
export function storedStationGroupSize(cahier) {
  const size = cahier?.meta?.stationGroupSize;
  return typeof size === 'number' && Number.isInteger(size) && size >= 1 ? size : DEFAULT_STATION_GROUP_SIZE;
}

export function anyRowHasGroup(cahier) {
  return rowsOf(cahier).some((row) => isFilled(row.values?.fawj));
}

export function anyRowHasStation(cahier) {
  return rowsOf(cahier).some((row) => isFilled(row.values?.mahatta));
}

/**
 * Gives the active students "فوج 1", "فوج 2", "فوج 1", ... in a random order,
 * so the groups differ by one at most and the first one gets the extra
 * student. Marked students keep their group; the row order is unchanged.
 * `random` returns a number in [0, 1).
 */
export function splitIntoGroups(cahier, random = Math.random) {
  const active = rowsOf(cahier).filter(isActiveStudent);
  for (let i = active.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [active[i], active[j]] = [active[j], active[i]];
  }
  active.forEach((row, index) => {
    valuesOf(row).fawj = FAWJ_OPTIONS[index % FAWJ_OPTIONS.length];
  });
  return active.length;
}

/** The station of the student at `index` (from 0) of a group: "01", "01", "02", ... */
export function stationLabel(index, groupSize) {
  return String(Math.floor(index / groupSize) + 1).padStart(2, '0');
}

/**
 * Numbers the stations within each group, in row order; each group restarts
 * at "01". Students without a group and marked students keep their station.
 */
export function assignStations(cahier, groupSize) {
  const size = Number.isInteger(groupSize) && groupSize >= 1 ? groupSize : DEFAULT_STATION_GROUP_SIZE;
  const active = rowsOf(cahier).filter(isActiveStudent);
  for (const group of FAWJ_OPTIONS) {
    active
      .filter((row) => row.values?.fawj === group)
      .forEach((row, index) => {
        valuesOf(row).mahatta = stationLabel(index, size);
      });
  }
}

/** Sets the group of the rows whose id is in `ids`; gives how many changed. */
export function setGroupOfRows(cahier, ids, group) {
  const wanted = new Set(ids);
  let count = 0;
  for (const row of rowsOf(cahier)) {
    if (!wanted.has(row.id)) continue;
    valuesOf(row).fawj = group;
    count += 1;
  }
  return count;
}

function ensureMeta(cahier) {
  if (!cahier.meta || typeof cahier.meta !== 'object') cahier.meta = {};
  return cahier.meta;
}

// ---------------------------------------------------------------------------
// The tool row

function filterTabs() {
  return [...(byId('fawjFilterTabs')?.querySelectorAll('[data-fawj-filter]') ?? [])];
}

/** Marks the tab of the cahier's filter ("الكل" when there is none). */
export function renderFawjFilterTabs(cahier) {
  const active = fawjFilterOf(cahier) ?? '';
  for (const tab of filterTabs()) {
    const selected = tab.dataset.fawjFilter === active;
    tab.classList.toggle('active', selected);
    tab.setAttribute('aria-selected', String(selected));
  }
}

/** Shows the row for the cahiers it serves, with their filter and group size. */
export function renderFawjTools(cahier) {
  const tools = byId('fawjTools');
  if (!tools) return;
  const shown = cahier != null && hasFawjTools(cahier);
  tools.hidden = !shown;
  if (!shown) return;
  renderFawjFilterTabs(cahier);
  const field = byId('stationGroupSizeInput');
  if (field) field.value = String(storedStationGroupSize(cahier));
}

/** Narrows the live grid to the cahier's group filter, or a journal's to its date range. */
export function applyRowFilters(cahier) {
  const grid = getLiveGrid();
  if (!grid || !cahier || cahier !== currentCahier()) return;
  if (kindOf(cahier).rowFilter === ROW_FILTERS.dateRange) {
    applyJournalRowFilter(cahier);
    return;
  }
  if (kindOf(cahier).rowFilter !== ROW_FILTERS.group) return;
  const filter = fawjFilterOf(cahier);
  if (filter) setRowFilter(grid, GROUP_LEAF_ID, filter);
  else clearRowFilter(grid);
}

/** A filter tab: null (or "") for every row, else one group. */
export function setFawjFilter(cahier, value) {
  if (!cahier) return;
  ensureMeta(cahier).fawjFilter = FAWJ_OPTIONS.includes(value) ? value : null;
  scheduleSave(cahier);
  renderFawjFilterTabs(cahier);
  applyRowFilters(cahier);
}

/**
 * The random split. Asks first when some row already has a group; completes
 * with true when the groups were changed.
 */
export async function randomlyAssignFawj(cahier, { confirm = native.confirmDialog, random = Math.random } = {}) {
  if (!cahier) return false;
  if (anyRowHasGroup(cahier) && !(await confirm(GROUP_TEXTS.confirmSplit))) return false;
  splitIntoGroups(cahier, random);
  scheduleSave(cahier);
  replaceGridRows(cahier);
  return true;
}

/**
 * Moves the rows selected in the grid to a group and clears the selection.
 * Nothing selected: nothing happens. Gives how many rows moved.
 */
export function moveSelectedToFawj(value) {
  const cahier = currentCahier();
  const grid = getLiveGrid();
  if (!cahier || !grid || !FAWJ_OPTIONS.includes(value)) return 0;
  const ids = getSelectedRowData(grid).map((data) => data?.id);
  if (ids.length === 0) return 0;
  const moved = setGroupOfRows(cahier, ids, value);
  scheduleSave(cahier);
  replaceGridRows(cahier);
  clearSelection(grid);
  return moved;
}

/** The group-size field changed: its reading is stored with the cahier. */
export function setStationGroupSize(cahier, text) {
  if (!cahier) return;
  ensureMeta(cahier).stationGroupSize = readStationGroupSize(text);
  scheduleSave(cahier);
}

/**
 * Numbers the stations. Asks first when some row already has a station;
 * completes with true when the stations were written.
 */
export async function autoAssignMahatta(cahier, groupSize, { confirm = native.confirmDialog } = {}) {
  if (!cahier) return false;
  if (anyRowHasStation(cahier) && !(await confirm(GROUP_TEXTS.confirmStations))) return false;
  const size = readStationGroupSize(groupSize);
  assignStations(cahier, size);
  ensureMeta(cahier).stationGroupSize = size;
  scheduleSave(cahier);
  replaceGridRows(cahier);
  return true;
}

function warnOnFailure(promise, warning) {
  promise.catch((error) => console.warn(`Kovrel: ${warning}`, error));
}

/** Wires the tool row's controls (once, at start-up). */
export function wireFawjTools() {
  for (const tab of filterTabs()) {
    tab.addEventListener('click', () => {
      const cahier = currentCahier();
      if (cahier) setFawjFilter(cahier, tab.dataset.fawjFilter || null);
    });
  }
  byId('btnRandomFawj')?.addEventListener('click', () => {
    warnOnFailure(randomlyAssignFawj(currentCahier()), 'تعذّر توزيع التلاميذ على الأفواج');
  });
  byId('btnMoveFawj1')?.addEventListener('click', () => moveSelectedToFawj(FAWJ_OPTIONS[0]));
  byId('btnMoveFawj2')?.addEventListener('click', () => moveSelectedToFawj(FAWJ_OPTIONS[1]));
  const field = byId('stationGroupSizeInput');
  field?.addEventListener('change', () => setStationGroupSize(currentCahier(), field.value));
  byId('btnAutoAssignMahatta')?.addEventListener('click', () => {
    warnOnFailure(autoAssignMahatta(currentCahier(), field?.value ?? ''), 'تعذّر تعيين المحطات');
  });
}
