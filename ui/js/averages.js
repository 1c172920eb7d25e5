// Unit `averages`: the two automatic averages of a grade book and the rule
// that lets the teacher override them.
//
// The evaluation average (eval_moyenne) and the term average of the subject
// (moyenne_matiere) fill themselves in from the marks of the row. A value the
// teacher types is an override and is never overwritten; clearing the cell
// hands it back to the formula. Which cells are overrides is never stored: it
// is derived from `values` and `autoValues` each time (isAutoValue).
//
// A formula applies to any cahier whose attached template has its target leaf
// and all its input leaves, wherever they stand in the column tree.
//
// The formulas, the override rule and the deduction's reading and text are
// pure and run under Node unchanged. The averages tools shown above the grid
// (buildAveragesTools, fillAveragesTools, refreshPenaltyText,
// setAveragesInfoOpen) build and change DOM nodes of the document or element
// they are given.

import { flattenLeaves } from './templates/templates.js';
import { parseGradeValue, formatTwoDecimals, plainNumberText } from './grades.js';
import {
  PARTICIPATION_LEAF_ID,
  NOTEBOOK_LEAF_ID,
  BEHAVIOUR_LEAF_ID,
  ABSENCES_LEAF_ID,
  EVAL_AVERAGE_LEAF_ID,
  TEST_LEAF_ID,
  EXAM_LEAF_ID,
  TERM_AVERAGE_LEAF_ID,
} from './field-ids.js';

// Reads a mark: counts only when it is a valid, non-empty mark (0–20).
function readMark(value) {
  const { normalized, num, valid } = parseGradeValue(value);
  return valid && normalized !== '' ? num : null;
}

// Plain decimal notation: optional sign, digits with an optional point (or a
// point and digits), optional exponent. No comma, no hexadecimal, no Infinity.
const DECIMAL_NUMBER = /^[+-]?(?:[0-9]+\.?[0-9]*|\.[0-9]+)(?:[eE][+-]?[0-9]+)?$/;

// Reads an absence count: empty is 0 absences; otherwise a finite decimal
// number of 0 or more; anything else is invalid (null).
function readAbsenceCount(value) {
  const text = value === null || value === undefined ? '' : String(value).trim();
  if (text === '') return 0;
  if (!DECIMAL_NUMBER.test(text)) return null;
  const n = Number(text);
  return Number.isFinite(n) && n >= 0 ? n : null;
}

/**
 * The formulas, in the order they are applied: the term average reads the
 * evaluation average the first formula has just written.
 * `compute(values, cahier)` returns a number, or null when an input is missing.
 */
const FORMULAS = [
  {
    target: EVAL_AVERAGE_LEAF_ID,
    inputs: [PARTICIPATION_LEAF_ID, NOTEBOOK_LEAF_ID, BEHAVIOUR_LEAF_ID, ABSENCES_LEAF_ID],
    compute(values, cahier) {
      const participation = readMark(values.participation);
      const cahierNote = readMark(values.cahier_note);
      const behavior = readMark(values.behavior);
      const absences = readAbsenceCount(values.absences);
      if (participation === null || cahierNote === null || behavior === null || absences === null) {
        return null;
      }
      return Math.max(0, (participation + cahierNote + behavior) / 3 - absences * absencePenalty(cahier));
    },
  },
  {
    target: TERM_AVERAGE_LEAF_ID,
    inputs: [EVAL_AVERAGE_LEAF_ID, TEST_LEAF_ID, EXAM_LEAF_ID],
    compute(values) {
      const evalMoyenne = readMark(values.eval_moyenne);
      const devoir = readMark(values.devoir);
      const examen = readMark(values.examen);
      if (evalMoyenne === null || devoir === null || examen === null) return null;
      return ((evalMoyenne + devoir) / 2 + examen * 2) / 3;
    },
  },
];

/** Ids of the automatic averages, in the order they are computed. */
export const AVERAGE_TARGETS = FORMULAS.map((f) => f.target);

