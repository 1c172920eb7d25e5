// The workspace: the class list, the class header, the term tabs, the
// averages tools and the live grid of the open cahier, and the helpers that
// decide what each kind of cahier shows. The group and station tools are
// drawn by js/shell-groups.js.
//
// The pure helpers at the top (titles, counts, columns, visibility) never
// touch the page. The rendering functions draw from the shell's state into
// the workspace markup of index.html.

import { Kovrel } from '../namespace.js';
import {
  applyColumnOverrides,
  filterToTopLevelGroup,
  getTopLevelGroups,
  isGradeBook,
  activeStudents,
  STUDENT_STATUSES,
  buildJournalColumns,
} from '../templates.js';
import {
  createGrid,
  updateGridSchema,
  updateGridData,
  updateGridRows,
  destroyGrid,
  cahierToRows,
  makeCellEditedHandler,
  makeRowMovedHandler,
  scheduleSave,
} from '../grid.js';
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
import { rowActionsFor } from './rows.js';
import { renderFawjTools, applyRowFilters } from './groups.js';

// ---------------------------------------------------------------------------
// Texts

export const WORKSPACE_TEXTS = Object.freeze({
  defaultTitle: 'دفتر',
  noClassSheet: 'لم يتم التعرف على أي ورقة قسم في هذا الملف.',
  gradeBookLine: 'دفتر التنقيط',
  fromImage: '📷 من صورة',
  blankOrigin: 'دفتر فارغ',
  yearPrefix: 'السنة الدراسية : ',
  allTerms: 'الكل',
  exportNeedsCahier: 'افتح دفترًا أولاً لتصدير Excel.',
});

// Keeps a school year such as 2025-2026 in its own order inside an Arabic line.
const LTR_ISOLATE = '\u2066';
const POP_ISOLATE = '\u2069';

const GRID_FAILED_WARNING = 'Kovrel: تعذّر إنشاء الجدول';

// ---------------------------------------------------------------------------
// Kinds and derived texts

export function isJournal(cahier) {
  return cahier?.meta?.kind === 'journal';
}

export function isInventory(cahier) {
  return cahier?.meta?.kind === 'inventory';
}

export function isEvaluation(cahier) {
  return cahier?.meta?.kind === 'evaluation';
}

function nonEmptyText(value) {
  return value != null && String(value) !== '';
}

// The title of a cahier in the workspace: its class section comes before its
// own name (an evaluation notebook is named after its subject).
export function cahierTitle(cahier) {
  const meta = cahier?.meta ?? {};
  for (const value of [meta.qism, meta.fawj, cahier?.name, meta.sourceSheetName]) {
    if (nonEmptyText(value)) return String(value);
  }
  return WORKSPACE_TEXTS.defaultTitle;
}

export function rowCountNoun(cahier) {
  if (isJournal(cahier)) return 'حصة';
  if (isInventory(cahier)) return 'عتاد';
  return 'تلميذ';
}

// "28 تلميذ · 1 محوَّل · 1 منقطع": the active rows, then each status that at
// least one row has.
export function rowCountText(cahier) {
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  let text = `${activeStudents(cahier).length} ${rowCountNoun(cahier)}`;
  for (const [key, status] of Object.entries(STUDENT_STATUSES)) {
    const count = rows.filter((row) => row?.status === key).length;
    if (count > 0) text += ` · ${count} ${status.label}`;
  }
  return text;
}

// The sub-line of a card of the class list.
export function classCardSubline(cahier) {
  if (isGradeBook(cahier)) return WORKSPACE_TEXTS.gradeBookLine;
  const meta = cahier?.meta ?? {};
  let origin = WORKSPACE_TEXTS.blankOrigin;
  if (meta.origin === 'men-import') origin = meta.sourceSheetName == null ? '' : String(meta.sourceSheetName);
  else if (meta.origin === 'image-import') origin = WORKSPACE_TEXTS.fromImage;
  return `${activeStudents(cahier).length} ${rowCountNoun(cahier)} · ${origin}`;
}

export function yearSubtitle(cahier) {
  const year = cahier?.meta?.sana;
  if (year == null || String(year).trim() === '') return '';
  return `${WORKSPACE_TEXTS.yearPrefix}${LTR_ISOLATE}${String(year)}${POP_ISOLATE}`;
}

// ---------------------------------------------------------------------------
// Columns

/**
 * The cahier's column tree with its overrides applied. A journal follows the
 * program's current journal layout, whatever it was created with.
 */
export function effectiveColumns(cahier) {
  const columns = isJournal(cahier) ? buildJournalColumns() : cahier?.template?.columns ?? [];
  return applyColumnOverrides(Array.isArray(columns) ? columns : [], cahier?.columnOverrides);
}

/** What the grid and the print show: the effective columns of the selected term. */
export function workspaceColumns(cahier) {
  return filterToTopLevelGroup(effectiveColumns(cahier), cahier?.meta?.selectedTermId ?? null);
}

