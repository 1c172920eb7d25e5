// The readiness summary on screen: one in-page dialog on the page's dialog
// primitive, class by class, each line a link to the cell it is about.
//
// Before the roster export it offers "⬇️ تصدير" (focused: a teacher may
// export mid-term on purpose), "إلى أول نقص" and "إلغاء"; with nothing
// missing it shows its one line while the export goes on (`proceed`). From
// the workspace's toolbar it shows the open class with "إلى أول نقص" and
// "إغلاق". Everything shown is set as text, never as markup.

import { askOnce, createDialog, openDialog, closeDialog } from '../dialog.js';
import { READINESS_TEXTS } from './upload-readiness.js';

export const READINESS_DIALOG_ID = 'readinessDialog';

function make(doc, tag, className, text) {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function button(doc, label, className, answer, finish) {
  const element = make(doc, 'button', className, label);
  element.type = 'button';
  element.addEventListener('click', () => finish(answer));
  return element;
}

/**
 * Shows the summary built by `readinessView`. `mode` is 'export' or 'check'.
 * Returns `{ dialog, answer, close }`: `answer` completes with 'export',
 * `{ goto: { cahierId, rowId, leafId } }` or null (cancelled). A complete
 * summary before an export answers 'export' at once and stays on screen
 * until `close()`.
 */
export function openReadinessDialog(view, { mode = 'export', document: doc = globalThis.document } = {}) {
  const dialog = createDialog(doc, { id: READINESS_DIALOG_ID, cardClass: 'modal readiness-card', labelledBy: `${READINESS_DIALOG_ID}Title` });
  const card = dialog.firstElementChild;
  const title = make(doc, 'h2', 'modal-title', view.title);
  title.id = `${READINESS_DIALOG_ID}Title`;
  card.append(title);

  const { answer, settle, finish } = askOnce(dialog);

  let focus = null;
  const actions = make(doc, 'div', 'modal-actions readiness-actions');
  if (view.complete) {
    card.append(make(doc, 'p', 'readiness-complete', READINESS_TEXTS.allComplete));
    if (mode === 'check') {
      focus = button(doc, READINESS_TEXTS.close, 'btn btn-primary', null, finish);
      actions.append(focus);
      card.append(actions);
    }
  } else {
    const list = make(doc, 'div', 'readiness-list');
    for (const entry of view.classes) {
      const section = make(doc, 'section', 'readiness-class');
      const heading = make(doc, 'h3', 'readiness-class-title');
      const name = make(doc, 'span', 'readiness-class-name', entry.heading);
      name.dir = 'auto';
      heading.append(name, make(doc, 'span', 'readiness-class-counts', entry.counts));
      section.append(heading);
      const lines = make(doc, 'ul', 'readiness-lines');
      for (const line of entry.lines) {
        const item = make(doc, 'li', `readiness-line readiness-${line.kind}`);
        const link = make(doc, 'button', 'readiness-link', line.text);
        link.type = 'button';
        link.dir = 'rtl';
        link.dataset.cahierId = String(line.target.cahierId);
        link.dataset.rowId = String(line.target.rowId);
        link.dataset.leafId = line.target.leafId;
        link.addEventListener('click', () => finish({ goto: line.target }));
        item.append(link);
        lines.append(item);
      }
      section.append(lines);
      list.append(section);
    }
    card.append(list);
    if (view.hasInvalid) card.append(make(doc, 'p', 'readiness-note', READINESS_TEXTS.invalidNote));
    if (mode === 'export') {
      focus = button(doc, READINESS_TEXTS.export, 'btn btn-primary', 'export', finish);
      focus.dataset.choice = 'export';
      actions.append(focus);
    }
    const toGap = button(doc, READINESS_TEXTS.firstGap, mode === 'export' ? 'btn' : 'btn btn-primary', { goto: view.firstGap }, finish);
    toGap.dataset.choice = 'first-gap';
    actions.append(toGap);
    focus ??= toGap;
    const cancel = button(doc, mode === 'export' ? READINESS_TEXTS.cancel : READINESS_TEXTS.close, 'btn', null, finish);
    cancel.dataset.choice = 'cancel';
    actions.append(cancel);
    card.append(actions);
  }

  openDialog(dialog, { focus });
  if (view.complete && mode === 'export') {
    settle('export');
  }
  return { dialog, answer, close: () => closeDialog(dialog) };
}
