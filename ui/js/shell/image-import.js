// The cover's "📷 صورة" import: the chosen picture is cleaned up and read by
// the host's engine and rebuilt into a class list, which the teacher reviews
// in a full-window overlay before it becomes a grade book.
//
// The image unit (and the roster import whose conversion it shares) is
// loaded on the first use, so it costs nothing at start-up. A reading runs
// in the host; "✕ إلغاء" stops it there. Each reading carries a number, so a
// reading that ends after the teacher cancelled or chose another picture
// changes nothing on screen.

import { byId, getShellDocument, shellStore } from './state.js';
import { openDialog, closeDialog, wireDialog, requestCloseDialog } from '../dialog.js';
import { native } from '../native.js';
import { reviewCellMark } from '../image-import/names.js';
import {
  OCR_STATUS,
  REVIEW_COLUMNS,
  CONFIDENCE_FIELDS,
  reviewRowsFromRoster,
  reviewStatusText,
  imageCahierFromReview,
} from '../image-import/review.js';

const LOG_FAILED = 'Kovrel: تعذّرت قراءة الصورة';
const LOG_DICTIONARY = 'Kovrel: تعذّرت قراءة الدفاتر المحفوظة للاقتراحات';
const LOG_PREPARE = 'Kovrel: تعذّر تحميل محرك القراءة مسبقاً';

/** Asked before a review the teacher has corrected is closed without importing it. */
export const DISCARD_REVIEW_CONFIRM = 'لقد صحّحت القائمة المستخرجة. هل تريد إغلاق المراجعة وتجاهل تصحيحاتك؟';

export const OCR_REVIEW_IDS = Object.freeze({
  overlay: 'ocrReviewOverlay',
  status: 'ocrReviewStatus',
  details: 'ocrReviewDetails',
  fawj: 'ocrReviewFawj',
  sana: 'ocrReviewSana',
  hint: 'ocrReviewHint',
  grid: 'ocrReviewGrid',
  cancel: 'ocrReviewCancel',
  confirm: 'ocrReviewConfirm',
});

let units = null;

function loadUnits() {
  units ??= Promise.all([
    import('../image-import/roster-from-photo.js'),
    import('../workbook/roster-cahiers.js'),
    import('../workbook/roster-import.js'),
    import('../../vendor/tabulator/tabulator_esm.min.mjs'),
  ])
    .then(([image, cahiers, rosterImport, widget]) => ({
      ...image,
      parseSheetToCahier: cahiers.parseSheetToCahier,
      persistImportedCahiers: rosterImport.persistImportedCahiers,
      Tabulator: widget.TabulatorFull,
    }))
    .catch((error) => {
      units = null;
      throw error;
    });
  return units;
}

// The review in progress: the reading's number, the roster, the grid, the
// dictionary, the image's name; null when no review is open.
let review = null;
let runs = 0;
// Settles once a reading the teacher cancelled has stopped in the host; the
// next reading waits for it, since the host reads one page at a time.
let stopping = Promise.resolve();
let enterWorkspaceFn = null;

const el = (key) => byId(OCR_REVIEW_IDS[key]);

function setStatus(text) {
  el('status').textContent = text;
}

function destroyGrid() {
  if (review?.grid) {
    try {
      review.grid.destroy();
    } catch {
      // a grid still building has nothing to take down yet
    }
    review.grid = null;
  }
  el('grid').replaceChildren();
}

function resetOverlay() {
  destroyGrid();
  el('details').hidden = true;
  el('hint').hidden = true;
  el('confirm').disabled = true;
  el('fawj').value = '';
  el('sana').value = '';
  openDialog(el('overlay'));
}

async function nameDictionary(buildNameDictionary) {
  try {
    return buildNameDictionary(await shellStore().getAllCahiers());
  } catch (error) {
    console.warn(LOG_DICTIONARY, error);
    return new Map();
  }
}

// A review cell of the three name columns: its text, tinted with a tooltip
// when it was read with low confidence. Drawn as text, never as markup.
function confidenceFormatter(field) {
  return (cell) => {
    const element = cell.getElement();
    const value = cell.getValue() == null ? '' : String(cell.getValue());
    const conf = cell.getRow().getData()?.cellConf?.[field];
    const mark = reviewCellMark(conf, value, review?.dictionary ?? new Map());
    element.classList.toggle('ocr-low-conf', mark.tinted);
    // The score read, for the benchmark's table of tinted and right cells.
    element.dataset.conf = typeof conf === 'number' ? String(conf) : '';
    if (mark.tooltip) element.title = mark.tooltip;
    else element.removeAttribute('title');
    return getShellDocument().createTextNode(value);
  };
}

function plainFormatter(cell) {
  const value = cell.getValue();
  return getShellDocument().createTextNode(value == null ? '' : String(value));
}

function buildGrid(Tabulator, rows) {
  const columns = REVIEW_COLUMNS.map(({ field, title, width, editable }) => ({
    title,
    field,
    headerSort: false,
    ...(width ? { width, minWidth: width } : { minWidth: 120 }),
    ...(field === 'order' ? { hozAlign: 'center', rowHandle: true, cssClass: 'ocr-review-order' } : {}),
    ...(editable ? { editor: 'input' } : {}),
    formatter: CONFIDENCE_FIELDS.includes(field) ? confidenceFormatter(field) : plainFormatter,
  }));
  const grid = new Tabulator(el('grid'), {
    index: 'id',
    data: rows,
    columns,
    layout: 'fitDataStretch',
    height: '100%',
    textDirection: 'rtl',
    movableRows: true,
    headerSort: false,
    reactiveData: false,
    placeholder: '',
  });
  grid.on('cellEdited', (cell) => {
    if (cell.getValue() !== cell.getOldValue()) markChanged();
  });
  grid.on('rowMoved', markChanged);
  return grid;
}

