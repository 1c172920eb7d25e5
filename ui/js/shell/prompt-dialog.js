// A small in-page text-entry dialog (one text field, OK and cancel), right to
// left, on the page's dialog primitive. The page's style sheet styles it
// through these classes:
//   .prompt-card      the white centred card
//   .prompt-label     the question above the field
//   .prompt-input     the text field
//   .prompt-actions   the row of buttons
//   .prompt-ok        the OK button (also .primary)
//   .prompt-cancel    the cancel button

import { createDialog, wireDialog, openDialog, closeDialog } from '../dialog.js';

const OK_LABEL = 'موافق';
const CANCEL_LABEL = 'إلغاء';

let nextId = 0;

// Asks for a text. Completes with the text as entered (untrimmed), or null
// when the teacher cancels (cancel button, Escape, or a click on the
// backdrop). `options.document` picks the document to show it in.
export function promptText(message, defaultValue = '', options = {}) {
  const doc = options.document ?? globalThis.document;
  return new Promise((resolve) => {
    const fieldId = `promptInput${++nextId}`;

    const dialog = createDialog(doc, { cardClass: 'prompt-card' });
    dialog.classList.add('prompt-dialog');
    const card = dialog.firstElementChild;
    card.dir = 'rtl';

    const label = doc.createElement('label');
    label.className = 'prompt-label';
    label.htmlFor = fieldId;
    label.textContent = String(message ?? '');

    const input = doc.createElement('input');
    input.className = 'prompt-input';
    input.type = 'text';
    input.id = fieldId;
    input.dir = 'auto';
    input.value = String(defaultValue ?? '');

    const actions = doc.createElement('div');
    actions.className = 'prompt-actions';

    const ok = doc.createElement('button');
    ok.type = 'button';
    ok.className = 'prompt-ok primary';
    ok.textContent = OK_LABEL;

    const cancel = doc.createElement('button');
    cancel.type = 'button';
    cancel.className = 'prompt-cancel';
    cancel.textContent = CANCEL_LABEL;

    actions.append(ok, cancel);
    card.append(label, input, actions);

    // Cancel, Escape and a backdrop press close it without an answer; the
    // dialog leaves the page once closed.
    let answer = null;
    const answerWith = (value) => {
      answer = value;
      closeDialog(dialog);
    };
    wireDialog(dialog, {
      onClose: () => {
        dialog.remove();
        resolve(answer);
      },
    });

    ok.addEventListener('click', () => answerWith(input.value));
    cancel.addEventListener('click', () => closeDialog(dialog));
    input.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        answerWith(input.value);
      }
    });

    openDialog(dialog, { focus: input });
    input.select();
  });
}