export function getPrintOrientation(cahier) {
  return cahier?.meta?.printOrientation === 'landscape' ? 'landscape' : 'portrait';
}

// ---------------------------------------------------------------------------
// Actions of the top bar that depend on the cahier

export const CONDITIONAL_ACTIONS = Object.freeze([
  'btnStationMap',
  'btnAnalysis',
  'btnAddStudent',
  'btnBulkAddStudents',
  'btnAddSession',
  'btnAddInventoryItem',
]);

// The results analysis says itself which cahiers it serves.
function analysisAvailable(cahier) {
  const isAvailable = Kovrel.analysis?.isAvailable;
  if (typeof isAvailable !== 'function') return false;
  try {
    return isAvailable(cahier) === true;
  } catch (error) {
    console.warn('Kovrel: تعذّر التحقق من توفر تحليل النتائج', error);
    return false;
  }
}

/** For each conditional action, whether it is shown for the cahier (none: all hidden). */
export function actionVisibility(cahier) {
  if (!cahier) return Object.fromEntries(CONDITIONAL_ACTIONS.map((id) => [id, false]));
  const journal = isJournal(cahier);
  const inventory = isInventory(cahier);
  const addsStudents = cahier.meta?.origin === 'blank' && !journal && !inventory;
  return {
    btnStationMap: isEvaluation(cahier),
    btnAnalysis: analysisAvailable(cahier),
    btnAddStudent: addsStudents,
    btnBulkAddStudents: addsStudents,
    btnAddSession: journal,
    btnAddInventoryItem: inventory,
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

// ---------------------------------------------------------------------------
// The live grid

let liveGrid = null;
let liveGridCahier = null;

export function getLiveGrid() {
  return liveGrid;
}

function dropLiveGrid() {
  const grid = liveGrid;
  liveGrid = null;
  liveGridCahier = null;
  destroyGrid(grid);
}

function gridDirection(cahier) {
  return cahier?.template?.direction === 'ltr' ? 'ltr' : 'rtl';
}

function buildLiveGrid(cahier) {
  dropLiveGrid();
  const container = byId('gridContainer');
  if (!container) return;
  try {
    liveGrid = createGrid(container, workspaceColumns(cahier), cahierToRows(cahier), {
      direction: gridDirection(cahier),
      cahier,
      // Bound to the whole tree, so an edit made in a one-term view finds its column.
      onCellEdited: makeCellEditedHandler(cahier, effectiveColumns(cahier)),
      onRowMoved: makeRowMovedHandler(cahier),
      rowActions: rowActionsFor(cahier),
    });
    liveGridCahier = cahier;
  } catch (error) {
    console.warn(GRID_FAILED_WARNING, error);
    liveGrid = null;
    liveGridCahier = null;
  }
}

/** Replaces the live grid's columns by the cahier's workspace columns (it keeps its rows). */
export function refreshGridColumns(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridSchema(liveGrid, workspaceColumns(cahier));
}

/** Replaces every row of the live grid in place from the cahier. */
export function replaceGridRows(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridData(liveGrid, cahierToRows(cahier));
}

/** Updates the live grid's rows by key from the cahier (scroll and filter kept). */
export function updateGridRowsInPlace(cahier) {
  if (liveGrid && liveGridCahier === cahier) updateGridRows(liveGrid, cahierToRows(cahier));
}

// ---------------------------------------------------------------------------
// Class list

export function renderClassList() {
  const list = byId('classList');
  if (!list) return;
  const doc = list.ownerDocument;
  list.replaceChildren();
  if (state.cahiers.length === 0) {
    const empty = doc.createElement('p');
    empty.className = 'class-list-empty';
    empty.textContent = WORKSPACE_TEXTS.noClassSheet;
    list.appendChild(empty);
    return;
  }
  for (const cahier of state.cahiers) {
    const card = doc.createElement('button');
    card.type = 'button';
    card.className = 'class-card';
    card.dataset.cahierId = String(cahier.id);
    const current = cahier.id === state.currentCahierId;
    card.classList.toggle('active', current);
    if (current) card.setAttribute('aria-current', 'true');

    const title = doc.createElement('span');
    title.className = 'class-card-title';
    title.dir = 'auto';
    title.textContent = cahierTitle(cahier);
    const sub = doc.createElement('span');
    sub.className = 'class-card-sub';
    sub.textContent = classCardSubline(cahier);
    card.append(title, sub);
    card.addEventListener('click', () => selectCahier(cahier.id));
    list.appendChild(card);
  }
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
  const showFasl = cahier != null && isGradeBook(cahier);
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
  renderAveragesTools(cahier);

  // Fills averages left empty by an import or an older version of the program.
  if (recalcCahier(cahier)) scheduleSave(cahier);

  buildLiveGrid(cahier);
  applyRowFilters(cahier);
  updateExportButtonState();
}

/** Redraws the row-count chip of the cahier shown. */
export function refreshRowCount(cahier) {
  if (cahier !== currentCahier()) return;
  const count = byId('studentCount');
  if (count) count.textContent = rowCountText(cahier);
}
