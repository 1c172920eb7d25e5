// The workspace: the class header, the term tabs, the averages tools, the
// actions of the top bar that depend on the cahier, and drawing the current
// cahier with a fresh live grid. The class list is drawn by class-list.js,
// the group and station tools by groups.js, the row menu's actions by
// rows.js; what is shown of a cahier is computed in cahier.js.

import { kindActions, kindOf } from '../kinds.js';
import { isAvailable as analysisIsAvailable } from '../analysis.js';
import { APPRECIATION_LEAF_ID, findNode, getTopLevelGroups } from '../templates/templates.js';
import { scheduleSave } from '../save-queue.js';
import {
  hasAverages,
  recalcCahier,
  absencePenalty,
  parsePenaltyInput,
  applyPenaltyInput,
  buildAveragesTools,
  fillAveragesTools,
  refreshPenaltyText,
  setAveragesInfoOpen,
} from '../averages.js';
import { state, currentCahier, byId, getShellDocument } from './state.js';
import { cahierTitle, readinessAvailable, rowCountText, yearSubtitle, WORKSPACE_TEXTS } from './cahier.js';
import { buildLiveGrid, dropLiveGrid, refreshGridColumns, updateGridRowsInPlace } from './live-grid.js';
import { renderClassList } from './class-list.js';
import { rowActionsFor } from './rows.js';
import { renderFawjTools, applyRowFilters } from './groups.js';
import { renderJournalDateTools, journalGridOptions } from './journal.js';

// ---------------------------------------------------------------------------
// Actions of the top bar that depend on the cahier

export const CONDITIONAL_ACTIONS = Object.freeze([
  'btnStationMap',
  'btnAnalysis',
  'btnAddStudent',
  'btnBulkAddStudents',
  'btnAddSession',
  'btnAddInventoryItem',
  'btnReadiness',
  'btnSuggestAppreciations',
  'btnAppreciationScale',
]);

// The results analysis says itself which cahiers it serves.
function analysisAvailable(cahier, isAvailable) {
  try {
    return isAvailable(cahier) === true;
  } catch (error) {
    console.warn('Kovrel: تعذّر التحقق من توفر تحليل النتائج', error);
    return false;
  }
}

/**
 * For each conditional action, whether it is shown for the cahier (none: all
 * hidden). `isAvailable` is the analysis's own test (another one for tests).
 */
export function actionVisibility(cahier, { isAvailable = analysisIsAvailable } = {}) {
  if (!cahier) return Object.fromEntries(CONDITIONAL_ACTIONS.map((id) => [id, false]));
  const actions = kindActions(cahier);
  return {
    btnStationMap: actions.stationMap,
    btnAnalysis: analysisAvailable(cahier, isAvailable),
    btnAddStudent: actions.addStudent,
    btnBulkAddStudents: actions.bulkAdd,
    btnAddSession: actions.addSession,
    btnAddInventoryItem: actions.addInventoryItem,
    btnReadiness: readinessAvailable(cahier),
    btnSuggestAppreciations: findNode(cahier.template?.columns ?? [], APPRECIATION_LEAF_ID) != null,
    btnAppreciationScale: findNode(cahier.template?.columns ?? [], APPRECIATION_LEAF_ID) != null,
  };
}

function showActions(cahier) {
  for (const [id, shown] of Object.entries(actionVisibility(cahier))) {
    const button = byId(id);
    if (button) button.hidden = !shown;
  }
}

export function updateExportButtonState() {
  const button = byId('btnExport');
  if (!button) return;
  const open = currentCahier() != null;
  button.disabled = !open;
  if (open) button.removeAttribute('title');
  else button.title = WORKSPACE_TEXTS.exportNeedsCahier;
}

/** Wires the class list's cards (once, at start-up): a click on a card makes its cahier current. */
export function wireClassList() {
  byId('classList')?.addEventListener('click', (event) => {
    const card = event.target?.closest?.('.class-card[data-cahier-id]');
    if (!card) return;
    const cahier = state.cahiers.find((entry) => String(entry.id) === card.dataset.cahierId);
    if (cahier) selectCahier(cahier.id);
  });
}

/** Makes the cahier current and redraws; nothing is read from the store. */
export function selectCahier(id) {
  state.currentCahierId = id;
  renderClassList();
  renderCahierView();
}

// ---------------------------------------------------------------------------
// Teacher and term fields: each is bound to the cahier last drawn, and only
// to it, so typing never reaches a cahier shown before.

const fieldBindings = { teacherName: null, fasl: null };

function ensureMeta(cahier) {
  if (!cahier.meta || typeof cahier.meta !== 'object') cahier.meta = {};
  return cahier.meta;
}

function onHeaderFieldInput(key, input) {
  const cahier = fieldBindings[key];
  if (!cahier) return;
  ensureMeta(cahier)[key] = input.value.trim();
  scheduleSave(cahier);
}

/** Wires the teacher and term fields (once, at start-up). */
export function wireHeaderFields() {
  const teacher = byId('teacherNameInput');
  const fasl = byId('faslInput');
  teacher?.addEventListener('input', () => onHeaderFieldInput('teacherName', teacher));
  fasl?.addEventListener('input', () => onHeaderFieldInput('fasl', fasl));
}

function textOf(value) {
  return value == null ? '' : String(value);
}

function bindHeaderFields(cahier) {
  const teacher = byId('teacherNameInput');
  if (teacher) teacher.value = textOf(cahier?.meta?.teacherName);
  fieldBindings.teacherName = cahier ?? null;

  // Only a grade book has a term name; an evaluation notebook shows its terms
  // as column groups.
  const showFasl = cahier != null && kindOf(cahier).termName;
  const wrap = byId('faslWrap');
  if (wrap) wrap.hidden = !showFasl;
  const fasl = byId('faslInput');
  if (fasl && showFasl) fasl.value = textOf(cahier.meta?.fasl);
  fieldBindings.fasl = showFasl ? cahier : null;
}

