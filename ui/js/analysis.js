// Results analysis: a printable report on one cahier's marks — statistics per
// component, the distribution over six grade bands, the five best students
// and the students below 10 who need remediation, then room for the
// teacher's remarks and signature.
//
// Pure: builds markup from the cahier alone (no DOM, no store). Every text
// taken from the cahier or its template is escaped.

import { findNode, activeStudents, STUDENT_STATUSES } from './templates/templates.js';
import { parseGradeValue, formatTwoDecimals } from './grades.js';
import { escapeHtml } from './escape.js';
import { EVAL_AVERAGE_LEAF_ID, TEST_LEAF_ID, EXAM_LEAF_ID, TERM_AVERAGE_LEAF_ID } from './field-ids.js';

// The components reported on, in this order; the last one present ranks the
// students.
export const ANALYSIS_COMPONENT_IDS = Object.freeze([EVAL_AVERAGE_LEAF_ID, TEST_LEAF_ID, EXAM_LEAF_ID, TERM_AVERAGE_LEAF_ID]);

export const GRADE_BANDS = Object.freeze([
  { from: 0, below: 8, label: 'أقل من 8' },
  { from: 8, below: 10, label: 'من 8 إلى أقل من 10' },
  { from: 10, below: 12, label: 'من 10 إلى أقل من 12' },
  { from: 12, below: 14, label: 'من 12 إلى أقل من 14' },
  { from: 14, below: 16, label: 'من 14 إلى أقل من 16' },
  { from: 16, below: Infinity, label: '16 فما فوق' },
]);

const PASS_MARK = 10;
const TOP_COUNT = 5;
const NOTE_LINES = 4;
const DASH = '—';

export const ANALYSIS_TEXTS = Object.freeze({
  title: 'تحليل النتائج',
  classPrefix: 'القسم : ',
  termPrefix: 'الفصل : ',
  yearPrefix: 'السنة الدراسية : ',
  countPrefix: 'عدد التلاميذ : ',
  teacherPrefix: 'الأستاذ(ة) : ',
  separator: ' · ',
  noMarks: 'لا توجد علامات في هذا الدفتر بعد.',
  statsTitle: '1. الإحصائيات العامة',
  statsHeader: 'المؤشر',
  bandsTitle: '2. توزيع التلاميذ حسب الفئات',
  bandsHeader: 'الفئة',
  nameHeader: 'الإسم واللقب',
  noRemediation: 'لا يوجد — جميع التلاميذ متحصلون على 10 فما فوق.',
  notesTitle: '5. ملاحظات واقتراحات الأستاذ(ة)',
  signature: 'إمضاء الأستاذ(ة) :',
});

const STAT_ROWS = Object.freeze([
  { label: 'عدد التلاميذ المُقيَّمين', cell: (s) => String(s.n) },
  { label: 'أعلى علامة', cell: (s) => formatFigure(s.highest) },
  { label: 'أدنى علامة', cell: (s) => formatFigure(s.lowest) },
  { label: 'معدل القسم', cell: (s) => formatFigure(s.mean), bold: true },
  { label: 'الانحراف المعياري', cell: (s) => formatFigure(s.deviation) },
  { label: 'عدد المتحصلين على 10 فما فوق', cell: (s) => String(s.passes) },
  { label: 'نسبة النجاح', cell: (s) => percentHtml(s.passes, s.n), bold: true },
  { label: 'عدد المتحصلين على أقل من 10', cell: (s) => String(s.failures) },
  { label: 'نسبة الإخفاق', cell: (s) => percentHtml(s.failures, s.n) },
]);

// ---------------------------------------------------------------------------
// Figures

// At most two decimals, a half going up, no trailing zeros.
export function formatFigure(value) {
  return formatTwoDecimals(value);
}

// part ÷ whole × 100 in the two-decimal form followed by "%"; "—" for a
// whole of 0.
export function formatPercent(part, whole) {
  if (!whole) return DASH;
  return `${formatFigure((part / whole) * 100)}%`;
}

