// The re-import's question when the file's marks differ from the program's:
// one in-page dialog on the page's dialog primitive listing the first
// differing marks, with three answers — keep the program's marks (the
// default, focused), take the file's, or cancel the import. Escape, a press
// on the backdrop or the cancel button cancel. Everything shown is set as
// text, never as markup.

import { createDialog, wireDialog, openDialog, closeDialog } from '../dialog.js';

export const REIMPORT_DIALOG_ID = 'reimportMarksDialog';

function make(doc, tag, className, text) {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function differenceTable(doc, question) {
  const table = make(doc, 'table', 'reimport-table');
  const head = make(doc, 'tr');
  for (const label of question.columns) head.append(make(doc, 'th', null, label));
  table.append(make(doc, 'thead'));
  table.tHead.append(head);
  const body = make(doc, 'tbody');
  let shownClass = null;
  for (const row of question.rows) {
    // A class's heading row before its first difference, when the list spans several.
    if (row.className !== shownClass) {
      shownClass = row.className;
      const heading = make(doc, 'tr', 'reimport-class');
      const cell = make(doc, 'th', null, row.className);
      cell.colSpan = question.columns.length;
      cell.dir = 'auto';
      heading.append(cell);
      body.append(heading);
    }
    const line = make(doc, 'tr');
    row.cells.forEach((text, index) => {
      const cell = make(doc, 'td', index >= 2 ? 'reimport-mark' : null, text);
      cell.dir = 'auto';
      line.append(cell);
    });
    body.append(line);
  }
  table.append(body);
  return table;
}

/**
 * Asks the question built by `markDifferencesQuestion`. Completes with the
 * chosen answer's `choice` ('program' or 'file'), or null when the import is
 * cancelled. The dialog leaves the page once answered.
 */
export function askReimportMarks(question, { document: doc = globalThis.document } = {}) {
  return new Promise((resolve) => {
    const dialog = createDialog(doc, { id: REIMPORT_DIALOG_ID, cardClass: 'modal reimport-card', labelledBy: `${REIMPORT_DIALOG_ID}Title` });
    const card = dialog.firstElementChild;
    const title = make(doc, 'h2', 'modal-title', question.title);
    title.id = `${REIMPORT_DIALOG_ID}Title`;
    const scroller = make(doc, 'div', 'reimport-list');
    scroller.append(differenceTable(doc, question));
    card.append(title, make(doc, 'p', 'reimport-updated', question.updated), make(doc, 'p', 'reimport-lead', question.lead), scroller);
    if (question.more) card.append(make(doc, 'p', 'reimport-more', question.more));
    const notes = make(doc, 'ul', 'reimport-notes');
    for (const note of question.notes) notes.append(make(doc, 'li', null, note.replace(/^•\s*/, '')));
    card.append(notes);

    let answer = null;
    const actions = make(doc, 'div', 'modal-actions reimport-actions');
    let focus = null;
    for (const { choice, label, primary } of question.choices) {
      const button = make(doc, 'button', primary ? 'btn btn-primary' : 'btn', label);
      button.type = 'button';
      button.dataset.choice = choice ?? 'cancel';
      button.addEventListener('click', () => {
        answer = choice;
        closeDialog(dialog);
      });
      if (primary) focus = button;
      actions.append(button);
    }
    card.append(actions);

    wireDialog(dialog, {
      onClose: () => {
        dialog.remove();
        resolve(answer);
      },
    });
    openDialog(dialog, { focus });
  });
}
