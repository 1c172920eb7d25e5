// Creating cahiers and rows: the evaluation-notebook dialog and the new
// evaluation notebook, the new inventory card, one blank student or
// equipment line, and the student-list dialog that adds many students from a
// pasted list or from another saved cahier.
//
// A new cahier is stored before it is shown; its template attached in memory
// only. Every text taken from a cahier is shown as text.

import {
  genId,
  flattenLeaves,
  EVAL_MONTHS,
  buildEvaluationTemplate,
  buildInventoryStudents,
  INVENTORY_BUILTIN_TEMPLATE,
} from '../templates/templates.js';
import { wireDialog, openDialog, closeDialog, isDialogOpen } from '../dialog.js';
import { scheduleSave, flushPendingSaves } from '../save-queue.js';
import { libraryTitle } from './library.js';
import { currentCahier, byId, shellStore } from './state.js';
import { kindOf } from '../kinds.js';
import { renderClassList } from './class-list.js';
import { renderCahierView } from './workspace.js';
import { enterWorkspace, showCoverError } from './screens.js';
import { JOURNAL_TEXTS, buildAndStoreJournal, appendJournalSession } from './journal.js';

export const CREATE_TEXTS = Object.freeze({
  evalDefaultName: 'دفتر تقويم',
  inventoryName: 'بطاقة الجرد',
  evalFailed: 'تعذّر إنشاء دفتر التقويم. قد يكون التخزين المحلي غير متوفر.',
  inventoryFailed: 'تعذّر إنشاء بطاقة الجرد. قد يكون التخزين المحلي غير متوفر.',
  subjectRequired: 'الرجاء إدخال اسم المادة.',
  namesRequired: 'الرجاء لصق قائمة أسماء أو اختيار دفتر مصدر يحتوي على تلاميذ.',
  evalNoSource: '— قائمة فارغة —',
  bulkNoSource: '— بدون —',
});

export const FIRST_SCHOOL_MONTH = 'sept';
export const LAST_SCHOOL_MONTH = 'jui';

const EVAL_IDS = Object.freeze({
  modal: 'evalCahierModal',
  subject: 'evalSubjectInput',
  qism: 'evalQismInput',
  start: 'evalStartMonth',
  end: 'evalEndMonth',
  source: 'evalSourceCahier',
  error: 'evalModalError',
  cancel: 'evalModalCancel',
  create: 'evalModalCreate',
});

const BULK_IDS = Object.freeze({
  modal: 'bulkAddModal',
  source: 'bulkAddSourceCahier',
  names: 'bulkAddNamesInput',
  error: 'bulkAddModalError',
  cancel: 'bulkAddModalCancel',
  confirm: 'bulkAddModalConfirm',
});

// ---------------------------------------------------------------------------
// Rows

function rowsOf(cahier) {
  return Array.isArray(cahier?.students) ? cahier.students : [];
}

function textOf(value) {
  return value == null ? '' : String(value);
}

// Ids already used by the rows, so a new one never repeats one (two ids made
// in the same millisecond differ only by their random part).
function idMaker(rows, prefix) {
  const used = new Set(rows.map((row) => row?.id));
  return () => {
    let id = genId(prefix);
    while (used.has(id)) id = genId(prefix);
    used.add(id);
    return id;
  };
}

/** The empty text under every leaf id of the cahier's template. */
export function blankValues(cahier) {
  const values = {};
  for (const leaf of flattenLeaves(cahier?.template?.columns ?? [])) {
    if (leaf?.id != null) values[leaf.id] = '';
  }
  return values;
}

function ensureRows(cahier) {
  if (!Array.isArray(cahier.students)) cahier.students = [];
  return cahier.students;
}

// Appends rows made from `valuesList`; `order` is each row's index.
function appendRows(cahier, prefix, valuesList) {
  const rows = ensureRows(cahier);
  const nextId = idMaker(rows, prefix);
  for (const values of valuesList) {
    rows.push({ id: nextId(), order: rows.length, values });
  }
}

// Shows the rows just added: the class list, a fresh grid with them last,
// and the save.
function showAddedRows(cahier) {
  renderClassList();
  renderCahierView();
  scheduleSave(cahier);
}

