// The shell's side of printing: what is to be printed at any moment
// (`getPrintCurrent`), the print preview overlay and its two buttons, the
// listeners that regenerate the print content before every print and reset
// the special print mode after it, the print, analysis and seating-plan
// buttons, and the station-map dialog.
//
// Every operation takes the shell object:
//   { state, currentCahier(), workspaceColumns(c), getPrintOrientation(c),
//     effectiveColumns(c), document?, window?, storage?, journalEffectiveRange? }
// (the shell's registered table serves as it is); the document defaults to
// the one the shell drives. The shell calls `wirePrinting(shell)` once at
// start-up and wires none of the print buttons itself.

import {
  applyPrintContent,
  openPrintPreview as openPreviewFrame,
  closePrintPreview as hidePreviewOverlay,
  buildSeatingPlanHtml,
  buildStationMapHtml,
  PREVIEW_IDS,
} from '../print.js';
import { analysis } from '../analysis.js';
import { storage as defaultStorage } from '../storage.js';
import { native } from '../native.js';
import { getShellDocument } from './state.js';
import { findNode, isActiveStudent, isGradeBook, filterToTopLevelGroup, FAWJ_OPTIONS } from '../templates.js';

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
// Shell access

// The document the shell drives, unless the shell object names another.
function docOf(shell) {
  return shell?.document ?? getShellDocument() ?? globalThis.document ?? null;
}

function winOf(shell) {
  return shell?.window ?? docOf(shell)?.defaultView ?? globalThis.window ?? null;
}

function storeOf(shell) {
  return shell?.storage ?? defaultStorage;
}

function currentOf(shell) {
  return typeof shell?.currentCahier === 'function' ? shell.currentCahier() ?? null : null;
}

function byId(shell, id) {
  return docOf(shell)?.getElementById(id) ?? null;
}

// ---------------------------------------------------------------------------
// The journal's date range, as print reads it

function todayIso() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function dateOf(row) {
  const value = row?.values?.date;
  return typeof value === 'string' ? value : value == null ? '' : String(value);
}

function hasOwn(record, key) {
  return record != null && Object.prototype.hasOwnProperty.call(record, key);
}

// { from, to } of a journal cahier: the stored bounds once set (null meaning
// open on that side); before that, the last session's date (from today when
// sessions are prepared ahead).
export function journalEffectiveRange(cahier) {
  const meta = cahier?.meta ?? {};
  if (hasOwn(meta, 'journalDateFrom') || hasOwn(meta, 'journalDateTo')) {
    return { from: meta.journalDateFrom ?? '', to: meta.journalDateTo ?? '' };
  }
  let last = '';
  for (const row of Array.isArray(cahier?.students) ? cahier.students : []) {
    const date = dateOf(row);
    if (date > last) last = date;
  }
  if (last === '') return { from: '', to: '' };
  const today = todayIso();
  return { from: last > today ? today : last, to: last };
}

export function journalDateInRange(range, dateValue) {
  const from = range?.from ?? '';
  const to = range?.to ?? '';
  if (!from && !to) return true;
  const date = dateValue == null ? '' : String(dateValue);
  if (date === '') return false;
  if (from && date < from) return false;
  if (to && date > to) return false;
  return true;
}

// ---------------------------------------------------------------------------
// The print content descriptor

function isJournal(cahier) {
  return cahier?.meta?.kind === 'journal';
}

function rangeOf(shell, cahier) {
  if (!isJournal(cahier)) return { from: '', to: '' };
  const compute = typeof shell?.journalEffectiveRange === 'function' ? shell.journalEffectiveRange : journalEffectiveRange;
  const range = compute(cahier) ?? {};
  return { from: range.from ?? '', to: range.to ?? '' };
}

function orientationOf(shell, cahier) {
  if (typeof shell?.getPrintOrientation === 'function') return shell.getPrintOrientation(cahier);
  return cahier?.meta?.printOrientation === 'landscape' ? 'landscape' : 'portrait';
}

