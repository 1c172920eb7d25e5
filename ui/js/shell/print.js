// The shell's side of printing: what is to be printed at any moment
// (`getPrintCurrent`), the print preview overlay and its two buttons, the
// listeners that regenerate the print content before every print and reset
// the special print mode after it, the print, analysis and seating-plan
// buttons, and the station-map dialog.
//
// Every operation reads the shell's state and acts on the document the shell
// drives (shell/state.js). The start-up calls `wirePrinting()` once and
// wires none of the print buttons itself.

import {
  applyPrintContent,
  openPrintPreview as openPreviewFrame,
  closePrintPreview as hidePreviewOverlay,
  buildSeatingPlanHtml,
  buildStationMapHtml,
  PREVIEW_IDS,
} from '../print.js';
import { buildAnalysisHtml, isAvailable as analysisIsAvailable } from '../analysis.js';
import { native } from '../native.js';
import { createDialog, wireDialog, openDialog, closeDialog } from '../dialog.js';
import { state, currentCahier, getShellDocument, shellStore } from './state.js';
import { workspaceColumns, getPrintOrientation } from './cahier.js';
import { findNode, isActiveStudent, FAWJ_OPTIONS } from '../templates/templates.js';
import { GROUP_LEAF_ID, STATION_LEAF_ID } from '../field-ids.js';
import { kindOf, dateRangeOf, journalDateInRange, rowDate, ROW_FILTERS } from '../kinds.js';

// ---------------------------------------------------------------------------
// Texts and ids

export const PRINT_MODES = Object.freeze({ seating: 'seating', analysis: 'analysis', stationMap: 'stationmap' });

export const PREVIEW_TEXTS = Object.freeze({
  title: '👁️ معاينة الطباعة',
  confirm: '🖨️ طباعة',
  close: '✕ إغلاق',
  frameTitle: 'معاينة الطباعة',
});

export const STATION_MAP_IDS = Object.freeze({
  modal: 'stationMapModal',
  list: 'stationMapModalList',
  error: 'stationMapModalError',
  cancel: 'stationMapModalCancel',
  print: 'stationMapModalPrint',
});

export const STATION_MAP_TEXTS = Object.freeze({
  title: '🏫 المخطط العام للتجليس',
  hint: 'اختر الأقسام التي تريد تضمينها (تُقرأ محطات كل تلميذ من عمود "المحطة" في كل قسم).',
  empty: 'لا يوجد أي دفتر تقويم محفوظ بعمود "المحطة" بعد.',
  chooseOne: 'الرجاء اختيار قسم واحد على الأقل.',
  readFailed: 'تعذّر قراءة الدفاتر المحفوظة.',
  cancel: 'إلغاء',
  print: '🖨️ طباعة',
  defaultLabel: 'دفتر',
});

const PRINT_STYLESHEET = 'print.css';

// ---------------------------------------------------------------------------
// Page access

// The document the shell drives, and its window.
function docOf() {
  return getShellDocument() ?? globalThis.document ?? null;
}

function winOf() {
  return docOf()?.defaultView ?? globalThis.window ?? null;
}

function byId(id) {
  return docOf()?.getElementById(id) ?? null;
}

// ---------------------------------------------------------------------------
// The print content descriptor

// The fields the class header's print-only lines are filled from.
function headerFields(cahier) {
  const meta = cahier?.meta ?? {};
  const kind = kindOf(cahier);
  const byDate = kind.rowFilter === ROW_FILTERS.dateRange;
  const range = dateRangeOf(cahier);
  return {
    teacherName: meta.teacherName == null ? '' : String(meta.teacherName),
    fasl: kind.termName && meta.fasl != null ? String(meta.fasl) : '',
    isGradeBookCahier: kind.termName,
    isCahierDeJournal: byDate,
    journalDateFrom: byDate ? range.from : '',
    journalDateTo: byDate ? range.to : '',
  };
}