function addBlankRow(cahier, prefix) {
  if (!cahier) return null;
  appendRows(cahier, prefix, [blankValues(cahier)]);
  showAddedRows(cahier);
  return rowsOf(cahier).at(-1);
}

/** "➕ إضافة تلميذ": one blank student at the end. */
export function addBlankStudent(cahier) {
  return addBlankRow(cahier, 'std');
}

/** "➕ إضافة عتاد": one blank equipment line at the end. */
export function addInventoryItem(cahier) {
  return addBlankRow(cahier, 'item');
}

/** "➕ إضافة حصة": the next session of a journal, after the last one. */
export function addJournalSession(cahier) {
  const row = appendJournalSession(cahier);
  if (row) showAddedRows(cahier);
  return row;
}

/** One name per non-empty line, trimmed, in order; repeats are kept. */
export function parseNameListText(text) {
  return textOf(text)
    .split('\n')
    .map((line) => line.trim())
    .filter((line) => line !== '');
}

/** The names of a cahier's rows, in order, marked students included, blanks left out. */
export function namesOfCahier(cahier) {
  return rowsOf(cahier)
    .map((row) => textOf(row?.values?.nom_complet))
    .filter((name) => name.trim() !== '');
}

/** One new student per name, after the existing rows. */
export function addStudentsFromNames(cahier, names) {
  if (!cahier || !Array.isArray(names) || names.length === 0) return 0;
  const template = blankValues(cahier);
  appendRows(
    cahier,
    'std',
    names.map((name) => ({ ...template, nom_complet: textOf(name) })),
  );
  showAddedRows(cahier);
  return names.length;
}

// ---------------------------------------------------------------------------
// New cahiers

// One creation at a time: a second click while the first is still being
// stored would make a second cahier.
let creating = false;

async function createOnce(build, failureText, warning) {
  if (creating) return null;
  creating = true;
  try {
    const { cahier, label } = await build();
    enterWorkspace([cahier], cahier.id, label);
    return cahier;
  } catch (error) {
    console.warn(`Kovrel: ${warning}`, error);
    showCoverError(failureText);
    return null;
  } finally {
    creating = false;
  }
}

// Rows of a new notebook copied from a source: the name only, every row in
// its stored order, marked ones included (all active in the copy).
function copiedStudents(source) {
  const rows = rowsOf(source);
  const nextId = idMaker([], 'std');
  return rows.map((row, order) => ({
    id: nextId(),
    order,
    values: { nom_complet: textOf(row?.values?.nom_complet) },
  }));
}

/**
 * Creates an evaluation notebook on a template of its own, both stored in
 * one go, with the names of the source cahier when one is given and still stored;
 * then opens it. Completes with the cahier, or null after a failure shown on
 * the cover (nothing is opened then).
 */
export function createEvaluationCahier(subject, qism, startKey, endKey, sourceCahierId) {
  return createOnce(
    async () => {
      const matiere = textOf(subject).trim();
      let students = [];
      if (sourceCahierId != null && sourceCahierId !== '') {
        const source = await shellStore().getCahier(sourceCahierId);
        if (source) students = copiedStudents(source);
      }
      const template = buildEvaluationTemplate(matiere, startKey, endKey);
      const cahier = {
        id: genId('cahier'),
        templateId: template.id,
        name: matiere || CREATE_TEXTS.evalDefaultName,
        meta: { origin: 'blank', kind: 'evaluation', matiere, qism: textOf(qism).trim(), printOrientation: 'landscape' },
        students,
        columnOverrides: {},
      };
      cahier.template = await shellStore().createCahier(cahier, { template });
      return { cahier, label: cahier.name };
    },
    CREATE_TEXTS.evalFailed,
    'تعذّر إنشاء دفتر التقويم',
  );
}

/**
 * Creates an inventory card on the stored built-in inventory template, with
 * the starting equipment lines; then opens it. Completes with the cahier, or
 * null after a failure shown on the cover.
 */
