// Print renderer: turns what is to be printed (a cahier's rows under its
// column tree, or a ready-made layout) into plain table markup inside the
// print area, fills the class header's print-only lines, sets the page
// orientation, and shows the in-app print preview.
//
// The markup builders are pure string builders (no DOM, no store), so they run
// under Node unchanged; every text that comes from a cahier or a template is
// escaped. The operations that touch the page take the document they work on.

import {
  flattenLeaves,
  maxDepth,
  splitTopLevelGroups,
  activeStudents,
  FAWJ_OPTIONS,
} from './templates/templates.js';
import { escapeHtml, escapeAttr } from './escape.js';
import { formatMultiSelectCell } from './kinds.js';
import { APPRECIATION_LEAF_ID } from './templates/templates.js';
import { NAME_LEAF_ID, DATE_LEAF_ID, SEQUENCE_LEAF_ID, LEVEL_LEAF_ID, DOMAIN_LEAF_ID } from './field-ids.js';

// ---------------------------------------------------------------------------
// Constants

const RANK_COLUMN_WIDTH = 40;
const DEFAULT_LEAF_WIDTH = 80;
// A mark column counts at least this much: a template's 42 under a vertical
// heading left Chromium too little room for "16.75" (printed "… .75").
const MARK_LEAF_MIN_WIDTH = 52;
// Leaves whose cells wrap in print instead of being cut with an ellipsis.
const WRAPPING_LEAF_IDS = new Set([SEQUENCE_LEAF_ID, LEVEL_LEAF_ID, DOMAIN_LEAF_ID, APPRECIATION_LEAF_ID]);
// The grade book's appreciation is a phrase that wraps over two or three
// lines; at its screen width it took the room the marks need on a portrait
// page (14.75 printed "… .75", a rank 24 "… 4").
const APPRECIATION_PRINT_WIDTH = 80;
const ISO_DATE = /^\d{4}-\d{2}-\d{2}$/;

export const ORIENTATION_STYLE_ID = 'printOrientationOverride';
const LANDSCAPE_PAGE_RULE = '@media print { @page { size: A4 landscape; margin: 0; } }';

export const BODY_MARKER_HIDE_META = 'print-hide-meta';
export const LANDSCAPE_ROOT_MARKER = 'print-landscape';
export const BODY_MARKER_EVAL = 'print-eval';

export const PRINT_TEXTS = Object.freeze({
  teacherPrefix: 'الأستاذ(ة) : ',
  termWord: 'الفصل',
  termPrefix: 'الفصل : ',
  rangeFrom: 'من ',
  rangeTo: 'إلى ',
  seatingTitle: 'مخطط جلوس التلاميذ',
  seatingClassPrefix: 'القسم : ',
  stationMapTitle: 'المخطط العام للتجليس',
  stationHeader: 'المحطة',
  defaultClassLabel: 'قسم',
});

// ---------------------------------------------------------------------------
// Small helpers

function isGroup(node) {
  return node != null && node.kind === 'group';
}

function textOf(value) {
  return value == null ? '' : String(value);
}

function firstNonEmpty(...values) {
  for (const value of values) {
    const text = textOf(value);
    if (text !== '') return text;
  }
  return '';
}

function headerLabel(node) {
  return node.printLabel != null && node.printLabel !== '' ? node.printLabel : node.label;
}

function percent(share) {
  return `${share.toFixed(3)}%`;
}

// ---------------------------------------------------------------------------
// Columns

// Drops every node whose `visible` is false, at every depth, then every group
// left without children. Never changes its input.
export function filterVisibleColumns(columns) {
  const keep = (list) => {
    const out = [];
    for (const node of Array.isArray(list) ? list : []) {
      if (node == null || node.visible === false) continue;
      if (isGroup(node)) {
        const children = keep(node.children);
        if (children.length > 0) out.push({ ...node, children });
      } else {
        out.push(node);
      }
    }
    return out;
  };
  return keep(columns);
}

// One page per top-level group (each repeating the leaves before the first
// group and after the last), or one page when there is at most one group.
export function splitColumnsForPrint(columns) {
  const { prefix, groups, suffix } = splitTopLevelGroups(columns);
  if (groups.length <= 1) return [Array.isArray(columns) ? columns : []];
  return groups.map((group) => [...prefix, group, ...suffix]);
}

