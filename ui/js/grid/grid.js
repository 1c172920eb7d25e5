// The editable grid on screen: builds the widget for a column tree and rows,
// refreshes its columns and rows, filters and selects rows, keeps it to the
// window's height, and destroys it. Column definitions come from columns.js,
// the write-back of edits from the handlers the caller passes
// (write-back.js), keyboard entry from grid-keys.js.
//
// The grid handle returned by createGrid is the widget instance itself; the
// operations below that act on it wait for the widget to finish building, so
// the workspace may call them right after createGrid.

import { rowMenuEntries, showRowMenu, closeRowMenu } from './row-menu.js';
import { openMultiSelect, closeMultiSelect } from './multi-select.js';
import { multiSelectChoices, selectChoices } from './choices.js';
import { templateToGridColumns, leadingColumns, rowsSelectable, everyColumnSized } from './columns.js';
import { statusRowFormatter } from './formatters.js';
import { cahierToRows, recordOfRow, makeCellEditedHandler, makeRowMovedHandler } from './write-back.js';
import { installGridKeys } from './grid-keys.js';
import { GridWidget } from './widget.js';

// Opens the picker for a multi-select cell; confirming sets the cell's value
// as an edit, so the write-back runs.
export function openMultiSelectForCell(cell, leaf) {
  const rowData = cell.getRow().getData();
  const { groups, emptyMessage } = multiSelectChoices(leaf, rowData);
  return openMultiSelect({
    title: leaf.label ?? '',
    groups,
    selected: cell.getValue(),
    emptyMessage,
    onConfirm: (values) => cell.setValue(values),
    document: cell.getElement?.()?.ownerDocument ?? globalThis.document,
  });
}

// ---------------------------------------------------------------------------
// The widget

const gridState = new WeakMap();

// The grid keeps to the window: it is at most as tall as the room left below
// its top edge, so the widget draws only the rows in view (and a few more) and
// the rows scroll under a header that stays in sight. It never gets shorter
// than this; in a smaller window the page scrolls as well.
export const MIN_GRID_HEIGHT = 260;
// Rows drawn beyond the visible ones, in pixels, on each side.
const ROW_BUFFER_PX = 160;

function pixels(value) {
  const number = Number.parseFloat(value);
  return Number.isFinite(number) ? number : 0;
}

/**
 * The height the grid may take in the container: from the container's top
 * edge (where the page shows it when scrolled to the top) to the bottom of the
 * window, less the padding and borders of the blocks around it.
 */
export function availableGridHeight(container) {
  const doc = container?.ownerDocument;
  const view = doc?.defaultView;
  if (!view) return MIN_GRID_HEIGHT;
  const top = container.getBoundingClientRect().top + (view.scrollY || 0);
  let below = 0;
  for (let element = container; element && element !== doc.body; element = element.parentElement) {
    const style = view.getComputedStyle(element);
    below += pixels(style.marginBottom);
    if (element !== container) below += pixels(style.paddingBottom) + pixels(style.borderBottomWidth);
  }
  const room = Math.floor((view.innerHeight || 0) - top - below);
  return Math.max(MIN_GRID_HEIGHT, room);
}

// Follows the window's height: the grid is given the new room when it changes.
function watchWindowHeight(grid, state) {
  const view = state.host.ownerDocument.defaultView;
  if (!view) return;
  let pending = 0;
  const refit = () => {
    pending = 0;
    if (state.destroyed || !state.built) return;
    const height = availableGridHeight(state.host.parentElement);
    if (height !== state.maxHeight) {
      state.maxHeight = height;
      // The widget's own setMaxHeight would switch a built grid to a fixed
      // height and draw every row: the bound is changed in the element's
      // style and the widget sizes its row area to it again.
      state.host.style.maxHeight = `${height}px`;
      grid.redraw();
    }
  };
  const onResize = () => {
    if (!pending) pending = view.requestAnimationFrame ? view.requestAnimationFrame(refit) : view.setTimeout(refit, 16);
  };
  view.addEventListener('resize', onResize);
  state.unwatch = () => view.removeEventListener('resize', onResize);
}

function warnWidget(error) {
  console.warn('Kovrel: تعذّر تحديث أسطر الجدول', error);
}

