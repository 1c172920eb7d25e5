// Long texts cut into parts for the host's bridge, which is handed one part
// per call. Pure: the page and the backup worker both use it.

// How much text one bridge call carries: handing the web view's bridge
// megabytes at once holds the page for a noticeable moment.
export const TEXT_PART_LENGTH = 128 * 1024;

// Cuts a text into parts of at most `size` UTF-16 code units, never between
// the two halves of a character outside the basic plane (each part travels
// as UTF-8 on its own).
export function splitText(text, size = TEXT_PART_LENGTH) {
  const parts = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + size, text.length);
    if (end < text.length && end > start + 1) {
      const code = text.charCodeAt(end - 1);
      if (code >= 0xd800 && code <= 0xdbff) end -= 1;
    }
    parts.push(text.slice(start, end));
    start = end;
  }
  return parts.length > 0 ? parts : [''];
}

// Groups a list of pieces of text into parts of at most `size`, splitting
// only the pieces longer than that.
export function textParts(pieces, size = TEXT_PART_LENGTH) {
  const parts = [];
  let current = [];
  let length = 0;
  const flush = () => {
    if (current.length > 0) parts.push(current.join(''));
    current = [];
    length = 0;
  };
  for (const piece of pieces) {
    for (const share of piece.length > size ? splitText(piece, size) : [piece]) {
      if (length + share.length > size) flush();
      current.push(share);
      length += share.length;
    }
  }
  flush();
  return parts.length > 0 ? parts : [''];
}
