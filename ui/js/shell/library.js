// The cahier library on the cover: every saved cahier, newest first, with
// rename and delete. The list is rendered from the store each time, from the
// small summary the store keeps of each cahier (never from its rows, so its
// time does not grow with the rows stored); every teacher text is set as
// text, never as markup. The entry texts below take a summary or a whole
// cahier alike.
//
// Markup of one entry (classes for the style sheet):
//   div.library-entry
//     button.library-card                  opens the cahier
//       span.library-card-title            dir=auto
//       span.library-card-subtitle         dir=rtl
//     div.library-actions
//       button.library-action.library-backup   "💾"
//       button.library-action.library-rename   "✏️"
//       button.library-action.library-delete.danger   "🗑️"
// A stored record that cannot be drawn gets an entry of its own, marked
// div.library-entry.library-entry-damaged, with a short note for a subtitle;
// the other entries are drawn as always.
// With no cahier the list holds only div.library-empty.

import { activeStudents } from '../templates/templates.js';
import { kindOf } from '../kinds.js';
import { native } from '../native.js';
import { storage } from '../storage.js';
import { promptText } from './prompt-dialog.js';
import { missingMarksLine } from './cahier.js';
import { flushPendingSaves } from '../save-queue.js';
import { exportSingleCahier, BackupError, LOG as BACKUP_LOG, MESSAGES as BACKUP_MESSAGES } from '../backup/backup.js';

const EMPTY_LINE = 'لا يوجد أي دفتر محفوظ حالياً.';
export const DAMAGED_ENTRY_NOTE = '⚠️ تعذّر عرض بيانات هذا الدفتر';
const CLEAR_ALL_ID = 'btnClearAllCahiers';
const SEARCH_INPUT_ID = 'librarySearchInput';

// ---------------------------------------------------------------------------
// Texts of an entry

// A stored text as a card shows it: text as it is, a number written out;
// anything else (a record damaged on disk) as nothing.
function shownText(value) {
  if (typeof value === 'string') return value;
  if (typeof value === 'number' && Number.isFinite(value)) return String(value);
  return '';
}

function firstNonEmpty(...values) {
  for (const value of values) {
    const text = shownText(value);
    if (text !== '') return text;
  }
  return '';
}

export function libraryTitle(cahier) {
  return firstNonEmpty(cahier?.name, cahier?.meta?.fawj, cahier?.meta?.sourceSheetName, 'دفتر');
}

export function libraryKindLabel(cahier) {
  const meta = cahier?.meta && typeof cahier.meta === 'object' ? cahier.meta : {};
  if (meta.origin === 'men-import') return firstNonEmpty(meta.sourceSheetName);
  if (meta.origin === 'image-import') return '📷 من صورة';
  return kindOf(cahier).libraryLabel;
}

function activeCount(cahier) {
  return typeof cahier?.activeCount === 'number' ? cahier.activeCount : activeStudents(cahier).length;
}

// A grade book shows its fixed label only: its count is in the workspace.
export function librarySubtitle(cahier) {
  const kind = kindOf(cahier);
  if (kind.fixedLine) return kind.fixedLine;
  return `${activeCount(cahier)} ${kind.rowNoun} · ${libraryKindLabel(cahier)}`;
}

function updatedTime(cahier) {
  const time = cahier?.updatedAt;
  return typeof time === 'number' && !Number.isNaN(time) ? time : 0;
}

// ---------------------------------------------------------------------------
// Search

// Hides the entries whose text (title, subtitle, button texts) does not
// contain the term; an empty term shows every entry. Reads nothing from the
// store.
export function applyLibrarySearch(container, term) {
  const needle = String(term ?? '').trim().toLowerCase();
  for (const entry of container.querySelectorAll('.library-entry')) {
    const text = (entry.textContent ?? '').toLowerCase();
    entry.hidden = needle !== '' && !text.includes(needle);
  }
}

function currentSearchTerm(doc) {
  return doc.getElementById(SEARCH_INPUT_ID)?.value ?? '';
}