function leafCount(leaf) {
  const number = Number(leaf?.width);
  const count = Number.isFinite(number) && number > 0 ? number : DEFAULT_LEAF_WIDTH;
  if (leaf?.id === APPRECIATION_LEAF_ID) return Math.min(count, APPRECIATION_PRINT_WIDTH);
  return leaf?.type === 'grade' ? Math.max(count, MARK_LEAF_MIN_WIDTH) : count;
}

// Proportional widths: the rank column counts 40, each leaf its width (80
// when it has none, at least 52 for a mark), shares written with three
// decimals.
export function buildColgroup(leaves) {
  const counts = [RANK_COLUMN_WIDTH, ...leaves.map((leaf) => leafCount(leaf))];
  const total = counts.reduce((sum, count) => sum + count, 0);
  const cols = counts.map((count) => `<col style="width:${percent((count / total) * 100)}">`);
  return `<colgroup>${cols.join('')}</colgroup>`;
}

function headerCell(classes, colspan, rowspan, inner) {
  const cls = classes.length > 0 ? ` class="${classes.join(' ')}"` : '';
  return `<th${cls} colspan="${colspan}" rowspan="${rowspan}">${inner}</th>`;
}

// One list of cells per header row; every leaf reaches the last row.
export function buildHeaderRows(columns) {
  const depth = maxDepth(columns);
  const rows = Array.from({ length: depth }, () => []);
  rows[0].push(headerCell(['th-rank'], 1, depth, ''));
  const visit = (nodes, row) => {
    for (const node of nodes) {
      const classes = [];
      const label = escapeHtml(headerLabel(node));
      if (isGroup(node)) {
        classes.push('th-group');
        if (node.id === NAME_LEAF_ID) classes.push('th-student-name');
        rows[row].push(headerCell(classes, flattenLeaves(node.children).length, 1, label));
        visit(node.children, row + 1);
      } else {
        if (node.vertical) classes.push('th-vertical');
        if (node.id === NAME_LEAF_ID) classes.push('th-student-name');
        const inner = node.vertical ? `<span class="print-vertical">${label}</span>` : label;
        rows[row].push(headerCell(classes, 1, depth - row, inner));
      }
    }
  };
  visit(columns, 0);
  return rows;
}

// ---------------------------------------------------------------------------
// Cells

// The text a leaf's value prints as. Journal dates lose the century
// (2026-09-18 → 26-09-18); a ticked box prints a check mark.
export function formatPrintCell(leaf, value) {
  if (leaf.id === DATE_LEAF_ID) {
    if (typeof value === 'string' && ISO_DATE.test(value)) return value.slice(2);
    return textOf(value);
  }
  if (leaf.type === 'checkbox' && typeof value === 'boolean') return value ? '✓' : '';
  return textOf(formatMultiSelectCell(leaf, value));
}

function bodyCellClass(leaf) {
  if (leaf.id === NAME_LEAF_ID) return 'col-student-name';
  if (leaf.meta?.multiselect || WRAPPING_LEAF_IDS.has(leaf.id)) return 'td-wrap';
  return '';
}

function buildBodyRows(leaves, rows) {
  const cellClasses = leaves.map(bodyCellClass);
  const out = [];
  rows.forEach((row, index) => {
    const values = row?.values ?? {};
    let html = `<tr><td class="rank-badge">${index + 1}</td>`;
    leaves.forEach((leaf, i) => {
      const cls = cellClasses[i] ? ` class="${cellClasses[i]}"` : '';
      html += `<td${cls}>${escapeHtml(formatPrintCell(leaf, values[leaf.id]))}</td>`;
    });
    out.push(`${html}</tr>`);
  });
  return out.join('');
}

// ---------------------------------------------------------------------------
// Tables

// One page's table: column group, header rows, one body row per printed row.
export function buildTableHtml(columns, rows) {
  const leaves = flattenLeaves(columns);
  const head = buildHeaderRows(columns)
    .map((cells) => `<tr>${cells.join('')}</tr>`)
    .join('');
  return (
    `<table class="print-table">${buildColgroup(leaves)}` +
    `<thead>${head}</thead><tbody>${buildBodyRows(leaves, Array.isArray(rows) ? rows : [])}</tbody></table>`
  );
}

