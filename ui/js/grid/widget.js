// The grid widget (Tabulator, the full build) with this program's
// adaptations: the table is built as soon as its handlers are bound, the
// column headers are aligned one level of the header tree at a time, and
// they are sized again after an editor closes only when a change to them was
// held back while it was open.
//
// The widget touches the DOM while its module loads, so it is only loaded
// where there is a document (always in the page; under Node only when a test
// has installed one).

const { TabulatorFull, Module } =
  typeof document === 'undefined' ? {} : await import('../../vendor/tabulator/tabulator_esm.min.mjs');

/**
 * The widget holds its redraws while a cell editor is open and, when the
 * editor closes, sizes every column header again and the table with them:
 * two forced layouts of the whole grid on every Enter, for headers that did
 * not change. Here the column side replays what was asked of it while it was
 * held (a header alignment, a column re-render), and nothing when nothing was.
 * A column manager without those steps is left as it is.
 */
export function realignHeadersOnlyWhenDeferred(columnManager) {
  const manager = columnManager;
  if (
    !manager ||
    typeof manager.verticalAlignHeaders !== 'function' ||
    typeof manager.rerenderColumns !== 'function' ||
    typeof manager.blockRedraw !== 'function' ||
    typeof manager.restoreRedraw !== 'function'
  ) {
    return;
  }
  const align = manager.verticalAlignHeaders;
  const rerender = manager.rerenderColumns;
  const block = manager.blockRedraw;
  const restore = manager.restoreRedraw;
  let deferred = false;
  manager.verticalAlignHeaders = function (...args) {
    if (this.redrawBlock) deferred = true;
    return align.apply(this, args);
  };
  manager.rerenderColumns = function (...args) {
    if (this.redrawBlock) deferred = true;
    return rerender.apply(this, args);
  };
  manager.blockRedraw = function (...args) {
    if (!this.redrawBlock) deferred = false;
    return block.apply(this, args);
  };
  manager.restoreRedraw = function (...args) {
    if (deferred) {
      deferred = false;
      return restore.apply(this, args);
    }
    this.redrawBlock = false;
    return undefined;
  };
}

/**
 * The widget aligns its column headers by walking the header tree and, for
 * each column under a group, reading the group's height just after writing
 * the heights above it: a layout of the page per column (some sixty for an
 * evaluation notebook over the year). The same heights are set here one level
 * of the tree at a time: all the reads of a level, then all its writes, so
 * the page is laid out once per level. The result is the widget's own: every
 * top-level header as tall as the tallest, each column as tall as the room
 * its group leaves under the group's title.
 */
export function alignHeadersByLevel(columnManager) {
  const manager = columnManager;
  if (manager.redrawBlock) return;
  manager.headersElement.style.height = '';
  for (const column of manager.columns) column.clearVerticalAlign();
  let tallest = 0;
  for (const column of manager.columns) tallest = Math.max(tallest, column.getHeight());
  manager.headersElement.style.height = `${tallest}px`;

  let level = manager.columns.map((column) => ({ column, height: tallest }));
  while (level.length > 0) {
    const titles = level.map(({ column }) => (column.isGroup ? column.contentElement.offsetHeight : 0));
    level.forEach(({ column, height }, index) => {
      column.element.style.height = `${height}px`;
      column.dispatch('column-height', column, column.element.style.height);
      if (column.isGroup) column.groupElement.style.minHeight = `${height - titles[index]}px`;
    });
    const next = [];
    for (const { column } of level) {
      if (!column.isGroup) continue;
      const room = column.groupElement.clientHeight;
      for (const child of column.columns) next.push({ column: child, height: room });
    }
    level = next;
  }
  manager.table.rowManager.adjustTableSize();
}

function isAlignableManager(manager) {
  return (
    manager != null &&
    typeof manager.verticalAlignHeaders === 'function' &&
    manager.headersElement != null &&
    Array.isArray(manager.columns) &&
    typeof manager.table?.rowManager?.adjustTableSize === 'function'
  );
}

// The header sizing above as a widget module, bound to every table that sets
// the table option `kvHeaderSizing`.
const HeaderSizingModule =
  typeof Module === 'function'
    ? class extends Module {
        static moduleName = 'kvHeaderSizing';

        constructor(table) {
          super(table);
          this.registerTableOption('kvHeaderSizing', false);
        }

        initialize() {
          if (!this.table.options.kvHeaderSizing) return;
          const manager = this.table.columnManager;
          if (isAlignableManager(manager)) {
            manager.verticalAlignHeaders = function () {
              alignHeadersByLevel(this);
            };
          }
          realignHeadersOnlyWhenDeferred(manager);
        }
      }
    : null;
if (HeaderSizingModule) TabulatorFull.registerModule(HeaderSizingModule);

// The widget builds its table on a zero-delay timer after the constructor, so
// that handlers can be bound first. In the web view a rendering update often
// runs before that timer: the workspace is drawn once with an empty grid area
// and again with the rows, and the rows show a frame later. `buildNow` lets
// the caller build the table as soon as its handlers are bound; the timer's
// own call then finds the table built and does nothing. (The widget has no
// option for this: its constructor always leaves the building to the timer.)
export const GridWidget =
  typeof TabulatorFull === 'function'
    ? class extends TabulatorFull {
        _create() {
          if (this.kvCreateStarted) return;
          this.kvCreateStarted = true;
          super._create();
        }

        buildNow() {
          // A widget version that builds some other way keeps its own timer.
          if (!this.destroyed && typeof super._create === 'function') this._create();
        }
      }
    : null;