// The formulas whose target and inputs are all leaves of the cahier's template.
function applicableFormulas(cahier) {
  const columns = cahier?.template?.columns;
  if (!Array.isArray(columns)) return [];
  const leafIds = new Set(flattenLeaves(columns).map((leaf) => leaf.id));
  return FORMULAS.filter((f) => leafIds.has(f.target) && f.inputs.every((id) => leafIds.has(id)));
}

/** True when at least one formula applies to the cahier's attached template. */
export function hasAverages(cahier) {
  return applicableFormulas(cahier).length > 0;
}

/**
 * The absence deduction in points per absence: meta.absencePenalty when it is
 * a finite number above 0, else 0.
 */
export function absencePenalty(cahier) {
  const value = cahier?.meta?.absencePenalty;
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? value : 0;
}

/**
 * The override rule. A cell is automatic when it is missing or empty, or when
 * a last automatic value exists and the cell's text equals it exactly;
 * anything else is a teacher override.
 */
export function isAutoValue(current, lastAuto) {
  if (current === null || current === undefined || current === '') return true;
  if (lastAuto === null || lastAuto === undefined) return false;
  return String(current) === String(lastAuto);
}

/**
 * Recomputes the row's automatic averages in place. Overridden targets (and
 * their autoValues entries) are left alone; an overridden evaluation average
 * feeds the term average with the teacher's value.
 * @returns {Object<string,string>} only the targets whose stored value changed,
 *   each with its new value.
 */
export function recalcStudent(cahier, row) {
  const changed = {};
  if (!row) return changed;
  for (const formula of applicableFormulas(cahier)) {
    const { target } = formula;
    const current = row.values?.[target];
    const lastAuto = row.autoValues?.[target];
    if (!isAutoValue(current, lastAuto)) continue;

    const result = formula.compute(row.values ?? {}, cahier);
    const text = result === null ? '' : formatTwoDecimals(result);
    if (!row.autoValues || typeof row.autoValues !== 'object') row.autoValues = {};
    row.autoValues[target] = text;

    const stored = current === null || current === undefined ? '' : current;
    if (stored !== text) {
      if (!row.values || typeof row.values !== 'object') row.values = {};
      row.values[target] = text;
      changed[target] = text;
    }
  }
  return changed;
}

/**
 * Recomputes every row, marked rows included.
 * @returns {boolean} true when any stored value changed (the caller saves).
 */
export function recalcCahier(cahier) {
  if (!hasAverages(cahier) || !Array.isArray(cahier.students)) return false;
  let anyChange = false;
  for (const row of cahier.students) {
    if (Object.keys(recalcStudent(cahier, row)).length > 0) anyChange = true;
  }
  return anyChange;
}

/**
 * For each applicable target, the row's last automatic value, or null when it
 * has never been computed. The grid carries this on its row as `__auto`.
 */
export function autoSnapshot(cahier, row) {
  const snapshot = {};
  for (const { target } of applicableFormulas(cahier)) {
    const last = row?.autoValues?.[target];
    snapshot[target] = last === null || last === undefined ? null : String(last);
  }
  return snapshot;
}

/**
 * Reads the deduction field's text: its first comma turned into a point, then
 * its leading decimal number. Returns null when that is not a finite number or
 * is negative (the field is then ignored and the last deduction stays).
 */
export function parsePenaltyInput(text) {
  const source = text === null || text === undefined ? '' : String(text);
  const n = Number.parseFloat(source.replace(',', '.'));
  if (!Number.isFinite(n) || n < 0) return null;
  return n === 0 ? 0 : n;
}

/**
 * Applies a new deduction typed in the field: stores it in meta and
 * recomputes every row. Returns false (and changes nothing) when the text is
 * ignored; the caller then updates the grid rows, the deduction text and
 * schedules a save when it returns true.
 */