// ---------------------------------------------------------------------------
// Rendering

// The latest rendering started for each container; an older one that
// completes later leaves the list alone.
const renderings = new WeakMap();

function setClearAllState(doc, hasCahiers) {
  const button = doc.getElementById(CLEAR_ALL_ID);
  if (!button) return;
  button.disabled = !hasCahiers;
  button.style.opacity = hasCahiers ? '' : '0.4';
  button.style.pointerEvents = hasCahiers ? '' : 'none';
}

function makeButton(doc, className, text, tooltip) {
  const button = doc.createElement('button');
  button.type = 'button';
  button.className = className;
  button.textContent = text;
  if (tooltip) {
    button.title = tooltip;
    button.setAttribute('aria-label', tooltip);
  }
  return button;
}

// One line of a card's text.
function cardLine(doc, className, dir, text) {
  const line = doc.createElement('span');
  line.className = className;
  line.dir = dir;
  line.textContent = text;
  return line;
}

// A library entry: the card (its title and the lines under it) that opens the
// cahier, and the backup, rename and delete buttons beside it.
function entryWithActions(doc, { id, title, lines, damaged = false }, actions) {
  const entry = doc.createElement('div');
  entry.className = damaged ? 'library-entry library-entry-damaged' : 'library-entry';
  entry.dataset.cahierId = shownText(id);

  const card = makeButton(doc, 'library-card', '');
  card.append(cardLine(doc, 'library-card-title', 'auto', title), ...lines);

  const side = doc.createElement('div');
  side.className = 'library-actions';
  const save = makeButton(doc, 'library-action library-backup', '💾', 'حفظ نسخة احتياطية من هذا الدفتر');
  const rename = makeButton(doc, 'library-action library-rename', '✏️', 'إعادة تسمية');
  const remove = makeButton(doc, 'library-action library-delete danger', '🗑️', 'حذف');
  side.append(save, rename, remove);

  entry.append(card, side);

  card.addEventListener('click', () => actions.open(id));
  save.addEventListener('click', () => actions.backup(id));
  rename.addEventListener('click', () => actions.rename(id, title));
  remove.addEventListener('click', () => actions.remove(id));
  return entry;
}

function buildEntry(doc, cahier, actions) {
  const lines = [cardLine(doc, 'library-card-subtitle', 'rtl', librarySubtitle(cahier))];
  const missing = missingMarksLine(cahier);
  if (missing !== '') lines.push(cardLine(doc, 'library-card-missing', 'rtl', missing));
  return entryWithActions(doc, { id: cahier.id, title: libraryTitle(cahier), lines }, actions);
}

// An entry for a stored record that could not be drawn: what can be read of
// its name, the note, and the same actions (opening says what is wrong,
// deleting removes it). Reads nothing that could fail.
function buildDamagedEntry(doc, cahier, actions) {
  const id = cahier?.id;
  const title = firstNonEmpty(cahier?.name, id, 'دفتر');
  const lines = [cardLine(doc, 'library-card-subtitle', 'rtl', DAMAGED_ENTRY_NOTE)];
  return entryWithActions(doc, { id, title, lines, damaged: true }, actions);
}

// One card drawn on its own: a record that breaks the drawing gets the
// damaged entry instead, and never hides the others.
function drawEntry(doc, cahier, actions) {
  try {
    return buildEntry(doc, cahier, actions);
  } catch (error) {
    console.warn('Kovrel: تعذّر عرض بطاقة دفتر', shownText(cahier?.id), error);
    return buildDamagedEntry(doc, cahier, actions);
  }
}

/**
 * Drawing the list failed after the store was read: the store works, so this
 * is no storage failure (the cover says nothing of the storage for it).
 */
export class LibraryDrawError extends Error {
  constructor(cause) {
    super('the library could not be drawn', { cause });
    this.name = 'LibraryDrawError';
  }
}

