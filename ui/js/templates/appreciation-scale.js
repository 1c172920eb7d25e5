// Appreciations suggested from the term average: a scale of bands of the
// 0–20 average, each with its phrase, and the suggestions it gives a class.
// A band runs from its `from` (included) up to the next band's `from`; the
// last one includes 20. An appreciation already written is replaced only when
// the caller says so, and a student without a valid term average gets none.
// The teacher's own scale (one for every class) is checked here before it is
// stored or restored.
//
// Pure: no DOM, no store.

import { parseGradeValue } from '../grades.js';
import { TERM_AVERAGE_LEAF_ID } from '../field-ids.js';
import { APPRECIATION_LEAF_ID, isActiveStudent } from './templates.js';

export { TERM_AVERAGE_LEAF_ID };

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

// A scale the teacher writes: a few bands, each phrase one short line.
export const SCALE_LIMITS = Object.freeze({ maxBands: 12, maxPhrase: 120 });

export const SCALE_ISSUES = Object.freeze({
  notList: 'السلّم غير صالح.',
  empty: 'يجب أن يحتوي السلّم على مستوى واحد على الأقل.',
  tooMany: `لا يتجاوز السلّم ${SCALE_LIMITS.maxBands} مستوى.`,
  from: (n) => `المستوى ${n}: الحد الأدنى يجب أن يكون عددًا بين 0 و20.`,
  order: (n) => `المستوى ${n}: الحد الأدنى يجب أن يكون أكبر من حد المستوى الذي قبله.`,
  phrase: (n) => `المستوى ${n}: اكتب عبارة التقدير.`,
  phraseLong: (n) => `المستوى ${n}: العبارة أطول من ${SCALE_LIMITS.maxPhrase} حرفًا.`,
  phraseLines: (n) => `المستوى ${n}: العبارة سطر واحد.`,
});

/**
 * What is wrong with a scale, as the teacher's messages (empty when it can be
 * used): a list of 1 to 12 bands `{from, phrase}`, each `from` a number from
 * 0 to 20 above the one before, each phrase a non-empty line of at most 120
 * characters.
 */
export function scaleIssues(scale) {
  if (!Array.isArray(scale)) return [SCALE_ISSUES.notList];
  if (scale.length === 0) return [SCALE_ISSUES.empty];
  const issues = [];
  if (scale.length > SCALE_LIMITS.maxBands) issues.push(SCALE_ISSUES.tooMany);
  let previous = -Infinity;
  scale.forEach((band, index) => {
    const n = index + 1;
    const from = band?.from;
    if (typeof from !== 'number' || !Number.isFinite(from) || from < 0 || from > 20) {
      issues.push(SCALE_ISSUES.from(n));
    } else {
      if (from <= previous) issues.push(SCALE_ISSUES.order(n));
      previous = from;
    }
    const phrase = band?.phrase;
    if (typeof phrase !== 'string' || phrase.trim() === '') issues.push(SCALE_ISSUES.phrase(n));
    else if (/[\r\n]/.test(phrase)) issues.push(SCALE_ISSUES.phraseLines(n));
    else if (phrase.trim().length > SCALE_LIMITS.maxPhrase) issues.push(SCALE_ISSUES.phraseLong(n));
  });
  return issues;
}

/** A plain copy of a usable scale: `from` and the trimmed phrase, nothing else. */
export function cleanScale(scale) {
  return scale.map((band) => ({ from: band.from, phrase: band.phrase.trim() }));
}

/**
 * The scale from the editor's fields: `[{from, phrase}]` as typed (texts; a
 * comma is a decimal point). Gives `{ scale, issues }`; `scale` is null when
 * anything is wrong.
 */
export function scaleFromFields(fields) {
  const scale = (Array.isArray(fields) ? fields : []).map(({ from, phrase }) => {
    const text = String(from ?? '').trim().replace(',', '.');
    return { from: /^\d+(\.\d+)?$/.test(text) ? Number(text) : NaN, phrase: String(phrase ?? '') };
  });
  const issues = scaleIssues(scale);
  return { scale: issues.length === 0 ? cleanScale(scale) : null, issues };
}

/** The scale in use: the stored one when it is usable, else the default. */
export function scaleInUse(stored) {
  return stored != null && scaleIssues(stored).length === 0 ? cleanScale(stored) : DEFAULT_APPRECIATION_SCALE;
}

/** The upper edge a band is shown with ("إلى أقل من 12", the last "إلى 20"). */
export function bandUpperText(scale, index) {
  const next = scale[index + 1];
  if (next === undefined) return 'إلى 20';
  return next.from === '' || next.from == null ? '' : `إلى أقل من ${next.from}`;
}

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
 * still in the class whose term average is a valid mark and whose
 * appreciation is empty — or, with `replace`, already written and different
 * from the suggestion. Nothing is changed.
 */
export function suggestAppreciations(cahier, scale = DEFAULT_APPRECIATION_SCALE, { replace = false } = {}) {
  const suggestions = [];
  for (const row of Array.isArray(cahier?.students) ? cahier.students : []) {
    if (row == null || !isActiveStudent(row)) continue;
    const values = row.values ?? {};
    const written = values[APPRECIATION_LEAF_ID];
    if (!replace && !isEmpty(written)) continue;
    const text = appreciationFor(values[TERM_AVERAGE_LEAF_ID], scale);
    if (text !== null && (isEmpty(written) || String(written).trim() !== text)) suggestions.push({ row, text });
  }
  return suggestions;
}

/**
 * How many written appreciations a suggestion would replace: students still
 * in the class with a valid average whose appreciation is written and is not
 * already the scale's phrase.
 */
export function replaceableCount(cahier, scale = DEFAULT_APPRECIATION_SCALE) {
  return suggestAppreciations(cahier, scale, { replace: true }).filter(({ row }) => !isEmpty(row.values?.[APPRECIATION_LEAF_ID])).length;
}

/** Writes the suggestions into their rows; returns how many were written. */
export function applyAppreciations(suggestions) {
  for (const { row, text } of suggestions) {
    if (row.values == null || typeof row.values !== 'object') row.values = {};
    row.values[APPRECIATION_LEAF_ID] = text;
  }
  return suggestions.length;
}
