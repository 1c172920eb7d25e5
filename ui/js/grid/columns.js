// A template's column tree as the grid widget's column definitions: the
// leading columns (row selection, rank, row menu), then one column per leaf
// under its groups' headers, each with its width, alignment, editor and
// formatter. What sets a leaf apart beyond its type (the row's name, the
// student group, wrapping text) is asked of the template's leaf roles.
//
// Pure: the definitions are plain data and functions; the formatters run only
// when the widget draws a cell. The widget's actions a column needs (opening
// the multiple-choice picker or the row menu) are handed in.

import { walk, LEAF_ROLES, leafHasRole, treeHasRole } from '../templates/templates.js';
import { parseGradeValue } from '../grades.js';
import { selectChoices } from './choices.js';
import {
  textTitle,
  gradeFormatter,
  plainFormatter,
  nameFormatter,
  checkboxFormatter,
  makeMultiSelectFormatter,
  listItemFormatter,
  rankFormatter,
  makeRowMenuFormatter,
} from './formatters.js';

const KNOWN_TYPES = new Set(['text', 'number', 'grade', 'select', 'date', 'time', 'checkbox']);
const CENTRED_TYPES = new Set(['grade', 'number', 'date', 'time']);
// The narrowest a mark column may be: room for "12.25" at the grid's font. A
// template may give a narrow width to a mark column under a vertical heading;
// Chromium draws the grid's digits wider than WebKitGTK, and in 42 pixels a
// mark showed as "16....".
export const MARK_MIN_WIDTH = 52;
// The grid stretches or squeezes its last column to the room left beside the
// others: a text column keeps room for a few words (the grade book's
// appreciation, last of its columns, shrank to 40 pixels on a laptop).
export const TEXT_MIN_WIDTH = 160;

export function leafType(leaf) {
  return KNOWN_TYPES.has(leaf?.type) ? leaf.type : 'text';
}

function isMultiSelect(leaf) {
  return leafType(leaf) === 'select' && Boolean(leaf?.meta?.multiselect);
}

/** Whether the tree's rows can be picked (it has a student-group leaf). */
export function rowsSelectable(columns) {
  return treeHasRole(columns ?? [], LEAF_ROLES.studentGroup);
}

/** A typed mark as stored: a valid one normalised, anything else as typed. */
export function normaliseMark(value) {
  const { normalized, valid } = parseGradeValue(value);
  return valid && normalized !== '' ? normalized : value;
}

/** The drop-down editor's settings for a select leaf. */
export function selectEditorParams(leaf, pickers = undefined) {
  const params = {
    // Computed each time the editor opens, from the row's current values.
    valuesLookup: (cell) =>
      selectChoices(leaf, cell.getRow().getData(), pickers).map((choice) => ({
        label: choice === null || choice === undefined ? '' : String(choice),
        value: choice,
      })),
    itemFormatter: listItemFormatter,
    placeholderEmpty: '',
    placeholderLoading: '',
  };
  if (leaf?.meta?.freetext) {
    Object.assign(params, { autocomplete: true, freetext: true, allowEmpty: true, listOnEmpty: true });
  }
  return params;
}

function leafClasses(leaf, { type, ltr, wraps, multi }) {
  const classes = [`kv-type-${type}`];
  if (ltr) classes.push('kv-ltr');
  if (type === 'checkbox') classes.push('kv-centred');
  if (wraps) classes.push('kv-wrap');
  if (multi) classes.push('kv-ms-col');
  if (leafHasRole(leaf, LEAF_ROLES.rowName)) classes.push('kv-name-col');
  return classes.join(' ');
}

function leafWidths(leaf, type, column) {
  if (typeof leaf.width === 'number' && Number.isFinite(leaf.width) && leaf.width > 0) column.width = leaf.width;
  if (type === 'grade') {
    column.minWidth = MARK_MIN_WIDTH;
    if (column.width !== undefined) column.width = Math.max(column.width, MARK_MIN_WIDTH);
  }
  if (type === 'text' && column.width !== undefined) column.minWidth = Math.min(column.width, TEXT_MIN_WIDTH);
}

