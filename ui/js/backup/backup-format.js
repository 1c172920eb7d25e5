// The backup file: its two shapes (full workspace, one cahier), its names,
// its text (indented by hand so the work can be split into short slices),
// and the whole-file check a restore runs before anything is written.
//
// Everything here is pure: no DOM, no store, no host. `backup.js` reads the
// store and talks to the host around it.

import { APPRECIATION_LEAF_ID, BUILTIN_TEMPLATES, isUsableColumnId, templateLimitExcess, templateLimitText } from '../templates/templates.js';
import { ROW_LIMIT, TEXT_LIMIT, cutText } from '../workbook/import-limits.js';
import { ROLE_NAMES, checkPictureHead } from '../backgrounds/background-rules.js';
import { curriculumTreeIssues, hasErrors } from '../journal/curriculum-model.js';
import { JOURNAL_LEVELS } from '../journal/levels.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';
import { cleanScale, scaleIssues } from '../templates/appreciation-scale.js';

export const BACKUP_APP_NAME = 'Kovrel';
export const BACKUP_VERSION = 1;
export const FULL_BACKUP_TYPE = 'full-backup';
export const SINGLE_CAHIER_TYPE = 'single-cahier';

// One Save-As filter for every backup saved by hand.
export function backupFilters() {
  return [{ name: 'Sauvegarde Kovrel', extensions: ['kovrel'] }];
}

// The automatic backup lives in the per-user data folder under a fixed name.
// The file it replaces is kept under the second name whenever it held
// cahiers, so a run on an empty or damaged store never destroys the last
// backup that had the teacher's work in it.
export const AUTO_BACKUP_FILE_NAME = 'Kovrel-auto-backup.kovrel';
export const AUTO_BACKUP_PREVIOUS_FILE_NAME = 'Kovrel-auto-backup-previous.kovrel';
// How much of the current automatic file is read to tell whether it holds
// cahiers: its `cahiers` list starts within the first hundred characters.
export const AUTO_BACKUP_HEAD_BYTES = 4096;

// A real workspace backup is a few megabytes; background photos make it
// tens. Anything larger is refused before it is read.
export const MAX_BACKUP_BYTES = 256 * 1024 * 1024;
// Deepest nesting of arrays and objects one entry of a backup (a cahier, a
// template …) may hold, and the file around the entries. Real entries stay
// below 15 (a cahier's embedded template with groups of groups). An entry
// nested deeper is left out on its own; the rest of the file is restored.
export const MAX_JSON_DEPTH = 64;

export const MESSAGES = Object.freeze({
  notJson: 'الملف المحدد ليس ملف نسخة احتياطية صالحاً لـ Kovrel (JSON غير صالح).',
  notRecognised: 'هذا الملف ليس نسخة احتياطية معروفة لـ Kovrel.',
  cannotRestore: 'تعذّر استرجاع ملف النسخة الاحتياطية هذا.',
  cahierNotFound: 'الدفتر غير موجود',
  emptyStoreConfirm:
    'لا يوجد أي دفتر محفوظ بعد. هل تريد مع ذلك تصدير نسخة احتياطية من مساحة العمل (النماذج والخلفيات)؟',
  backupFailed: 'حدث خطأ أثناء إنشاء النسخة الاحتياطية.',
  restoreDone: 'تم استرجاع مساحة العمل بنجاح!',
});

export const LOG = Object.freeze({
  backgroundNotConverted: 'Kovrel backup: تعذّر تحويل الخلفية',
  workbookNotRestored: 'Kovrel restore: فشل استرجاع الملف',
  backgroundNotRestored: 'Kovrel restore: فشل استرجاع الخلفية',
  entryNotRestored: 'Kovrel restore: تُرك سجل تالف',
  backupError: 'خطأ في تصدير النسخة الاحتياطية:',
  restoreError: 'خطأ في استرجاع النسخة الاحتياطية:',
  autoBackupFailed: 'Kovrel: فشلت النسخة الاحتياطية التلقائية',
});

export function restoreSuccessText(count) {
  return `${MESSAGES.restoreDone}\nتمت مزامنة ${count} دفتر(دفاتر).`;
}

// A failure whose message is shown to the teacher as it is.
export class BackupError extends Error {
  constructor(message, detail) {
    super(message);
    this.name = 'BackupError';
    if (detail !== undefined) this.detail = detail;
  }
}

// ---------------------------------------------------------------------------
// Names

function pad2(value) {
  return String(value).padStart(2, '0');
}

// The local calendar date, YYYY-MM-DD.
export function localDateText(date = new Date()) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// ISO 8601 in UTC with milliseconds.
export function exportedAtText(date = new Date()) {
  return date.toISOString();
}

function nonEmptyText(value) {
  return typeof value === 'string' && value !== '' ? value : null;
}

// A cahier's title in backup names and restore results.
export function backupCahierTitle(cahier) {
  return nonEmptyText(cahier?.name) ?? nonEmptyText(cahier?.meta?.fawj) ?? 'دفتر';
}

