// The journal's side of the workspace: the new journal cahier, the date
// range tools above its grid and the row filter they drive, and the step
// after a date cell is edited that keeps a re-dated session in view. Which
// cahiers these serve is the kinds table's say (rows filtered by date).

import { genId, buildJournalTemplate } from '../templates/templates.js';
import { DATE_LEAF_ID } from '../field-ids.js';
import { setRowFilter, clearRowFilter } from '../grid/grid.js';
import { scheduleSave } from '../save-queue.js';
import { kindOf, ROW_FILTERS } from '../kinds.js';
import {
  todayIso,
  journalEffectiveRange,
  dateInRange,
  includeJournalDate,
  setJournalRange,
  addJournalSessionRow,
} from '../journal/dates.js';
import { byId, currentCahier, shellStore } from './state.js';
import { getLiveGrid } from './live-grid.js';

export const JOURNAL_TEXTS = Object.freeze({
  name: 'دفتر يومي',
  createFailed: 'تعذّر إنشاء الدفتر اليومي. قد يكون التخزين المحلي غير متوفر.',
});

export const DATE_TOOL_IDS = Object.freeze({
  tools: 'journalDateTools',
  from: 'journalDateFrom',
  to: 'journalDateTo',
  clear: 'btnJournalDateClear',
});

/** Whether the cahier's rows are sessions narrowed by the date tools. */
export function isJournalCahier(cahier) {
  return cahier != null && kindOf(cahier).rowFilter === ROW_FILTERS.dateRange;
}

// ---------------------------------------------------------------------------
// A new journal

/** A new journal cahier on a template of its own, both stored in one go. */
export async function buildAndStoreJournal() {
  const template = buildJournalTemplate();
  const cahier = {
    id: genId('cahier'),
    templateId: template.id,
    name: JOURNAL_TEXTS.name,
    meta: { origin: 'blank', kind: 'journal', printOrientation: 'landscape' },
    students: [],
    columnOverrides: {},
  };
  cahier.template = await shellStore().createCahier(cahier, { template });
  return cahier;
}

/** "➕ إضافة حصة": appends the next session to the cahier (the caller redraws and saves). */
export function appendJournalSession(cahier) {
  if (!isJournalCahier(cahier)) return null;
  return addJournalSessionRow(cahier, todayIso());
}

// ---------------------------------------------------------------------------
// The row filter

/** The widget-row test of the cahier's date range, or null when every row shows. */
export function journalRowPredicate(cahier, today = todayIso()) {
  const range = journalEffectiveRange(cahier, today);
  if (!range.from && !range.to) return null;
  return (data) => dateInRange(range, data?.date);
}

// The range each grid is filtered by, so the filter set when the grid was
// built is not applied a second time.
const filteredBy = new WeakMap();

function rangeKey(cahier) {
  const { from, to } = journalEffectiveRange(cahier);
  return `${from}|${to}`;
}

/** Narrows the live grid of the cahier shown to its date range (or shows every row). */
export function applyJournalRowFilter(cahier) {
  const grid = getLiveGrid();
  if (!grid || !cahier || cahier !== currentCahier()) return;
  const key = rangeKey(cahier);
  if (filteredBy.get(grid) === key) return;
  filteredBy.set(grid, key);
  const predicate = journalRowPredicate(cahier);
  if (predicate) setRowFilter(grid, predicate);
  else clearRowFilter(grid);
}

/**
 * What a journal's live grid is built with: the date step after each edit,
 * and its date range as the filter of its first drawing. Nothing for other kinds.
 */
export function journalGridOptions(cahier) {
  if (!isJournalCahier(cahier)) return {};
  return {
    afterEdit: (cell) => afterDateEdit(cahier, cell),
    rowFilter: journalRowPredicate(cahier),
    onBuilt: (grid) => filteredBy.set(grid, rangeKey(cahier)),
  };
}

// ---------------------------------------------------------------------------
// The date tools

/** Shows the tools for a journal, with the range in force in both inputs; hides them otherwise. */
export function renderJournalDateTools(cahier) {
  const tools = byId(DATE_TOOL_IDS.tools);
  if (!tools) return;
  const shown = isJournalCahier(cahier);
  tools.hidden = !shown;
  if (!shown) return;
  const { from, to } = journalEffectiveRange(cahier);
  const fromInput = byId(DATE_TOOL_IDS.from);
  const toInput = byId(DATE_TOOL_IDS.to);
  if (fromInput) fromInput.value = from;
  if (toInput) toInput.value = to;
}

/** Wires the two date inputs and "✖ مسح" once, for the cahier shown. */
export function wireJournalDateTools() {
  const fromInput = byId(DATE_TOOL_IDS.from);
  const toInput = byId(DATE_TOOL_IDS.to);
  const changed = (cahier) => {
    scheduleSave(cahier);
    applyJournalRowFilter(cahier);
  };
  // Both bounds are written from what both inputs show, so the untouched one
  // keeps meaning what it shows.
  const onInput = () => {
    const cahier = currentCahier();
    if (!isJournalCahier(cahier)) return;
    setJournalRange(cahier, fromInput?.value ?? '', toInput?.value ?? '');
    changed(cahier);
  };
  fromInput?.addEventListener('change', onInput);
  toInput?.addEventListener('change', onInput);
  byId(DATE_TOOL_IDS.clear)?.addEventListener('click', () => {
    const cahier = currentCahier();
    if (!isJournalCahier(cahier)) return;
    setJournalRange(cahier, null, null);
    if (fromInput) fromInput.value = '';
    if (toInput) toInput.value = '';
    changed(cahier);
  });
}

// After the grid's own handling of an edit: a session re-dated outside the
// range widens it, so the session stays in view. Any date edit may move the
// range (one that follows the last session moves with it), so the inputs
// show the range in force after every one, and a later change of one input
// never writes back a bound the other no longer shows.
function afterDateEdit(cahier, cell) {
  if (cell?.getField?.() !== DATE_LEAF_ID) return;
  const widened = includeJournalDate(cahier, cell.getValue());
  renderJournalDateTools(cahier);
  applyJournalRowFilter(cahier);
  if (widened) scheduleSave(cahier);
}