// All tables of a print, one per page group, one after another.
export function buildPrintTablesHtml(columns, rows) {
  const pages = splitColumnsForPrint(filterVisibleColumns(columns));
  return pages.map((page) => buildTableHtml(page, rows)).join('');
}

export function templateToPrintTable(columns, rows, { containerEl } = {}) {
  if (!containerEl) return;
  containerEl.innerHTML = buildPrintTablesHtml(columns, rows);
}

// ---------------------------------------------------------------------------
// Seating plan

function seatingClassName(cahier) {
  const meta = cahier?.meta ?? {};
  return firstNonEmpty(meta.qism, meta.fawj, cahier?.name);
}

function nameOf(row) {
  return textOf(row?.values?.nom_complet);
}

// The class's two student groups side by side, each student numbered within
// its group. Rows of neither group are left out.
export function buildSeatingPlanHtml(cahier) {
  const active = activeStudents(cahier);
  const groups = FAWJ_OPTIONS.map((option) => active.filter((row) => row?.values?.fawj === option));
  const rowCount = Math.max(1, ...groups.map((g) => g.length));
  const head = FAWJ_OPTIONS.map((option) => `<th>${escapeHtml(option)}</th>`).join('');
  let body = '';
  for (let i = 0; i < rowCount; i++) {
    const cells = groups.map((g) => (i < g.length ? `<td>${i + 1}. ${escapeHtml(nameOf(g[i]))}</td>` : '<td></td>'));
    body += `<tr>${cells.join('')}</tr>`;
  }
  return (
    `<div class="print-plan-title">${PRINT_TEXTS.seatingTitle}</div>` +
    `<div class="print-plan-subtitle">${PRINT_TEXTS.seatingClassPrefix}${escapeHtml(seatingClassName(cahier))}</div>` +
    `<table class="print-table print-seating" dir="rtl"><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`
  );
}

// ---------------------------------------------------------------------------
// Station map

const stationCollator = new Intl.Collator('ar', { numeric: true });


// Station values of all classes, each once, in collation order with digit
// runs compared as numbers; equal ones keep the order first met.
export function sortStations(stations) {
  return [...stations].sort((a, b) => stationCollator.compare(a, b));
}

function stationClassLabel(cahier) {
  return firstNonEmpty(cahier?.meta?.qism, cahier?.name, PRINT_TEXTS.defaultClassLabel);
}

// For one class: station → group → names, in row order. Only active rows
// with both a station and a group count.
function seatsOf(cahier) {
  const seats = new Map();
  for (const row of activeStudents(cahier)) {
    const station = textOf(row?.values?.mahatta);
    const group = textOf(row?.values?.fawj);
    if (station === '' || group === '') continue;
    if (!seats.has(station)) seats.set(station, new Map());
    const byGroup = seats.get(station);
    if (!byGroup.has(group)) byGroup.set(group, []);
    byGroup.get(group).push(nameOf(row));
  }
  return seats;
}

export function buildStationMapHtml(cahiers) {
  const classes = (Array.isArray(cahiers) ? cahiers : []).filter((c) => c != null);
  const seatsByClass = classes.map(seatsOf);
  const seen = new Set();
  for (const seats of seatsByClass) for (const station of seats.keys()) seen.add(station);
  const stations = sortStations(seen);

  // With no class at all the one remaining column takes the whole 94%.
  const groupCols = Math.max(1, classes.length * 2);
  const share = percent(94 / groupCols);
  const colgroup = `<colgroup><col style="width:6%">${`<col style="width:${share}">`.repeat(groupCols)}</colgroup>`;

  const firstRow =
    headerCell(['th-rank'], 1, 2, PRINT_TEXTS.stationHeader) +
    classes
      .map((c) => `<th class="th-group" dir="auto" colspan="2" rowspan="1">${escapeHtml(stationClassLabel(c))}</th>`)
      .join('');
  const groupHeads = FAWJ_OPTIONS.map((option) => `<th>${escapeHtml(option)}</th>`).join('');
  const secondRow = classes.map(() => groupHeads).join('');

  const rowsFor = stations.length > 0 ? stations : [''];
  const body = rowsFor
    .map((station) => {
      let html = `<tr><td class="rank-badge">${escapeHtml(station)}</td>`;
      for (const seats of seatsByClass) {
        const byGroup = seats.get(station);
        for (const option of FAWJ_OPTIONS) {
          const names = byGroup?.get(option) ?? [];
          const lines = names.map((name, i) => `${i + 1}. ${escapeHtml(name)}`).join('<br>');
          html += `<td class="td-wrap">${lines}</td>`;
        }
      }
      return `${html}</tr>`;
    })
    .join('');

  return (
    `<div class="print-plan-title">${PRINT_TEXTS.stationMapTitle}</div>` +
    `<table class="print-table print-station-map" dir="rtl">${colgroup}` +
    `<thead><tr>${firstRow}</tr><tr>${secondRow}</tr></thead><tbody>${body}</tbody></table>`
  );
}

