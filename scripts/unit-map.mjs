// The unit map of ui/README.md: the first fenced block after the heading
// "## Unit map". A line of that block names a module when it begins, at its
// very first column, with the module's path from ui/ ending in `.js` or
// `.mjs` (`app.js`, `js/kinds.js`, `js/shell/cover.js`); what follows on the
// line says what the module does. Every other line of the block (a folder's
// heading, a continuation, a blank) names nothing.

const ENTRY = /^(\S+\.m?js)(?:\s|$)/;

/** The paths the unit map names, in the order it names them ([] when the README has no map). */
export function unitMapEntries(readme) {
  const lines = readme.split(/\r?\n/);
  const heading = lines.findIndex((line) => /^##\s+Unit map\s*$/.test(line));
  if (heading < 0) return [];
  const open = lines.findIndex((line, index) => index > heading && /^```/.test(line));
  const nextHeading = lines.findIndex((line, index) => index > heading && /^#{1,2}\s/.test(line));
  if (open < 0 || (nextHeading >= 0 && nextHeading < open)) return [];
  const entries = [];
  for (const line of lines.slice(open + 1)) {
    if (/^```/.test(line)) break;
    const match = ENTRY.exec(line);
    if (match) entries.push(match[1]);
  }
  return entries;
}

/**
 * What is wrong between the unit map and the modules that exist (paths from ui/,
 * with forward slashes): the modules it leaves out, the paths it names that are no
 * module, and the modules it names twice.
 */
export function unitMapFaults(readme, modulePaths) {
  const entries = unitMapEntries(readme);
  const named = new Set(entries);
  const existing = new Set(modulePaths);
  return {
    missing: modulePaths.filter((path) => !named.has(path)).sort(),
    unknown: [...named].filter((path) => !existing.has(path)).sort(),
    repeated: [...named].filter((path) => entries.indexOf(path) !== entries.lastIndexOf(path)).sort(),
  };
}