function percentHtml(part, whole) {
  const text = formatPercent(part, whole);
  return text === DASH ? text : `<span dir="ltr">${text}</span>`;
}

// The row's mark in a leaf, or null when the value is empty or not a valid
// 0–20 mark.
export function markOf(row, leafId) {
  const parsed = parseGradeValue(row?.values?.[leafId]);
  return parsed.valid && parsed.normalized !== '' ? parsed.num : null;
}

// n, highest, lowest, mean, population standard deviation, passes and
// failures of a list of marks; null when there are none.
export function componentStats(marks) {
  const n = marks.length;
  if (n === 0) return null;
  const sum = marks.reduce((acc, mark) => acc + mark, 0);
  const mean = sum / n;
  const squares = marks.reduce((acc, mark) => acc + (mark - mean) ** 2, 0);
  const passes = marks.filter((mark) => mark >= PASS_MARK).length;
  return {
    n,
    highest: Math.max(...marks),
    lowest: Math.min(...marks),
    mean,
    deviation: Math.sqrt(squares / n),
    passes,
    failures: n - passes,
  };
}

export function bandIndex(mark) {
  return GRADE_BANDS.findIndex((band) => mark >= band.from && mark < band.below);
}

export function bandCounts(marks) {
  const counts = GRADE_BANDS.map(() => 0);
  for (const mark of marks) {
    const index = bandIndex(mark);
    if (index >= 0) counts[index] += 1;
  }
  return counts;
}

// ---------------------------------------------------------------------------
// Components

// The analysable leaves the cahier's template holds, in the fixed order.
export function analysisComponents(cahier) {
  const columns = cahier?.template?.columns;
  const out = [];
  for (const id of ANALYSIS_COMPONENT_IDS) {
    const node = findNode(columns, id);
    if (node && node.kind !== 'group') out.push({ id, label: node.label == null ? '' : String(node.label) });
  }
  return out;
}

export function isAvailable(cahier) {
  return analysisComponents(cahier).length > 0;
}

// Students with a mark in the key component, in roster order: the five best
// (highest first) and those below 10 (lowest first); ties keep roster order.
export function rankStudents(students, keyId) {
  const marked = [];
  for (const row of students) {
    const mark = markOf(row, keyId);
    if (mark !== null) marked.push({ row, mark });
  }
  const top = [...marked].sort((a, b) => b.mark - a.mark).slice(0, TOP_COUNT);
  const remediation = marked.filter((entry) => entry.mark < PASS_MARK).sort((a, b) => a.mark - b.mark);
  return { top: top.map((e) => e.row), remediation: remediation.map((e) => e.row) };
}

// ---------------------------------------------------------------------------
// Markup

function firstNonEmpty(...values) {
  for (const value of values) {
    if (value != null && String(value) !== '') return String(value);
  }
  return '';
}

function isSet(value) {
  return value != null && String(value) !== '';
}

function share(total, parts) {
  return `${(total / parts).toFixed(3)}%`;
}

function colgroup(widths) {
  return `<colgroup>${widths.map((w) => `<col style="width:${w}">`).join('')}</colgroup>`;
}

function table(widths, headCells, bodyRows) {
  return (
    `<table class="print-table analysis-table" dir="rtl">${colgroup(widths)}` +
    `<thead><tr>${headCells.join('')}</tr></thead><tbody>${bodyRows.join('')}</tbody></table>`
  );
}

function sectionTitle(text) {
  return `<div class="analysis-section-title">${escapeHtml(text)}</div>`;
}

