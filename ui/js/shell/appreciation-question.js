// The question asked before suggested appreciations replace ones already
// written: one in-page dialog on the page's dialog primitive. Keeping them is
// the focused default; Escape, the backdrop and "إلغاء" suggest nothing.

import { askOnce, createDialog, openDialog } from '../dialog.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';

export const REPLACE_QUESTION_ID = 'appreciationReplaceDialog';

export const REPLACE_QUESTION_TEXTS = Object.freeze({
  title: '✍️ اقتراح التقديرات',
  // The count is the verb's object: the accusative "تقديرًا واحدًا", the oblique dual.
  written: (count) =>
    count === 1
      ? 'سبق أن كتبتَ تقديرًا واحدًا لتلميذ له معدل فصلي.'
      : `سبق أن كتبتَ ${countText(count, COUNT_NOUNS.appreciation, { oblique: true })} لتلاميذ لهم معدل فصلي.`,
  question: 'تُملأ التقديرات الفارغة من السلّم. هل تستبدل المكتوبة أيضًا؟',
  keep: 'الإبقاء على المكتوبة',
  replace: 'استبدالها أيضًا',
  cancel: 'إلغاء',
});

function button(doc, label, className, choice, finish) {
  const element = doc.createElement('button');
  element.type = 'button';
  element.className = className;
  element.textContent = label;
  element.dataset.choice = choice;
  element.addEventListener('click', () => finish(choice));
  return element;
}

/**
 * Asks whether the `count` written appreciations are replaced too. Returns
 * `{ dialog, answer }`; `answer` completes with 'keep', 'replace' or null.
 */
export function askReplaceWritten(count, { document: doc = globalThis.document } = {}) {
  const dialog = createDialog(doc, { id: REPLACE_QUESTION_ID, labelledBy: `${REPLACE_QUESTION_ID}Title` });
  const card = dialog.firstElementChild;
  const title = doc.createElement('h2');
  title.className = 'modal-title';
  title.id = `${REPLACE_QUESTION_ID}Title`;
  title.textContent = REPLACE_QUESTION_TEXTS.title;
  const text = doc.createElement('p');
  text.textContent = REPLACE_QUESTION_TEXTS.written(count);
  const question = doc.createElement('p');
  question.textContent = REPLACE_QUESTION_TEXTS.question;

  const { answer, finish } = askOnce(dialog);
  const keep = button(doc, REPLACE_QUESTION_TEXTS.keep, 'btn btn-primary', 'keep', finish);
  const actions = doc.createElement('div');
  actions.className = 'modal-actions';
  actions.append(
    keep,
    button(doc, REPLACE_QUESTION_TEXTS.replace, 'btn', 'replace', finish),
    button(doc, REPLACE_QUESTION_TEXTS.cancel, 'btn', 'cancel', () => finish(null)),
  );
  card.append(title, text, question, actions);
  openDialog(dialog, { focus: keep });
  return { dialog, answer };
}