function columnsOf(shell, cahier) {
  if (typeof shell?.workspaceColumns === 'function') return shell.workspaceColumns(cahier);
  const base = typeof shell?.effectiveColumns === 'function' ? shell.effectiveColumns(cahier) : cahier?.template?.columns;
  return filterToTopLevelGroup(base ?? [], cahier?.meta?.selectedTermId ?? null);
}

// The fields the class header's print-only lines are filled from.
function headerFields(shell, cahier) {
  const meta = cahier?.meta ?? {};
  const gradeBook = isGradeBook(cahier);
  const journal = isJournal(cahier);
  const range = rangeOf(shell, cahier);
  return {
    teacherName: meta.teacherName == null ? '' : String(meta.teacherName),
    fasl: gradeBook && meta.fasl != null ? String(meta.fasl) : '',
    isGradeBookCahier: gradeBook,
    isCahierDeJournal: journal,
    journalDateFrom: journal ? range.from : '',
    journalDateTo: journal ? range.to : '',
  };
}

// The rows a table print shows: the group filter (as the grid applies it),
// else the journal's date range, else every row; then only active rows.
export function printedRows(shell, cahier) {
  const rows = Array.isArray(cahier?.students) ? cahier.students : [];
  const filter = cahier?.meta?.fawjFilter;
  let chosen = rows;
  if (FAWJ_OPTIONS.includes(filter)) {
    chosen = rows.filter((row) => row?.values?.fawj === filter);
  } else if (isJournal(cahier)) {
    const range = rangeOf(shell, cahier);
    if (range.from || range.to) chosen = rows.filter((row) => journalDateInRange(range, dateOf(row)));
  }
  return chosen.filter(isActiveStudent);
}