// Runs fn once the widget has been built (at once when it already is).
function whenBuilt(grid, fn) {
  const state = gridState.get(grid);
  if (!state || state.destroyed) return;
  if (state.built) fn();
  else state.queue.push(fn);
}

function allColumns(columns, state) {
  return [
    ...leadingColumns(columns, {
      rowActions: state.rowActions,
      openRowMenu: state.openRowMenu,
      selectable: state.selectable,
    }),
    ...templateToGridColumns(columns, { openPicker: openMultiSelectForCell }),
  ];
}

/**
 * Builds the widget in the container: leading columns, then the tree's.
 * @param {HTMLElement} container
 * @param {object[]} columns the column tree to show
 * @param {object[]} rows widget rows (cahierToRows)
 * @param {object} [options] direction, cahier (whose undo history the edits
 *   go to), onCellEdited(cell) and onRowMoved(row) (the write-back's
 *   handlers), writeRecord(record, field, value) for an undone edit whose
 *   cell is not shown, onColumnMoved(column, columns), rowActions {statuses,
 *   deleteLabel, onSetStatus(id, status|null), onDelete(id)}, rowFilter
 * @returns the grid (the widget instance)
 */
export function createGrid(container, columns, rows, options = {}) {
  if (typeof GridWidget !== 'function') throw new Error('Kovrel: grid widget not loaded');
  const doc = container.ownerDocument;
  // Each grid gets its own element, so a grid destroyed before it finished
  // building can never touch the one that replaces it.
  const host = doc.createElement('div');
  host.className = 'kv-grid';
  container.appendChild(host);

  const selectable = rowsSelectable(columns);
  const state = {
    host,
    built: false,
    destroyed: false,
    queue: [],
    selectable,
    rowActions: options.rowActions ?? null,
    openRowMenu: null,
    filtered: false,
    maxHeight: availableGridHeight(container),
    unwatch: null,
  };

  state.openRowMenu = (row, anchor) => {
    if (!state.rowActions) return;
    showRowMenu(rowMenuEntries(row.getData(), state.rowActions), anchor, doc);
  };

  const direction = options.direction === 'ltr' ? 'ltr' : 'rtl';
  host.setAttribute('dir', direction);
  // When every column has its width, nothing in the element needs measuring
  // while the widget sets its columns up: the element stays out of the layout
  // until the rows are loaded. This spares the widget sizing the column
  // headers twice, once for an empty grid and again with the rows.
  const gridColumns = allColumns(columns, state);
  const outOfLayout = everyColumnSized(gridColumns);
  if (outOfLayout) host.style.display = 'none';
  const grid = new GridWidget(host, {
    index: 'id',
    data: Array.isArray(rows) ? rows : [],
    columns: gridColumns,
    layout: 'fitDataStretch',
    maxHeight: state.maxHeight,
    renderVerticalBuffer: ROW_BUFFER_PX,
    textDirection: direction,
    nestedFieldSeparator: false,
    headerSort: false,
    movableColumns: true,
    movableRows: true,
    selectableRows: selectable,
    selectableRowsRangeMode: 'drag',
    reactiveData: false,
    rowFormatter: statusRowFormatter,
    placeholder: '',
    // Undo, redo and copy are the grid's own (one step per paste, per cahier).
    keybindings: { undo: false, redo: false, copyToClipboard: false },
    kvHeaderSizing: true,
    // A row filter known at creation is applied to the first drawing.
    initialFilter: typeof options.rowFilter === 'function' ? (data) => Boolean(options.rowFilter(data)) : false,
  });
  if (typeof options.rowFilter === 'function') state.filtered = true;
  gridState.set(grid, state);
  watchWindowHeight(grid, state);

  if (outOfLayout) {
    grid.on('dataLoading', () => {
      host.style.display = '';
    });
  }
  grid.on('tableBuilt', () => {
    if (host.style.display === 'none') {
      // The rows came some other way: lay the grid out with them now.
      host.style.display = '';
      grid.redraw(true);
    }
    state.built = true;
    const queued = state.queue.splice(0);
    if (state.destroyed) return;
    for (const fn of queued) fn();
  });
  if (typeof options.onCellEdited === 'function') grid.on('cellEdited', options.onCellEdited);
  if (typeof options.onRowMoved === 'function') grid.on('rowMoved', options.onRowMoved);
  if (typeof options.onColumnMoved === 'function') grid.on('columnMoved', options.onColumnMoved);
  if (state.rowActions) {
    grid.on('rowContext', (event, row) => {
      event?.preventDefault?.();
      state.openRowMenu(row, { x: event?.clientX ?? 0, y: event?.clientY ?? 0 });
    });
  }
  state.keys = installGridKeys(grid, host, {
    cahier: options.cahier ?? null,
    direction,
    rowOfRecord: (record) => grid.getRows().find((row) => recordOfRow(row.getData()) === record) ?? null,
    writeDirect: typeof options.writeRecord === 'function' ? options.writeRecord : null,
  });
  // Every handler is bound: build now, so the frame that shows the workspace
  // shows the rows. "tableBuilt" still comes a microtask later.
  grid.buildNow();
  return grid;
}

