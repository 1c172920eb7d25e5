// Rebuilding a class list from the text items an OCR engine found on a page:
// rows by vertical position, the header row by its labels (or by the
// school-year line above it), column bands, cells, students and title lines,
// in the shape of a parsed roster (see workbook/roster-read.js).
//
// Pure: items in, records out. No DOM, no store.

import { HEADER_KEYWORDS, parseInfoLine } from '../workbook/roster-read.js';

// ---------------------------------------------------------------------------
// OCR items

/** Reverses a text holding Arabic letters character by character (visual → logical order). */
export function fixReadingOrder(text) {
  const value = text == null ? '' : String(text);
  return /[\u0600-\u06FF]/u.test(value) ? Array.from(value).reverse().join('') : value;
}

// Invisible direction marks an engine may put around numbers, and the
// strokes it reads on a table's vertical rules at the ends of a cell (bars,
// brackets, "=" and "—", which no name, number or date starts or ends with).
const DIRECTION_MARKS = /[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]/gu;
const RULE_STROKES_AT_ENDS = /^[\s|\u00A6[\]=\u2014]+|[\s|\u00A6[\]=\u2014]+$/gu;

/** An item's text without direction marks and without rule strokes at its ends. */
export function cleanItemText(text) {
  return String(text ?? '')
    .replace(DIRECTION_MARKS, '')
    .replace(RULE_STROKES_AT_ENDS, '')
    .trim();
}

/** Orders in which an engine may hand back the characters of an item. */
export const READING_ORDERS = Object.freeze({ logical: 'logical', visual: 'visual' });

function finiteOr(value, fallback) {
  const n = Number(value);
  return Number.isFinite(n) ? n : fallback;
}

/**
 * The engine's items ({text, polygon: [[x, y], …] or [{x, y}, …], score 0..1})
 * as OCR items {text, x0, x1, y0, y1, conf}. `order` is the engine's own
 * declaration of the order of its characters: a visual-order engine's
 * Arabic items are turned back into reading order. Texts lose the direction
 * marks and the rule strokes ("|", "[", "]", "=", "—") at their ends that a ruled
 * table leaves in them. Items whose text is then empty, or that have no
 * usable outline, are dropped.
 */
export function toOcrItems(engineItems, order = READING_ORDERS.logical) {
  const items = [];
  for (const raw of engineItems ?? []) {
    if (raw == null) continue;
    let text = cleanItemText(raw.text);
    if (order === READING_ORDERS.visual) text = fixReadingOrder(text);
    if (text === '') continue;
    const xs = [];
    const ys = [];
    for (const point of Array.isArray(raw.polygon) ? raw.polygon : []) {
      const x = Array.isArray(point) ? point[0] : point?.x;
      const y = Array.isArray(point) ? point[1] : point?.y;
      if (Number.isFinite(Number(x)) && Number.isFinite(Number(y))) {
        xs.push(Number(x));
        ys.push(Number(y));
      }
    }
    if (xs.length === 0) continue;
    const score = finiteOr(raw.score, null);
    items.push({
      text,
      x0: Math.min(...xs),
      x1: Math.max(...xs),
      y0: Math.min(...ys),
      y1: Math.max(...ys),
      conf: score === null ? 0 : Math.round(score * 100),
    });
  }
  return items;
}

// ---------------------------------------------------------------------------
// Rows

const centreY = (item) => (item.y0 + item.y1) / 2;
const centreX = (item) => (item.x0 + item.x1) / 2;

/** Median of the items' heights, or 20 when that median is 0 (or there are no items). */
export function medianItemHeight(items) {
  const heights = items.map((item) => item.y1 - item.y0).sort((a, b) => a - b);
  if (heights.length === 0) return 20;
  const mid = heights.length >> 1;
  const median = heights.length % 2 === 1 ? heights[mid] : (heights[mid - 1] + heights[mid]) / 2;
  return median === 0 ? 20 : median;
}