// ---------------------------------------------------------------------------
// Term tabs

export function renderTermTabs(cahier) {
  const tabs = byId('termTabs');
  if (!tabs) return;
  tabs.replaceChildren();
  const groups = getTopLevelGroups(cahier?.template?.columns ?? []);
  if (groups.length <= 1) {
    tabs.hidden = true;
    return;
  }
  tabs.hidden = false;
  const doc = tabs.ownerDocument;
  const selected = cahier.meta?.selectedTermId ?? null;
  const activeId = groups.some((group) => group.id === selected) ? selected : null;
  const entries = [{ id: null, label: WORKSPACE_TEXTS.allTerms }, ...groups.map((g) => ({ id: g.id, label: textOf(g.label) }))];
  for (const entry of entries) {
    const tab = doc.createElement('button');
    tab.type = 'button';
    tab.className = 'tab';
    tab.setAttribute('role', 'tab');
    const active = entry.id === activeId;
    tab.classList.toggle('active', active);
    tab.setAttribute('aria-selected', String(active));
    if (entry.id != null) tab.dataset.termId = String(entry.id);
    tab.textContent = entry.label;
    tab.addEventListener('click', () => selectTerm(cahier, entry.id));
    tabs.appendChild(tab);
  }
}

/** Shows one term (or all with null): saved with the cahier, the grid keeps its rows. */
export function selectTerm(cahier, groupId) {
  ensureMeta(cahier).selectedTermId = groupId ?? null;
  scheduleSave(cahier);
  renderTermTabs(cahier);
  refreshGridColumns(cahier);
}

// ---------------------------------------------------------------------------
// Averages tools

const PENALTY_STEP = 0.25;

function averagesTools() {
  return byId('averagesTools');
}

function applyPenaltyText(text) {
  const cahier = currentCahier();
  if (!cahier || !hasAverages(cahier)) return;
  if (!applyPenaltyInput(cahier, text)) return;
  updateGridRowsInPlace(cahier);
  const tools = averagesTools();
  if (tools) refreshPenaltyText(tools, cahier);
  scheduleSave(cahier);
}

// The field is a text field (a comma is a valid decimal point, which a
// number field would throw away); the arrow keys still step it by a quarter
// point, never below 0.
export function steppedPenalty(text, fallback, direction) {
  const current = parsePenaltyInput(text) ?? fallback;
  const units = current / PENALTY_STEP;
  const next = direction > 0 ? Math.floor(units + 1e-9) + 1 : Math.ceil(units - 1e-9) - 1;
  return Math.max(0, next) * PENALTY_STEP;
}

function onPenaltyKey(event) {
  if (event.key !== 'ArrowUp' && event.key !== 'ArrowDown') return;
  event.preventDefault();
  const input = event.currentTarget;
  const cahier = currentCahier();
  input.value = String(steppedPenalty(input.value, absencePenalty(cahier), event.key === 'ArrowUp' ? 1 : -1));
  applyPenaltyText(input.value);
}

/** Builds the averages tools into the class view and wires them (once, at start-up). */
export function installAveragesTools() {
  const doc = getShellDocument();
  const view = byId('classView');
  if (!doc || !view || averagesTools()) return;
  const tools = buildAveragesTools(doc);
  tools.hidden = true;
  tools.classList.add('screen-only');
  const input = tools.querySelector('#absencePenaltyInput');
  if (input) {
    input.addEventListener('input', () => applyPenaltyText(input.value));
    input.addEventListener('keydown', onPenaltyKey);
  }
  tools.querySelector('#btnAveragesInfo')?.addEventListener('click', () => setAveragesInfoOpen(tools));
  view.insertBefore(tools, byId('gridContainer'));
}

function renderAveragesTools(cahier) {
  const tools = averagesTools();
  if (!tools) return;
  const shown = hasAverages(cahier);
  tools.hidden = !shown;
  if (shown) fillAveragesTools(tools, cahier);
}

// ---------------------------------------------------------------------------
// The cahier view

/**
 * Draws the current cahier: header, fields, tabs, tools, a fresh grid. Run on
 * every entry into the workspace, every change of current cahier and every
 * addition of rows.
 */
export function renderCahierView() {
  const cahier = currentCahier();
  const empty = byId('emptyState');
  const view = byId('classView');

  if (!cahier) {
    if (empty) empty.hidden = false;
    if (view) view.hidden = true;
    showActions(null);
    bindHeaderFields(null);
    renderFawjTools(null);
    renderJournalDateTools(null);
    dropLiveGrid();
    updateExportButtonState();
    return;
  }

  if (empty) empty.hidden = true;
  if (view) view.hidden = false;
  showActions(cahier);

  const title = byId('classTitle');
  if (title) title.textContent = cahierTitle(cahier);
  const subtitle = byId('classSubtitle');
  if (subtitle) subtitle.textContent = yearSubtitle(cahier);
  const count = byId('studentCount');
  if (count) count.textContent = rowCountText(cahier);

  bindHeaderFields(cahier);
  renderTermTabs(cahier);
  renderFawjTools(cahier);
  renderJournalDateTools(cahier);
  renderAveragesTools(cahier);

  // Fills averages left empty by an import or an older version of the program.
  if (recalcCahier(cahier)) scheduleSave(cahier);

  buildLiveGrid(cahier, rowActionsFor(cahier), journalGridOptions(cahier));
  applyRowFilters(cahier);
  updateExportButtonState();
}