// The rows a table print shows: the group filter (as the grid applies it),
// else the kind's date range, else every row; then only active rows.
export function printedRows(cahier) {
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  const filter = cahier?.meta?.fawjFilter;
  let chosen = rows;
  if (FAWJ_OPTIONS.includes(filter)) {
    chosen = rows.filter((row) => row?.values?.fawj === filter);
  } else if (kindOf(cahier).rowFilter === ROW_FILTERS.dateRange) {
    const range = dateRangeOf(cahier);
    if (range.from || range.to) chosen = rows.filter((row) => journalDateInRange(range, rowDate(row)));
  }
  return chosen.filter(isActiveStudent);
}

// What is to be printed now, or null when there is nothing.
export function getPrintCurrent() {
  const cahier = currentCahier();
  switch (state.printMode) {
    case PRINT_MODES.seating:
      if (!cahier) return null;
      return {
        customHtml: buildSeatingPlanHtml(cahier),
        hideStandardHeader: false,
        orientation: 'portrait',
        ...headerFields(cahier),
      };
    case PRINT_MODES.analysis:
      if (!cahier) return null;
      return { customHtml: buildAnalysisHtml(cahier), hideStandardHeader: true, orientation: 'portrait' };
    case PRINT_MODES.stationMap:
      return {
        customHtml: buildStationMapHtml(Array.isArray(state.stationMapCahiers) ? state.stationMapCahiers : []),
        hideStandardHeader: true,
        orientation: 'landscape',
      };
    default:
      break;
  }
  if (!cahier) return null;
  return {
    columns: workspaceColumns(cahier),
    students: printedRows(cahier),
    ...headerFields(cahier),
    isEvaluation: kindOf(cahier).evaluationPrint,
    orientation: getPrintOrientation(cahier) === 'landscape' ? 'landscape' : 'portrait',
  };
}

// ---------------------------------------------------------------------------
// Page furniture created when the page lacks it

