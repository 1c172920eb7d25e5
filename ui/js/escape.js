// Escaping of teacher-supplied text placed into markup. An absent value
// (undefined or null) becomes the empty text; everything else is turned into
// text first. The ampersand is replaced before the other characters so that
// the entities produced are not escaped twice.

export function escapeHtml(value) {
  if (value == null) return '';
  return String(value)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;');
}

// For text inside a double-quoted attribute value.
export function escapeAttr(value) {
  return escapeHtml(value).replace(/"/g, '&quot;');
}