/** Replaces every column, leading ones included, with those of the tree. */
export function updateGridSchema(grid, columns) {
  const state = gridState.get(grid);
  if (!state) return;
  whenBuilt(grid, () => grid.setColumns(allColumns(columns, state)));
}

/** Replaces every row in place, keeping the scroll position and the filter. */
export function updateGridData(grid, rows) {
  whenBuilt(grid, () => {
    grid.replaceData(Array.isArray(rows) ? rows : []).catch(warnWidget);
  });
}

/** Updates rows by their id (a row the widget lacks is added), in place. */
export function updateGridRows(grid, rows) {
  const list = Array.isArray(rows) ? rows : [];
  if (list.length === 0) return;
  whenBuilt(grid, () => {
    grid.updateOrAddData(list).catch(warnWidget);
  });
}

/**
 * Destroys the widget and removes its element; none is accepted. The widget
 * is destroyed while its element is still in place: tearing down, it stops
 * watching the element's parent for size changes, and a detached element has
 * none. A grid still building is hidden at once and torn down when built.
 */
export function destroyGrid(grid) {
  if (!grid) return;
  const state = gridState.get(grid);
  if (!state || state.destroyed) return;
  state.destroyed = true;
  state.queue.length = 0;
  state.unwatch?.();
  state.keys?.remove();
  closeRowMenu();
  closeMultiSelect(state.host.ownerDocument);
  const tearDown = () => {
    grid.destroy();
    state.host.remove();
  };
  if (state.built) {
    tearDown();
  } else {
    state.host.hidden = true;
    grid.on('tableBuilt', tearDown);
  }
}

/**
 * Shows only some rows: those whose `field` equals `value` exactly, or, given
 * a function, those for which it holds (it receives the widget row).
 */
export function setRowFilter(grid, fieldOrPredicate, value) {
  const test =
    typeof fieldOrPredicate === 'function'
      ? (data) => Boolean(fieldOrPredicate(data))
      : (data) => data?.[fieldOrPredicate] === value;
  const state = gridState.get(grid);
  if (state) state.filtered = true;
  whenBuilt(grid, () => grid.setFilter(test));
}

/** Shows every row again. A grid that shows them all is left alone (no redraw). */
export function clearRowFilter(grid) {
  const state = gridState.get(grid);
  if (!state || !state.filtered) return;
  state.filtered = false;
  whenBuilt(grid, () => grid.clearFilter());
}

/** The widget rows currently selected (none before the widget is built). */
export function getSelectedRowData(grid) {
  const state = gridState.get(grid);
  if (!state || !state.built || state.destroyed || !state.selectable) return [];
  return grid.getSelectedData();
}

export function clearSelection(grid) {
  const state = gridState.get(grid);
  if (!state || !state.selectable) return;
  whenBuilt(grid, () => grid.deselectRow());
}

/** The ids of all rows in the widget's current order (filtered rows included). */
export function getGridRowIds(grid) {
  const state = gridState.get(grid);
  if (!state || !state.built || state.destroyed) return [];
  return grid.getRows().map((row) => row.getData()?.id);
}

/** The keyboard controls of a grid (selection, paste, copy, undo), or null. */
export function gridKeysOf(grid) {
  return gridState.get(grid)?.keys ?? null;
}

/** Resolves once the widget has been built (at once when it already is). */
export function gridReady(grid) {
  return new Promise((resolve) => {
    const state = gridState.get(grid);
    if (!state || state.destroyed) resolve(false);
    else whenBuilt(grid, () => resolve(true));
  });
}

