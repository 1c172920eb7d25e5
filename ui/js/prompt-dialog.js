// A small in-page text-entry dialog (one text field, OK and cancel), right to
// left, built with DOM APIs only. The page's style sheet styles it through
// these classes:
//   .prompt-backdrop  the dimmed full-window layer
//   .prompt-card      the white centred card
//   .prompt-label     the question above the field
//   .prompt-input     the text field
//   .prompt-actions   the row of buttons
//   .prompt-ok        the OK button (also .primary)
//   .prompt-cancel    the cancel button

const OK_LABEL = 'موافق';
const CANCEL_LABEL = 'إلغاء';

let nextId = 0;

// Asks for a text. Completes with the text as entered (untrimmed), or null
// when the teacher cancels (cancel button, Escape, or a click on the
// backdrop). `options.document` picks the document to show it in.
export function promptText(message, defaultValue = '', options = {}) {
  const doc = options.document ?? globalThis.document;
  return new Promise((resolve) => {
    const previousFocus = doc.activeElement;
    const fieldId = `promptInput${++nextId}`;

    const backdrop = doc.createElement('div');
    backdrop.className = 'prompt-backdrop';

    const card = doc.createElement('div');
    card.className = 'prompt-card';
    card.setAttribute('role', 'dialog');
    card.setAttribute('aria-modal', 'true');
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
    backdrop.append(card);

    let settled = false;
    const close = (answer) => {
      if (settled) return;
      settled = true;
      backdrop.remove();
      if (previousFocus && typeof previousFocus.focus === 'function' && previousFocus.isConnected) {
        previousFocus.focus();
      }
      resolve(answer);
    };

    ok.addEventListener('click', () => close(input.value));
    cancel.addEventListener('click', () => close(null));
    backdrop.addEventListener('click', (event) => {
      if (event.target === backdrop) close(null);
    });
    backdrop.addEventListener('keydown', (event) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        close(null);
      } else if (event.key === 'Enter' && event.target === input && !event.isComposing) {
        event.preventDefault();
        close(input.value);
      }
    });

    doc.body.append(backdrop);
    input.focus();
    input.select();
  });
}
