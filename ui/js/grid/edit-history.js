// The undo history of edits, one per cahier, kept across redraws of its grid:
// each edit the teacher makes is noted as one step, those of a paste as one
// step together, and edits made while undoing or redoing are not noted.
//
// Pure: no DOM, no store.

import { createEditHistory } from './grid-input.js';

const histories = new WeakMap();
let replaying = false;
let batch = null;

export function historyOf(cahier) {
  let history = histories.get(cahier);
  if (!history) {
    history = createEditHistory();
    histories.set(cahier, history);
  }
  return history;
}

/**
 * Notes an edit the teacher made (called by the grid's write-back). Edits
 * made while undoing or redoing are not noted; those of a batch become one step.
 */
export function noteEdit(cahier, change) {
  if (replaying || !cahier) return;
  if (batch && batch.cahier === cahier) {
    batch.changes.push(change);
    return;
  }
  historyOf(cahier).record([change]);
}

/** Runs work collecting the edits it notes for the cahier; returns them. */
export function inBatch(cahier, work) {
  const previous = batch;
  batch = { cahier, changes: [] };
  try {
    work();
    return batch.changes;
  } finally {
    batch = previous;
  }
}

/** Runs work (an undo or a redo) without noting its edits. */
export function replay(work) {
  replaying = true;
  try {
    work();
  } finally {
    replaying = false;
  }
}