// ---------------------------------------------------------------------------
// Applying a descriptor to the page

function elementOf(doc, id) {
  return doc?.getElementById?.(id) ?? null;
}

// The page rule for landscape lives in its own style element, kept after every
// other style rule so it wins over the base A4 portrait rule.
export function setPrintOrientation(orientation, doc = globalThis.document) {
  if (!doc) return;
  let style = elementOf(doc, ORIENTATION_STYLE_ID);
  if (!style) {
    style = doc.createElement('style');
    style.id = ORIENTATION_STYLE_ID;
  }
  const parent = doc.head ?? doc.documentElement;
  if (style.parentNode !== parent || parent.lastElementChild !== style) parent.appendChild(style);
  const landscape = orientation === 'landscape';
  style.textContent = landscape ? LANDSCAPE_PAGE_RULE : '';
  // The page background is tiled at the page's height.
  doc.documentElement?.classList.toggle(LANDSCAPE_ROOT_MARKER, landscape);
}

function setLine(el, text) {
  if (!el) return;
  el.textContent = text;
  el.hidden = text === '';
}

function fieldText(doc, id) {
  const el = elementOf(doc, id);
  return el && typeof el.value === 'string' ? el.value.trim() : '';
}

export function termLineText(term) {
  const text = textOf(term).trim();
  if (text === '') return '';
  return text.startsWith(PRINT_TEXTS.termWord) ? text : `${PRINT_TEXTS.termPrefix}${text}`;
}

export function journalRangeText(from, to) {
  const start = textOf(from);
  const end = textOf(to);
  if (start && end) return `${PRINT_TEXTS.rangeFrom}${start} ${PRINT_TEXTS.rangeTo}${end}`;
  if (start) return `${PRINT_TEXTS.rangeFrom}${start}`;
  if (end) return `${PRINT_TEXTS.rangeTo}${end}`;
  return '';
}

// The class header's three print-only lines: teacher, term (grade books) and
// journal range (journal cahiers).
export function fillPrintHeaderLines(descriptor, doc = globalThis.document) {
  const d = descriptor ?? {};
  const teacher = textOf(d.teacherName).trim() || fieldText(doc, 'teacherNameInput');
  setLine(elementOf(doc, 'printTeacherName'), teacher ? `${PRINT_TEXTS.teacherPrefix}${teacher}` : '');

  const term = d.isGradeBookCahier ? textOf(d.fasl).trim() || fieldText(doc, 'faslInput') : '';
  setLine(elementOf(doc, 'printFasl'), d.isGradeBookCahier ? termLineText(term) : '');

  setLine(
    elementOf(doc, 'printJournalRange'),
    d.isCahierDeJournal ? journalRangeText(d.journalDateFrom, d.journalDateTo) : '',
  );
}

// Renders a descriptor into the print area, shared by the preview and the
// real print. Nothing to print empties the area and resets to portrait.
export function applyPrintContent(descriptor, doc = globalThis.document) {
  if (!doc) return;
  const body = doc.body;
  if (body) {
    body.classList.toggle(BODY_MARKER_HIDE_META, descriptor?.hideStandardHeader === true);
    body.classList.toggle(BODY_MARKER_EVAL, descriptor?.isEvaluation === true);
  }
  const area = elementOf(doc, 'printArea');
  if (!descriptor) {
    if (area) area.innerHTML = '';
    setPrintOrientation('portrait', doc);
    return;
  }
  if (typeof descriptor.customHtml === 'string') {
    if (area) area.innerHTML = descriptor.customHtml;
    setPrintOrientation(descriptor.orientation, doc);
    if (descriptor.hideStandardHeader !== true) fillPrintHeaderLines(descriptor, doc);
    return;
  }
  templateToPrintTable(descriptor.columns, descriptor.students, { containerEl: area });
  setPrintOrientation(descriptor.orientation, doc);
  fillPrintHeaderLines(descriptor, doc);
}