// What is to be printed now, or null when there is nothing.
export function getPrintCurrent(shell) {
  const state = shell?.state ?? {};
  const cahier = currentOf(shell);
  switch (state.printMode) {
    case PRINT_MODES.seating:
      if (!cahier) return null;
      return {
        customHtml: buildSeatingPlanHtml(cahier),
        hideStandardHeader: false,
        orientation: 'portrait',
        ...headerFields(shell, cahier),
      };
    case PRINT_MODES.analysis:
      if (!cahier) return null;
      return { customHtml: analysis.buildAnalysisHtml(cahier), hideStandardHeader: true, orientation: 'portrait' };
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
    columns: columnsOf(shell, cahier),
    students: printedRows(shell, cahier),
    ...headerFields(shell, cahier),
    isEvaluation: cahier?.meta?.kind === 'evaluation',
    orientation: orientationOf(shell, cahier) === 'landscape' ? 'landscape' : 'portrait',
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
  const modal = el(doc, 'div', { id: STATION_MAP_IDS.modal, className: 'modal-backdrop', dir: 'rtl', hidden: true }, [
    el(doc, 'div', { className: 'modal station-map-modal', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': 'stationMapModalTitle' }, [
      el(doc, 'h2', { id: 'stationMapModalTitle', className: 'modal-title', text: STATION_MAP_TEXTS.title }),
      el(doc, 'p', { className: 'station-map-hint', text: STATION_MAP_TEXTS.hint }),
      el(doc, 'div', { id: STATION_MAP_IDS.list, className: 'station-map-list' }),
      el(doc, 'p', { id: STATION_MAP_IDS.error, className: 'station-map-error', role: 'alert', hidden: true }),
      el(doc, 'div', { className: 'modal-actions' }, [
        el(doc, 'button', { type: 'button', id: STATION_MAP_IDS.print, className: 'btn btn-primary', text: STATION_MAP_TEXTS.print }),
        el(doc, 'button', { type: 'button', id: STATION_MAP_IDS.cancel, className: 'btn', text: STATION_MAP_TEXTS.cancel }),
      ]),
    ]),
  ]);
  doc.body.appendChild(modal);
  return modal;
}

// ---------------------------------------------------------------------------
// Preview and print

// Regenerates the content and opens the preview; nothing to print leaves the
// preview closed.
export function openPrintPreview(shell) {
  const doc = docOf(shell);
  if (!doc) return false;
  ensurePrintPreviewOverlay(doc);
  const opened = openPreviewFrame(() => getPrintCurrent(shell), doc);
  if (opened) {
    byId(shell, PREVIEW_IDS.confirm)?.focus?.();
    // The preview copies the print rules out of the print style sheet; should
    // it still be loading, write the frame again once it is there.
    const sheetLink = ensurePrintStylesheet(doc);
    if (sheetLink && !sheetLink.sheet) {
      sheetLink.addEventListener(
        'load',
        () => {
          if (!byId(shell, PREVIEW_IDS.overlay)?.hidden) openPreviewFrame(() => getPrintCurrent(shell), doc);
        },
        { once: true },
      );
    }
  }
  return opened;
}

export function resetPrintMode(shell) {
  if (!shell?.state) return;
  shell.state.printMode = null;
  shell.state.stationMapCahiers = null;
}

// The preview's close button: hide it and forget any special layout.
export function closePrintPreview(shell) {
  hidePreviewOverlay(docOf(shell));
  resetPrintMode(shell);
}

export function regeneratePrintContent(shell) {
  applyPrintContent(getPrintCurrent(shell), docOf(shell));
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
export async function printFromPreview(shell) {
  // One print at a time: a second click while the print dialog is up does nothing.
  if (hostPrinting) return;
  const descriptor = getPrintCurrent(shell);
  applyPrintContent(descriptor, docOf(shell));
  const printPage = hostPrinter();
  if (!printPage) {
    winOf(shell)?.print?.();
    return;
  }
  hostPrinting = true;
  try {
    await printPage({ orientation: descriptor?.orientation === 'landscape' ? 'landscape' : 'portrait' });
  } catch (error) {
    console.warn('Kovrel: تعذّرت الطباعة', error);
  } finally {
    hostPrinting = false;
    closePrintPreview(shell);
  }
}

// Before every print, whoever starts it, the content is rebuilt from the
// state of that moment; after it, printed or cancelled, the special layout is
// dropped and the preview closed. The print media query backs the two events
// up for engines that signal only through it.
export function wirePrintListeners(shell) {
  const win = winOf(shell);
  if (!win) return;
  const before = () => regeneratePrintContent(shell);
  const after = () => closePrintPreview(shell);
  win.addEventListener('beforeprint', before);
  win.addEventListener('afterprint', after);
  const query = typeof win.matchMedia === 'function' ? win.matchMedia('print') : null;
  if (query && typeof query.addEventListener === 'function') {
    query.addEventListener('change', (event) => (event.matches ? before() : after()));
  }
}

// The results-analysis button.
export function openAnalysisPreview(shell) {
  const cahier = currentOf(shell);
  if (!cahier || !analysis.isAvailable(cahier)) return false;
  shell.state.printMode = PRINT_MODES.analysis;
  return openPrintPreview(shell);
}

// The seating-plan button: only for a cahier whose template has student
// groups.
export function printSeatingPlan(shell) {
  const cahier = currentOf(shell);
  if (!cahier || !findNode(cahier.template?.columns, 'fawj')) return false;
  shell.state.printMode = PRINT_MODES.seating;
  return openPrintPreview(shell);
}

// ---------------------------------------------------------------------------
// Station-map dialog

// Stored evaluation notebooks that carry a template copy with a station
// column, with their assigned/total figures (marked rows included).
export function stationMapCandidates(cahiers) {
  const out = [];
  for (const cahier of Array.isArray(cahiers) ? cahiers : []) {
    if (cahier?.meta?.kind !== 'evaluation') continue;
    if (!findNode(cahier.template?.columns, 'mahatta')) continue;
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

function showStationMapError(shell, text) {
  const error = byId(shell, STATION_MAP_IDS.error);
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

export async function openStationMapModal(shell) {
  const doc = docOf(shell);
  const modal = ensureStationMapModal(doc);
  const list = byId(shell, STATION_MAP_IDS.list);
  showStationMapError(shell, '');
  try {
    renderCandidates(doc, list, stationMapCandidates(await storeOf(shell).getAllCahiers()));
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة الدفاتر للمخطط العام للتجليس', error);
    list.replaceChildren();
    showStationMapError(shell, STATION_MAP_TEXTS.readFailed);
  }
  modal.hidden = false;
}

export function closeStationMapModal(shell) {
  const modal = byId(shell, STATION_MAP_IDS.modal);
  if (modal) modal.hidden = true;
}

// The dialog's print button: the ticked classes, read afresh, in list order.
export async function printStationMap(shell) {
  const list = byId(shell, STATION_MAP_IDS.list);
  const ids = Array.from(list?.querySelectorAll('input[type="checkbox"]') ?? [])
    .filter((box) => box.checked)
    .map((box) => box.value);
  if (ids.length === 0) {
    showStationMapError(shell, STATION_MAP_TEXTS.chooseOne);
    return false;
  }
  let chosen;
  try {
    const store = storeOf(shell);
    chosen = (await Promise.all(ids.map((id) => store.getCahier(id)))).filter((cahier) => cahier != null);
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة الدفاتر للمخطط العام للتجليس', error);
    showStationMapError(shell, STATION_MAP_TEXTS.readFailed);
    return false;
  }
  closeStationMapModal(shell);
  shell.state.printMode = PRINT_MODES.stationMap;
  shell.state.stationMapCahiers = chosen;
  return openPrintPreview(shell);
}

export function wireStationMapModal(shell) {
  const doc = docOf(shell);
  const modal = ensureStationMapModal(doc);
  byId(shell, STATION_MAP_IDS.cancel).addEventListener('click', () => closeStationMapModal(shell));
  byId(shell, STATION_MAP_IDS.print).addEventListener('click', () => {
    printStationMap(shell);
  });
  modal.addEventListener('click', (event) => {
    if (event.target === modal) closeStationMapModal(shell);
  });
}

// ---------------------------------------------------------------------------
// Start-up

// Workspace buttons, reached through one listener so they may be laid out
// before or after this runs.
const BUTTON_ACTIONS = Object.freeze({
  btnPrint: (shell) => openPrintPreview(shell),
  btnAnalysis: (shell) => openAnalysisPreview(shell),
  btnPrintSeatingPlan: (shell) => printSeatingPlan(shell),
  btnStationMap: (shell) => openStationMapModal(shell),
});

export function wirePrintButtons(shell) {
  const doc = docOf(shell);
  doc.addEventListener('click', (event) => {
    const target = event.target;
    const button = typeof target?.closest === 'function' ? target.closest('button[id]') : null;
    if (!button || button.disabled) return;
    const action = BUTTON_ACTIONS[button.id];
    if (action) action(shell);
  });
}

export function wirePreviewButtons(shell) {
  const doc = docOf(shell);
  ensurePrintPreviewOverlay(doc);
  byId(shell, PREVIEW_IDS.confirm).addEventListener('click', () => {
    printFromPreview(shell);
  });
  byId(shell, PREVIEW_IDS.close).addEventListener('click', () => closePrintPreview(shell));
}

// Everything printing needs, once at start-up: the print style sheet, the
// preview overlay, the print listeners, the buttons and the station-map
// dialog.
export function wirePrinting(shell) {
  const doc = docOf(shell);
  if (!doc) return;
  ensurePrintStylesheet(doc);
  wirePreviewButtons(shell);
  wirePrintListeners(shell);
  wirePrintButtons(shell);
  wireStationMapModal(shell);
}
