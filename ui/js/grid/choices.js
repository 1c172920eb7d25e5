// What the grid's drop-down and multiple-choice cells offer for a row: a
// leaf's own list, or, for a leaf whose choices follow other cells of the row
// (the journal's curriculum cells), what its picker lists for those cells'
// values. The values a cell holds as a list of picked values.
//
// Pure: no DOM, no store.

import { DYNAMIC_OPTION_SOURCES } from '../templates/templates.js';
import { KINDS } from '../kinds.js';
import { PICKER_TEXTS } from '../journal/pickers.js';

export const CHOICE_TEXTS = Object.freeze({
  contentNeedsSequence: PICKER_TEXTS.contentNeedsSequence,
  contentEmpty: PICKER_TEXTS.contentEmpty,
  outsideCurriculum: PICKER_TEXTS.outsideCurriculum,
});

// The journal's pickers come from its record of the kinds table; the choice
// functions below take another set for tests.
const JOURNAL_PICKERS = KINDS.journal.pickers;

function isEmptyText(value) {
  return value === null || value === undefined || String(value).trim() === '';
}

/** A current cell value as the list of picked values. */
export function pickedValues(current) {
  if (Array.isArray(current)) return current.map((item) => String(item));
  if (current === null || current === undefined || current === '') return [];
  return [String(current)];
}

function sourceOf(leaf) {
  const name = leaf?.meta?.dynamicOptions;
  return typeof name === 'string' && Object.prototype.hasOwnProperty.call(DYNAMIC_OPTION_SOURCES, name)
    ? DYNAMIC_OPTION_SOURCES[name]
    : null;
}

// What the source's picker lists for the row ([] when it has none or fails).
function sourceList(source, rowData, pickers) {
  const fn = typeof pickers?.[source.picker] === 'function' ? pickers[source.picker] : null;
  if (!fn) return [];
  try {
    const list = fn(...source.reads.map((id) => rowData?.[id]));
    return Array.isArray(list) ? list : [];
  } catch (error) {
    console.warn('Kovrel: تعذّر حساب الاختيارات', error);
    return [];
  }
}

/** The choices a drop-down (not multi-select) cell offers for a row. */
export function selectChoices(leaf, rowData = {}, pickers = JOURNAL_PICKERS) {
  const source = sourceOf(leaf);
  if (source) return ['', ...sourceList(source, rowData, pickers)];
  const options = leaf?.meta?.options;
  return Array.isArray(options) ? options.slice() : [];
}

/**
 * What the multi-select picker shows for a cell: its groups of items and the
 * message shown instead when there is nothing to offer.
 */
export function multiSelectChoices(leaf, rowData = {}, pickers = JOURNAL_PICKERS) {
  const meta = leaf?.meta ?? {};
  const source = sourceOf(leaf);
  const lacking = Boolean(source?.requires) && isEmptyText(rowData?.[source.requires]);
  const emptyMessage = lacking ? CHOICE_TEXTS.contentNeedsSequence : CHOICE_TEXTS.contentEmpty;
  let groups = [];
  if (source) {
    groups = sourceList(source, rowData, pickers);
    // What the cell holds that the curriculum no longer offers (its sequence
    // renamed, a level typed by hand, a trailing space) stays ticked under a
    // heading of its own: nothing leaves the cell unless the teacher unticks it.
    const offered = new Set(groups.flatMap((group) => (Array.isArray(group?.items) ? group.items : []).map((item) => String(item?.value ?? ''))));
    const outside = [...new Set(pickedValues(rowData?.[leaf?.id]))].filter((value) => value !== '' && !offered.has(value));
    if (outside.length > 0) {
      groups = [...groups, { title: CHOICE_TEXTS.outsideCurriculum, items: outside.map((value) => ({ value, label: value })), kept: true }];
    }
  } else if (Array.isArray(meta.options)) {
    // An empty option only makes sense in a drop-down; it is not a pickable item.
    const items = meta.options
      .filter((option) => option !== '' && option !== null && option !== undefined)
      .map((option) => ({ value: String(option), label: String(option) }));
    if (items.length > 0) groups = [{ title: null, items }];
  }
  return { groups, emptyMessage };
}
