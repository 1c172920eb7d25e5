// The multiple-choice picker (dialog `multiSelectModal`, on the page's dialog
// primitive): a list of check boxes, in titled or untitled groups. "تأكيد"
// hands the ticked values, in list order, to the caller; "إلغاء", Escape or a
// press on the backdrop close it and change nothing.
//
// The dialog uses the page's markup when it has it (a <dialog>) and creates
// any missing part itself. Everything shown is set as text, never as markup.

import { createDialog, wireDialog, openDialog, closeDialog, isDialogOpen } from '../dialog.js';
import { pickedValues } from './choices.js';

export const MULTI_SELECT_TEXTS = Object.freeze({
  cancel: 'إلغاء',
  confirm: 'تأكيد',
});

const IDS = Object.freeze({
  modal: 'multiSelectModal',
  title: 'multiSelectModalTitle',
  list: 'multiSelectModalList',
  cancel: 'multiSelectModalCancel',
  confirm: 'multiSelectModalConfirm',
});

function make(doc, tag, className, text) {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

/**
 * Finds the picker's elements in the document, creating whatever is missing
 * (the whole dialog when the page has none). Wires the closing rules once.
 */
export function ensureMultiSelectModal(doc = globalThis.document) {
  let modal = doc.getElementById(IDS.modal);
  if (!modal) modal = createDialog(doc, { id: IDS.modal, cardClass: 'kv-ms-card', labelledBy: IDS.title });
  modal.classList.add('kv-dialog', 'kv-ms-modal');
  modal.setAttribute('dir', 'rtl');
  modal.setAttribute('aria-labelledby', IDS.title);

  let card = modal.querySelector('.kv-ms-card') ?? modal.firstElementChild;
  if (!card) {
    card = make(doc, 'div', 'kv-ms-card');
    modal.appendChild(card);
  }
  card.classList.add('kv-ms-card');

  let title = doc.getElementById(IDS.title);
  if (!title) {
    title = make(doc, 'h3', 'kv-ms-title');
    title.id = IDS.title;
    card.insertBefore(title, card.firstChild);
  }
  title.classList.add('kv-ms-title');

  let list = doc.getElementById(IDS.list);
  if (!list) {
    list = make(doc, 'div', 'kv-ms-list');
    list.id = IDS.list;
    title.after(list);
  }
  list.classList.add('kv-ms-list');

  let cancel = doc.getElementById(IDS.cancel);
  let confirm = doc.getElementById(IDS.confirm);
  if (!cancel || !confirm) {
    const actions = make(doc, 'div', 'kv-ms-actions');
    if (!cancel) {
      cancel = make(doc, 'button', 'btn kv-ms-cancel', MULTI_SELECT_TEXTS.cancel);
      cancel.id = IDS.cancel;
      cancel.type = 'button';
      actions.appendChild(cancel);
    }
    if (!confirm) {
      confirm = make(doc, 'button', 'btn btn-primary kv-ms-confirm', MULTI_SELECT_TEXTS.confirm);
      confirm.id = IDS.confirm;
      confirm.type = 'button';
      actions.appendChild(confirm);
    }
    card.appendChild(actions);
  }

  const parts = { modal, card, title, list, cancel, confirm };
  if (!modal.dataset.kvWired) {
    modal.dataset.kvWired = '1';
    cancel.addEventListener('click', () => closeMultiSelect(doc));
    // However it closes, the confirm action of this opening is dropped.
    wireDialog(modal, {
      onClose: () => {
        confirm.onclick = null;
      },
    });
  }
  return parts;
}

/**
 * Opens the picker.
 * @param {object} options
 * @param {string} options.title the dialog's title (the column's label)
 * @param {{title?: string|null, items: {value: string, label: string}[], kept?: boolean}[]} options.groups
 * @param {*} options.selected the cell's current value (a list, or one text)
 * @param {string} options.emptyMessage shown instead of the list when there is nothing to offer
 * @param {(values: string[]) => void} options.onConfirm receives the ticked values in list order
 * @param {Document} [options.document]
 */
export function openMultiSelect({ title, groups, selected, emptyMessage, onConfirm, document: doc = globalThis.document }) {
  const parts = ensureMultiSelectModal(doc);
  const { modal, list, confirm } = parts;

  parts.title.textContent = title ?? '';
  list.replaceChildren();

  const ticked = new Set(pickedValues(selected));
  const boxes = [];
  // A group marked `kept` holds what the cell has that the list no longer
  // offers; the message of an empty list still shows above it.
  let offered = 0;
  for (const group of Array.isArray(groups) ? groups : []) {
    const items = Array.isArray(group?.items) ? group.items : [];
    const hasTitle = group?.title !== null && group?.title !== undefined && group.title !== '';
    if (hasTitle) list.appendChild(make(doc, 'div', 'kv-ms-group-title', `${group.title} :`));
    for (const item of items) {
      const value = String(item?.value ?? '');
      const row = make(doc, 'label', hasTitle ? 'kv-ms-item kv-ms-item-indented' : 'kv-ms-item');
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.checked = ticked.has(value);
      row.append(box, make(doc, 'span', 'kv-ms-item-label', String(item?.label ?? value)));
      list.appendChild(row);
      boxes.push({ box, value });
      if (!group?.kept) offered += 1;
    }
  }
  if (offered === 0) {
    list.prepend(make(doc, 'div', 'kv-ms-empty', emptyMessage ?? ''));
  }

  // Each opening replaces the previous confirm action, so a confirm always
  // writes to the cell that opened the dialog.
  confirm.onclick = () => {
    const values = boxes.filter(({ box }) => box.checked).map(({ value }) => value);
    closeMultiSelect(doc);
    onConfirm?.(values);
  };

  openDialog(modal, { focus: boxes[0]?.box ?? confirm });
  return parts;
}

/** Closes the picker without changing anything. */
export function closeMultiSelect(doc = globalThis.document) {
  closeDialog(doc?.getElementById?.(IDS.modal));
}

export function isMultiSelectOpen(doc = globalThis.document) {
  return isDialogOpen(doc?.getElementById?.(IDS.modal));
}