/** Row clusters {items, yc}, top to bottom. */
export function clusterRows(items) {
  const h = medianItemHeight(items);
  const sorted = items
    .map((item, i) => ({ item, i }))
    .sort((a, b) => centreY(a.item) - centreY(b.item) || a.i - b.i)
    .map(({ item }) => item);
  const rows = [];
  let row = null;
  let sum = 0;
  for (const item of sorted) {
    const c = centreY(item);
    if (row === null || c - row.yc > 0.65 * h) {
      row = { items: [item], yc: c };
      sum = c;
      rows.push(row);
    } else {
      row.items.push(item);
      sum += c;
      row.yc = sum / row.items.length;
    }
  }
  return rows;
}

// Items of one cell or label in reading order: text lines top to bottom
// (a cell wrapped onto two lines reads its upper line first), each line
// from right to left.
function readingOrder(items) {
  if (items.length < 2) return items.slice();
  const lines = clusterRows(items);
  return lines.flatMap((line) =>
    line.items.slice().sort((a, b) => b.x1 - a.x1 || centreX(b) - centreX(a)),
  );
}

/** The items' texts in reading order, joined by single spaces and trimmed. */
export function joinTexts(items) {
  return readingOrder(items)
    .map((item) => item.text)
    .join(' ')
    .replace(/\s+/gu, ' ')
    .trim();
}

// ---------------------------------------------------------------------------
// Header labels and their roles

export const CORE_ROLES = Object.freeze(['matricule', 'nom', 'prenom', 'date_n', 'obs']);

/** The role tests after the roster import's own header tests, in order. */
export const ROLE_PATTERNS = Object.freeze([
  ...CORE_ROLES.map((role) => Object.freeze({ role, test: (text) => HEADER_KEYWORDS[role].some((re) => re.test(text)) })),
  Object.freeze({ role: 'order', test: (text) => text.includes('الترتيب') }),
  Object.freeze({ role: 'reg_no', test: (text) => /رقم\s*التسجيل/u.test(text) }),
  Object.freeze({ role: 'gender', test: (text) => text === 'الجنس' }),
  Object.freeze({ role: 'section', test: (text) => text.includes('القسم') || text.startsWith('السن') }),
  // A heading of a blurred photograph read with its first word damaged
  // ("«قمالتعريف", "تريخ الميلاد"): its second word alone names the column,
  // since no other column of the list holds it.
  Object.freeze({ role: 'matricule', test: (text) => text.includes('التعريف') }),
  Object.freeze({ role: 'date_n', test: (text) => text.includes('الميلاد') }),
]);

