// The roster export's work on the stored source workbook, run in the workbook
// worker: given the marks the program holds for the mapped mark cells, write
// only the cells whose value the teacher changed, and nothing else.
//
//   - .xlsx source: the package is patched in place. Only the changed <c>
//     elements of the sheets' XML are rewritten; every other part comes out
//     with the same bytes (protection, validation, conditional formatting,
//     styles, widths and every other cell survive). When a changed cell held
//     a formula, the calculation chain is dropped so the spreadsheet program
//     rebuilds it instead of finding it stale.
//   - .xls source (which must become .xlsx): the library reads the workbook
//     with its formulas and number formats and writes it out as .xlsx, every
//     cell keeping its value, type and number format.
//
// Pure: plain data in, plain data out; no DOM, no store.

import { XLSX as XLSX_LIB } from './xlsx-lib.js';
import { asBytes, guardWorkbook, packZip } from './guards.js';
import { IMPORT_LIMITS, cutText, packageForLibrary, readGuardedWorkbook } from './roster-read.js';
import { parseGradeValue } from '../grades.js';

/**
 * What becomes of one mapped mark cell: null when it stays as it is,
 * `{ remove: true }` when its value goes, `{ number }` when it is written.
 * `sourceCell` is the cell as the import read it (value `v`, display text
 * `w`), or null when the sheet has none there; `text` is the program's mark,
 * already known valid (empty, or a plain number from 0 to 20).
 */
export function markCellChange(sourceCell, text) {
  const { normalized } = parseGradeValue(text);
  const hasValue = sourceCell != null && sourceCell.v != null && sourceCell.v !== '' && sourceCell.t !== 'z';
  if (normalized === '') return hasValue ? { remove: true } : null;
  const number = Number(normalized);
  if (hasValue) {
    if (typeof sourceCell.v === 'number' && sourceCell.v === number) return null;
    const shown = typeof sourceCell.w === 'string' ? sourceCell.w : String(sourceCell.v);
    const parsed = parseGradeValue(shown);
    if (parsed.valid && parsed.normalized !== '' && Number(parsed.normalized) === number) return null;
  }
  return { number };
}

/**
 * What becomes of one observation cell given the appreciation the program
 * holds (`text`, trimmed): null when the cell already shows that text,
 * `{ remove: true }` when an appreciation was emptied, `{ text }` otherwise.
 */
export function textCellChange(sourceCell, text) {
  const hasValue = sourceCell != null && sourceCell.v != null && sourceCell.v !== '' && sourceCell.t !== 'z';
  const shown = hasValue ? (typeof sourceCell.w === 'string' ? sourceCell.w : String(sourceCell.v)).trim() : '';
  // The import keeps a very long text cut: untouched, it stays whole in the file.
  if (shown === text || (text !== '' && cutText(shown) === text)) return null;
  if (text === '') return hasValue ? { remove: true } : null;
  return { text };
}

function cellOf(sheet, r, c) {
  const rows = sheet?.['!data'];
  if (Array.isArray(rows)) return rows[r]?.[c] ?? null;
  return null;
}

/**
 * The changes of every sheet: for each `{ sheetName, marks: [{ r, c, text }] }`
 * whose sheet the workbook holds, the cells to write, compared with the
 * workbook as the import reads it. Sheets the workbook lacks are `skipped`.
 */
export function planChanges(workbook, sheets) {
  const plans = [];
  const skipped = [];
  for (const { sheetName, marks, texts } of sheets ?? []) {
    if (!workbook.SheetNames.includes(sheetName)) {
      skipped.push(sheetName);
      continue;
    }
    const sheet = workbook.Sheets[sheetName];
    const changes = [];
    for (const { r, c, text } of marks ?? []) {
      const change = markCellChange(cellOf(sheet, r, c), text);
      if (change !== null) changes.push({ r, c, ...change });
    }
    for (const { r, c, text } of texts ?? []) {
      const change = textCellChange(cellOf(sheet, r, c), text);
      if (change !== null) changes.push({ r, c, ...change });
    }
    plans.push({ sheetName, changes });
  }
  return { plans, skipped };
}

