// The workspace's "✍️ اقتراح التقديرات": fills the open class's empty
// appreciations from each student's term average through the teacher's scale
// (the default one until the teacher writes one), shows the appreciation
// column when it was hidden, and saves. Appreciations already written are
// replaced only when the teacher says so. "🎚️ سلّم التقديرات" edits the scale
// that every class uses.

import { scheduleSave } from '../save-queue.js';
import { native } from '../native.js';
import { APPRECIATION_LEAF_ID, findNode } from '../templates/templates.js';
import {
  APPRECIATION_TEXTS,
  applyAppreciations,
  replaceableCount,
  scaleInUse,
  suggestAppreciations,
} from '../templates/appreciation-scale.js';
import { currentCahier, byId, shellStore } from './state.js';
import { effectiveColumns } from './cahier.js';
import { setColumnVisible } from './panels.js';
import { updateGridRowsInPlace } from './live-grid.js';
import { askReplaceWritten } from './appreciation-question.js';
import { openScaleEditor } from './scale-editor.js';

export const SCALE_SAVE_FAILED = 'تعذّر حفظ سلّم التقديرات. لم يتغيّر السلّم المحفوظ.';

/** The scale in use: the stored one, else the default (a store that cannot be read gives the default). */
export async function currentScale() {
  try {
    return scaleInUse(await shellStore().getAppreciationScale());
  } catch (error) {
    console.warn('Kovrel: تعذّرت قراءة سلّم التقديرات، يُستعمل السلّم الافتراضي', error);
    return scaleInUse(null);
  }
}

function tell(text) {
  return native.alertDialog(text, { kind: 'info' }).catch((error) => console.warn('Kovrel: تعذّر عرض الرسالة', error));
}

/**
 * Fills the open class's appreciations; completes with how many were
 * written. When some are written already, asks first whether they are
 * replaced too (`ask` answers 'keep', 'replace' or null to stop).
 */
export async function suggestForOpenClass({ ask = (count) => askReplaceWritten(count).answer } = {}) {
  const cahier = currentCahier();
  if (!cahier) return 0;
  const scale = await currentScale();
  let replace = false;
  const written = replaceableCount(cahier, scale);
  if (written > 0) {
    const answer = await ask(written);
    if (answer !== 'keep' && answer !== 'replace') return 0;
    replace = answer === 'replace';
  }
  // The class may have changed while the question was open.
  if (currentCahier() !== cahier) return 0;
  const filled = applyAppreciations(suggestAppreciations(cahier, scale, { replace }));
  if (filled === 0) {
    await tell(APPRECIATION_TEXTS.noneFilled);
    return 0;
  }
  if (findNode(effectiveColumns(cahier), APPRECIATION_LEAF_ID)?.visible === false) setColumnVisible(cahier, APPRECIATION_LEAF_ID, true);
  updateGridRowsInPlace(cahier);
  scheduleSave(cahier);
  return filled;
}

/** Opens the scale's editor and stores what the teacher saves; completes with the stored scale or null. */
export async function editScale({ open = (scale) => openScaleEditor(scale).answer } = {}) {
  const chosen = await open(await currentScale());
  if (chosen === null) return null;
  try {
    await shellStore().putAppreciationScale(chosen);
    return chosen;
  } catch (error) {
    console.error('Kovrel: تعذّر حفظ سلّم التقديرات', error);
    await tell(SCALE_SAVE_FAILED);
    return null;
  }
}

/** Wires the two buttons (once, at start-up). */
export function wireAppreciations() {
  byId('btnSuggestAppreciations')?.addEventListener('click', () => {
    suggestForOpenClass().catch((error) => console.error('Kovrel: تعذّر اقتراح التقديرات', error));
  });
  byId('btnAppreciationScale')?.addEventListener('click', () => {
    editScale().catch((error) => console.error('Kovrel: تعذّر فتح سلّم التقديرات', error));
  });
}