// Regenerates the print content right before every print, whoever starts it.
export function wirePrintRegeneration(getCurrent, win = globalThis.window) {
  if (!win || typeof getCurrent !== 'function') return;
  win.addEventListener('beforeprint', () => {
    applyPrintContent(getCurrent(), win.document);
  });
}

// ---------------------------------------------------------------------------
// Preview

export const PREVIEW_IDS = Object.freeze({
  overlay: 'printPreviewOverlay',
  frame: 'printPreviewFrame',
  confirm: 'printPreviewConfirm',
  close: 'printPreviewClose',
});

const PREVIEW_PAGE_ID = 'printPreviewPage';
const PREVIEW_BREAK_CLASS = 'print-preview-break';

const PAGE_SIZES = Object.freeze({
  portrait: { width: '210mm', height: '297mm' },
  landscape: { width: '297mm', height: '210mm' },
});

function isPrintMedia(mediaList) {
  for (const medium of Array.from(mediaList ?? [])) {
    if (/^(only\s+)?print\b/i.test(String(medium).trim())) return true;
  }
  return false;
}

// CSSRule type numbers of the grouping rules searched for print blocks.
const MEDIA_RULE = 4;
const IMPORT_RULE = 3;
const SUPPORTS_RULE = 12;

function readRules(sheet) {
  try {
    return sheet?.cssRules ?? null;
  } catch {
    return null;
  }
}

// Every rule inside the print blocks of the document's style sheets, in
// document order. Sheets whose rules cannot be read are skipped.
export function collectPrintRules(doc) {
  const out = [];
  const visit = (rules, inPrint) => {
    for (const rule of Array.from(rules ?? [])) {
      if (inPrint) {
        out.push(rule.cssText);
      } else if (rule.type === MEDIA_RULE) {
        visit(rule.cssRules, isPrintMedia(rule.media));
      } else if (rule.type === SUPPORTS_RULE) {
        visit(rule.cssRules, false);
      } else if (rule.type === IMPORT_RULE) {
        visit(readRules(rule.styleSheet), isPrintMedia(rule.media));
      }
    }
  };
  for (const sheet of Array.from(doc?.styleSheets ?? [])) {
    const rules = readRules(sheet);
    if (rules) visit(rules, isPrintMedia(sheet.media));
  }
  return out;
}

// The page wrapper: the sheet centred on a grey backdrop, 12mm above and
// below, at the page's width and at least its height.
function previewRules(size) {
  return [
    'html, body { margin: 0; padding: 0; background: #94a3b8; }',
    `#${PREVIEW_PAGE_ID} { display: flex; flex-direction: column; align-items: center; box-sizing: border-box;` +
      ' min-height: 100vh; padding: 12mm 0; background: #94a3b8; }',
    `#${PREVIEW_PAGE_ID} > * { box-sizing: border-box; flex: none; width: ${size.width}; min-height: ${size.height};` +
      ' background: #fff; box-shadow: 0 4px 18px rgba(0,0,0,.35); }',
  ];
}

// After the print rules, which reach the wrapper too: the wrapper and the
// sheet get their look back; consecutive tables get a visible separator
// (the page break has no effect on screen); the page background, tiled
// behind the whole document in print, is drawn on the sheet instead, once per
// page height.
function previewClosingRules(size) {
  return [
    'html { background: #94a3b8 !important; }',
    `html body #${PREVIEW_PAGE_ID} { display: flex !important; flex-direction: column !important;` +
      ' align-items: center !important; min-height: 100vh !important; padding: 12mm 0 !important;' +
      ' background: #94a3b8 !important; }',
    `html body #${PREVIEW_PAGE_ID} > * { box-sizing: border-box !important; width: ${size.width} !important;` +
      ` min-height: ${size.height} !important; margin: 0 !important;` +
      ` background: #fff var(--print-bg-url) top center / 100% ${size.height} repeat-y !important;` +
      ' box-shadow: 0 4px 18px rgba(0,0,0,.35) !important; }',
    `.${PREVIEW_BREAK_CLASS} { height: 0; margin-top: 14mm; border-top: 2px dashed #94a3b8; padding-top: 10mm; }`,
  ];
}

