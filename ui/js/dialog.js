// The page's one dialog primitive: a `<dialog>` opened with showModal(), so
// the engine keeps focus inside it and dims the page behind it. Every in-page
// dialog uses it and gets the same closing rules:
//   - Escape closes it;
//   - a press that starts and ends on the backdrop closes it (a press that
//     starts inside the card and is released outside, when selecting text,
//     does not);
//   - focus goes back to where it was when the dialog opened.
// A dialog is right to left, a white card at most 420 px wide over a dimmed
// backdrop (style sheet: `dialog.kv-dialog` and its card). A closed dialog
// also carries `hidden`, so "is it open" reads the same on every dialog.
//
// Markup: <dialog class="kv-dialog" dir="rtl"> holding one card element; the
// card fills the dialog, so a press on the dialog element itself is a press on
// the backdrop.

const wired = new WeakSet();
const returnFocus = new WeakMap();
const onCloseHandlers = new WeakMap();
const beforeCloseHandlers = new WeakMap();
const asking = new WeakSet();

/** Whether the dialog is open. */
export function isDialogOpen(dialog) {
  return Boolean(dialog?.open);
}

/**
 * Creates a dialog with its card, appended to the body; `cardClass` styles
 * the card, `labelledBy` names the element that titles it.
 */
export function createDialog(doc, { id, cardClass = 'modal', labelledBy } = {}) {
  const dialog = doc.createElement('dialog');
  if (id) dialog.id = id;
  dialog.className = 'kv-dialog';
  dialog.dir = 'rtl';
  dialog.hidden = true;
  if (labelledBy) dialog.setAttribute('aria-labelledby', labelledBy);
  const card = doc.createElement('div');
  card.className = cardClass;
  dialog.appendChild(card);
  doc.body.appendChild(dialog);
  return dialog;
}

/**
 * Wires the closing rules once. `onClose` runs after every closing, whatever
 * closed it (the owner's cancel button included). `beforeClose`, when given,
 * is asked before the teacher's own ways of closing (Escape, the backdrop,
 * requestCloseDialog) close it: it answers true (or a promise of true) to let
 * the dialog close.
 */
export function wireDialog(dialog, { onClose, beforeClose } = {}) {
  if (!dialog) return dialog;
  if (onClose) onCloseHandlers.set(dialog, onClose);
  if (beforeClose) beforeCloseHandlers.set(dialog, beforeClose);
  if (wired.has(dialog)) return dialog;
  wired.add(dialog);
  // Where the press started and where it ended: a click on the dialog element
  // itself also comes from a press that moved between card and backdrop.
  let pressedOnBackdrop = false;
  let releasedOnBackdrop = false;
  dialog.addEventListener('mousedown', (event) => {
    pressedOnBackdrop = event.target === dialog;
  });
  dialog.addEventListener('mouseup', (event) => {
    releasedOnBackdrop = event.target === dialog;
  });
  dialog.addEventListener('click', (event) => {
    const onBackdrop = event.target === dialog && pressedOnBackdrop && releasedOnBackdrop;
    pressedOnBackdrop = false;
    releasedOnBackdrop = false;
    if (onBackdrop) requestCloseDialog(dialog);
  });
  dialog.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || event.isComposing) return;
    event.preventDefault();
    requestCloseDialog(dialog);
  });
  // The engine's own close request (Escape where the key never reaches the
  // page): closed the same way.
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    requestCloseDialog(dialog);
  });
  // Closed some other way (a form with method="dialog"): tidy up the same.
  dialog.addEventListener('close', () => {
    if (!dialog.open) finishClosing(dialog);
  });
  return dialog;
}

/** Opens the dialog modally and focuses `focus` (else the engine's choice). */
export function openDialog(dialog, { focus } = {}) {
  if (!dialog) return;
  wireDialog(dialog);
  if (!dialog.open) {
    returnFocus.set(dialog, dialog.ownerDocument.activeElement ?? null);
    dialog.hidden = false;
    dialog.showModal();
  }
  focus?.focus?.();
}

/**
 * The teacher asks to close the dialog: it closes unless its `beforeClose`
 * says no. Resolves with whether it closed. A second request while the first
 * is still being asked does nothing.
 */
export async function requestCloseDialog(dialog) {
  if (!dialog?.open || asking.has(dialog)) return false;
  const beforeClose = beforeCloseHandlers.get(dialog);
  if (beforeClose) {
    asking.add(dialog);
    let allowed = false;
    try {
      allowed = (await beforeClose()) === true;
    } catch {
      allowed = false;
    } finally {
      asking.delete(dialog);
    }
    if (!allowed) return false;
  }
  closeDialog(dialog);
  return !dialog.open;
}

/** Closes the dialog (nothing when it is closed) and gives focus back. */
/**
 * The one answer of a dialog that asks something. `settle(value)` gives
 * `answer` its value the first time only; `finish(value)` settles and closes.
 * However else the dialog closes (Escape, the backdrop), it answers null and
 * leaves the page.
 */
export function askOnce(dialog) {
  let resolve;
  let settled = false;
  const answer = new Promise((done) => {
    resolve = done;
  });
  const settle = (value) => {
    if (settled) return;
    settled = true;
    resolve(value);
  };
  const finish = (value) => {
    settle(value);
    closeDialog(dialog);
  };
  wireDialog(dialog, {
    onClose: () => {
      dialog.remove();
      settle(null);
    },
  });
  return { answer, settle, finish };
}

export function closeDialog(dialog) {
  if (!dialog?.open) return;
  dialog.close();
  finishClosing(dialog);
}

function finishClosing(dialog) {
  if (dialog.hidden) return;
  dialog.hidden = true;
  const previous = returnFocus.get(dialog);
  returnFocus.delete(dialog);
  if (previous && previous.isConnected && typeof previous.focus === 'function') previous.focus();
  onCloseHandlers.get(dialog)?.();
}