export function createInventoryCahier() {
  return createOnce(
    async () => {
      const cahier = {
        id: genId('cahier'),
        templateId: INVENTORY_BUILTIN_TEMPLATE.id,
        name: CREATE_TEXTS.inventoryName,
        meta: { origin: 'blank', kind: 'inventory' },
        students: buildInventoryStudents(),
        columnOverrides: {},
      };
      // The stored built-in template, read in the same transaction.
      cahier.template = await shellStore().createCahier(cahier);
      return { cahier, label: CREATE_TEXTS.inventoryName };
    },
    CREATE_TEXTS.inventoryFailed,
    'تعذّر إنشاء بطاقة الجرد',
  );
}

/**
 * Creates a journal cahier on a template of its own (both stored in one
 * go), then opens it. Completes with the cahier, or null after a failure
 * shown on the cover.
 */
export function createJournalCahier() {
  return createOnce(
    async () => {
      const cahier = await buildAndStoreJournal();
      return { cahier, label: JOURNAL_TEXTS.name };
    },
    JOURNAL_TEXTS.createFailed,
    'تعذّر إنشاء الدفتر اليومي',
  );
}

// ---------------------------------------------------------------------------
// Dialogs

/** The entry of a saved cahier in a source list: its title and its row count. */
export function sourceOptionText(cahier) {
  return `${libraryTitle(cahier)} (${rowsOf(cahier).length})`;
}

/** The saved cahiers a list of names may come from: those whose kind has names. */
export function sourceCahiers(cahiers) {
  return (Array.isArray(cahiers) ? cahiers : []).filter((cahier) => cahier && kindOf(cahier).namesSource);
}

function option(doc, value, text) {
  const entry = doc.createElement('option');
  entry.value = value;
  entry.textContent = text;
  return entry;
}

// The latest filling of each list; an older one that completes later leaves
// the list alone.
const fillings = new WeakMap();

/**
 * Fills a source list: the empty choice, then the saved cahiers in the
 * store's key order. A store that cannot be read leaves the empty choice.
 */
export async function fillSourceList(select, emptyText) {
  const doc = select.ownerDocument;
  const token = {};
  fillings.set(select, token);
  select.replaceChildren(option(doc, '', emptyText));
  select.value = '';
  let cahiers = [];
  try {
    // Row counts as the teacher last saw them.
    await flushPendingSaves();
    cahiers = sourceCahiers(await shellStore().getAllCahiers());
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة الدفاتر المحفوظة', error);
  }
  if (fillings.get(select) !== token) return;
  for (const cahier of cahiers) select.appendChild(option(doc, textOf(cahier.id), sourceOptionText(cahier)));
  select.value = '';
}

function showError(id, text) {
  const line = byId(id);
  if (!line) return;
  line.textContent = text;
  line.hidden = text === '';
}

function isOpen(id) {
  return isDialogOpen(byId(id));
}

/** Fills the two month lists (once, at start-up). */
export function fillMonthLists() {
  for (const id of [EVAL_IDS.start, EVAL_IDS.end]) {
    const select = byId(id);
    if (!select) continue;
    const doc = select.ownerDocument;
    select.replaceChildren(...EVAL_MONTHS.map((month) => option(doc, month.key, month.label)));
  }
}

/** "📊 دفتر تقويم": a fresh dialog with the saved cahiers to copy names from. */
export async function openEvalCahierModal() {
  byId(EVAL_IDS.subject).value = '';
  byId(EVAL_IDS.qism).value = '';
  byId(EVAL_IDS.start).value = FIRST_SCHOOL_MONTH;
  byId(EVAL_IDS.end).value = LAST_SCHOOL_MONTH;
  showError(EVAL_IDS.error, '');
  await fillSourceList(byId(EVAL_IDS.source), CREATE_TEXTS.evalNoSource);
  openDialog(byId(EVAL_IDS.modal), { focus: byId(EVAL_IDS.subject) });
}

export function closeEvalCahierModal() {
  closeDialog(byId(EVAL_IDS.modal));
}

/** "إنشاء": a subject is required; the dialog closes and the notebook is made. */
export function confirmEvalCahierModal() {
  if (!isOpen(EVAL_IDS.modal)) return null;
  const subject = byId(EVAL_IDS.subject).value.trim();
  if (subject === '') {
    showError(EVAL_IDS.error, CREATE_TEXTS.subjectRequired);
    byId(EVAL_IDS.subject).focus();
    return null;
  }
  const qism = byId(EVAL_IDS.qism).value.trim();
  const start = byId(EVAL_IDS.start).value;
  const end = byId(EVAL_IDS.end).value;
  const source = byId(EVAL_IDS.source).value || null;
  closeEvalCahierModal();
  return createEvaluationCahier(subject, qism, start, end, source);
}

