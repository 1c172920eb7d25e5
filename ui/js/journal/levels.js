// The four levels of middle school, and the reading of whatever a teacher
// types in a session's level cell ("السنة الأولى متوسط 3", "1AM3",
// "٣ متوسط" ...) as one of them.

export const JOURNAL_LEVELS = Object.freeze([
  'السنة الأولى متوسط',
  'السنة الثانية متوسط',
  'السنة الثالثة متوسط',
  'السنة الرابعة متوسط',
]);

const ORDINAL_WORDS = Object.freeze([
  ['أولى', 1],
  ['ثانية', 2],
  ['ثالثة', 3],
  ['رابعة', 4],
]);

// A digit touching "متوسط" or "am" (either side, optional white space between).
// The leftmost such place decides.
const LEVEL_NUMBER = /(\d)\s*(?:متوسط|am)|(?:متوسط|am)\s*(\d)/i;

const ARABIC_INDIC_DIGIT = /[\u0660-\u0669]/g;

/** One of the four level names for a cell's text, or null. */
export function resolveJournalNiveau(niveau) {
  const text = niveau == null ? '' : String(niveau).trim();
  if (text === '') return null;
  if (JOURNAL_LEVELS.includes(text)) return text;
  const ascii = text.replace(ARABIC_INDIC_DIGIT, (digit) => String(digit.charCodeAt(0) - 0x0660));
  for (const [word, level] of ORDINAL_WORDS) {
    if (ascii.includes(word)) return JOURNAL_LEVELS[level - 1];
  }
  const match = LEVEL_NUMBER.exec(ascii);
  if (!match) return null;
  const level = Number(match[1] ?? match[2]);
  return level >= 1 && level <= 4 ? JOURNAL_LEVELS[level - 1] : null;
}
