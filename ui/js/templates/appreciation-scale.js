// Appreciations suggested from the term average: a scale of bands of the
// 0–20 average, each with its phrase, and the suggestions it gives a class.
// A band runs from its `from` (included) up to the next band's `from`; the
// last one includes 20. An appreciation already written is never replaced,
// and a student without a valid term average gets none.
//
// Pure: no DOM, no store.

import { parseGradeValue } from '../grades.js';
import { APPRECIATION_LEAF_ID, isActiveStudent } from './templates.js';

export const TERM_AVERAGE_LEAF_ID = 'moyenne_matiere';

export const DEFAULT_APPRECIATION_SCALE = Object.freeze([
  Object.freeze({ from: 0, phrase: 'نتائج ضعيفة، عليك بمضاعفة الجهد' }),
  Object.freeze({ from: 8, phrase: 'نتائج دون المتوسط، بإمكانك التحسن' }),
  Object.freeze({ from: 10, phrase: 'نتائج متوسطة، بإمكانك تقديم الأفضل' }),
  Object.freeze({ from: 12, phrase: 'نتائج حسنة، واصل' }),
  Object.freeze({ from: 14, phrase: 'نتائج جيدة، واصل على هذا المنوال' }),
  Object.freeze({ from: 16, phrase: 'نتائج جيدة جدًا، أحسنت' }),
  Object.freeze({ from: 18, phrase: 'نتائج ممتازة، هنيئًا لك' }),
]);

export const APPRECIATION_TEXTS = Object.freeze({
  suggest: '✍️ اقتراح التقديرات',
  noneFilled: 'لا يوجد تقدير فارغ لتلميذ له معدل فصلي.',
});

/** The phrase of the band the average falls in, or null for no valid average. */
export function appreciationFor(average, scale = DEFAULT_APPRECIATION_SCALE) {
  const { normalized, num, valid } = parseGradeValue(average);
  if (!valid || normalized === '') return null;
  let phrase = null;
  for (const band of [...scale].sort((a, b) => a.from - b.from)) {
    if (num >= band.from) phrase = band.phrase;
  }
  return phrase;
}

function isEmpty(value) {
  return value == null || String(value).trim() === '';
}

/**
 * The appreciations to fill in a class: `[{ row, text }]` for every student
 * still in the class whose appreciation is empty and whose term average is a
 * valid mark. Nothing is changed.
 */
export function suggestAppreciations(cahier, scale = DEFAULT_APPRECIATION_SCALE) {
  const suggestions = [];
  for (const row of Array.isArray(cahier?.students) ? cahier.students : []) {
    if (row == null || !isActiveStudent(row)) continue;
    const values = row.values ?? {};
    if (!isEmpty(values[APPRECIATION_LEAF_ID])) continue;
    const text = appreciationFor(values[TERM_AVERAGE_LEAF_ID], scale);
    if (text !== null) suggestions.push({ row, text });
  }
  return suggestions;
}

/** Writes the suggestions into their rows; returns how many were written. */
export function applyAppreciations(suggestions) {
  for (const { row, text } of suggestions) {
    if (row.values == null || typeof row.values !== 'object') row.values = {};
    row.values[APPRECIATION_LEAF_ID] = text;
  }
  return suggestions.length;
}