export function ensurePrintStylesheet(doc) {
  if (!doc?.head) return null;
  const existing = Array.from(doc.querySelectorAll('link[rel~="stylesheet"]')).find(
    (link) => (link.getAttribute('href') ?? '').split(/[?#]/)[0].endsWith(PRINT_STYLESHEET),
  );
  if (existing) return existing;
  const link = doc.createElement('link');
  link.rel = 'stylesheet';
  link.href = PRINT_STYLESHEET;
  // Before the orientation override, which must stay last.
  const override = doc.getElementById('printOrientationOverride');
  if (override && override.parentNode === doc.head) doc.head.insertBefore(link, override);
  else doc.head.appendChild(link);
  return link;
}

function el(doc, tag, props = {}, children = []) {
  const node = doc.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === 'text') node.textContent = value;
    else if (key === 'className') node.className = value;
    else if (key === 'hidden') node.hidden = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

export function ensurePrintPreviewOverlay(doc) {
  const existing = doc.getElementById(PREVIEW_IDS.overlay);
  if (existing) return existing;
  const overlay = el(doc, 'div', { id: PREVIEW_IDS.overlay, className: 'print-preview-overlay', dir: 'rtl', hidden: true }, [
    el(doc, 'div', { className: 'print-preview-toolbar' }, [
      el(doc, 'span', { className: 'print-preview-title', text: PREVIEW_TEXTS.title }),
      el(doc, 'div', { className: 'print-preview-actions' }, [
        el(doc, 'button', { type: 'button', id: PREVIEW_IDS.confirm, className: 'btn btn-primary', text: PREVIEW_TEXTS.confirm }),
        el(doc, 'button', { type: 'button', id: PREVIEW_IDS.close, className: 'btn', text: PREVIEW_TEXTS.close }),
      ]),
    ]),
    el(doc, 'iframe', { id: PREVIEW_IDS.frame, className: 'print-preview-frame', title: PREVIEW_TEXTS.frameTitle }),
  ]);
  doc.body.appendChild(overlay);
  return overlay;
}

export function ensureStationMapModal(doc) {
  const existing = doc.getElementById(STATION_MAP_IDS.modal);
  if (existing) return existing;
  const modal = createDialog(doc, { id: STATION_MAP_IDS.modal, cardClass: 'modal station-map-modal', labelledBy: 'stationMapModalTitle' });
  modal.firstElementChild.append(
    el(doc, 'h2', { id: 'stationMapModalTitle', className: 'modal-title', text: STATION_MAP_TEXTS.title }),
    el(doc, 'p', { className: 'station-map-hint', text: STATION_MAP_TEXTS.hint }),
    el(doc, 'div', { id: STATION_MAP_IDS.list, className: 'station-map-list' }),
    el(doc, 'p', { id: STATION_MAP_IDS.error, className: 'station-map-error', role: 'alert', hidden: true }),
    el(doc, 'div', { className: 'modal-actions' }, [
      el(doc, 'button', { type: 'button', id: STATION_MAP_IDS.print, className: 'btn btn-primary', text: STATION_MAP_TEXTS.print }),
      el(doc, 'button', { type: 'button', id: STATION_MAP_IDS.cancel, className: 'btn', text: STATION_MAP_TEXTS.cancel }),
    ]),
  );
  return modal;
}

// ---------------------------------------------------------------------------
// Preview and print

// Regenerates the content and opens the preview; nothing to print leaves the
// preview closed.
export function openPrintPreview() {
  const doc = docOf();
  if (!doc) return false;
  ensurePrintPreviewOverlay(doc);
  const opened = openPreviewFrame(() => getPrintCurrent(), doc);
  if (opened) {
    byId(PREVIEW_IDS.confirm)?.focus?.();
    // The preview copies the print rules out of the print style sheet; should
    // it still be loading, write the frame again once it is there.
    const sheetLink = ensurePrintStylesheet(doc);
    if (sheetLink && !sheetLink.sheet) {
      sheetLink.addEventListener(
        'load',
        () => {
          if (!byId(PREVIEW_IDS.overlay)?.hidden) openPreviewFrame(() => getPrintCurrent(), doc);
        },
        { once: true },
      );
    }
  }
  return opened;
}

export function resetPrintMode() {
  state.printMode = null;
  state.stationMapCahiers = null;
}

// The preview's close button: hide it and forget any special layout.
export function closePrintPreview() {
  hidePreviewOverlay(docOf());
  resetPrintMode();
}

export function regeneratePrintContent() {
  applyPrintContent(getPrintCurrent(), docOf());
}

// The host prints the page itself when it can, so the page's orientation
// reaches the print settings (the page's own rule cannot choose the paper).
function hostPrinter() {
  return native.isNativeHost() && typeof native.printPage === 'function' ? native.printPage : null;
}

let hostPrinting = false;

// The preview's print button: the print of the main document, through the
// host when there is one, else the web view's own. Through the host it
// completes when the print is over; then, printed or cancelled, the special
// layout is dropped and the preview closed.
export async function printFromPreview() {
  // One print at a time: a second click while the print dialog is up does nothing.
  if (hostPrinting) return;
  const descriptor = getPrintCurrent();
  applyPrintContent(descriptor, docOf());
  const printPage = hostPrinter();
  if (!printPage) {
    winOf()?.print?.();
    return;
  }
  hostPrinting = true;
  try {
    await printPage({ orientation: descriptor?.orientation === 'landscape' ? 'landscape' : 'portrait' });
  } catch (error) {
    console.warn('Kovrel: تعذّرت الطباعة', error);
  } finally {
    hostPrinting = false;
    closePrintPreview();
  }
}

// Before every print, whoever starts it, the content is rebuilt from the
// state of that moment; after it, printed or cancelled, the special layout is
// dropped and the preview closed. The print media query backs the two events
// up for engines that signal only through it.
export function wirePrintListeners() {
  const win = winOf();
  if (!win) return;
  const before = () => regeneratePrintContent();
  const after = () => closePrintPreview();
  win.addEventListener('beforeprint', before);
  win.addEventListener('afterprint', after);
  const query = typeof win.matchMedia === 'function' ? win.matchMedia('print') : null;
  if (query && typeof query.addEventListener === 'function') {
    query.addEventListener('change', (event) => (event.matches ? before() : after()));
  }
}

// The results-analysis button.
export function openAnalysisPreview() {
  const cahier = currentCahier();
  if (!cahier || !analysisIsAvailable(cahier)) return false;
  state.printMode = PRINT_MODES.analysis;
  return openPrintPreview();
}

// The seating-plan button: only for a cahier whose template has student
// groups.
export function printSeatingPlan() {
  const cahier = currentCahier();
  if (!cahier || !findNode(cahier.template?.columns, GROUP_LEAF_ID)) return false;
  state.printMode = PRINT_MODES.seating;
  return openPrintPreview();
}

// ---------------------------------------------------------------------------
// Station-map dialog

// Stored cahiers of a kind with the station map that carry a template copy
// with a station column, with their assigned/total figures (marked rows
// included).
export function stationMapCandidates(cahiers) {
  const out = [];
  for (const cahier of Array.isArray(cahiers) ? cahiers : []) {
    if (!cahier || !kindOf(cahier).actions.stationMap) continue;
    if (!findNode(cahier.template?.columns, STATION_LEAF_ID)) continue;
    const rows = Array.isArray(cahier.students) ? cahier.students : [];
    const meta = cahier.meta ?? {};
    out.push({
      id: cahier.id,
      label: [meta.qism, cahier.name].find(nonEmptyText) ?? STATION_MAP_TEXTS.defaultLabel,
      assigned: rows.filter((row) => nonEmptyText(row?.values?.mahatta)).length,
      total: rows.length,
    });
  }
  return out;
}

function nonEmptyText(value) {
  return value != null && String(value) !== '';
}

function showStationMapError(text) {
  const error = byId(STATION_MAP_IDS.error);
  if (!error) return;
  error.textContent = text;
  error.hidden = text === '';
}

function renderCandidates(doc, list, candidates) {
  list.replaceChildren();
  if (candidates.length === 0) {
    list.append(el(doc, 'p', { className: 'station-map-empty', text: STATION_MAP_TEXTS.empty }));
    return;
  }
  for (const candidate of candidates) {
    const box = el(doc, 'input', { type: 'checkbox', className: 'station-map-check' });
    box.checked = true;
    box.value = String(candidate.id);
    const label = el(doc, 'label', { className: 'station-map-option' }, [
      box,
      el(doc, 'span', { className: 'station-map-name', dir: 'auto', text: String(candidate.label) }),
      el(doc, 'bdi', { className: 'station-map-count', dir: 'ltr', text: `(${candidate.assigned}/${candidate.total})` }),
    ]);
    list.append(label);
  }
}

export async function openStationMapModal() {
  const store = shellStore();
  const doc = docOf();
  const modal = ensureStationMapModal(doc);
  const list = byId(STATION_MAP_IDS.list);
  showStationMapError('');
  try {
    renderCandidates(doc, list, stationMapCandidates(await store.getAllCahiers()));
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة الدفاتر للمخطط العام للتجليس', error);
    list.replaceChildren();
    showStationMapError(STATION_MAP_TEXTS.readFailed);
  }
  openDialog(modal, { focus: list.querySelector('input') ?? byId(STATION_MAP_IDS.print) });
}

export function closeStationMapModal() {
  closeDialog(byId(STATION_MAP_IDS.modal));
}

// The dialog's print button: the ticked classes, read afresh, in list order.
export async function printStationMap() {
  const store = shellStore();
  const list = byId(STATION_MAP_IDS.list);
  const ids = Array.from(list?.querySelectorAll('input[type="checkbox"]') ?? [])
    .filter((box) => box.checked)
    .map((box) => box.value);
  if (ids.length === 0) {
    showStationMapError(STATION_MAP_TEXTS.chooseOne);
    return false;
  }
  let chosen;
  try {
    chosen = (await Promise.all(ids.map((id) => store.getCahier(id)))).filter((cahier) => cahier != null);
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة الدفاتر للمخطط العام للتجليس', error);
    showStationMapError(STATION_MAP_TEXTS.readFailed);
    return false;
  }
  closeStationMapModal();
  state.printMode = PRINT_MODES.stationMap;
  state.stationMapCahiers = chosen;
  return openPrintPreview();
}

export function wireStationMapModal() {
  const doc = docOf();
  const modal = ensureStationMapModal(doc);
  byId(STATION_MAP_IDS.cancel).addEventListener('click', () => closeStationMapModal());
  byId(STATION_MAP_IDS.print).addEventListener('click', () => {
    printStationMap();
  });
  wireDialog(modal);
}

// ---------------------------------------------------------------------------
// Start-up

// Workspace buttons, reached through one listener so they may be laid out
// before or after this runs.
const BUTTON_ACTIONS = Object.freeze({
  btnPrint: () => openPrintPreview(),
  btnAnalysis: () => openAnalysisPreview(),
  btnPrintSeatingPlan: () => printSeatingPlan(),
  btnStationMap: () => openStationMapModal(),
});

export function wirePrintButtons() {
  const doc = docOf();
  doc.addEventListener('click', (event) => {
    const target = event.target;
    const button = typeof target?.closest === 'function' ? target.closest('button[id]') : null;
    if (!button || button.disabled) return;
    const action = BUTTON_ACTIONS[button.id];
    if (action) action();
  });
}

// ---------------------------------------------------------------------------
// Ctrl+P

// Whether a key press is Ctrl+P: the letter P, or, on a layout whose letters
// are not Latin (an Arabic layout types "ح" there), the key where P lies.
export function isPrintShortcut(event) {
  if (!event?.ctrlKey || event.altKey || event.shiftKey || event.metaKey) return false;
  const key = typeof event.key === 'string' ? event.key : '';
  if (key.toLowerCase() === 'p') return true;
  return !/^[a-z]$/i.test(key) && event.code === 'KeyP';
}

// What Ctrl+P does now: the print button's action in the workspace, the
// preview's own print button while the preview is open; nothing on the other
// screens or while an in-page dialog holds the page.
export function printShortcutAction() {
  const doc = docOf();
  const overlay = byId(PREVIEW_IDS.overlay);
  if (overlay && !overlay.hidden) return () => printFromPreview();
  if (byId('screen-workspace')?.hidden !== false) return null;
  const button = byId('btnPrint');
  if (!button || button.disabled || doc?.querySelector('dialog[open]')) return null;
  return () => {
    // As a click on the button would: the cell being edited gives its value
    // to the grid first.
    const active = doc.activeElement;
    if (active && active !== doc.body && typeof active.blur === 'function') active.blur();
    openPrintPreview();
  };
}

// Ctrl+P is the program's own print everywhere: the web view's print would
// skip the regenerated content's orientation and the host's print settings.
export function wirePrintShortcut() {
  const win = winOf();
  if (!win) return;
  win.addEventListener(
    'keydown',
    (event) => {
      if (!isPrintShortcut(event)) return;
      event.preventDefault();
      event.stopPropagation();
      if (event.repeat || event.isComposing) return;
      printShortcutAction()?.();
    },
    true,
  );
}

export function wirePreviewButtons() {
  const doc = docOf();
  ensurePrintPreviewOverlay(doc);
  byId(PREVIEW_IDS.confirm).addEventListener('click', () => {
    printFromPreview();
  });
  byId(PREVIEW_IDS.close).addEventListener('click', () => closePrintPreview());
}

// Everything printing needs, once at start-up: the print style sheet, the
// preview overlay, the print listeners, the buttons, Ctrl+P and the station-map
// dialog.
export function wirePrinting() {
  const doc = docOf();
  if (!doc) return;
  ensurePrintStylesheet(doc);
  wirePreviewButtons();
  wirePrintListeners();
  wirePrintButtons();
  wirePrintShortcut();
  wireStationMapModal();
}
