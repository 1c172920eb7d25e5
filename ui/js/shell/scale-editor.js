// The appreciation scale's editor: one in-page dialog on the page's dialog
// primitive, a line per band (its lowest average and its phrase, the upper
// edge shown beside it), lines added and removed, the default scale brought
// back. "حفظ" checks the whole scale and, when anything is wrong, lists the
// problems in the dialog and keeps it open. It stores nothing itself: the
// answer is the scale to keep, or null.

import { askOnce, createDialog, openDialog } from '../dialog.js';
import { DEFAULT_APPRECIATION_SCALE, SCALE_LIMITS, bandUpperText, scaleFromFields } from '../templates/appreciation-scale.js';

export const SCALE_EDITOR_ID = 'appreciationScaleDialog';

export const SCALE_EDITOR_TEXTS = Object.freeze({
  title: '🎚️ سلّم التقديرات',
  hint: 'لكل مستوى أدنى معدل فصلي له (من 0 إلى 20) وعبارة التقدير. السلّم واحد لكل الأقسام.',
  from: 'من',
  phrase: 'عبارة التقدير',
  remove: 'حذف المستوى',
  add: '➕ مستوى',
  reset: 'السلّم الافتراضي',
  save: 'حفظ',
  cancel: 'إلغاء',
});

function make(doc, tag, className, text) {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function actionButton(doc, label, className) {
  const element = make(doc, 'button', className, label);
  element.type = 'button';
  return element;
}

/**
 * Opens the editor on `scale` (a usable scale). Returns `{ dialog, answer }`:
 * `answer` completes with the checked scale when the teacher saves, or null.
 */
export function openScaleEditor(scale, { document: doc = globalThis.document } = {}) {
  const dialog = createDialog(doc, { id: SCALE_EDITOR_ID, cardClass: 'modal scale-card', labelledBy: `${SCALE_EDITOR_ID}Title` });
  const card = dialog.firstElementChild;
  const title = make(doc, 'h2', 'modal-title', SCALE_EDITOR_TEXTS.title);
  title.id = `${SCALE_EDITOR_ID}Title`;
  const list = make(doc, 'ol', 'scale-bands');
  const errors = make(doc, 'ul', 'modal-error scale-errors');
  errors.setAttribute('role', 'alert');
  errors.hidden = true;

  const fields = () =>
    [...list.children].map((line) => ({
      from: line.querySelector('.scale-from').value,
      phrase: line.querySelector('.scale-phrase').value,
    }));

  // The upper edges follow what is typed; a line whose edge is not a number
  // shows none.
  const refreshEdges = () => {
    const typed = fields().map(({ from }) => ({ from: String(from).trim().replace(',', '.') }));
    [...list.children].forEach((line, index) => {
      line.querySelector('.scale-upper').textContent = bandUpperText(typed, index);
    });
    add.disabled = list.children.length >= SCALE_LIMITS.maxBands;
  };

  const addLine = (band, { focus = false } = {}) => {
    const line = make(doc, 'li', 'scale-band');
    const from = make(doc, 'input', 'scale-from');
    from.type = 'text';
    from.inputMode = 'decimal';
    from.dir = 'ltr';
    from.value = band.from === '' ? '' : String(band.from);
    from.setAttribute('aria-label', SCALE_EDITOR_TEXTS.from);
    const phrase = make(doc, 'input', 'scale-phrase');
    phrase.type = 'text';
    phrase.dir = 'rtl';
    phrase.maxLength = SCALE_LIMITS.maxPhrase;
    phrase.value = band.phrase;
    phrase.setAttribute('aria-label', SCALE_EDITOR_TEXTS.phrase);
    const remove = actionButton(doc, '✕', 'btn btn-icon scale-remove');
    remove.title = SCALE_EDITOR_TEXTS.remove;
    remove.setAttribute('aria-label', SCALE_EDITOR_TEXTS.remove);
    remove.addEventListener('click', () => {
      line.remove();
      refreshEdges();
    });
    from.addEventListener('input', refreshEdges);
    line.append(make(doc, 'span', 'scale-label', SCALE_EDITOR_TEXTS.from), from, make(doc, 'span', 'scale-upper'), phrase, remove);
    list.append(line);
    if (focus) from.focus();
  };

  const fill = (bands) => {
    list.replaceChildren();
    for (const band of bands) addLine(band);
    refreshEdges();
  };

  const add = actionButton(doc, SCALE_EDITOR_TEXTS.add, 'btn');
  add.addEventListener('click', () => {
    addLine({ from: '', phrase: '' }, { focus: true });
    refreshEdges();
  });
  const reset = actionButton(doc, SCALE_EDITOR_TEXTS.reset, 'btn');
  reset.addEventListener('click', () => {
    fill(DEFAULT_APPRECIATION_SCALE);
    errors.hidden = true;
  });
  const tools = make(doc, 'div', 'scale-tools');
  tools.append(add, reset);

  const { answer, finish } = askOnce(dialog);

  const save = actionButton(doc, SCALE_EDITOR_TEXTS.save, 'btn btn-primary');
  save.dataset.choice = 'save';
  save.addEventListener('click', () => {
    const { scale: checked, issues } = scaleFromFields(fields());
    if (checked) {
      finish(checked);
      return;
    }
    errors.replaceChildren(...issues.map((issue) => make(doc, 'li', '', issue)));
    errors.hidden = false;
  });
  const cancel = actionButton(doc, SCALE_EDITOR_TEXTS.cancel, 'btn');
  cancel.dataset.choice = 'cancel';
  cancel.addEventListener('click', () => finish(null));
  const actions = make(doc, 'div', 'modal-actions');
  actions.append(save, cancel);

  card.append(title, make(doc, 'p', 'scale-hint', SCALE_EDITOR_TEXTS.hint), list, tools, errors, actions);
  fill(scale);

  openDialog(dialog, { focus: list.querySelector('.scale-phrase') ?? save });
  return { dialog, answer };
}