const FILE_NAME_UNSAFE = /[/\\?%*:|"<>]/g;

export function fullBackupFileName(date = new Date()) {
  return `Kovrel-Sauvegarde-${localDateText(date)}.kovrel`;
}

export function singleCahierFileName(cahier, date = new Date()) {
  const title = backupCahierTitle(cahier).replace(FILE_NAME_UNSAFE, '_');
  return `Cahier-${title}-${localDateText(date)}.kovrel`;
}

// ---------------------------------------------------------------------------
// Bytes as text

const BASE64_CHUNK = 0x8000;

export function bytesToBase64(bytes) {
  const view = bytes instanceof Uint8Array ? bytes : toBytes(bytes);
  let binary = '';
  for (let start = 0; start < view.length; start += BASE64_CHUNK) {
    binary += String.fromCharCode.apply(null, view.subarray(start, start + BASE64_CHUNK));
  }
  return btoa(binary);
}

// A linear check (the alphabet, then the padding and the length), kept
// simple so a file of several megabytes is checked in a few milliseconds.
const BASE64_ALPHABET = /^[A-Za-z0-9+/]*={0,2}$/;

// Standard padded base64 only: no white space, no other alphabet. Throws on
// anything else.
export function base64ToBytes(text) {
  if (typeof text !== 'string' || text.length % 4 !== 0 || !BASE64_ALPHABET.test(text)) {
    throw new TypeError('invalid base64');
  }
  if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

// Stored bytes come back from the store as a Uint8Array, an ArrayBuffer or
// another view; anything else is no bytes.
export function toBytes(value) {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (ArrayBuffer.isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  return null;
}

// The image media types a background may carry, in a data URL or a store
// record. Each is one the web view decodes.
export const IMAGE_MEDIA_TYPES = Object.freeze(['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'image/bmp']);

const IMAGE_DATA_URL_HEAD = /^data:(image\/(?:png|jpeg|webp|gif|bmp));base64,/;

// Splits a base64 data URL of an allowed image type into its media type and
// its bytes; null for anything else (another type, percent-encoded data,
// parameters, bad base64, no bytes at all).
export function parseImageDataUrl(text) {
  if (typeof text !== 'string') return null;
  const match = IMAGE_DATA_URL_HEAD.exec(text);
  if (!match || match[0].length === text.length) return null;
  try {
    return { mimeType: match[1], bytes: base64ToBytes(text.slice(match[0].length)) };
  } catch {
    return null;
  }
}

// The media type of an image from its first bytes, for a background stored
// without one. PNG when the bytes say nothing known.
export function sniffImageType(bytes) {
  const b = toBytes(bytes) ?? new Uint8Array(0);
  const starts = (...magic) => magic.every((value, i) => value === null || b[i] === value);
  if (starts(0x89, 0x50, 0x4e, 0x47)) return 'image/png';
  if (starts(0xff, 0xd8, 0xff)) return 'image/jpeg';
  if (starts(0x47, 0x49, 0x46, 0x38)) return 'image/gif';
  if (starts(0x42, 0x4d)) return 'image/bmp';
  if (starts(0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50)) return 'image/webp';
  return 'image/png';
}

// The media type written into a background's data URL: the stored one when
// it is an allowed image type, else the one its bytes show.
export function backgroundMediaType(mimeType, bytes) {
  return IMAGE_MEDIA_TYPES.includes(mimeType) ? mimeType : sniffImageType(bytes);
}

// ---------------------------------------------------------------------------
// The two shapes

// The teacher's appreciation scale rides along only once it was written.
export function fullBackupObject({ cahiers, templates, backgrounds, sourceWorkbooks, curriculumOverrides, appreciationScale = null }, now) {
  const object = {
    appName: BACKUP_APP_NAME,
    version: BACKUP_VERSION,
    type: FULL_BACKUP_TYPE,
    exportedAt: exportedAtText(now),
    cahiers,
    templates,
    backgrounds,
    sourceWorkbooks,
    curriculumOverrides,
  };
  if (appreciationScale != null) object.appreciationScale = appreciationScale;
  return object;
}

// A stored source workbook as the backup carries it.
export function sourceWorkbookEntry(record) {
  const bytes = toBytes(record?.bytes);
  return {
    id: record.id,
    fileName: typeof record.fileName === 'string' ? record.fileName : '',
    base64: bytes && bytes.length > 0 ? bytesToBase64(bytes) : '',
  };
}

// `template`: the stored template, null when the cahier names none, and
// undefined (the field left out) when the named one is not stored.
export function singleCahierObject({ cahier, template, sourceWorkbook }, now) {
  const object = {
    appName: BACKUP_APP_NAME,
    version: BACKUP_VERSION,
    type: SINGLE_CAHIER_TYPE,
    exportedAt: exportedAtText(now),
    cahier,
  };
  if (template !== undefined) object.template = template;
  object.sourceWorkbook = sourceWorkbook ?? null;
  return object;
}

// ---------------------------------------------------------------------------
// Text

function now() {
  return globalThis.performance?.now?.() ?? Date.now();
}

function pause() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// The backup's JSON text as a list of pieces which, joined, are byte for
// byte what JSON.stringify(object, null, 2) (indent 2) or
// JSON.stringify(object) (indent 0) gives. Built field by field and record by
// record so that no single slice of the work holds the thread for long: after
// `sliceMs` of work it lets other tasks run.
export async function backupPieces(object, { indent = 2, sliceMs = 8 } = {}) {
  const pieces = [];
  const pad = indent > 0 ? ' '.repeat(indent) : '';
  const newline = indent > 0 ? '\n' : '';
  const colon = indent > 0 ? ': ' : ':';
  let started = now();
  const maybePause = async () => {
    if (now() - started >= sliceMs) {
      await pause();
      started = now();
    }
  };
  // A value at nesting level `level` (0 for the object itself).
  const nested = (value, level) => {
    const text = JSON.stringify(value, null, indent || undefined);
    return indent > 0 && level > 0 ? text.replaceAll('\n', `\n${pad.repeat(level)}`) : text;
  };
  const keys = Object.keys(object).filter((key) => {
    const value = object[key];
    return value !== undefined && typeof value !== 'function' && typeof value !== 'symbol';
  });
  if (keys.length === 0) return ['{}'];
  pieces.push('{');
  for (let k = 0; k < keys.length; k += 1) {
    const key = keys[k];
    const value = object[key];
    pieces.push(`${k > 0 ? ',' : ''}${newline}${pad}${JSON.stringify(key)}${colon}`);
    if (Array.isArray(value) && value.length > 0) {
      pieces.push('[');
      for (let i = 0; i < value.length; i += 1) {
        const item = value[i];
        const text = item === undefined || typeof item === 'function' || typeof item === 'symbol' ? 'null' : nested(item, 2);
        pieces.push(`${i > 0 ? ',' : ''}${newline}${pad}${pad}${text}`);
        await maybePause();
      }
      pieces.push(`${newline}${pad}]`);
    } else {
      pieces.push(nested(value, 1));
      await maybePause();
    }
  }
  pieces.push(`${newline}}`);
  return pieces;
}

// The same text in one string.
export async function backupText(object, options) {
  return (await backupPieces(object, options)).join('');
}

// ---------------------------------------------------------------------------
// The automatic backup's rotation

// Whether the start of an automatic backup file shows a non-empty `cahiers`
// list. Anything it cannot tell (another layout, a file cut short) counts as
// holding cahiers, so that file is kept.
export function autoBackupHeadHoldsCahiers(head) {
  if (typeof head !== 'string') return true;
  const at = head.indexOf('"cahiers"');
  if (at < 0) return true;
  const rest = head.slice(at + '"cahiers"'.length).match(/^\s*:\s*\[\s*(.)/s);
  if (!rest) return true;
  return rest[1] !== ']';
}

// Where the current automatic file goes before the new one replaces it: kept
// under the second name when it held cahiers (replacing the one kept
// before), else simply replaced. `currentHead` is null when there is no
// current file.
export function autoBackupRotation(currentHead) {
  if (currentHead == null) return { keepPreviousAs: null };
  return { keepPreviousAs: autoBackupHeadHoldsCahiers(currentHead) ? AUTO_BACKUP_PREVIOUS_FILE_NAME : null };
}

// ---------------------------------------------------------------------------
// Restore: recognition and the whole-file check

// Deepest nesting of arrays and objects under `value` (a scalar is 0),
// walked without recursion; stops counting once past `limit`.
export function jsonDepth(value, limit = MAX_JSON_DEPTH) {
  let deepest = 0;
  const stack = [[value, 1]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop();
    if (node === null || typeof node !== 'object') continue;
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return deepest;
    const children = Array.isArray(node) ? node : Object.values(node);
    for (const child of children) {
      if (child !== null && typeof child === 'object') stack.push([child, depth + 1]);
    }
  }
  return deepest;
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function present(value) {
  return value !== undefined && value !== null;
}

function hasOwn(record, key) {
  return Object.prototype.hasOwnProperty.call(record, key);
}

// The file is a Kovrel backup when it is present and either names the
// program or carries a cahier list or a cahier.
export function isRecognisedBackup(value) {
  if (value === null || value === undefined) return false;
  if (value?.appName === BACKUP_APP_NAME) return true;
  const truthyField = (key) => {
    const field = value?.[key];
    return field !== undefined && field !== null && field !== false && field !== 0 && field !== '';
  };
  return truthyField('cahiers') || truthyField('cahier');
}

export function isSingleCahierBackup(value) {
  return value?.type === SINGLE_CAHIER_TYPE || (isRecord(value) && hasOwn(value, 'cahier'));
}

// Every check below throws a BackupError carrying "could not restore";
// `detail` says what was wrong, for the log. Inside a recognised backup the
// error skips only the entry being checked (see `collect`).
function refuse(detail) {
  throw new BackupError(MESSAGES.cannotRestore, detail);
}

function optionalText(value, what) {
  if (present(value) && typeof value !== 'string') refuse(`${what}: not text`);
}

function optionalRecord(value, what) {
  if (present(value) && !isRecord(value)) refuse(`${what}: not an object`);
}

// Texts of a restored record are cut like the cells of an imported workbook;
// a member name that long is no record of this program's at all. Walks the
// record without recursion and counts the texts it cut.
function limitTexts(record, what) {
  let cut = 0;
  const stack = [record];
  while (stack.length > 0) {
    const node = stack.pop();
    const keys = Array.isArray(node) ? node.keys() : Object.keys(node);
    for (const key of keys) {
      if (typeof key === 'string' && key.length > TEXT_LIMIT) refuse(`${what}: a member name of ${key.length} characters`);
      const value = node[key];
      if (typeof value === 'string') {
        if (value.length > TEXT_LIMIT) {
          node[key] = cutText(value, TEXT_LIMIT);
          cut += 1;
        }
      } else if (value !== null && typeof value === 'object') {
        stack.push(value);
      }
    }
  }
  return cut;
}

function optionalNumber(value, what) {
  if (present(value) && (typeof value !== 'number' || !Number.isFinite(value))) refuse(`${what}: not a number`);
}

function optionalBoolean(value, what) {
  if (present(value) && typeof value !== 'boolean') refuse(`${what}: not true or false`);
}

// A number the program reads with Number(): text or a number.
function optionalNumeric(value, what) {
  if (present(value) && typeof value !== 'string' && !(typeof value === 'number' && Number.isFinite(value))) {
    refuse(`${what}: neither a number nor text`);
  }
}

function optionalTextList(value, what) {
  if (!present(value)) return;
  if (!Array.isArray(value)) refuse(`${what}: not a list`);
  for (const item of value) {
    if (typeof item !== 'string' && !(typeof item === 'number' && Number.isFinite(item))) refuse(`${what}: an entry is not text`);
  }
}

// The settings of a leaf, by the types the grid and the print read.
function checkLeafMeta(meta, what) {
  optionalRecord(meta, what);
  if (!present(meta)) return;
  optionalNumber(meta.min, `${what}.min`);
  optionalNumber(meta.max, `${what}.max`);
  optionalTextList(meta.options, `${what}.options`);
  optionalText(meta.dynamicOptions, `${what}.dynamicOptions`);
  optionalText(meta.textDir, `${what}.textDir`);
  optionalBoolean(meta.freetext, `${what}.freetext`);
  optionalBoolean(meta.multiselect, `${what}.multiselect`);
}

function checkColumns(columns, what) {
  if (!present(columns)) return;
  if (!Array.isArray(columns)) refuse(`${what}: columns not a list`);
  const stack = [...columns];
  while (stack.length > 0) {
    const node = stack.pop();
    if (!isRecord(node)) refuse(`${what}: a column is not an object`);
    if (typeof node.id !== 'string') refuse(`${what}: a column id is not text`);
    if (!isUsableColumnId(node.id)) refuse(`${what}: the column id "${node.id}" is a name every record already has`);
    optionalText(node.kind, `${what}: column kind`);
    optionalText(node.type, `${what}: column type`);
    optionalText(node.label, `${what}: column label`);
    optionalText(node.printLabel, `${what}: column printLabel`);
    optionalNumber(node.width, `${what}: column width`);
    for (const flag of ['visible', 'locked', 'editable', 'vertical']) optionalBoolean(node[flag], `${what}: column ${flag}`);
    checkLeafMeta(node.meta, `${what}: column meta`);
    if (present(node.children)) {
      if (!Array.isArray(node.children)) refuse(`${what}: column children not a list`);
      stack.push(...node.children);
    }
  }
}

// A template over the limits the template builder keeps to: refused with
// the reason the restore's message gives.
function refuseOverLimits(columns, what) {
  const excess = templateLimitExcess(columns);
  if (!excess) return;
  const error = new BackupError(MESSAGES.cannotRestore, `${what}: over the template limit (${excess.limit})`);
  error.reason = templateLimitText(excess);
  throw error;
}

export function checkTemplate(template, what = 'template') {
  if (!isRecord(template)) refuse(`${what}: not an object`);
  if (typeof template.id !== 'string' || template.id === '') refuse(`${what}: id is not text`);
  optionalText(template.name, `${what}: name`);
  optionalText(template.direction, `${what}: direction`);
  optionalNumber(template.createdAt, `${what}: createdAt`);
  optionalNumber(template.updatedAt, `${what}: updatedAt`);
  refuseOverLimits(template.columns, what);
  checkColumns(template.columns, what);
  return template;
}

// Maps keyed by column id: a key no column can have is dropped (see
// isUsableColumnId), so nothing reads or writes through it.
function dropUnusableKeys(map) {
  if (!isRecord(map)) return;
  for (const key of Object.keys(map)) {
    if (!isUsableColumnId(key)) delete map[key];
  }
}

// A cahier with an id (when `needsId`) of text, a list of row objects and
// fields of the types the program reads.
// The `meta` fields of a cahier the program reads, by type. Texts reach
// string operations (titles, file names, searches, exports); the numbers are
// read with Number(). A field of another type is no record of this program's.
const META_TEXT_FIELDS = Object.freeze([
  'kind', 'origin', 'school', 'sana', 'fawj', 'fasl', 'qism', 'matiere', 'teacherName',
  'sourceSheetName', 'sourceWorkbookId', 'sourceImageName', 'printOrientation',
  'selectedTermId', 'fawjFilter', 'journalDateFrom', 'journalDateTo',
]);
const META_NUMERIC_FIELDS = Object.freeze(['absencePenalty', 'stationGroupSize']);

function checkCahierMeta(meta, what) {
  optionalRecord(meta, what);
  if (!present(meta)) return;
  for (const field of META_TEXT_FIELDS) optionalText(meta[field], `${what}.${field}`);
  for (const field of META_NUMERIC_FIELDS) optionalNumeric(meta[field], `${what}.${field}`);
  const layout = meta.sheetLayout;
  optionalRecord(layout, `${what}.sheetLayout`);
  if (!present(layout)) return;
  optionalNumber(layout.headerRowIdx, `${what}.sheetLayout.headerRowIdx`);
  optionalNumber(layout.obsColIdx, `${what}.sheetLayout.obsColIdx`);
  optionalRecord(layout.colIndexByLeafId, `${what}.sheetLayout.colIndexByLeafId`);
  for (const index of Object.values(layout.colIndexByLeafId ?? {})) {
    optionalNumber(index, `${what}.sheetLayout.colIndexByLeafId`);
  }
}

// A cell holds text (marks included), a number, true or false, or a list of
// texts (a multiple choice); anything else reaches the grid's and the
// exports' string operations as no value of theirs.
function isCellValue(value) {
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return true;
  if (typeof value === 'number') return Number.isFinite(value);
  return Array.isArray(value) && value.every((item) => typeof item === 'string' || (typeof item === 'number' && Number.isFinite(item)));
}

// Keys no column can have are dropped afterwards (limitCahier), whatever
// they hold.
function checkCells(map, what, isValue) {
  optionalRecord(map, what);
  for (const [key, value] of Object.entries(map ?? {})) {
    if (isUsableColumnId(key) && !isValue(value)) refuse(`${what}: the value of "${key}" is of the wrong type`);
  }
}

const isAutoValue = (value) => value === null || typeof value === 'string' || (typeof value === 'number' && Number.isFinite(value));

export function checkCahier(cahier, what = 'cahier', { needsId = true } = {}) {
  if (!isRecord(cahier)) refuse(`${what}: not an object`);
  if (needsId || present(cahier.id)) {
    if (typeof cahier.id !== 'string' || cahier.id === '') refuse(`${what}: id is not text`);
  }
  optionalText(cahier.name, `${what}: name`);
  optionalText(cahier.templateId, `${what}: templateId`);
  optionalNumber(cahier.createdAt, `${what}: createdAt`);
  optionalNumber(cahier.updatedAt, `${what}: updatedAt`);
  checkCahierMeta(cahier.meta, `${what}: meta`);
  optionalRecord(cahier.columnOverrides, `${what}: columnOverrides`);
  for (const override of Object.values(cahier.columnOverrides ?? {})) optionalRecord(override, `${what}: a column override`);
  if (!present(cahier.students)) cahier.students = [];
  if (!Array.isArray(cahier.students)) refuse(`${what}: rows are not a list`);
  for (const row of cahier.students) {
    if (!isRecord(row)) refuse(`${what}: a row is not an object`);
    optionalText(row.id, `${what}: row id`);
    optionalNumber(row.order, `${what}: row order`);
    optionalNumber(row.rowIdx, `${what}: row rowIdx`);
    checkCells(row.values, `${what}: row values`, isCellValue);
    checkCells(row.autoValues, `${what}: row autoValues`, isAutoValue);
    optionalText(row.status, `${what}: row status`);
  }
  if (present(cahier.template)) checkTemplate(cahier.template, `${what}: embedded template`);
  return cahier;
}

// The limits of a workbook import, applied to a checked cahier in place:
// rows past the row limit left out, long texts cut, keys no column can have
// dropped. Gives what was cut and left out.
function limitCahier(cahier, what) {
  let rowsLeftOut = 0;
  if (cahier.students.length > ROW_LIMIT) {
    rowsLeftOut = cahier.students.length - ROW_LIMIT;
    cahier.students.length = ROW_LIMIT;
  }
  const texts = limitTexts(cahier, what);
  for (const row of cahier.students) {
    dropUnusableKeys(row.values);
    dropUnusableKeys(row.autoValues);
  }
  dropUnusableKeys(cahier.columnOverrides);
  dropUnusableKeys(cahier.meta?.sheetLayout?.colIndexByLeafId);
  return { texts, rowsLeftOut };
}

// A source workbook entry as written: {id, fileName, bytes}, or null when
// the entry carries no bytes (skipped, as the format says).
function checkSourceWorkbook(entry, what) {
  if (!isRecord(entry)) refuse(`${what}: not an object`);
  if (!present(entry.id)) return null;
  if (typeof entry.id !== 'string' || entry.id === '') refuse(`${what}: id is not text`);
  optionalText(entry.fileName, `${what}: fileName`);
  if (!present(entry.base64) || entry.base64 === '') return null;
  let bytes;
  try {
    bytes = base64ToBytes(entry.base64);
  } catch {
    refuse(`${what}: base64 cannot be decoded`);
  }
  return { id: entry.id, fileName: entry.fileName ?? '', bytes };
}

export const BACKGROUND_ROLE_NAMES = Object.freeze(['cover', 'workspace', 'print']);

// A background entry as written: {role, mimeType, bytes, width, height},
// or null without a role or an image. Its size is read from its header: a
// picture over the pixel limit is never decoded.
function checkBackground(entry, what) {
  if (!isRecord(entry)) refuse(`${what}: not an object`);
  if (!present(entry.role) || !present(entry.dataUrl)) return null;
  if (typeof entry.role !== 'string') refuse(`${what}: role is not text`);
  if (!BACKGROUND_ROLE_NAMES.includes(entry.role)) refuse(`${what}: unknown role`);
  optionalText(entry.mimeType, `${what}: mimeType`);
  const image = parseImageDataUrl(entry.dataUrl);
  if (!image) refuse(`${what}: not a base64 image data URL`);
  const head = checkPictureHead(image.bytes);
  if (!head.ok) {
    const error = new BackupError(MESSAGES.cannotRestore, `${what}: ${head.reason}`);
    error.picture = head;
    throw error;
  }
  return { role: entry.role, mimeType: image.mimeType, bytes: image.bytes, width: head.width, height: head.height };
}

// A curriculum record meets every rule a level file imported in the editor
// meets; one that does not is skipped whole.
function checkCurriculum(entry, what) {
  if (!isRecord(entry)) refuse(`${what}: not an object`);
  if (!present(entry.level)) return null;
  if (typeof entry.level !== 'string' || entry.level === '') refuse(`${what}: level is not text`);
  if (!Array.isArray(entry.data)) return null;
  if (!JOURNAL_LEVELS.includes(entry.level)) refuse(`${what}: not one of the four levels`);
  const issues = curriculumTreeIssues(entry.data);
  if (hasErrors(issues)) refuse(`${what}: ${issues.find((issue) => issue.severity === 'error').message}`);
  return { level: entry.level, data: entry.data };
}

// The name an entry is reported under: short, whatever the file holds.
const SHOWN_NAME_LENGTH = 60;

function shownName(text) {
  return cutText(String(text), SHOWN_NAME_LENGTH);
}

function entryName(kind, entry, index) {
  const text = (value) => (typeof value === 'string' && value.trim() !== '' ? value : null);
  let name = null;
  if (isRecord(entry)) {
    if (kind === 'cahier') name = text(entry.name) ?? text(entry.meta?.fawj) ?? text(entry.id);
    else if (kind === 'template') name = text(entry.name) ?? text(entry.id);
    else if (kind === 'workbook') name = text(entry.fileName) ?? text(entry.id);
    else if (kind === 'background') name = hasOwn(ROLE_NAMES, entry.role) ? ROLE_NAMES[entry.role] : null;
    else if (kind === 'curriculum') name = text(entry.level);
  }
  return shownName(name ?? `رقم ${index + 1}`);
}

// Where the kinds of entries stand in a full backup.
const LIST_FIELDS = Object.freeze({
  template: 'templates',
  workbook: 'sourceWorkbooks',
  background: 'backgrounds',
  cahier: 'cahiers',
  curriculum: 'curriculumOverrides',
});

// A list field: missing is empty; anything but a list is reported and read
// as empty.
function listField(object, kind, skipped) {
  const value = object[LIST_FIELDS[kind]];
  if (!present(value)) return null;
  if (!Array.isArray(value)) {
    skipped.push({ kind, name: null, detail: `${LIST_FIELDS[kind]}: not a list` });
    return [];
  }
  return value;
}

// Checks each entry of a list on its own: what passes is kept, what cannot
// be restored is reported in `skipped` and left out.
function collect(list, kind, check, skipped) {
  const out = [];
  (list ?? []).forEach((entry, index) => {
    try {
      const checked = check(entry, `${LIST_FIELDS[kind]}[${index}]`);
      if (checked) out.push(checked);
    } catch (error) {
      if (!(error instanceof BackupError)) throw error;
      const id = isRecord(entry) && typeof entry.id === 'string' ? entry.id : undefined;
      const item = { kind, name: entryName(kind, entry, index), id, detail: error.detail };
      if (error.picture) item.picture = error.picture;
      if (error.reason) item.reason = error.reason;
      skipped.push(item);
    }
  });
  return out;
}

// An entry nested deeper than any record of the program's is left out
// before anything walks it.
function refuseTooDeep(entry, what) {
  if (jsonDepth(entry) > MAX_JSON_DEPTH) refuse(`${what}: nested too deeply`);
}

function withinDepth(check) {
  return (entry, what) => {
    refuseTooDeep(entry, what);
    return check(entry, what);
  };
}

// The fields of a file that hold its entries (each measured on its own).
const ENTRY_FIELDS = new Set([...Object.values(LIST_FIELDS), 'cahier', 'template', 'sourceWorkbook', 'appreciationScale']);

// The file around its entries: no other field nested past the limit.
function envelopeTooDeep(value) {
  if (!isRecord(value)) return jsonDepth(value) > MAX_JSON_DEPTH;
  return Object.keys(value).some((key) => {
    const field = value[key];
    if (ENTRY_FIELDS.has(key) && (isRecord(field) || Array.isArray(field))) {
      // A list of entries: only the list itself counts here.
      return false;
    }
    return jsonDepth(field) + 1 > MAX_JSON_DEPTH;
  });
}

// The built-in template of the same id, if any.
const BUILTIN_BY_ID = new Map(BUILTIN_TEMPLATES.map((template) => [template.id, template]));

export function isBuiltinTemplateId(id) {
  return BUILTIN_BY_ID.has(id);
}

// Two records alike in every field but the ones named (the store's dates, a
// cahier's attached template). Records checked beforehand: depth is bounded.
export function sameContent(a, b, ignored = []) {
  const skip = new Set(ignored);
  const equal = (x, y, top) => {
    if (x === y) return true;
    if (typeof x !== 'object' || typeof y !== 'object' || x === null || y === null) {
      return typeof x === 'number' && typeof y === 'number' && Number.isNaN(x) && Number.isNaN(y);
    }
    if (Array.isArray(x) !== Array.isArray(y)) return false;
    if (Array.isArray(x)) return x.length === y.length && x.every((item, i) => equal(item, y[i], false));
    const keys = (record) => Object.keys(record).filter((key) => record[key] !== undefined && !(top && skip.has(key)));
    const xKeys = keys(x);
    const yKeys = keys(y);
    if (xKeys.length !== yKeys.length) return false;
    return xKeys.every((key) => hasOwn(y, key) && equal(x[key], y[key], false));
  };
  return equal(a, b, true);
}

const STORE_DATES = Object.freeze(['createdAt', 'updatedAt']);

// Columns a built-in template gained in a later version of the program: a
// file written before then carries the program's own copy without them.
const LATER_BUILTIN_LEAVES = new Set([APPRECIATION_LEAF_ID]);

function withoutLaterLeaves(columns) {
  return columns
    .filter((node) => !LATER_BUILTIN_LEAVES.has(node.id))
    .map((node) => (Array.isArray(node.children) ? { ...node, children: withoutLaterLeaves(node.children) } : node));
}

// The program's own copy of a built-in, as this version or an earlier one wrote it.
function isOwnBuiltinCopy(template, builtin) {
  if (sameContent(template, builtin, STORE_DATES)) return true;
  return sameContent(template, { ...builtin, columns: withoutLaterLeaves(builtin.columns) }, STORE_DATES);
}

// Templates carrying a built-in template's id are never written: the program
// rewrites its own at every start and a copy from a file would replace the
// columns of every cahier laid out by it. A copy other than the program's
// own is named; the program's own copy, which every full backup carries, is
// left out without a word.
function leaveOutBuiltins(templates) {
  const kept = [];
  const builtinKept = [];
  for (const template of templates) {
    const builtin = BUILTIN_BY_ID.get(template.id);
    if (!builtin) kept.push(template);
    else if (!isOwnBuiltinCopy(template, builtin)) builtinKept.push(entryName('template', template, 0));
  }
  return { kept, builtinKept: [...new Set(builtinKept)] };
}

// One record per id, the last in the file (the one a write in file order
// would leave), at the place of its first occurrence. Records without an id
// are each their own.
function lastById(records) {
  const last = new Map();
  records.forEach((record, index) => {
    if (typeof record?.id === 'string') last.set(record.id, index);
  });
  const placed = new Set();
  const out = [];
  records.forEach((record) => {
    const id = record?.id;
    if (typeof id !== 'string') {
      out.push(record);
    } else if (!placed.has(id)) {
      placed.add(id);
      out.push(records[last.get(id)]);
    }
  });
  return out;
}

// The appreciation scale a full backup carries: null when it has none; one
// that cannot be used (bands out of order or outside 0–20, phrases that are
// not short lines) is left out and named, and the stored scale stays.
function checkedScale(value, skipped) {
  const scale = value.appreciationScale;
  if (!present(scale)) return null;
  const issues = jsonDepth(scale) > MAX_JSON_DEPTH ? ['nested too deeply'] : scaleIssues(scale);
  if (issues.length === 0) return cleanScale(scale);
  skipped.push({ kind: 'scale', name: RESTORE_TEXTS.scaleName, detail: `appreciationScale: ${issues[0]}` });
  return null;
}

/**
 * Checks a parsed backup and gives what a restore writes:
 * { type: 'single'|'full', templates, sourceWorkbooks, backgrounds, cahiers,
 *   curriculum (a list, or null when the file has none), appreciationScale
 *   (the bands, or null when the file has none or they cannot be used), title,
 *   skipped: [{kind, name, detail, picture?}] (damaged entries left out),
 *   cut: [{kind, name, texts}] (records whose long texts were cut),
 *   rowsLeftOut: [{name, rows}] }.
 * A file that is not a backup, or a single-cahier file whose cahier cannot be
 * read, throws a BackupError carrying the teacher's message; inside a
 * recognised backup a damaged entry is only left out.
 */
export function checkBackup(value) {
  if (envelopeTooDeep(value)) throw new BackupError(MESSAGES.notRecognised, 'nested too deeply');
  if (!isRecognisedBackup(value)) throw new BackupError(MESSAGES.notRecognised, 'not recognised');
  const skipped = [];
  const cut = [];
  const rowsLeftOut = [];
  const limitedCahier = (cahier, what) => {
    if (!isRecord(cahier)) refuse(`${what}: not an object`);
    // A damaged copy of the template inside a cahier is dropped: opening a
    // cahier reads its template from the store anyway.
    if (present(cahier.template)) {
      try {
        refuseTooDeep(cahier.template, `${what}: embedded template`);
        checkTemplate(cahier.template, `${what}: embedded template`);
      } catch (error) {
        if (!(error instanceof BackupError)) throw error;
        delete cahier.template;
      }
    }
    refuseTooDeep(cahier, what);
    checkCahier(cahier, what, { needsId: what !== 'cahier' });
    const name = shownName(backupCahierTitle(cahier));
    const limited = limitCahier(cahier, what);
    if (limited.texts > 0) cut.push({ kind: 'cahier', name, texts: limited.texts });
    if (limited.rowsLeftOut > 0) rowsLeftOut.push({ name, rows: limited.rowsLeftOut });
    return cahier;
  };
  const limitedTemplate = (template, what) => {
    refuseTooDeep(template, what);
    checkTemplate(template, what);
    const texts = limitTexts(template, what);
    if (texts > 0) cut.push({ kind: 'template', name: entryName('template', template, 0), texts });
    return template;
  };
  const finish = (plan) => {
    const { kept, builtinKept } = leaveOutBuiltins(lastById(plan.templates));
    return { ...plan, templates: kept, cahiers: lastById(plan.cahiers), skipped, cut, rowsLeftOut, builtinKept };
  };

  if (isSingleCahierBackup(value)) {
    if (!isRecord(value.cahier)) refuse('single-cahier file without a cahier');
    // The cahier is the file's whole content: damaged, nothing is restored,
    // and the teacher is told which cahier it was.
    let cahier;
    try {
      cahier = limitedCahier(value.cahier, 'cahier');
    } catch (error) {
      if (!(error instanceof BackupError)) throw error;
      const text = (field) => (typeof field === 'string' && field.trim() !== '' ? field : null);
      const name = shownName(text(value.cahier.name) ?? text(value.cahier.meta?.fawj) ?? text(value.cahier.id) ?? 'دفتر');
      throw new BackupError(`${MESSAGES.cannotRestore}\n${RESTORE_TEXTS.skippedHead}\n• ${RESTORE_TEXTS.skippedKinds.cahier}: «${name}»`, error.detail);
    }
    const templates = collect(present(value.template) ? [value.template] : [], 'template', limitedTemplate, skipped);
    const sourceWorkbooks = collect(present(value.sourceWorkbook) ? [value.sourceWorkbook] : [], 'workbook', withinDepth(checkSourceWorkbook), skipped);
    return finish({
      type: 'single',
      templates,
      sourceWorkbooks,
      backgrounds: [],
      cahiers: [cahier],
      curriculum: null,
      appreciationScale: null,
      title: backupCahierTitle(cahier),
    });
  }
  if (!isRecord(value)) refuse('not an object');
  const withId = (check) => (entry, what) => (isRecord(entry) && !present(entry.id) ? null : check(entry, what));
  const templates = collect(listField(value, 'template', skipped), 'template', withId(limitedTemplate), skipped);
  const sourceWorkbooks = collect(listField(value, 'workbook', skipped), 'workbook', withinDepth(checkSourceWorkbook), skipped);
  const backgrounds = collect(listField(value, 'background', skipped), 'background', withinDepth(checkBackground), skipped);
  const cahiers = collect(listField(value, 'cahier', skipped), 'cahier', withId(limitedCahier), skipped);
  const curriculumList = listField(value, 'curriculum', skipped);
  const curriculum = curriculumList === null ? null : collect(curriculumList, 'curriculum', withinDepth(checkCurriculum), skipped);
  const appreciationScale = checkedScale(value, skipped);
  return finish({ type: 'full', templates, sourceWorkbooks, backgrounds, cahiers, curriculum, appreciationScale, title: null });
}

// ---------------------------------------------------------------------------
// Restore: the plan against the store

/**
 * Settles a checked plan against what the store holds (pure: the caller
 * reads the store): a cahier whose template is neither in the file nor in
 * the store cannot be opened, so it is left out and reported (its own copy
 * of the template, when it carries one, is restored as that template
 * instead); the grade books whose source workbook was left out and is not
 * stored either are named. `stored`: { templateIds, workbookIds } (sets).
 * Changes the plan in place and gives it back.
 */
export function settleRestorePlan(plan, { templateIds = new Set(), workbookIds = new Set() } = {}) {
  const inFile = new Set(plan.templates.map((template) => template.id));
  const kept = [];
  plan.noTemplate = [];
  for (const cahier of plan.cahiers) {
    const id = cahier.templateId;
    const usable = typeof id === 'string' && id !== '';
    // The built-in templates are written anew at every start.
    if (usable && (inFile.has(id) || templateIds.has(id) || isBuiltinTemplateId(id))) {
      kept.push(cahier);
    } else if (usable && isRecord(cahier.template) && cahier.template.id === id) {
      plan.templates.push(structuredClone(cahier.template));
      inFile.add(id);
      kept.push(cahier);
    } else {
      plan.noTemplate.push(shownName(backupCahierTitle(cahier)));
    }
  }
  plan.cahiers = kept;
  const lostWorkbooks = new Set(
    plan.skipped.filter((entry) => entry.kind === 'workbook' && entry.id).map((entry) => entry.id),
  );
  plan.workbookLost = plan.cahiers
    .filter((cahier) => {
      const id = cahier.meta?.sourceWorkbookId;
      return lostWorkbooks.has(id) && !workbookIds.has(id);
    })
    .map((cahier) => shownName(backupCahierTitle(cahier)));
  return plan;
}

// The ids of the source workbooks a plan left out (the caller looks them up
// in the store before settling).
export function skippedWorkbookIds(plan) {
  return plan.skipped.filter((entry) => entry.kind === 'workbook' && entry.id).map((entry) => entry.id);
}

function updatedTime(record) {
  return typeof record?.updatedAt === 'number' && Number.isFinite(record.updatedAt) ? record.updatedAt : 0;
}

// A time the program can have written: a number, not after now. A copy made
// on a machine whose clock ran ahead carries a time in the future.
function trustedTime(record, now) {
  const time = record?.updatedAt;
  return typeof time === 'number' && Number.isFinite(time) && time <= now;
}

// What a restore would lose of the stored copy of a cahier: nothing when both
// copies hold the same (whatever their dates say); else, when both dates can
// be trusted, whether the stored copy is the newer; when either cannot, the
// stored copy may well be the newer, so it counts as such.
export function storedCopyIsNewer(storedCopy, fileCopy, now = Date.now()) {
  const datesTrusted = trustedTime(storedCopy, now) && trustedTime(fileCopy, now);
  if (datesTrusted && updatedTime(storedCopy) <= updatedTime(fileCopy)) return false;
  return !sameContent(storedCopy, fileCopy, [...STORE_DATES, 'template']);
}

/**
 * What writing the plan does to the store: { storedCahiers (how many the
 * store holds), adds, replaces, newer (names of the stored cahiers newer than
 * the file's copy), templates (stored templates of the teacher's that are
 * replaced), backgrounds (roles replaced), levels (curriculum levels
 * replaced) }. `stored`: { cahiers (the stored records, whole), templates:
 * [{id, builtin}], backgroundRoles: [..], curriculumLevels: [..], now (the
 * moment compared at) }. The plan holds one record per id (checkBackup).
 */
export function restoreComparison(
  plan,
  { cahiers = [], templates = [], backgroundRoles = [], curriculumLevels = [], now = Date.now() } = {},
) {
  const byId = new Map(cahiers.map((cahier) => [cahier.id, cahier]));
  let adds = 0;
  let replaces = 0;
  const newer = [];
  for (const cahier of plan.cahiers) {
    const storedCopy = typeof cahier.id === 'string' ? byId.get(cahier.id) : undefined;
    if (!storedCopy) {
      adds += 1;
      continue;
    }
    replaces += 1;
    if (storedCopyIsNewer(storedCopy, cahier, now)) newer.push(shownName(backupCahierTitle(storedCopy)));
  }
  const ownTemplates = new Set(templates.filter((template) => !template.builtin).map((template) => template.id));
  const roles = new Set(backgroundRoles);
  const levels = new Set(curriculumLevels);
  return {
    storedCahiers: cahiers.length,
    adds,
    replaces,
    newer,
    templates: plan.templates.filter((template) => ownTemplates.has(template.id)).length,
    backgrounds: plan.backgrounds.filter((entry) => roles.has(entry.role)).map((entry) => entry.role),
    levels: (plan.curriculum ?? []).filter((entry) => levels.has(entry.level)).map((entry) => entry.level),
  };
}

/** Whether the restore must ask first: it would touch a store holding the teacher's work. */
export function restoreNeedsQuestion(comparison) {
  return (
    comparison.storedCahiers > 0 ||
    comparison.replaces > 0 ||
    comparison.templates > 0 ||
    comparison.backgrounds.length > 0 ||
    comparison.levels.length > 0
  );
}

// Names listed in a message: the first few, then how many more.
const LISTED_NAMES = 5;

export function nameList(names) {
  const shown = names.slice(0, LISTED_NAMES).map((name) => `«${name}»`).join('، ');
  const rest = names.length - LISTED_NAMES;
  return rest > 0 ? `${shown} و${rest} غيرها` : shown;
}

export const RESTORE_TEXTS = Object.freeze({
  questionHead: 'سيُكتب محتوى هذا الملف فوق ما هو محفوظ في البرنامج:',
  adds: (count) => `• دفاتر جديدة تُضاف: ${count}`,
  replaces: (count) => `• دفاتر محفوظة تُستبدل بنسختها في الملف: ${count}`,
  newer: (names) =>
    `⚠️ النسخة المحفوظة في البرنامج أحدث من نسخة الملف في: ${names} — ستضيع التعديلات التي أُجريت عليها بعد هذه النسخة الاحتياطية.`,
  templates: (count) => `• نماذج من صنعك تُستبدل بنسختها في الملف: ${count}`,
  backgrounds: (names) => `• خلفيات تُستبدل: ${names}`,
  levels: (names) => `• منهاج المستويات: ${names}`,
  questionTail: 'هل تريد متابعة الاسترجاع؟',
  skippedHead: 'لم يُسترجع ما يلي لأنه تالف في الملف:',
  skippedKinds: Object.freeze({
    cahier: 'دفاتر',
    template: 'نماذج',
    workbook: 'ملفات Excel المصدر',
    curriculum: 'منهاج المستويات',
  }),
  skippedList: (field) => `• قائمة «${field}» ليست قائمة صالحة`,
  scaleName: 'سلّم التقديرات',
  scaleSkipped: '• سلّم التقديرات: غير صالح، وبقي السلّم المحفوظ في البرنامج',
  background: (role, reason) => `• خلفية ${role}: ${reason}`,
  pictureTooLarge: (width, height) => `الصورة كبيرة جدًا (${width} × ${height} بكسل)`,
  pictureUnreadable: 'الصورة لا تُقرأ',
  noTemplate: (names) => `لم تُسترجع هذه الدفاتر لأن نموذجها غير موجود في الملف ولا في البرنامج: ${names}.`,
  builtinKept: (names) =>
    `لم تُسترجع نسخة الملف من هذه النماذج لأنها تحمل معرّف نموذج مدمج في البرنامج، والنماذج المدمجة لا تُستبدل: ${names}.`,
  templateOverLimit: (name, reason) => `• النموذج «${name}»: ${reason}`,
  workbookLost: (names) =>
    `لم يُسترجع ملف Excel المصدر لهذه الدفاتر، وسيُنشئ تصديرها ملفًا جديدًا: ${names}.`,
  cut: (count, names) =>
    `تم اختصار ${countText(count, TEXT_NOUN)} أطول من ${countText(TEXT_LIMIT, COUNT_NOUNS.character)} في: ${names}.`,
  rowsLeftOut: (name, rows) =>
    `الدفتر «${name}»: لم يُسترجع منه ${countText(rows, COUNT_NOUNS.line)} بعد السطر ${ROW_LIMIT}.`,
});

const TEXT_NOUN = Object.freeze({ one: 'نص واحد', two: 'نصان', twoOblique: 'نصين', few: 'نصوص', many: 'نصًا', other: 'نص' });

/** The question asked before a restore that touches stored work. */
export function restoreQuestionText(comparison) {
  const lines = [RESTORE_TEXTS.questionHead];
  if (comparison.adds > 0) lines.push(RESTORE_TEXTS.adds(comparison.adds));
  if (comparison.replaces > 0) lines.push(RESTORE_TEXTS.replaces(comparison.replaces));
  if (comparison.templates > 0) lines.push(RESTORE_TEXTS.templates(comparison.templates));
  if (comparison.backgrounds.length > 0) {
    lines.push(RESTORE_TEXTS.backgrounds(comparison.backgrounds.map((role) => ROLE_NAMES[role] ?? role).join('، ')));
  }
  if (comparison.levels.length > 0) lines.push(RESTORE_TEXTS.levels(comparison.levels.join('، ')));
  if (comparison.newer.length > 0) lines.push(RESTORE_TEXTS.newer(nameList(comparison.newer)));
  lines.push(RESTORE_TEXTS.questionTail);
  return lines.join('\n');
}

/** What the closing message adds about a restore: what was left out or cut (empty text when nothing). */
export function restoreReportText(plan) {
  const lines = [];
  const skipped = plan.skipped ?? [];
  const damaged = [];
  for (const kind of Object.keys(RESTORE_TEXTS.skippedKinds)) {
    const names = skipped.filter((entry) => entry.kind === kind && entry.name !== null && !entry.reason).map((entry) => entry.name);
    if (names.length > 0) damaged.push(`• ${RESTORE_TEXTS.skippedKinds[kind]}: ${nameList(names)}`);
  }
  for (const entry of skipped) {
    if (entry.name === null) damaged.push(RESTORE_TEXTS.skippedList(LIST_FIELDS[entry.kind]));
    else if (entry.kind === 'scale') damaged.push(RESTORE_TEXTS.scaleSkipped);
    else if (entry.kind === 'template' && entry.reason) damaged.push(RESTORE_TEXTS.templateOverLimit(entry.name, entry.reason));
    else if (entry.kind === 'background') {
      const reason = entry.picture?.reason === 'tooLarge'
        ? RESTORE_TEXTS.pictureTooLarge(entry.picture.width, entry.picture.height)
        : RESTORE_TEXTS.pictureUnreadable;
      damaged.push(RESTORE_TEXTS.background(entry.name, reason));
    }
  }
  if (damaged.length > 0) lines.push(RESTORE_TEXTS.skippedHead, ...damaged);
  if ((plan.builtinKept ?? []).length > 0) lines.push(RESTORE_TEXTS.builtinKept(nameList(plan.builtinKept)));
  if ((plan.noTemplate ?? []).length > 0) lines.push(RESTORE_TEXTS.noTemplate(nameList(plan.noTemplate)));
  if ((plan.workbookLost ?? []).length > 0) lines.push(RESTORE_TEXTS.workbookLost(nameList(plan.workbookLost)));
  const cut = plan.cut ?? [];
  if (cut.length > 0) {
    const total = cut.reduce((sum, entry) => sum + entry.texts, 0);
    lines.push(RESTORE_TEXTS.cut(total, nameList(cut.map((entry) => entry.name))));
  }
  for (const { name, rows } of plan.rowsLeftOut ?? []) lines.push(RESTORE_TEXTS.rowsLeftOut(name, rows));
  return lines.join('\n');
}

/**
 * Backup text → the checked restore plan (see checkBackup). A leading byte
 * order mark is ignored.
 */
export function parseBackupText(text) {
  let value;
  try {
    value = JSON.parse(String(text).replace(/^\uFEFF/, ''));
  } catch (error) {
    // A nesting too deep for the parser ends here as well.
    throw new BackupError(MESSAGES.notJson, error?.message);
  }
  return checkBackup(value);
}

// What restoreBackup completes with; `report` is what the closing message
// adds (empty text when nothing was left out or cut).
export function restoreResult(plan) {
  const report = restoreReportText(plan);
  if (plan.type === 'single') return { type: 'single', count: plan.cahiers.length, title: plan.title, report };
  return { type: 'full', count: plan.cahiers.length, templatesCount: plan.templates.length, report };
}
