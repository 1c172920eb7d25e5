// Pure rules of keyboard entry in the grid: which key does what, how text
// copied from a spreadsheet is read, and the undo history of cell edits.
// Nothing here touches the page or the grid widget.

/** Past this many steps, the oldest step of a history is forgotten. */
export const HISTORY_LIMIT = 100;

const MOVES = Object.freeze({
  ArrowUp: 'up',
  ArrowDown: 'down',
});

function hasCommandKey(event) {
  return Boolean(event.ctrlKey || event.metaKey);
}

/**
 * What a key does in the grid. `editing` tells whether a cell's editor is
 * open; `direction` is the grid's ('rtl' or 'ltr'), so that Left and Right
 * follow the screen. Returns one of:
 *   { action: 'commitMove', step: +1 | -1 }   Enter / Shift+Enter in an editor
 *   { action: 'move', rows: ±1 } or { action: 'move', columns: ±1 }
 *                                             (columns count in reading order)
 *   { action: 'tab', step: ±1 }               Tab / Shift+Tab without an editor
 *   { action: 'edit' }                        Enter or F2 on the selected cell
 *   { action: 'type', text }                  a character starts editing with it
 *   { action: 'clear' }                       Delete / Backspace on the selected cell
 *   { action: 'undo' } / { action: 'redo' }
 *   null                                      anything else (left to the widget)
 */
export function keyAction(event, { editing = false, direction = 'rtl' } = {}) {
  const key = event?.key ?? '';
  const command = hasCommandKey(event);
  if (command && !event.altKey) {
    const lower = key.length === 1 ? key.toLowerCase() : key;
    if (lower === 'z' && !event.shiftKey) return { action: 'undo' };
    if (lower === 'y' || (lower === 'z' && event.shiftKey)) return { action: 'redo' };
    return null;
  }
  if (editing) {
    if (key === 'Enter' && !event.altKey) return { action: 'commitMove', step: event.shiftKey ? -1 : 1 };
    // The editor's own keys: Tab (the widget's navigation), Escape (restores), the caret.
    return null;
  }
  if (event.altKey) return null;
  if (Object.hasOwn(MOVES, key)) return { action: 'move', rows: key === 'ArrowUp' ? -1 : 1 };
  if (key === 'ArrowLeft' || key === 'ArrowRight') {
    // In right to left the next column in reading order is on the left.
    const towardsReading = direction === 'rtl' ? key === 'ArrowLeft' : key === 'ArrowRight';
    return { action: 'move', columns: towardsReading ? 1 : -1 };
  }
  if (key === 'Tab') return { action: 'tab', step: event.shiftKey ? -1 : 1 };
  if (key === 'Enter' || key === 'F2') return { action: 'edit' };
  if (key === 'Delete' || key === 'Backspace') return { action: 'clear' };
  if (key.length === 1 || (key.length === 2 && /[\uD800-\uDBFF]/.test(key[0]))) return { action: 'type', text: key };
  return null;
}

/**
 * Cells of text copied from a spreadsheet: rows separated by line breaks
 * (Windows, Unix or old Mac), cells by tabs. The line break ending the last
 * row is not an empty row. Empty text gives no rows.
 */
export function parseClipboardTable(text) {
  const source = text == null ? '' : String(text);
  if (source === '') return [];
  const lines = source.split(/\r\n|\n|\r/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines.map((line) => line.split('\t'));
}

/** Tab-separated text of a block of cells, one line per row. */
export function formatClipboardTable(rows) {
  return rows.map((cells) => cells.map((cell) => (cell == null ? '' : String(cell))).join('\t')).join('\n');
}

/**
 * The undo history of one cahier's cell edits. A step is a list of changes
 * `{ record, field, before, after }`; undoing a step hands back its changes
 * to set their `before` values (in reverse), redoing their `after` values.
 * A new step forgets what was undone.
 */
export function createEditHistory(limit = HISTORY_LIMIT) {
  const done = [];
  const undone = [];
  return {
    record(changes) {
      const step = (Array.isArray(changes) ? changes : [changes]).filter(
        (change) => change && !Object.is(change.before, change.after),
      );
      if (step.length === 0) return false;
      done.push(step);
      if (done.length > limit) done.splice(0, done.length - limit);
      undone.length = 0;
      return true;
    },
    /** The changes to apply to undo the last step, or null. */
    undo() {
      const step = done.pop();
      if (!step) return null;
      undone.push(step);
      return step
        .slice()
        .reverse()
        .map(({ record, field, before }) => ({ record, field, value: before }));
    },
    /** The changes to apply to redo the last undone step, or null. */
    redo() {
      const step = undone.pop();
      if (!step) return null;
      done.push(step);
      return step.map(({ record, field, after }) => ({ record, field, value: after }));
    },
    get undoCount() {
      return done.length;
    },
    get redoCount() {
      return undone.length;
    },
  };
}

/** The item `step` places after `item` in the list, or null past either end or when it is absent. */
export function stepInList(list, item, step) {
  const index = list.indexOf(item);
  if (index < 0) return null;
  return list[index + step] ?? null;
}

/**
 * The next field from `field`, `step` at a time along `fields`, that `accepts`
 * (every field when none is given); null when there is none.
 */
export function nextField(fields, field, step, accepts = null) {
  let index = fields.indexOf(field);
  if (index < 0) return null;
  for (;;) {
    index += step;
    if (index < 0 || index >= fields.length) return null;
    if (!accepts || accepts(fields[index])) return fields[index];
  }
}