// ---------------------------------------------------------------------------
// .xlsx: the sheet XML patched in place

const xmlDecoder = new TextDecoder();
const xmlEncoder = new TextEncoder();

function decodeXmlText(text) {
  return text.replace(/&(?:(amp|lt|gt|quot|apos)|#x([0-9a-fA-F]+)|#([0-9]+));/g, (whole, named, hex, dec) => {
    if (named) return { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" }[named];
    const code = hex ? parseInt(hex, 16) : parseInt(dec, 10);
    return code <= 0x10ffff ? String.fromCodePoint(code) : whole;
  });
}

function attribute(tag, name) {
  const match = new RegExp(`\\s${name}\\s*=\\s*("([^"]*)"|'([^']*)')`).exec(tag);
  if (!match) return null;
  return decodeXmlText(match[2] ?? match[3]);
}

function resolveTarget(base, target) {
  if (target.startsWith('/')) return target.slice(1);
  const parts = base.split('/').slice(0, -1);
  for (const piece of target.split('/')) {
    if (piece === '..') parts.pop();
    else if (piece !== '.' && piece !== '') parts.push(piece);
  }
  return parts.join('/');
}

function relationships(parts, partName) {
  const slash = partName.lastIndexOf('/');
  const relsName = `${partName.slice(0, slash + 1)}_rels/${partName.slice(slash + 1)}.rels`;
  const rels = parts.get(relsName);
  const out = [];
  if (rels == null) return { relsName, list: out };
  for (const tag of xmlDecoder.decode(rels).match(/<Relationship\b[^>]*>/g) ?? []) {
    out.push({ id: attribute(tag, 'Id'), type: attribute(tag, 'Type') ?? '', target: attribute(tag, 'Target') ?? '', tag });
  }
  return { relsName, list: out };
}

/** Sheet name → sheet part name, from the package's workbook part. */
export function sheetParts(parts) {
  const office = relationships(parts, '').list.find((rel) => rel.type.endsWith('/officeDocument'));
  const workbookPart = office ? resolveTarget('', office.target) : 'xl/workbook.xml';
  const workbookXml = parts.get(workbookPart);
  if (workbookXml == null) throw new Error('xlsx: no workbook part');
  const { list } = relationships(parts, workbookPart);
  const byId = new Map(list.map((rel) => [rel.id, resolveTarget(workbookPart, rel.target)]));
  const out = new Map();
  for (const tag of xmlDecoder.decode(workbookXml).match(/<(?:\w+:)?sheet\b[^>]*>/g) ?? []) {
    const name = attribute(tag, 'name');
    const id = /\s(?:\w+:)?id\s*=\s*"([^"]*)"/.exec(tag)?.[1];
    if (name !== null && id && byId.has(id)) out.set(name, byId.get(id));
  }
  return { workbookPart, sheets: out };
}