/** "📋 استيراد قائمة": a fresh dialog with the saved cahiers to copy names from. */
export async function openBulkAddModal() {
  byId(BULK_IDS.names).value = '';
  showError(BULK_IDS.error, '');
  await fillSourceList(byId(BULK_IDS.source), CREATE_TEXTS.bulkNoSource);
  openDialog(byId(BULK_IDS.modal), { focus: byId(BULK_IDS.names) });
}

export function closeBulkAddModal() {
  closeDialog(byId(BULK_IDS.modal));
}

let adding = false;

/**
 * "إضافة": the pasted names, or else the names of the chosen source; none
 * at all keeps the dialog open with its error line. Completes with the
 * number of students added.
 */
export async function confirmBulkAddModal() {
  if (!isOpen(BULK_IDS.modal) || adding) return 0;
  const cahier = currentCahier();
  if (!cahier) {
    closeBulkAddModal();
    return 0;
  }
  let names = parseNameListText(byId(BULK_IDS.names).value);
  const sourceId = byId(BULK_IDS.source).value;
  if (names.length === 0 && sourceId !== '') {
    adding = true;
    try {
      await flushPendingSaves();
      names = namesOfCahier(await shellStore().getCahier(sourceId));
    } catch (error) {
      console.warn('Kovrel: تعذّر قراءة الدفتر المصدر', error);
      names = [];
    } finally {
      adding = false;
    }
    // Cancelled while the source was read.
    if (!isOpen(BULK_IDS.modal)) return 0;
  }
  if (names.length === 0) {
    showError(BULK_IDS.error, CREATE_TEXTS.namesRequired);
    return 0;
  }
  closeBulkAddModal();
  // The cahier shown may have changed while the source was read.
  if (currentCahier() !== cahier) return 0;
  return addStudentsFromNames(cahier, names);
}

function warnOnFailure(promise, warning) {
  Promise.resolve(promise).catch((error) => console.warn(`Kovrel: ${warning}`, error));
}

/** Wires the creation buttons and the two dialogs (once, at start-up). */
export function wireCreateControls() {
  fillMonthLists();
  byId('btnNewEvalCahier')?.addEventListener('click', () => {
    warnOnFailure(openEvalCahierModal(), 'تعذّر فتح نافذة دفتر التقويم');
  });
  byId('btnNewInventoryCahier')?.addEventListener('click', () => {
    createInventoryCahier();
  });
  byId('btnNewJournalCahier')?.addEventListener('click', () => {
    createJournalCahier();
  });
  byId('btnAddSession')?.addEventListener('click', () => addJournalSession(currentCahier()));
  byId('btnAddStudent')?.addEventListener('click', () => addBlankStudent(currentCahier()));
  byId('btnAddInventoryItem')?.addEventListener('click', () => addInventoryItem(currentCahier()));
  byId('btnBulkAddStudents')?.addEventListener('click', () => {
    if (currentCahier()) warnOnFailure(openBulkAddModal(), 'تعذّر فتح نافذة استيراد القائمة');
  });

  byId(EVAL_IDS.cancel)?.addEventListener('click', closeEvalCahierModal);
  byId(EVAL_IDS.create)?.addEventListener('click', () => {
    confirmEvalCahierModal();
  });
  for (const id of [EVAL_IDS.subject, EVAL_IDS.qism]) {
    byId(id)?.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && !event.isComposing) {
        event.preventDefault();
        confirmEvalCahierModal();
      }
    });
  }
  wireDialog(byId(EVAL_IDS.modal));

  byId(BULK_IDS.cancel)?.addEventListener('click', closeBulkAddModal);
  byId(BULK_IDS.confirm)?.addEventListener('click', () => {
    warnOnFailure(confirmBulkAddModal(), 'تعذّر إضافة التلاميذ');
  });
  wireDialog(byId(BULK_IDS.modal));
}
