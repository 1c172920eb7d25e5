// Names already known to the program, and suggestions for words read with low
// confidence: a word close to a name word of the stored cahiers is offered in
// the review's tooltip, never written in by itself.
//
// Pure: no DOM, no store.

/**
 * Below this reading confidence a review cell is tinted. Chosen from the
 * benchmark's rendered class lists (bench/ocr.mjs prints the table of right
 * or wrong against tinted or plain): the engine's word scores of cells read
 * right run from 22 to 96 (a third of them below 85), while a word it makes
 * up from a smudge scores 0 to 20. A tint is worth checking only below that.
 */
export const OCR_CONF_THRESHOLD = 20;

const chars = (text) => Array.from(text == null ? '' : String(text));

/** Edit distance (insertions, deletions, substitutions each 1), character by character. */
export function levenshtein(a, b) {
  const s = chars(a);
  const t = chars(b);
  if (s.length === 0) return t.length;
  if (t.length === 0) return s.length;
  let previous = Array.from({ length: t.length + 1 }, (_, j) => j);
  let current = new Array(t.length + 1);
  for (let i = 1; i <= s.length; i += 1) {
    current[0] = i;
    for (let j = 1; j <= t.length; j += 1) {
      const substitution = previous[j - 1] + (s[i - 1] === t[j - 1] ? 0 : 1);
      current[j] = Math.min(substitution, previous[j] + 1, current[j - 1] + 1);
    }
    [previous, current] = [current, previous];
  }
  return previous[t.length];
}

/**
 * Name words of every row of the given cahiers (their `nom_complet`), each
 * with its number of occurrences, in order of first occurrence.
 */
export function buildNameDictionary(cahiers) {
  const dictionary = new Map();
  for (const cahier of cahiers ?? []) {
    for (const row of Array.isArray(cahier?.students) ? cahier.students : []) {
      const full = row?.values?.nom_complet;
      if (typeof full !== 'string') continue;
      for (const piece of full.split(/\s+/u)) {
        const word = piece.trim();
        if (chars(word).length < 2) continue;
        dictionary.set(word, (dictionary.get(word) ?? 0) + 1);
      }
    }
  }
  return dictionary;
}

/** Distance a suggestion may be from a word of the given length. */
export function allowedDistance(length) {
  if (length <= 3) return 1;
  if (length <= 6) return 2;
  return 3;
}

/**
 * The dictionary's best correction of one word, {text, distance}, or null.
 * Closest first, then the word seen more often, then the earlier one; the
 * word itself is never its own suggestion.
 */
export function suggestCorrection(word, dictionary) {
  const length = chars(word).length;
  if (length < 2 || !dictionary || dictionary.size === 0) return null;
  const allowed = allowedDistance(length);
  let best = null;
  for (const [candidate, count] of dictionary) {
    if (candidate === word) continue;
    if (Math.abs(chars(candidate).length - length) > allowed) continue;
    const distance = levenshtein(word, candidate);
    if (distance > allowed) continue;
    if (best === null || distance < best.distance || (distance === best.distance && count > best.count)) {
      best = { text: candidate, distance, count };
    }
  }
  return best === null ? null : { text: best.text, distance: best.distance };
}

/** A cell's suggested text (every word corrected where the dictionary can), or null. */
export function suggestForCell(text, dictionary) {
  const words = String(text ?? '')
    .split(/\s+/u)
    .filter((word) => word !== '');
  let corrected = false;
  const out = words.map((word) => {
    const suggestion = suggestCorrection(word, dictionary);
    if (suggestion === null) return word;
    corrected = true;
    return suggestion.text;
  });
  return corrected ? out.join(' ') : null;
}

/** True when a review cell read with this confidence is tinted (an empty cell has none). */
export function isLowConfidence(conf) {
  return typeof conf === 'number' && Number.isFinite(conf) && conf < OCR_CONF_THRESHOLD;
}

export const LOW_CONFIDENCE_TOOLTIP = 'ثقة القراءة منخفضة — راجع هذه الخانة';
export const SUGGESTION_TOOLTIP_PREFIX = 'ثقة القراءة منخفضة — اقتراح: ';

/**
 * How a review cell is drawn: {tinted, tooltip} from its confidence and its
 * current text; tooltip is null when the cell is not tinted.
 */
export function reviewCellMark(conf, text, dictionary) {
  if (!isLowConfidence(conf)) return { tinted: false, tooltip: null };
  const suggestion = suggestForCell(text, dictionary);
  return {
    tinted: true,
    tooltip: suggestion === null ? LOW_CONFIDENCE_TOOLTIP : SUGGESTION_TOOLTIP_PREFIX + suggestion,
  };
}