export function applyPenaltyInput(cahier, text) {
  const penalty = parsePenaltyInput(text);
  if (penalty === null || !cahier) return false;
  if (!cahier.meta || typeof cahier.meta !== 'object') cahier.meta = {};
  cahier.meta.absencePenalty = penalty;
  recalcCahier(cahier);
  return true;
}

/** The deduction text of the explanation panel. */
export function penaltyText(penalty) {
  return typeof penalty === 'number' && Number.isFinite(penalty) && penalty > 0
    ? `${plainNumberText(penalty)} نقطة عن كل غياب`
    : 'لا يوجد خصم (0)';
}

// ---------------------------------------------------------------------------
// The averages tools shown above the grid (screen only).

export const AVERAGES_TEXTS = Object.freeze({
  caption: '🧮 المعدلات تُحسب تلقائيًا',
  infoButton: '!',
  infoButtonTitle: 'كيف تُحسب المعدلات؟',
  separator: '|',
  penaltyLabel: 'خصم لكل غياب :',
  penaltyUnit: 'نقطة',
  infoTitle: 'كيف تُحسب المعدلات في التطبيق؟',
  evalName: 'معدل التقييم',
  evalFormula: ' = (المشاركة + الكراس + السلوك) ÷ 3 − (عدد الغيابات × خصم الغياب)',
  evalNoteBefore: 'خصم الغياب الحالي : ',
  evalNoteAfter: ' — يُغيَّر من خانة «خصم لكل غياب». لا ينزل المعدل عن 0.',
  termName: 'المعدل الفصلي للمادة',
  termFormula: ' = ((معدل التقييم + الفرض) ÷ 2 + الاختبار × 2) ÷ 3',
  termNote: 'الصيغة الرسمية للتعليم المتوسط لمادة بفرض واحد، والاختبار يُحسب مرتين.',
  exampleLabel: 'مثال :',
  exampleText:
    'المشاركة 12، الكراس 15، السلوك 18 ← معدل التقييم = 15. الفرض 10 والاختبار 14 ← المعدل الفصلي =',
  exampleFormula: '((15 + 10) ÷ 2 + 14 × 2) ÷ 3 = 13.5',
  ruleRounding: 'لا يظهر المعدل حتى تُملأ كل العلامات التي يحتاجها، وتُقرَّب النتيجة إلى رقمين بعد الفاصلة.',
  ruleAuto: 'أزرق : محسوب تلقائيًا ويتغيّر مع العلامات.',
  ruleOverride: 'أصفر : قيمة كتبتها بنفسك ولا يغيّرها التطبيق.',
  ruleReset: 'لتغيير معدل اكتب القيمة في خانته، ولإرجاعه إلى الحساب التلقائي امسح الخانة.',
});

/** Tints shared with the grid's average cells. */
export const AUTO_TINT = '#eef4ff';
export const OVERRIDE_TINT = '#fff6e0';

function el(doc, tag, props = {}, children = []) {
  const node = doc.createElement(tag);
  const { className, text, attrs, ...rest } = props;
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  for (const [name, value] of Object.entries(attrs ?? {})) node.setAttribute(name, value);
  Object.assign(node, rest);
  for (const child of children) {
    node.append(typeof child === 'string' ? doc.createTextNode(child) : child);
  }
  return node;
}

/**
 * Builds the averages tools element tree (hidden explanation panel included)
 * with DOM calls only. The caller inserts it, shows it when hasAverages holds,
 * fills it (fillAveragesTools) and wires its events.
 */
