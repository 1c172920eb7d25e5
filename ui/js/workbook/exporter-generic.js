// Generic workbook export: any cahier becomes a new one-sheet workbook whose
// header rows reproduce the column tree with merged group headers (as the
// printed table lays it out), followed by one row per row record. It is a
// data export: every leaf, visible or hidden, and every row are written.
//
// The pure part (`buildGenericSheet`, `buildGenericWorkbook`) touches neither
// the store nor the dialogs; `exportCahierToXlsx` adds Save-As.

import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { flattenLeaves, maxDepth } from '../templates/templates.js';
import { formatMultiSelectCell } from '../kinds.js';
import { native as NATIVE } from '../native.js';
import { parseGradeValue } from '../grades.js';
import { xlsxFilters, confirmInvalidMarks } from './roster-export.js';

const SHEET_NAME_LIMIT = 31;
const DEFAULT_TITLE = 'دفتر';
const DEFAULT_SHEET_NAME = 'ورقة1';

function isGroup(node) {
  return node != null && node.kind === 'group';
}

function isNonEmptyText(value) {
  return typeof value === 'string' && value !== '';
}

/** The cahier's title: class section, class, name, sheet name, else "دفتر". */
export function exportTitle(cahier) {
  const meta = cahier?.meta ?? {};
  for (const candidate of [meta.qism, meta.fawj, cahier?.name, meta.sourceSheetName]) {
    if (isNonEmptyText(candidate)) return candidate;
  }
  return DEFAULT_TITLE;
}

// Cuts to at most `limit` UTF-16 units without splitting a surrogate pair.
function cutToUnits(text, limit) {
  let out = '';
  for (const ch of text) {
    if (out.length + ch.length > limit) break;
    out += ch;
  }
  return out;
}

/**
 * A worksheet name from the title: the characters a sheet name may not hold
 * become "_", the result is trimmed and loses its leading and trailing
 * apostrophes, "ورقة1" stands in for nothing, and at most 31 characters are
 * kept. The cut can expose an apostrophe at the end, which a sheet name may
 * not have either, so it is removed after the cut too.
 */