function subtitleLines(cahier, activeCount) {
  const meta = cahier?.meta ?? {};
  const items = [`${ANALYSIS_TEXTS.classPrefix}${escapeHtml(firstNonEmpty(meta.qism, meta.fawj, cahier?.name))}`];
  if (isSet(meta.fasl)) items.push(`${ANALYSIS_TEXTS.termPrefix}${escapeHtml(meta.fasl)}`);
  if (isSet(meta.sana)) items.push(`${ANALYSIS_TEXTS.yearPrefix}<bdi dir="ltr">${escapeHtml(meta.sana)}</bdi>`);
  items.push(`${ANALYSIS_TEXTS.countPrefix}${activeCount}`);
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  for (const [key, status] of Object.entries(STUDENT_STATUSES)) {
    const count = rows.filter((row) => row?.status === key).length;
    if (count > 0) items.push(`${status.label} : ${count}`);
  }
  const lines = [`<div class="print-plan-subtitle analysis-subtitle">${items.join(ANALYSIS_TEXTS.separator)}</div>`];
  if (isSet(meta.teacherName)) {
    lines.push(
      `<div class="print-plan-subtitle analysis-subtitle">${ANALYSIS_TEXTS.teacherPrefix}${escapeHtml(meta.teacherName)}</div>`,
    );
  }
  return lines.join('');
}

function statisticsTable(components, stats) {
  const widths = ['34%', ...components.map(() => share(66, components.length))];
  const head = [
    `<th>${ANALYSIS_TEXTS.statsHeader}</th>`,
    ...components.map((c) => `<th>${escapeHtml(c.label)}</th>`),
  ];
  const body = STAT_ROWS.map((row) => {
    const cells = stats.map((s) => {
      if (!s) return `<td>${DASH}</td>`;
      const text = row.cell(s);
      return `<td>${row.bold ? `<strong>${text}</strong>` : text}</td>`;
    });
    return `<tr><td class="analysis-label">${row.label}</td>${cells.join('')}</tr>`;
  });
  return table(widths, head, body);
}

function bandsTable(components, marksByComponent) {
  const widths = ['34%', ...components.map(() => share(66, components.length))];
  const head = [
    `<th>${ANALYSIS_TEXTS.bandsHeader}</th>`,
    ...components.map((c) => `<th>${escapeHtml(c.label)}</th>`),
  ];
  const counts = marksByComponent.map(bandCounts);
  const body = GRADE_BANDS.map((band, b) => {
    const cells = marksByComponent.map((marks, c) => {
      if (marks.length === 0) return `<td>${DASH}</td>`;
      const count = counts[c][b];
      return `<td>${count} (${percentHtml(count, marks.length)})</td>`;
    });
    return `<tr><td class="analysis-label">${band.label}</td>${cells.join('')}</tr>`;
  });
  return table(widths, head, body);
}

// Bar charts of the six bands, one per analysed component, drawn right to
// left: the lowest band on the right, as the table reads.
const CHART = Object.freeze({ width: 300, height: 170, top: 26, bottom: 34, side: 10, gap: 8 });
const BAR_COLOURS = Object.freeze(['#d9534f', '#f0ad4e', '#8fb3ef', '#5f8fe3', '#3b6fd9', '#2a55b3']);
const BAND_TICKS = Object.freeze(['0–8', '8–10', '10–12', '12–14', '14–16', '16–20']);

export function bandChartSvg(label, counts) {
  const { width, height, top, bottom, side, gap } = CHART;
  const highest = Math.max(1, ...counts);
  const slot = (width - 2 * side) / counts.length;
  const barWidth = slot - gap;
  const plot = height - top - bottom;
  const bars = counts.map((count, b) => {
    const x = width - side - (b + 1) * slot + gap / 2;
    const h = count === 0 ? 0 : Math.max(2, (count / highest) * plot);
    const y = top + plot - h;
    const cx = x + barWidth / 2;
    return (
      `<rect x="${x.toFixed(1)}" y="${y.toFixed(1)}" width="${barWidth.toFixed(1)}" height="${h.toFixed(1)}" rx="3" fill="${BAR_COLOURS[b]}"/>` +
      `<text class="analysis-chart-count" x="${cx.toFixed(1)}" y="${(y - 4).toFixed(1)}" text-anchor="middle">${count}</text>` +
      `<text class="analysis-chart-tick" x="${cx.toFixed(1)}" y="${(height - bottom + 14).toFixed(1)}" text-anchor="middle" direction="ltr">${BAND_TICKS[b]}</text>`
    );
  });
  const baseline = top + plot;
  return (
    `<figure class="analysis-chart"><figcaption>${escapeHtml(label)}</figcaption>` +
    `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" width="${width}" height="${height}" role="img" aria-label="${escapeHtml(label)}">` +
    `<line x1="${side}" y1="${baseline}" x2="${width - side}" y2="${baseline}" stroke="#9aa7bd" stroke-width="1"/>` +
    `${bars.join('')}</svg></figure>`
  );
}

