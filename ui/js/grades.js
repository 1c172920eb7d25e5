// Marks on the 0–20 scale and the two-decimal number display.
//
// A mark is valid when it is empty, or ASCII digits with an optional decimal
// part (a comma is accepted as the decimal point) whose value lies from 0 to 20
// inclusive. The grid, the automatic averages and the results analysis all
// read marks through parseGradeValue so they agree on what counts.
// Pure: no DOM, no store.

const MARK_PATTERN = /^[0-9]+(?:\.[0-9]+)?$/;

/**
 * Parses a raw cell value as a mark.
 * @param {*} raw the cell value (text, number, or missing)
 * @returns {{normalized: string, num: number, valid: boolean}}
 *   normalized: the value as trimmed text with its first comma turned into a
 *   point; num: its leading decimal number (NaN when there is none);
 *   valid: empty, or a plain decimal from 0 to 20.
 */
export function parseGradeValue(raw) {
  const text = raw === null || raw === undefined ? '' : String(raw);
  const normalized = text.trim().replace(',', '.');
  const num = Number.parseFloat(normalized);
  const valid = normalized === '' || (MARK_PATTERN.test(normalized) && num >= 0 && num <= 20);
  return { normalized, num, valid };
}

/**
 * Writes a finite number as plain decimal text with a point, without exponent
 * and without trailing zeros. String(n) already gives the shortest form; only
 * very small or very large magnitudes come out in exponent form.
 */
export function plainNumberText(n) {
  if (Object.is(n, -0)) return '0';
  const text = String(n);
  if (!/e/i.test(text) || !Number.isFinite(n)) return text;
  if (Math.abs(n) >= 1e21) return BigInt(Math.round(n)).toString();
  const fixed = n.toFixed(20);
  return fixed.includes('.') ? fixed.replace(/0+$/, '').replace(/\.$/, '') : fixed;
}

/**
 * Rounds to at most two decimals, a half going up: the machine epsilon is
 * added first so values such as 1.005, stored slightly below the half, still
 * round up.
 */
export function roundTwoDecimals(value) {
  const rounded = Math.round((value + Number.EPSILON) * 100) / 100;
  return Object.is(rounded, -0) ? 0 : rounded;
}

/**
 * The display text of a figure with at most two decimals: 15, 13.5, 12.33.
 * A value that is not a finite number gives "".
 */
export function formatTwoDecimals(value) {
  if (typeof value !== 'number' || !Number.isFinite(value)) return '';
  return plainNumberText(roundTwoDecimals(value));
}
