// How much of an outside file's text and rows the program takes in: the
// workbook import and the restore of a backup cut and leave out by the same
// rules, so a class list reads the same whichever road it came by. Pure.

// Rows of one class list (one sheet, one cahier) read at most, and the
// longest text kept whole (no real name, heading or note comes near).
export const ROW_LIMIT = 10000;
export const TEXT_LIMIT = 1000;

// The mark a cut text ends with.
export const TEXT_CUT_MARK = '…';

/** A text cut to `limit` characters with an ellipsis, without splitting a surrogate pair. */
export function cutText(text, limit = TEXT_LIMIT) {
  if (text.length <= limit) return text;
  let end = limit - 1;
  const code = text.charCodeAt(end - 1);
  if (code >= 0xd800 && code <= 0xdbff) end -= 1;
  return text.slice(0, end) + TEXT_CUT_MARK;
}