function bandCharts(components, marksByComponent) {
  const charts = components
    .map((component, c) => (marksByComponent[c].length === 0 ? '' : bandChartSvg(component.label, bandCounts(marksByComponent[c]))))
    .filter((chart) => chart !== '');
  return `<div class="analysis-charts">${charts.join('')}</div>`;
}

function studentsTable(components, rows) {
  const widths = ['6%', '34%', ...components.map(() => share(60, components.length))];
  const head = [
    '<th class="th-rank"></th>',
    `<th class="th-student-name">${ANALYSIS_TEXTS.nameHeader}</th>`,
    ...components.map((c) => `<th>${escapeHtml(c.label)}</th>`),
  ];
  const body = rows.map((row, i) => {
    const values = row?.values ?? {};
    const cells = components.map((c) => `<td>${escapeHtml(values[c.id])}</td>`);
    return (
      `<tr><td class="rank-badge">${i + 1}</td>` +
      `<td class="col-student-name">${escapeHtml(values.nom_complet)}</td>${cells.join('')}</tr>`
    );
  });
  return table(widths, head, body);
}

function notesBlock() {
  const lines = '<div class="analysis-note-line"></div>'.repeat(NOTE_LINES);
  return (
    sectionTitle(ANALYSIS_TEXTS.notesTitle) +
    `<div class="analysis-notes">${lines}</div>` +
    `<div class="analysis-signature">${ANALYSIS_TEXTS.signature}</div>`
  );
}

// The whole report as print markup.
export function buildAnalysisHtml(cahier) {
  const students = activeStudents(cahier);
  const components = analysisComponents(cahier);
  const parts = [
    `<div class="print-plan-title">${ANALYSIS_TEXTS.title}</div>`,
    subtitleLines(cahier, students.length),
  ];

  const marksByComponent = components.map((c) =>
    students.map((row) => markOf(row, c.id)).filter((mark) => mark !== null),
  );
  if (marksByComponent.every((marks) => marks.length === 0)) {
    parts.push(`<p class="analysis-empty">${ANALYSIS_TEXTS.noMarks}</p>`);
    return `<div class="analysis-report" dir="rtl">${parts.join('')}</div>`;
  }

  const stats = marksByComponent.map(componentStats);
  parts.push(sectionTitle(ANALYSIS_TEXTS.statsTitle), statisticsTable(components, stats));
  parts.push(sectionTitle(ANALYSIS_TEXTS.bandsTitle), bandsTable(components, marksByComponent));
  parts.push(bandCharts(components, marksByComponent));

  const key = components[components.length - 1];
  const { top, remediation } = rankStudents(students, key.id);
  parts.push(sectionTitle(`3. الأوائل (حسب ${key.label})`), studentsTable(components, top));
  parts.push(sectionTitle(`4. التلاميذ المعنيون بالمعالجة (${key.label} أقل من 10) : ${remediation.length}`));
  parts.push(
    remediation.length > 0
      ? studentsTable(components, remediation)
      : `<p class="analysis-empty">${ANALYSIS_TEXTS.noRemediation}</p>`,
  );
  parts.push(notesBlock());
  return `<div class="analysis-report" dir="rtl">${parts.join('')}</div>`;
}