export function safeSheetName(title) {
  let name = String(title ?? '').replace(/[:\\/?*[\]]/g, '_').trim().replace(/^'+|'+$/g, '');
  if (name === '') name = DEFAULT_SHEET_NAME;
  name = cutToUnits(name, SHEET_NAME_LIMIT).replace(/'+$/, '');
  return name === '' ? DEFAULT_SHEET_NAME : name;
}

/** A file name from the title: unsafe characters become "_", then ".xlsx". */
export function safeFileName(title) {
  const base = String(title ?? '').replace(/[/\\?%*:|"<>]/g, '_').trim();
  return `${base === '' ? DEFAULT_TITLE : base}.xlsx`;
}

function headerText(node) {
  const label = node.printLabel ?? node.label;
  return label == null ? '' : String(label);
}

/**
 * The tree without the groups that hold no leaf at any depth (print leaves
 * them out too) and without an optional column left hidden. Other hidden
 * nodes stay. The input is not changed.
 */
export function pruneEmptyGroups(columns) {
  const out = [];
  for (const node of Array.isArray(columns) ? columns : []) {
    if (node == null) continue;
    if (!isGroup(node)) {
      // A column the cahier has only on demand is no column while hidden.
      if (!(node.optional === true && node.visible === false)) out.push(node);
      continue;
    }
    const children = pruneEmptyGroups(node.children);
    if (children.length > 0) out.push({ ...node, children });
  }
  return out;
}

/**
 * The header rows and merged ranges of a column tree (already pruned):
 * column 0 is the rank column, the leaves follow in tree order from column 1.
 * Merges: the rank column over all header rows, then in walk order each group
 * over its leaves and each leaf down to the last header row, wherever such a
 * range covers more than one cell.
 */
export function buildHeader(columns) {
  const leaves = flattenLeaves(columns);
  const depth = maxDepth(columns);
  const width = 1 + leaves.length;
  const rows = Array.from({ length: depth }, () => new Array(width).fill(''));
  const merges = [];
  if (depth > 1) merges.push({ s: { r: 0, c: 0 }, e: { r: depth - 1, c: 0 } });

  let col = 1;
  const place = (list, level) => {
    for (const node of list) {
      if (node == null) continue;
      rows[level][col] = headerText(node);
      if (isGroup(node)) {
        const span = flattenLeaves(node.children).length;
        if (span > 1) merges.push({ s: { r: level, c: col }, e: { r: level, c: col + span - 1 } });
        place(Array.isArray(node.children) ? node.children : [], level + 1);
      } else {
        if (depth - 1 > level) merges.push({ s: { r: level, c: col }, e: { r: depth - 1, c: col } });
        col += 1;
      }
    }
  };
  place(columns, 0);
  return { rows, merges, leaves, depth };
}

// A cell value the workbook can hold as it is: text, a finite number or true/false.
function plainValue(value) {
  if (typeof value === 'string' || typeof value === 'boolean') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? value : String(value);
  return value == null ? '' : String(value);
}

const PLAIN_NUMBER = /^[+-]?[0-9]+(?:\.[0-9]+)?$/;

/**
 * Whether a mark or count cell may be written, and as what: a mark valid by
 * the grid's rule (empty, or a plain number from 0 to 20), a count that is a
 * plain number. `{ valid, value }` with the number (or "" when empty).
 */
export function numberCell(leaf, value) {
  if (typeof value === 'number') {
    const valid = Number.isFinite(value) && (leaf?.type !== 'grade' || parseGradeValue(value).valid);
    return { valid, value: valid ? value : '' };
  }
  const { normalized, valid } = parseGradeValue(value);
  if (normalized === '') return { valid: true, value: '' };
  if (leaf?.type === 'grade') return { valid, value: valid ? Number(normalized) : '' };
  const plain = PLAIN_NUMBER.test(normalized) && Number.isFinite(Number(normalized));
  return { valid: plain, value: plain ? Number(normalized) : '' };
}

/**
 * One data cell: marks and counts become numbers when they are valid and an
 * empty text cell when they are not (the export lists those and asks first);
 * every other leaf gives its display text, a number or true/false.
 */
export function dataCellValue(leaf, value) {
  if (leaf?.type === 'grade' || leaf?.type === 'number') return numberCell(leaf, value).value;
  return plainValue(formatMultiSelectCell(leaf, value));
}

/**
 * The whole sheet of a cahier: rows of values (header rows, then one row per
 * row record with its 1-based rank in column 0), merged ranges, the sheet
 * name and the suggested file name.
 */
export function buildGenericSheet(cahier, columns) {
  const pruned = pruneEmptyGroups(columns);
  const { rows: headerRows, merges, leaves } = buildHeader(pruned);
  const records = Array.isArray(cahier?.students) ? cahier.students : [];
  const title = exportTitle(cahier);
  const invalid = [];
  const dataRows = records.map((row, index) => {
    const values = row?.values ?? {};
    const hasValue = (id) => Object.prototype.hasOwnProperty.call(values, id);
    return [
      index + 1,
      ...leaves.map((leaf) => {
        const value = hasValue(leaf.id) ? values[leaf.id] : undefined;
        if ((leaf.type === 'grade' || leaf.type === 'number') && !numberCell(leaf, value).valid) {
          const name = typeof values.nom_complet === 'string' && values.nom_complet.trim() !== '' ? values.nom_complet.trim() : `${index + 1}`;
          invalid.push({ className: title, student: name, column: headerText(leaf), value: String(value).trim() });
        }
        return dataCellValue(leaf, value);
      }),
    ];
  });
  return {
    rows: [...headerRows, ...dataRows],
    merges,
    sheetName: safeSheetName(title),
    fileName: safeFileName(title),
    invalid,
  };
}

/** A new workbook holding the cahier's one sheet. */
export function buildGenericWorkbook(cahier, columns, XLSX = XLSX_LIB) {
  const { rows, merges, sheetName, fileName, invalid } = buildGenericSheet(cahier, columns);
  const sheet = XLSX.utils.aoa_to_sheet(rows);
  sheet['!merges'] = merges;
  const workbook = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(workbook, sheet, sheetName);
  return { workbook, sheetName, fileName, invalid };
}

/**
 * Exports the cahier laid out by `columns` (its effective columns) to a new
 * .xlsx file through Save-As. Invalid marks and counts are left out, after
 * the native confirmation has said so and the teacher agreed. Completes with
 * the chosen path, or null when the teacher declined or cancelled; fails when
 * building or writing fails.
 */
export async function exportCahierToXlsx(cahier, columns, deps) {
  const XLSX = deps?.XLSX ?? XLSX_LIB;
  const native = deps?.native ?? NATIVE;
  const { workbook, fileName, invalid } = buildGenericWorkbook(cahier, columns, XLSX);
  if (!(await confirmInvalidMarks(invalid, native))) return null;
  const base64 = XLSX.write(workbook, { type: 'base64', bookType: 'xlsx', compression: true });
  return native.saveBase64File(fileName, base64, xlsxFilters());
}