/** Role of a header label's text: a role of ROLE_PATTERNS, 'extra', or null when empty. */
export function classifyLabel(text) {
  const cleaned = String(text ?? '')
    .replace(/[|.:!'"،_]/gu, '')
    .trim()
    .normalize('NFC');
  if (cleaned === '') return null;
  for (const { role, test } of ROLE_PATTERNS) if (test(cleaned)) return role;
  return 'extra';
}

/**
 * Groups a row's items into header labels {x0, x1, text, items}: an item joins
 * the first group it overlaps by more than 0.4 of the narrower width.
 */
export function mergeIntoLabels(rowItems) {
  const groups = [];
  const sorted = rowItems
    .map((item, i) => ({ item, i }))
    .sort((a, b) => a.item.x0 - b.item.x0 || a.i - b.i)
    .map(({ item }) => item);
  for (const item of sorted) {
    const group = groups.find((g) => {
      const narrower = Math.min(g.x1 - g.x0, item.x1 - item.x0);
      if (!(narrower > 0)) return false;
      const overlap = Math.min(g.x1, item.x1) - Math.max(g.x0, item.x0);
      return overlap / narrower > 0.4;
    });
    if (group) {
      group.items.push(item);
      group.x0 = Math.min(group.x0, item.x0);
      group.x1 = Math.max(group.x1, item.x1);
    } else {
      groups.push({ x0: item.x0, x1: item.x1, items: [item] });
    }
  }
  return groups.map((g) => ({ x0: g.x0, x1: g.x1, text: joinTexts(g.items), items: g.items }));
}

function labelScore(labels) {
  return labels.filter((label) => {
    const role = classifyLabel(label.text);
    return role !== null && role !== 'extra';
  }).length;
}

const YEAR_RANGE = /[0-9]{4}\s*-\s*[0-9]{4}/u;

/** Index of the last of the first 10 rows holding a school-year range ("2024-2025"), or -1. */
export function locateHeaderRowIdx(rows) {
  let found = -1;
  for (let r = 0; r < Math.min(10, rows.length); r += 1) {
    if (rows[r].items.some((item) => YEAR_RANGE.test(item.text))) found = r;
  }
  return found;
}

/**
 * The header row: {idx, labels, byLabels} or null.
 * By its labels: the best of the first 12 rows with at least two known
 * labels. Otherwise the row after the school-year line, when it has one.
 */
export function findHeaderRow(rows) {
  let best = -1;
  let bestScore = -1;
  let bestLabels = null;
  for (let r = 0; r < Math.min(12, rows.length); r += 1) {
    const labels = mergeIntoLabels(rows[r].items);
    const score = labelScore(labels);
    if (score > bestScore) {
      best = r;
      bestScore = score;
      bestLabels = labels;
    }
  }
  if (best >= 0 && bestScore >= 2) return { idx: best, labels: bestLabels, byLabels: true };
  const anchor = locateHeaderRowIdx(rows);
  if (anchor >= 0 && anchor + 1 < rows.length) {
    const labels = mergeIntoLabels(rows[anchor + 1].items);
    if (labelScore(labels) >= 1) return { idx: anchor + 1, labels, byLabels: false };
  }
  return null;
}

// ---------------------------------------------------------------------------
// Column bands

/**
 * Column bounds from right to left (page width … 0) at the n − 1 widest gaps
 * between the items' horizontal centres, or null when there are fewer than
 * 2n items.
 */
export function boundsFromDataGaps(items, n, pageWidth) {
  if (items.length < 2 * n) return null;
  const centres = items.map(centreX).sort((a, b) => a - b);
  const gaps = [];
  for (let i = 0; i + 1 < centres.length; i += 1) gaps.push({ i, width: centres[i + 1] - centres[i] });
  gaps.sort((a, b) => b.width - a.width || a.i - b.i);
  const cuts = gaps
    .slice(0, Math.max(0, n - 1))
    .map(({ i }) => Math.round((centres[i] + centres[i + 1]) / 2))
    .sort((a, b) => b - a);
  return [pageWidth, ...cuts, 0];
}

// True when every label's centre lies in the band of its own rank.
function labelsFitBounds(sorted, bounds) {
  return sorted.every((label, i) => {
    const c = centreX(label);
    return bounds[i + 1] <= c && c < bounds[i];
  });
}

/**
 * Column bounds from right to left with one boundary between each pair of
 * neighbouring labels: at the widest gap between the data centres (and the
 * two labels' own centres) lying between the two labels, or halfway between
 * the labels when no data lie there.
 */
export function boundsBetweenLabels(sorted, items, pageWidth) {
  const centres = items.map(centreX).sort((a, b) => a - b);
  const bounds = [pageWidth];
  for (let i = 0; i + 1 < sorted.length; i += 1) {
    const hi = centreX(sorted[i]);
    const lo = centreX(sorted[i + 1]);
    const points = [lo, ...centres.filter((c) => c > lo && c < hi), hi];
    let cut = null;
    let widest = 0;
    for (let k = 0; k + 1 < points.length; k += 1) {
      const gap = points[k + 1] - points[k];
      if (gap > widest) {
        widest = gap;
        cut = Math.round((points[k] + points[k + 1]) / 2);
      }
    }
    if (cut === null) cut = Math.round((sorted[i].x0 + sorted[i + 1].x1) / 2);
    bounds.push(Math.min(cut, bounds[bounds.length - 1]));
  }
  bounds.push(0);
  return bounds;
}

/**
 * Column bands from the header labels; `dataItems` are the items of the rows
 * below the header. The bounds come from the widest gaps in the data; when
 * those bands would not hold their own labels (a heading or a column the
 * engine missed shifts every band after it), each boundary is sought between
 * its two labels instead.
 */
export function deriveColumnsFromHeader(labels, dataItems, pageWidth) {
  const sorted = labels.slice().sort((a, b) => centreX(b) - centreX(a));
  const n = sorted.length;
  let bounds = boundsFromDataGaps(dataItems, n, pageWidth);
  if (bounds !== null && !labelsFitBounds(sorted, bounds)) bounds = boundsBetweenLabels(sorted, dataItems, pageWidth);
  if (bounds === null) {
    bounds = [pageWidth];
    for (let i = 0; i + 1 < n; i += 1) bounds.push(Math.round((sorted[i].x0 + sorted[i + 1].x1) / 2));
    bounds.push(0);
  }
  const bands = sorted.map((label, idx) => ({
    idx,
    role: classifyLabel(label.text),
    label: label.text,
    xMin: bounds[idx + 1],
    xMax: bounds[idx],
  }));
  return n === 0 ? bands : withUnheadedRightColumn(bands, sorted[0], dataItems);
}

const ROW_NUMBER = /^\d{1,3}$/;

/**
 * The row-number column at the right edge of the list often has no heading
 * the engine reads; its numbers then fall into the first headed column's band
 * and glue onto its texts. When the rightmost band holds items lying wholly
 * right of its heading, apart from (not touching) the items under the
 * heading, those items are a column of their own: it gets its own band (the
 * row-number role when they are all short numbers), and the bands are
 * numbered again. Text right-aligned under a centred heading is not split
 * off: the longer texts that reach under the heading share its right edge.
 */
function withUnheadedRightColumn(bands, heading, dataItems) {
  const first = bands[0];
  const inBand = dataItems.filter((item) => first.xMin <= centreX(item) && centreX(item) < first.xMax);
  const outside = inBand.filter((item) => item.x0 > heading.x1);
  const under = inBand.filter((item) => item.x0 <= heading.x1);
  if (outside.length === 0 || under.length === 0) return bands;
  const outsideStart = Math.min(...outside.map((item) => item.x0));
  const underEnd = Math.max(...under.map((item) => item.x1));
  if (underEnd >= outsideStart) return bands;
  const cut = Math.round((underEnd + outsideStart) / 2);
  const numbers = outside.every((item) => ROW_NUMBER.test(String(item.text).trim()));
  const column = { idx: 0, role: numbers ? 'order' : null, label: '', xMin: cut, xMax: first.xMax };
  return [column, { ...first, xMax: cut }, ...bands.slice(1)].map((band, idx) => ({ ...band, idx }));
}

/** The ministry list's nine columns, right to left, with their shares of the page width. */
export const FALLBACK_ROLE_FRACTIONS = Object.freeze(
  [
    ['order', 0.058],
    ['matricule', 0.1417],
    ['reg_no', 0.071],
    ['nom', 0.1504],
    ['prenom', 0.1727],
    ['gender', 0.062],
    ['date_n', 0.139],
    ['section', 0.0954],
    ['obs', 0.1098],
  ].map(([role, share]) => Object.freeze({ role, share })),
);

/** The nine fallback bands across a page of the given width. */
export function fallbackColumns(pageWidth) {
  let right = pageWidth;
  return FALLBACK_ROLE_FRACTIONS.map(({ role, share }, idx) => {
    const last = idx === FALLBACK_ROLE_FRACTIONS.length - 1;
    const xMin = last ? 0 : right - Math.round(pageWidth * share);
    const band = { idx, role, label: role, xMin, xMax: right };
    right = xMin;
    return band;
  });
}

/** The roster's columns from the bands: one per core role, every other band a mark column. */
export function rosterColumns(bands) {
  const columns = { matricule: null, nom: null, prenom: null, date_n: null, obs: null, grades: [] };
  for (const band of bands) {
    if (CORE_ROLES.includes(band.role) && columns[band.role] === null) {
      columns[band.role] = band.idx;
    } else {
      const key = band.label !== '' && band.label != null ? band.label : (band.role ?? '');
      columns.grades.push({ key, label: key, colIdx: band.idx });
    }
  }
  return columns;
}

/** Cells of one row, one per band: {text, conf} (conf null when the cell is empty). */
export function bucketRowIntoColumns(rowItems, bands) {
  const buckets = bands.map(() => []);
  for (const item of rowItems) {
    const cx = centreX(item);
    let at = bands.findIndex((band) => band.xMin <= cx && cx < band.xMax);
    if (at < 0) {
      let nearest = Infinity;
      bands.forEach((band, i) => {
        const distance = Math.abs((band.xMin + band.xMax) / 2 - cx);
        if (distance < nearest) {
          nearest = distance;
          at = i;
        }
      });
    }
    if (at >= 0) buckets[at].push(item);
  }
  return buckets.map((items) => ({
    text: joinTexts(items),
    conf: items.length === 0 ? null : Math.min(...items.map((item) => item.conf)),
  }));
}

// Sets an own property even for keys such as "__proto__"; labels come from the page.
function setOwn(record, key, value) {
  Object.defineProperty(record, key, { value, enumerable: true, writable: true, configurable: true });
}

/**
 * The parsed roster read from a page's OCR items. Besides the fields of a
 * workbook roster it carries `headerDetected` (header found by its labels),
 * `titles` (the title lines) and each student's `cellConf`.
 */
export function reconstructSheet(items, pageWidth, pageHeight, sheetName) {
  const rows = clusterRows(items ?? []);
  const header = findHeaderRow(rows);
  const anchor = header === null ? locateHeaderRowIdx(rows) : -1;

  let bands;
  let titleRows;
  let dataRows;
  let headerRowIdx;
  if (header !== null) {
    headerRowIdx = header.idx;
    titleRows = rows.slice(0, header.idx);
    dataRows = rows.slice(header.idx + 1);
    bands = deriveColumnsFromHeader(header.labels, dataRows.flatMap((row) => row.items), pageWidth);
  } else {
    bands = fallbackColumns(pageWidth);
    if (anchor >= 0 && anchor + 1 < rows.length) {
      headerRowIdx = anchor + 1;
      titleRows = rows.slice(0, anchor + 1);
      dataRows = rows.slice(anchor + 2);
    } else {
      headerRowIdx = 0;
      titleRows = [];
      dataRows = rows;
    }
  }

  const columns = rosterColumns(bands);
  const bandAt = new Map(bands.map((band, i) => [band.idx, i]));
  const students = [];
  dataRows.forEach((row, rowIdx) => {
    const cells = bucketRowIntoColumns(row.items, bands);
    const cell = (idx) => (idx === null ? { text: '', conf: null } : cells[bandAt.get(idx)]);
    const matricule = cell(columns.matricule);
    const nom = cell(columns.nom);
    const prenom = cell(columns.prenom);
    if (matricule.text === '' && nom.text === '' && prenom.text === '') return;
    const grades = {};
    for (const { key, colIdx } of columns.grades) setOwn(grades, key, cell(colIdx).text);
    students.push({
      rowIdx,
      matricule: matricule.text,
      nom: nom.text,
      prenom: prenom.text,
      date_n: cell(columns.date_n).text,
      obs: cell(columns.obs).text,
      grades,
      cellConf: { matricule: matricule.conf, nom: nom.conf, prenom: prenom.conf },
    });
  });

  const titles = titleRows.map((row) => joinTexts(row.items)).filter((line) => line !== '');
  const info = titles.length >= 1 ? titles[titles.length - 1] : '';
  const school = titles.length >= 2 ? titles[titles.length - 2] : '';
  const { sana, fawj, fasl } = parseInfoLine(info);

  return {
    sheetName: sheetName == null ? '' : String(sheetName),
    school,
    info,
    fawj,
    sana,
    fasl,
    titles,
    columns,
    bands,
    students,
    headerRowIdx,
    headerDetected: header !== null && header.byLabels,
    pageWidth,
    pageHeight,
  };
}