function stylesheetLinks(doc) {
  return Array.from(doc.querySelectorAll('link[rel~="stylesheet"]'))
    .map((link) => `<link rel="stylesheet" href="${escapeAttr(link.getAttribute('href'))}">`)
    .join('');
}

// The frame document: the program's style sheets, the page wrapper around a
// copy of the content panel, the print rules applied unconditionally.
export function buildPreviewDocumentHtml({ stylesheets = '', printRules = [], orientation, panelHtml = '', hideMeta }) {
  const size = PAGE_SIZES[orientation === 'landscape' ? 'landscape' : 'portrait'];
  const rules = [...previewRules(size), ...printRules, ...previewClosingRules(size)];
  const bodyClass = hideMeta ? ` class="${BODY_MARKER_HIDE_META}"` : '';
  return (
    '<!doctype html><html dir="rtl" lang="ar"><head><meta charset="utf-8">' +
    `${stylesheets}<style>${rules.join('\n').replace(/<\/style/gi, '<\\/style')}</style></head>` +
    `<body${bodyClass}><div id="${PREVIEW_PAGE_ID}" class="print-preview-page">${panelHtml}</div></body></html>`
  );
}

// The element holding the class header, the live grid and the print area.
export function findContentPanel(doc) {
  const marked = doc.querySelector('[data-print-panel]') ?? elementOf(doc, 'contentPanel');
  if (marked) return marked;
  const area = elementOf(doc, 'printArea');
  const view = elementOf(doc, 'classView');
  return view?.parentElement ?? area?.parentElement ?? null;
}

function printBgValue(doc) {
  const root = doc.documentElement;
  const view = doc.defaultView;
  let value = '';
  try {
    value = view?.getComputedStyle?.(root)?.getPropertyValue('--print-bg-url') ?? '';
  } catch {
    value = '';
  }
  return (value || root.style.getPropertyValue('--print-bg-url') || '').trim();
}

export function closePrintPreview(doc = globalThis.document) {
  const overlay = elementOf(doc, PREVIEW_IDS.overlay);
  if (overlay) overlay.hidden = true;
}

// Applies the current descriptor, then shows a copy of the content panel at
// A4 size in the preview frame. Does nothing when there is nothing to print.
export function openPrintPreview(getCurrent, doc = globalThis.document) {
  const descriptor = typeof getCurrent === 'function' ? getCurrent() : null;
  if (!descriptor || !doc) return false;
  applyPrintContent(descriptor, doc);

  const overlay = elementOf(doc, PREVIEW_IDS.overlay);
  const frame = elementOf(doc, PREVIEW_IDS.frame);
  if (!overlay || !frame) return false;
  const panel = findContentPanel(doc);
  const html = buildPreviewDocumentHtml({
    stylesheets: stylesheetLinks(doc),
    printRules: collectPrintRules(doc),
    orientation: descriptor.orientation,
    panelHtml: panel ? panel.outerHTML : '',
    hideMeta: doc.body?.classList.contains(BODY_MARKER_HIDE_META),
  });

  overlay.hidden = false;
  const fdoc = frame.contentDocument;
  if (fdoc) {
    fdoc.open();
    fdoc.write(html);
    fdoc.close();
    // Tables are not boxes a border with padding can be drawn above, so the
    // separator between two pages is an element of its own.
    for (const table of fdoc.querySelectorAll('#printArea .print-table + .print-table')) {
      const separator = fdoc.createElement('div');
      separator.className = PREVIEW_BREAK_CLASS;
      table.before(separator);
    }
    const bg = printBgValue(doc);
    if (bg) fdoc.documentElement.style.setProperty('--print-bg-url', bg);
    if (fdoc.scrollingElement) fdoc.scrollingElement.scrollTop = 0;
  }
  overlay.scrollTop = 0;
  return true;
}