// The teacher corrected something in the review (a cell, the order of the
// rows, one of the two fields): closing it now asks first.
function markChanged() {
  if (review) review.changed = true;
}

function fillReview(roster, u) {
  el('fawj').value = roster.fawj ?? '';
  el('sana').value = roster.sana ?? '';
  el('details').hidden = false;
  el('hint').hidden = false;
  el('confirm').disabled = false;
  setStatus(reviewStatusText(roster));
  review.roster = roster;
  review.grid = buildGrid(u.Tabulator, reviewRowsFromRoster(roster));
}

/**
 * Reads a chosen image and opens its review. Resolves once the review is
 * filled, failed or was abandoned; never rejects.
 */
export async function handleImageFile(file) {
  const run = ++runs;
  review = {
    run,
    roster: null,
    grid: null,
    dictionary: new Map(),
    sheetName: 'صورة',
    reading: false,
    changed: false,
    converting: new AbortController(),
  };
  const current = () => review !== null && review.run === run;
  try {
    resetOverlay();
    setStatus(OCR_STATUS.opening);
    const u = await loadUnits();
    if (!current()) return;
    review.sheetName = u.imageSheetName(file);
    setStatus(OCR_STATUS.preprocessing);
    // The review's name dictionary is built while the host cleans and reads
    // the page.
    const dictionary = nameDictionary(u.buildNameDictionary);
    // A picture other than a PNG is converted in a worker; closing the
    // review ends it.
    const page = await u.pictureForHost(file, { signal: review.converting.signal });
    if (!current()) return;
    await stopping;
    if (!current()) return;
    review.reading = true;
    const result = await u.runOcr(page, {
      onProgress: (text) => {
        if (current()) setStatus(text);
      },
    });
    if (!current()) return;
    review.reading = false;
    review.dictionary = await dictionary;
    if (!current()) return;
    setStatus(OCR_STATUS.rebuilding);
    const roster = u.reconstructSheet(result.words, result.width, result.height, review.sheetName);
    fillReview(roster, u);
  } catch (error) {
    if (!current()) return;
    review.reading = false;
    if (error?.kind === 'cancelled') return;
    console.error(LOG_FAILED, error);
    el('confirm').disabled = true;
    setStatus(OCR_STATUS.failed);
  }
}

/**
 * "✕ إلغاء" (and Escape, or a press on the backdrop): closes the review;
 * nothing is stored. When the teacher has corrected it, asks first.
 * Resolves with whether it closed.
 */
export function cancelOcrReview() {
  return requestCloseDialog(el('overlay'));
}

async function mayCloseReview() {
  if (!review?.changed) return true;
  return native.confirmDialog(DISCARD_REVIEW_CONFIRM);
}

/**
 * Loads the engine's trained data in the host while the teacher is still
 * choosing the picture ("📷 صورة" pressed); a failure is only logged, the
 * reading itself tries again and reports.
 */
export function prepareOcrEngine() {
  return loadUnits()
    .then((u) => u.prepareOcr())
    .catch((error) => console.warn(LOG_PREPARE, error));
}

// Runs after every closing of the review (its cancel button, Escape): a
// reading still running is stopped in the host, and the review is forgotten.
function onReviewClosed() {
  if (review === null) return;
  const reading = review.reading === true;
  review.converting?.abort();
  destroyGrid();
  review = null;
  if (reading && units) {
    stopping = units.then((u) => u.cancelOcr()).catch(() => false);
  }
}

/**
 * "✅ تأكيد الاستيراد": the reviewed rows, in their current order, become a
 * grade book that opens in the workspace under the image's name; it is
 * stored in the background.
 */
export async function confirmOcrImport() {
  if (!review?.roster || !review.grid) return null;
  el('confirm').disabled = true;
  const u = await loadUnits();
  const rows = review.grid.getRows().map((row) => row.getData());
  const cahier = imageCahierFromReview(
    review.roster,
    rows,
    { fawj: el('fawj').value, sana: el('sana').value },
    u.parseSheetToCahier,
  );
  const label = review.sheetName;
  destroyGrid();
  review = null;
  closeDialog(el('overlay'));
  u.persistImportedCahiers([cahier], { store: shellStore() });
  enterWorkspaceFn?.([cahier], cahier.id, label);
  return cahier;
}

function onImageChosen(event) {
  const input = event.target;
  const file = input.files?.[0] ?? null;
  // Reset at once, so choosing the same picture again reads it again.
  input.value = '';
  if (file) handleImageFile(file);
}

/** Wires the cover's image chooser and the review's buttons. */
export function wireImageImport({ enterWorkspace }) {
  enterWorkspaceFn = enterWorkspace;
  byId('imageInput').addEventListener('change', onImageChosen);
  byId('imageInput').addEventListener('click', () => {
    prepareOcrEngine();
  });
  wireDialog(el('overlay'), { onClose: onReviewClosed, beforeClose: mayCloseReview });
  for (const key of ['fawj', 'sana']) el(key).addEventListener('input', markChanged);
  // Escape in a cell being edited gives up that edit only, not the review.
  el('grid').addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && event.target?.tagName === 'INPUT') {
      event.stopPropagation();
      event.preventDefault();
    }
  });
  el('cancel').addEventListener('click', () => {
    cancelOcrReview();
  });
  el('confirm').addEventListener('click', () => {
    confirmOcrImport().catch((error) => console.error(LOG_FAILED, error));
  });
}