function columnName(c) {
  let name = '';
  for (let n = c + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function decodeAddress(address) {
  const match = /^\$?([A-Z]{1,3})\$?([0-9]+)$/.exec(address ?? '');
  if (!match) return null;
  let c = 0;
  for (const ch of match[1]) c = c * 26 + (ch.charCodeAt(0) - 64);
  return { r: Number(match[2]) - 1, c: c - 1 };
}

// Characters XML 1.0 cannot hold at all.
const NOT_XML_CHAR = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]/g;

function newCellXml(r, c, change, style, p = '') {
  const s = style === null ? '' : ` s="${style}"`;
  const ref = `${columnName(c)}${r + 1}`;
  if (change.remove) return `<${p}c r="${ref}"${s}/>`;
  if (typeof change.text === 'string') {
    // A text written inline: the shared-strings part stays as it is.
    const text = escapeXmlText(change.text.replace(NOT_XML_CHAR, ''));
    return `<${p}c r="${ref}"${s} t="inlineStr"><${p}is><${p}t xml:space="preserve">${text}</${p}t></${p}is></${p}c>`;
  }
  return `<${p}c r="${ref}"${s}><${p}v>${String(change.number)}</${p}v></${p}c>`;
}

/**
 * The sheet XML with the given cells rewritten: each `{ r, c, number }` or
 * `{ r, c, remove }` replaces its <c> element (keeping its style) or is
 * inserted in order, with its row when the row is missing. Everything else
 * keeps its bytes. Only the rows and cells that exist are walked. Returns
 * `{ xml, formulaReplaced }`.
 */
export function patchSheetXml(xml, changes) {
  if (changes.length === 0) return { xml, formulaReplaced: false };
  const byRow = new Map();
  for (const change of changes) {
    if (!byRow.has(change.r)) byRow.set(change.r, new Map());
    byRow.get(change.r).set(change.c, change);
  }
  const edits = []; // [start, end, text]
  let formulaReplaced = false;
  const masters = new Map(); // shared formulas whose first cell is replaced: si → { formula, r, c }
  const replacedAt = new Set();

  let dataStart;
  let dataEnd;
  // Some writers name the spreadsheet namespace with a prefix ("x:row"); new
  // elements take the prefix the sheet uses.
  const open = /<(\w+:)?sheetData\b[^>]*?(\/?)>/.exec(xml);
  if (!open) throw new Error('xlsx: sheet without data');
  const p = open[1] ?? '';
  const rowXml = (r, cells) => {
    const inner = [...cells.keys()]
      .sort((a, b) => a - b)
      .filter((c) => !cells.get(c).remove)
      .map((c) => newCellXml(r, c, cells.get(c), null, p));
    return inner.length === 0 ? '' : `<${p}row r="${r + 1}">${inner.join('')}</${p}row>`;
  };
  if (open[2] === '/') {
    dataStart = open.index;
    dataEnd = open.index + open[0].length;
    const rows = [...byRow.keys()].sort((a, b) => a - b).map((r) => rowXml(r, byRow.get(r)));
    edits.push([dataStart, dataEnd, `<${p}sheetData>${rows.join('')}</${p}sheetData>`]);
    return { xml: applyEdits(xml, edits), formulaReplaced };
  }
  dataStart = open.index + open[0].length;
  dataEnd = xml.indexOf(`</${p}sheetData>`, dataStart);
  if (dataEnd < 0) throw new Error('xlsx: sheet data not closed');

  const pending = new Map(byRow);
  const rowTag = new RegExp(`<${p}row\\b([^>]*?)(\\/?)>`, 'g');
  rowTag.lastIndex = dataStart;
  let previousRow = -1;
  for (let match = rowTag.exec(xml); match && match.index < dataEnd; match = rowTag.exec(xml)) {
    const rAttr = attribute(match[0], 'r');
    const r = rAttr !== null ? Number(rAttr) - 1 : previousRow + 1;
    previousRow = r;
    const selfClosing = match[2] === '/';
    const contentStart = match.index + match[0].length;
    const rowEnd = selfClosing ? contentStart : xml.indexOf(`</${p}row>`, contentStart);
    if (rowEnd < 0) throw new Error('xlsx: row not closed');
    // Rows still waiting that come before this one are inserted before it.
    for (const waiting of [...pending.keys()].sort((a, b) => a - b)) {
      if (waiting >= r) break;
      edits.push([match.index, match.index, rowXml(waiting, pending.get(waiting))]);
      pending.delete(waiting);
    }
    if (!pending.has(r)) {
      rowTag.lastIndex = selfClosing ? contentStart : rowEnd + `</${p}row>`.length;
      continue;
    }
    const cells = pending.get(r);
    pending.delete(r);
    if (selfClosing) {
      const inner = [...cells.keys()].sort((a, b) => a - b).map((c) => newCellXml(r, c, cells.get(c), null, p));
      edits.push([match.index, contentStart, `${match[0].slice(0, -2)}>${inner.join('')}</${p}row>`]);
      continue;
    }
    const waitingCells = new Map(cells);
    const cellTag = new RegExp(`<${p}c\\b([^>]*?)(\\/?)>`, 'g');
    const cellClose = `</${p}c>`;
    cellTag.lastIndex = contentStart;
    let previousCol = -1;
    for (let cell = cellTag.exec(xml); cell && cell.index < rowEnd; cell = cellTag.exec(xml)) {
      const position = decodeAddress(attribute(cell[0], 'r'));
      const c = position ? position.c : previousCol + 1;
      previousCol = c;
      const closeAt = cell[2] === '/' ? -1 : xml.indexOf(cellClose, cell.index);
      if (cell[2] !== '/' && closeAt < 0) throw new Error('xlsx: cell not closed');
      const end = cell[2] === '/' ? cell.index + cell[0].length : closeAt + cellClose.length;
      for (const waiting of [...waitingCells.keys()].sort((a, b) => a - b)) {
        if (waiting >= c) break;
        edits.push([cell.index, cell.index, newCellXml(r, waiting, waitingCells.get(waiting), null, p)]);
        waitingCells.delete(waiting);
      }
      if (waitingCells.has(c)) {
        const body = xml.slice(cell.index, end);
        if (/<(?:\w+:)?f[\s>/]/.test(body)) formulaReplaced = true;
        const master = sharedMaster(body);
        if (master) masters.set(master.si, { ...master, r, c });
        replacedAt.add(cell.index);
        edits.push([cell.index, end, newCellXml(r, c, waitingCells.get(c), attribute(cell[0], 's'), p)]);
        waitingCells.delete(c);
      }
      cellTag.lastIndex = end;
    }
    const rest = [...waitingCells.keys()].sort((a, b) => a - b).map((c) => newCellXml(r, c, waitingCells.get(c), null, p));
    if (rest.length > 0) edits.push([rowEnd, rowEnd, rest.join('')]);
    rowTag.lastIndex = rowEnd + `</${p}row>`.length;
  }
  const tail = [...pending.keys()].sort((a, b) => a - b).map((r) => rowXml(r, pending.get(r)));
  if (tail.length > 0) edits.push([dataEnd, dataEnd, tail.join('')]);
  if (masters.size > 0) edits.push(...expandSharedFormulas(xml, p, dataStart, dataEnd, masters, replacedAt));
  return { xml: applyEdits(xml, edits), formulaReplaced };
}

// A shared formula is written once, in its first cell, and the other cells
// of the group only name it. When that first cell becomes a mark, each other
// cell of the group gets its own formula, moved to its own position, so no
// cell loses its formula and none names a formula that is gone.
const SHARED_F = /<((?:\w+:)?)f\b([^>]*?)(\/>|>([\s\S]*?)<\/\1f>)/;

function sharedMaster(cellXml) {
  const match = SHARED_F.exec(cellXml);
  if (!match || attribute(match[0], 't') !== 'shared' || attribute(match[0], 'ref') === null) return null;
  const si = attribute(match[0], 'si');
  return si === null ? null : { si, formula: decodeXmlText(match[4] ?? '') };
}

function escapeXmlText(text) {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * A formula moved by `dr` rows and `dc` columns, as a spreadsheet program
 * moves it when copying: every relative A1 reference outside text literals
 * moves, a $-anchored part stays; a reference moved off the sheet is #REF!.
 */
export function shiftFormula(formula, dr, dc) {
  return formula
    .split(/("(?:[^"]|"")*")/)
    .map((part, i) =>
      i % 2 === 1
        ? part
        : part.replace(/(?<![A-Za-z0-9_.])(\$?)([A-Z]{1,3})(\$?)([0-9]{1,7})(?![A-Za-z0-9_(])/g, (whole, colFixed, letters, rowFixed, digits) => {
            let col = 0;
            for (const ch of letters) col = col * 26 + (ch.charCodeAt(0) - 64);
            const c = colFixed ? col - 1 : col - 1 + dc;
            const r = rowFixed ? Number(digits) - 1 : Number(digits) - 1 + dr;
            if (c < 0 || r < 0 || c > 16383 || r > 1048575) return '#REF!';
            return `${colFixed}${columnName(c)}${rowFixed}${r + 1}`;
          }),
    )
    .join('');
}

function expandSharedFormulas(xml, p, dataStart, dataEnd, masters, replacedAt) {
  const edits = [];
  const cellTag = new RegExp(`<${p}c\\b([^>]*?)(\\/?)>`, 'g');
  const cellClose = `</${p}c>`;
  cellTag.lastIndex = dataStart;
  for (let cell = cellTag.exec(xml); cell && cell.index < dataEnd; cell = cellTag.exec(xml)) {
    if (cell[2] === '/') continue;
    const end = xml.indexOf(cellClose, cell.index);
    cellTag.lastIndex = end;
    if (replacedAt.has(cell.index)) continue;
    const body = xml.slice(cell.index, end);
    const f = SHARED_F.exec(body);
    if (!f || attribute(f[0], 't') !== 'shared') continue;
    const master = masters.get(attribute(f[0], 'si'));
    const position = decodeAddress(attribute(cell[0], 'r'));
    if (!master || !position) continue;
    const moved = escapeXmlText(shiftFormula(master.formula, position.r - master.r, position.c - master.c));
    const at = cell.index + f.index;
    edits.push([at, at + f[0].length, `<${f[1]}f>${moved}</${f[1]}f>`]);
  }
  return edits;
}

function applyEdits(xml, edits) {
  // Edits never overlap; insertions at one point keep the order they were made in.
  const ordered = edits.map((edit, i) => [...edit, i]).sort((a, b) => a[0] - b[0] || a[3] - b[3]);
  let out = '';
  let at = 0;
  for (const [start, end, text] of ordered) {
    out += xml.slice(at, start) + text;
    at = end;
  }
  return out + xml.slice(at);
}

// The calculation chain lists formula cells; once one became a constant the
// chain is stale, and the spreadsheet program rebuilds it when it is missing.
function dropCalcChain(parts, workbookPart) {
  const { relsName, list } = relationships(parts, workbookPart);
  const chain = list.find((rel) => rel.type.endsWith('/calcChain'));
  if (!chain) return;
  const partName = resolveTarget(workbookPart, chain.target);
  parts.delete(partName);
  parts.set(relsName, xmlEncoder.encode(xmlDecoder.decode(parts.get(relsName)).replace(chain.tag, '')));
  const types = parts.get('[Content_Types].xml');
  if (types != null) {
    const text = xmlDecoder.decode(types);
    const override = (text.match(/<Override\b[^>]*>/g) ?? []).find((tag) => attribute(tag, 'PartName') === `/${partName}`);
    if (override) parts.set('[Content_Types].xml', xmlEncoder.encode(text.replace(override, '')));
  }
}

function patchPackage(parts, plans) {
  const { workbookPart, sheets } = sheetParts(parts);
  let formulaReplaced = false;
  for (const { sheetName, changes } of plans) {
    if (changes.length === 0) continue;
    const partName = sheets.get(sheetName);
    const content = partName === undefined ? undefined : parts.get(partName);
    if (content === undefined) throw new Error('xlsx: sheet part missing');
    const patched = patchSheetXml(xmlDecoder.decode(content), changes);
    formulaReplaced ||= patched.formulaReplaced;
    parts.set(partName, xmlEncoder.encode(patched.xml));
  }
  if (formulaReplaced) dropCalcChain(parts, workbookPart);
  return packZip(parts);
}

// ---------------------------------------------------------------------------
// .xls: read whole, written anew as .xlsx

function usedExtent(sheet) {
  const rows = sheet['!data'];
  let lastRow = -1;
  let lastCol = -1;
  if (Array.isArray(rows)) {
    for (let r = 0; r < rows.length; r += 1) {
      const row = rows[r];
      if (!Array.isArray(row)) continue;
      for (let c = row.length - 1; c >= 0; c -= 1) {
        if (row[c] != null) {
          lastRow = r;
          lastCol = Math.max(lastCol, c);
          break;
        }
      }
    }
  }
  return { lastRow, lastCol };
}

function rewriteCompoundFile(bytes, plans, XLSX) {
  const view = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const workbook = XLSX.read(view, {
    type: 'array',
    dense: true,
    cellDates: false, // dates stay numbers with their date format, as the file holds them
    cellNF: true,
    cellStyles: true,
    cellFormula: true,
  });
  for (const { sheetName, changes } of plans) {
    const sheet = workbook.Sheets[sheetName];
    sheet['!data'] ??= [];
    for (const { r, c, remove, number, text } of changes) {
      const row = (sheet['!data'][r] ??= []);
      const old = row[c];
      if (remove) {
        row[c] = undefined;
        continue;
      }
      const cell = typeof text === 'string' ? { t: 's', v: text } : { t: 'n', v: number };
      if (old?.z !== undefined) cell.z = old.z;
      if (old?.s !== undefined) cell.s = old.s;
      row[c] = cell;
    }
  }
  // The writer walks the range a sheet claims; it is brought to the cells
  // that exist, so a claimed A1:XFD1048576 costs nothing.
  for (const name of workbook.SheetNames) {
    const sheet = workbook.Sheets[name];
    if (sheet == null || !Array.isArray(sheet['!data'])) continue;
    const { lastRow, lastCol } = usedExtent(sheet);
    if (lastRow < 0) delete sheet['!ref'];
    else sheet['!ref'] = `A1:${columnName(lastCol)}${lastRow + 1}`;
  }
  return XLSX.write(workbook, { type: 'array', bookType: 'xlsx', compression: true });
}

// ---------------------------------------------------------------------------

function toBase64(bytes) {
  let text = '';
  const CHUNK = 0x8000;
  for (let i = 0; i < bytes.length; i += CHUNK) text += String.fromCharCode(...bytes.subarray(i, i + CHUNK));
  return btoa(text);
}

/**
 * The export's whole work on the stored source workbook's bytes: reads it
 * through the guards, compares every mapped mark cell with the program's
 * mark and writes only the changed ones. `sheets` is
 * `[{ sheetName, marks: [{ r, c, text }], texts: [{ r, c, text }] }]`, every
 * mark text a valid mark, every `texts` entry an appreciation.
 * Returns `{ base64, kind, written, skipped, changed }`.
 */
export function patchSourceWorkbook(data, sheets, XLSX = XLSX_LIB) {
  const bytes = asBytes(data);
  const guarded = guardWorkbook(bytes, IMPORT_LIMITS);
  const workbook = readGuardedWorkbook(guarded, XLSX, IMPORT_LIMITS);
  const { plans, skipped } = planChanges(workbook, sheets);
  const output = guarded.kind === 'zip' ? patchPackage(guarded.parts, plans) : rewriteCompoundFile(bytes, plans, XLSX);
  const out = output instanceof Uint8Array ? output : new Uint8Array(output);
  return {
    base64: toBase64(out),
    kind: guarded.kind === 'zip' ? 'xlsx' : 'xls',
    written: plans.map((plan) => plan.sheetName),
    skipped,
    changed: plans.reduce((sum, plan) => sum + plan.changes.length, 0),
  };
}

export { packageForLibrary };