// Renders the saved cahiers of `store` into `container`; `onOpen(id)` is
// called when a card is clicked, and the cards' rename and delete go through
// the same store. Completes once the list is on screen. Fails with the
// store's error when the cahiers cannot be read, and with a LibraryDrawError
// when the list cannot be drawn; a card that cannot be drawn never fails it.
export async function renderCahierLibrary(container, onOpen, { store = storage } = {}) {
  const token = {};
  renderings.set(container, token);

  const cahiers = await store.getCahierSummaries();
  if (renderings.get(container) !== token) return;
  try {
    drawLibrary(container, onOpen, cahiers, store);
  } catch (error) {
    throw new LibraryDrawError(error);
  }
}

function drawLibrary(container, onOpen, cahiers, store) {
  const doc = container.ownerDocument;

  setClearAllState(doc, cahiers.length > 0);

  if (cahiers.length === 0) {
    const line = doc.createElement('div');
    line.className = 'library-empty';
    line.textContent = EMPTY_LINE;
    container.replaceChildren(line);
    return;
  }

  // Newest first; equal times keep the store's key order (the sort is stable).
  const sorted = cahiers.slice().sort((a, b) => updatedTime(b) - updatedTime(a));
  const actions = {
    open: (id) => onOpen(id),
    backup: (id) => backupLibraryCahier(id),
    rename: (id, title) => runAction(renameLibraryCahier(container, onOpen, id, title, { store }), 'فشلت إعادة تسمية الدفتر'),
    remove: (id) => runAction(deleteLibraryCahier(container, onOpen, id, { store }), 'فشل حذف الدفتر'),
  };
  container.replaceChildren(...sorted.map((cahier) => drawEntry(doc, cahier, actions)));
  applyLibrarySearch(container, currentSearchTerm(doc));
}

// Rename and delete failures are not shown to the teacher: the list stays as
// it was and the failure goes to the log.
function runAction(action, warning) {
  return action.catch((error) => console.warn(`Kovrel: ${warning}`, error));
}

// ---------------------------------------------------------------------------
// Backup, rename and delete

// Saves one cahier into a backup file of its own through Save-As, with its
// latest edits. A failure is shown to the teacher.
export async function backupLibraryCahier(id) {
  try {
    await flushPendingSaves();
    return await exportSingleCahier(id);
  } catch (error) {
    console.error(BACKUP_LOG.backupError, error);
    await native.alertDialog(error instanceof BackupError ? error.message : BACKUP_MESSAGES.backupFailed).catch(() => {});
    return null;
  }
}

// Asks for a new name (pre-filled with the shown title). Nothing happens when
// the teacher cancels, enters nothing, or enters the same title once both are
// trimmed. The written cahier gets a new `updatedAt` and moves to the top.
export async function renameLibraryCahier(container, onOpen, id, title, { store = storage } = {}) {
  const entered = await promptText('الاسم الجديد للدفتر:', title, { document: container.ownerDocument });
  if (entered == null || entered === '') return false;
  if (entered.trim() === String(title ?? '').trim()) return false;
  if (!(await store.renameCahier(id, entered.trim()))) return false;
  await renderCahierLibrary(container, onOpen, { store });
  return true;
}

// Asks through the native confirmation box, writes the pending saves, deletes
// the cahier, starts the sweep of source workbooks no cahier uses any more
// (not awaited), and renders the list again.
export async function deleteLibraryCahier(container, onOpen, id, { store = storage } = {}) {
  const cahier = await store.getCahier(id);
  const name = cahier ? libraryTitle(cahier) : 'هذا الدفتر';
  const confirmed = await native.confirmDialog(`حذف « ${name} » نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.`);
  if (!confirmed) return false;
  // A write of this cahier still waiting for its delay would bring it back.
  await flushPendingSaves();
  await store.deleteCahier(id);
  store
    .pruneOrphanedSourceWorkbooks()
    .catch((error) => console.warn('Kovrel: فشل تنظيف الملفات اليتيمة', error));
  await renderCahierLibrary(container, onOpen, { store });
  return true;
}