// The formatter and editor of a leaf, by its type.
function leafEditing(leaf, type, editable, actions) {
  const meta = leaf.meta ?? {};
  switch (type) {
    case 'grade':
      // A valid mark is normalised before the cell takes it, so the cell is
      // drawn and its edit handled once, with the normalised text.
      return editable
        ? { formatter: gradeFormatter, editor: 'input', editorParams: { selectContents: true }, mutatorEdit: normaliseMark }
        : { formatter: gradeFormatter };
    case 'number': {
      if (!editable) return { formatter: plainFormatter };
      const editorParams = { selectContents: true };
      if (typeof meta.min === 'number' && Number.isFinite(meta.min)) editorParams.min = meta.min;
      return { formatter: plainFormatter, editor: 'number', editorParams };
    }
    case 'date':
    case 'time':
      return editable ? { formatter: plainFormatter, editor: type } : { formatter: plainFormatter };
    case 'checkbox':
      return { formatter: (cell) => checkboxFormatter(cell, editable) };
    case 'select':
      if (isMultiSelect(leaf)) return { formatter: makeMultiSelectFormatter(leaf, actions.openPicker ?? null) };
      return editable
        ? { formatter: plainFormatter, editor: 'list', editorParams: selectEditorParams(leaf, actions.pickers) }
        : { formatter: plainFormatter };
    default: {
      const formatter = leafHasRole(leaf, LEAF_ROLES.rowName) ? nameFormatter : plainFormatter;
      return editable ? { formatter, editor: 'input', editorParams: { selectContents: true } } : { formatter };
    }
  }
}

function leafColumn(leaf, parentVisible, actions) {
  const type = leafType(leaf);
  const multi = isMultiSelect(leaf);
  const ltr = CENTRED_TYPES.has(type) || leaf.meta?.textDir === 'ltr';
  const wraps = multi || leafHasRole(leaf, LEAF_ROLES.wrappingText);

  const column = {
    title: leaf.label ?? '',
    field: leaf.id,
    titleFormatter: textTitle(leaf.label),
    headerSort: false,
    headerWordWrap: true,
    // Resized by the edge of its header. Handles on every cell would double
    // the elements of each drawn row and be sized again with every row.
    resizable: 'header',
    visible: parentVisible && leaf.visible !== false,
    cssClass: leafClasses(leaf, { type, ltr, wraps, multi }),
  };
  leafWidths(leaf, type, column);
  if (leaf.vertical) column.headerVertical = 'flip';
  if (ltr || type === 'checkbox') {
    column.hozAlign = 'center';
    column.headerHozAlign = 'center';
  }
  if (wraps) column.variableHeight = true;
  return Object.assign(column, leafEditing(leaf, type, leaf.editable !== false, actions));
}

function hasLeaves(node) {
  let found = false;
  walk(node.children ?? [], (child) => {
    if (child?.kind !== 'group') found = true;
  });
  return found;
}

function nodeColumns(nodes, parentVisible, actions) {
  const out = [];
  for (const node of Array.isArray(nodes) ? nodes : []) {
    if (!node || typeof node !== 'object') continue;
    if (node.kind === 'group') {
      if (!hasLeaves(node)) continue;
      const visible = parentVisible && node.visible !== false;
      out.push({
        title: node.label ?? '',
        titleFormatter: textTitle(node.label),
        headerHozAlign: 'center',
        columns: nodeColumns(node.children, visible, actions),
      });
    } else {
      out.push(leafColumn(node, parentVisible, actions));
    }
  }
  return out;
}

/**
 * The column definitions of a tree alone (no leading columns). `actions`:
 * openPicker(cell, leaf) for multiple-choice cells; pickers for the
 * drop-downs whose choices follow the row (the journal's, by default).
 */
export function templateToGridColumns(columns, actions = {}) {
  return nodeColumns(columns, true, actions ?? {});
}

/**
 * The leading columns (rightmost first): the selection column when the tree
 * has a student-group leaf, the rank column, and the row-menu column when row
 * actions are given. `openRowMenu(row, anchor)` is called when the menu glyph
 * is clicked.
 */
export function leadingColumns(columns, { rowActions = null, openRowMenu = null, selectable = true } = {}) {
  const fixed = { headerSort: false, resizable: false, hozAlign: 'center', headerHozAlign: 'center' };
  const out = [];
  if (selectable && rowsSelectable(columns)) {
    out.push({
      ...fixed,
      field: '__select__',
      title: '',
      width: 36,
      minWidth: 36,
      formatter: 'rowSelection',
      titleFormatter: 'rowSelection',
      cssClass: 'kv-lead kv-select-col',
    });
  }
  out.push({
    ...fixed,
    field: '__rownum__',
    title: '',
    titleFormatter: textTitle(''),
    width: 50,
    minWidth: 50,
    formatter: rankFormatter,
    rowHandle: true,
    cssClass: 'kv-lead kv-rank-col',
  });
  if (rowActions) {
    out.push({
      ...fixed,
      field: '__actions',
      title: '',
      titleFormatter: textTitle(''),
      width: 34,
      minWidth: 34,
      cssClass: 'kv-lead kv-actions-col',
      formatter: makeRowMenuFormatter(openRowMenu),
    });
  }
  return out;
}

/** Whether every leaf column of the definitions has its width (nothing to measure). */
export function everyColumnSized(definitions) {
  return definitions.every((definition) =>
    Array.isArray(definition.columns)
      ? everyColumnSized(definition.columns)
      : typeof definition.width === 'number' && definition.width > 0,
  );
}

