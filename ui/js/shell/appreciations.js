// The workspace's "✍️ اقتراح التقديرات": fills the open class's empty
// appreciations from each student's term average, shows the appreciation
// column when it was hidden, and saves. An appreciation already written
// stays as it is.

import { scheduleSave } from '../save-queue.js';
import { native } from '../native.js';
import { APPRECIATION_LEAF_ID } from '../templates/templates.js';
import { APPRECIATION_TEXTS, applyAppreciations, suggestAppreciations } from '../templates/appreciation-scale.js';
import { currentCahier, byId } from './state.js';
import { effectiveColumns } from './cahier.js';
import { setColumnVisible } from './panels.js';
import { updateGridRowsInPlace } from './live-grid.js';
import { findNode } from '../templates/templates.js';

/** Fills the open class's empty appreciations; completes with how many were filled. */
export async function suggestForOpenClass() {
  const cahier = currentCahier();
  if (!cahier) return 0;
  const filled = applyAppreciations(suggestAppreciations(cahier));
  if (filled === 0) {
    await native.alertDialog(APPRECIATION_TEXTS.noneFilled, { kind: 'info' }).catch((error) => console.warn('Kovrel: تعذّر عرض الرسالة', error));
    return 0;
  }
  if (findNode(effectiveColumns(cahier), APPRECIATION_LEAF_ID)?.visible === false) setColumnVisible(cahier, APPRECIATION_LEAF_ID, true);
  updateGridRowsInPlace(cahier);
  scheduleSave(cahier);
  return filled;
}

/** Wires the button (once, at start-up). */
export function wireAppreciations() {
  byId('btnSuggestAppreciations')?.addEventListener('click', () => {
    suggestForOpenClass().catch((error) => console.error('Kovrel: تعذّر اقتراح التقديرات', error));
  });
}