export function buildAveragesTools(doc) {
  const t = AVERAGES_TEXTS;

  const infoButton = el(doc, 'button', {
    id: 'btnAveragesInfo',
    className: 'averages-info-btn',
    type: 'button',
    title: t.infoButtonTitle,
    text: t.infoButton,
    attrs: { 'aria-label': t.infoButtonTitle, 'aria-expanded': 'false', 'aria-controls': 'averagesInfo' },
  });

  // A text field: WebKit empties a number field that holds a comma, and a
  // comma is a valid decimal point here.
  const penaltyInput = el(doc, 'input', {
    id: 'absencePenaltyInput',
    className: 'averages-penalty-input',
    type: 'text',
    value: '0',
    attrs: { inputmode: 'decimal', dir: 'ltr', autocomplete: 'off', spellcheck: 'false' },
  });

  const swatch = (tint, kind) => {
    const node = el(doc, 'span', { className: `averages-swatch averages-swatch-${kind}` });
    node.style.backgroundColor = tint;
    return node;
  };

  const info = el(doc, 'div', { id: 'averagesInfo', className: 'averages-info', hidden: true }, [
    el(doc, 'div', { className: 'averages-info-title', text: t.infoTitle }),
    el(doc, 'ol', {}, [
      el(doc, 'li', {}, [
        el(doc, 'strong', { text: t.evalName }),
        t.evalFormula,
        el(doc, 'div', { className: 'averages-info-note' }, [
          t.evalNoteBefore,
          el(doc, 'span', { id: 'averagesInfoPenalty', text: penaltyText(0) }),
          t.evalNoteAfter,
        ]),
      ]),
      el(doc, 'li', {}, [
        el(doc, 'strong', { text: t.termName }),
        t.termFormula,
        el(doc, 'div', { className: 'averages-info-note', text: t.termNote }),
      ]),
    ]),
    el(doc, 'p', { className: 'averages-info-example' }, [
      el(doc, 'strong', { text: t.exampleLabel }),
      ' ',
      t.exampleText,
      ' ',
      el(doc, 'span', { className: 'averages-info-formula', dir: 'ltr', text: t.exampleFormula }),
    ]),
    el(doc, 'ul', {}, [
      el(doc, 'li', { text: t.ruleRounding }),
      el(doc, 'li', {}, [swatch(AUTO_TINT, 'auto'), ' ', t.ruleAuto]),
      el(doc, 'li', {}, [swatch(OVERRIDE_TINT, 'override'), ' ', t.ruleOverride]),
      el(doc, 'li', { text: t.ruleReset }),
    ]),
  ]);

  return el(doc, 'div', { id: 'averagesTools', className: 'averages-tools' }, [
    el(doc, 'span', { className: 'averages-caption', text: t.caption }),
    infoButton,
    el(doc, 'span', { className: 'averages-sep', text: t.separator, attrs: { 'aria-hidden': 'true' } }),
    el(doc, 'label', { className: 'averages-penalty-label', htmlFor: 'absencePenaltyInput', text: t.penaltyLabel }),
    penaltyInput,
    el(doc, 'span', { className: 'averages-penalty-unit', text: t.penaltyUnit }),
    info,
  ]);
}

/**
 * Fills the tools for the cahier being drawn: the field with its deduction
 * (0 when none) and the deduction text of the explanation panel.
 */
export function fillAveragesTools(tools, cahier) {
  const penalty = absencePenalty(cahier);
  const input = tools.querySelector('#absencePenaltyInput');
  if (input) input.value = plainNumberText(penalty);
  refreshPenaltyText(tools, cahier);
}

/** Rewrites the deduction text of the explanation panel. */
export function refreshPenaltyText(tools, cahier) {
  const target = tools.querySelector('#averagesInfoPenalty');
  if (target) target.textContent = penaltyText(absencePenalty(cahier));
}

/**
 * Shows or hides the explanation panel (toggles when `open` is not given) and
 * keeps the button's expanded state in step. Returns the new state.
 */
export function setAveragesInfoOpen(tools, open) {
  const info = tools.querySelector('#averagesInfo');
  const button = tools.querySelector('#btnAveragesInfo');
  if (!info) return false;
  const next = open === undefined ? info.hidden : Boolean(open);
  info.hidden = !next;
  if (button) button.setAttribute('aria-expanded', String(next));
  return next;
}
