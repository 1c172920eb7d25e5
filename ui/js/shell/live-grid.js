// The live grid: the one grid widget on screen, bound to the cahier it was
// built for, and the ways the shell's modules refresh it (columns, rows
// replaced, rows updated in place). Every module that changes the open
// cahier's rows or columns comes here, never to the workspace. Each change
// the grid writes into the cahier (an edit, an undo, a row moved) is saved
// from here, through the save queue.

import { createGrid, updateGridSchema, updateGridData, updateGridRows, destroyGrid } from '../grid/grid.js';
import { cahierToRows, makeCellEditedHandler, makeRowMovedHandler, makeRecordWriter } from '../grid/write-back.js';
import { scheduleSave } from '../save-queue.js';
import { byId } from './state.js';
import { effectiveColumns, workspaceColumns } from './cahier.js';

const GRID_FAILED_WARNING = 'Kovrel: تعذّر إنشاء الجدول';

// ---------------------------------------------------------------------------

let liveGrid = null;
let liveGridCahier = null;

export function getLiveGrid() {
  return liveGrid;
}

export function dropLiveGrid() {
  const grid = liveGrid;
  liveGrid = null;
  liveGridCahier = null;
  destroyGrid(grid);
}

function withAfterEdit(handler, afterEdit) {
  if (typeof afterEdit !== 'function') return handler;
  return (cell) => {
    handler(cell);
    afterEdit(cell);
  };
}

// A change the grid wrote into a cahier goes to the store with the next save.
function saveChange(cahier) {
  scheduleSave(cahier);
}

function gridDirection(cahier) {
  return cahier?.template?.direction === 'ltr' ? 'ltr' : 'rtl';
}

/**
 * Builds a fresh grid for the cahier in the grid area; `rowActions` is what
 * the row menu offers (see the row menu). A kind may add a step after each
 * edit (`afterEdit`), a filter for the first drawing (`rowFilter`) and be told
 * of the grid it got (`onBuilt`). A widget that fails leaves no grid.
 */
export function buildLiveGrid(cahier, rowActions, { afterEdit = null, rowFilter = null, onBuilt = null } = {}) {
  dropLiveGrid();
  const container = byId('gridContainer');
  if (!container) return;
  try {
    liveGrid = createGrid(container, workspaceColumns(cahier), cahierToRows(cahier), {
      direction: gridDirection(cahier),
      // Edits and their undo history belong to this cahier.
      cahier,
      // Bound to the whole tree, so an edit made in a one-term view finds its column.
      onCellEdited: withAfterEdit(makeCellEditedHandler(cahier, effectiveColumns(cahier), { onChange: saveChange }), afterEdit),
      onRowMoved: makeRowMovedHandler(cahier, { onChange: saveChange }),
      writeRecord: makeRecordWriter(cahier, { onChange: saveChange }),
      rowActions,
      rowFilter,
    });
    liveGridCahier = cahier;
    onBuilt?.(liveGrid);
  } catch (error) {
    console.warn(GRID_FAILED_WARNING, error);
    liveGrid = null;
    liveGridCahier = null;
  }
}

/** Replaces the live grid's columns by the cahier's workspace columns (it keeps its rows). */
export function refreshGridColumns(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridSchema(liveGrid, workspaceColumns(cahier));
}

/** Replaces every row of the live grid in place from the cahier. */
export function replaceGridRows(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridData(liveGrid, cahierToRows(cahier));
}

/** Updates the live grid's rows by key from the cahier (scroll and filter kept). */
export function updateGridRowsInPlace(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridRows(liveGrid, cahierToRows(cahier));
}

