// The backup file: its two shapes (full workspace, one cahier), its names,
// its text (indented by hand so the work can be split into short slices),
// and the whole-file check a restore runs before anything is written.
//
// Everything here is pure: no DOM, no store, no host. `backup.js` reads the
// store and talks to the host around it.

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
// Deepest nesting of arrays and objects a backup may hold. Real files stay
// below 15 (a cahier's embedded template with groups of groups).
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

export function fullBackupObject({ cahiers, templates, backgrounds, sourceWorkbooks, curriculumOverrides }, now) {
  return {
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

// Every check below fails the whole file with "could not restore"; `detail`
// says what was wrong, for the log.
function refuse(detail) {
  throw new BackupError(MESSAGES.cannotRestore, detail);
}

function optionalText(value, what) {
  if (present(value) && typeof value !== 'string') refuse(`${what}: not text`);
}

function optionalRecord(value, what) {
  if (present(value) && !isRecord(value)) refuse(`${what}: not an object`);
}

function checkColumns(columns, what) {
  if (!present(columns)) return;
  if (!Array.isArray(columns)) refuse(`${what}: columns not a list`);
  const stack = [...columns];
  while (stack.length > 0) {
    const node = stack.pop();
    if (!isRecord(node)) refuse(`${what}: a column is not an object`);
    if (typeof node.id !== 'string') refuse(`${what}: a column id is not text`);
    optionalText(node.kind, `${what}: column kind`);
    optionalText(node.type, `${what}: column type`);
    optionalText(node.label, `${what}: column label`);
    optionalRecord(node.meta, `${what}: column meta`);
    if (present(node.children)) {
      if (!Array.isArray(node.children)) refuse(`${what}: column children not a list`);
      stack.push(...node.children);
    }
  }
}

export function checkTemplate(template, what = 'template') {
  if (!isRecord(template)) refuse(`${what}: not an object`);
  if (typeof template.id !== 'string' || template.id === '') refuse(`${what}: id is not text`);
  optionalText(template.name, `${what}: name`);
  checkColumns(template.columns, what);
  return template;
}

// A cahier with an id (when `needsId`) of text, a list of row objects and
// fields of the types the program reads.
export function checkCahier(cahier, what = 'cahier', { needsId = true } = {}) {
  if (!isRecord(cahier)) refuse(`${what}: not an object`);
  if (needsId || present(cahier.id)) {
    if (typeof cahier.id !== 'string' || cahier.id === '') refuse(`${what}: id is not text`);
  }
  optionalText(cahier.name, `${what}: name`);
  optionalText(cahier.templateId, `${what}: templateId`);
  optionalRecord(cahier.meta, `${what}: meta`);
  optionalRecord(cahier.columnOverrides, `${what}: columnOverrides`);
  if (!Array.isArray(cahier.students)) refuse(`${what}: rows are not a list`);
  for (const row of cahier.students) {
    if (!isRecord(row)) refuse(`${what}: a row is not an object`);
    optionalText(row.id, `${what}: row id`);
    optionalRecord(row.values, `${what}: row values`);
    optionalRecord(row.autoValues, `${what}: row autoValues`);
    optionalText(row.status, `${what}: row status`);
  }
  if (present(cahier.template)) checkTemplate(cahier.template, `${what}: embedded template`);
  return cahier;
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

function checkBackground(entry, what, warnings) {
  if (!isRecord(entry)) refuse(`${what}: not an object`);
  if (!present(entry.role) || !present(entry.dataUrl)) return null;
  if (typeof entry.role !== 'string') refuse(`${what}: role is not text`);
  if (!BACKGROUND_ROLE_NAMES.includes(entry.role)) {
    warnings.push([LOG.backgroundNotRestored, entry.role]);
    return null;
  }
  optionalText(entry.mimeType, `${what}: mimeType`);
  const image = parseImageDataUrl(entry.dataUrl);
  if (!image) refuse(`${what}: not a base64 image data URL`);
  return { role: entry.role, mimeType: image.mimeType, bytes: image.bytes };
}

function checkCurriculum(entry, what) {
  if (!isRecord(entry)) refuse(`${what}: not an object`);
  if (!present(entry.level)) return null;
  if (typeof entry.level !== 'string' || entry.level === '') refuse(`${what}: level is not text`);
  if (!Array.isArray(entry.data)) return null;
  return { level: entry.level, data: entry.data };
}

function listField(object, key) {
  const value = object[key];
  if (!present(value)) return null;
  if (!Array.isArray(value)) refuse(`${key}: not a list`);
  return value;
}

function collect(list, check, what) {
  const out = [];
  (list ?? []).forEach((entry, index) => {
    const checked = check(entry, `${what}[${index}]`);
    if (checked) out.push(checked);
  });
  return out;
}

/**
 * Checks a parsed backup whole and gives what a restore writes:
 * { type: 'single'|'full', templates, sourceWorkbooks, backgrounds, cahiers,
 *   curriculum (a list, or null when the file has none), title, warnings }.
 * Throws a BackupError carrying the teacher's message on anything it cannot
 * restore; nothing is to be written then.
 */
export function checkBackup(value) {
  if (jsonDepth(value) > MAX_JSON_DEPTH) throw new BackupError(MESSAGES.notRecognised, 'nested too deeply');
  if (!isRecognisedBackup(value)) throw new BackupError(MESSAGES.notRecognised, 'not recognised');
  const warnings = [];
  if (isSingleCahierBackup(value)) {
    if (!isRecord(value.cahier)) refuse('single-cahier file without a cahier');
    const cahier = checkCahier(value.cahier, 'cahier', { needsId: false });
    const template = present(value.template) ? checkTemplate(value.template) : null;
    let sourceWorkbooks = [];
    if (present(value.sourceWorkbook)) {
      const workbook = checkSourceWorkbook(value.sourceWorkbook, 'sourceWorkbook');
      if (workbook) sourceWorkbooks = [workbook];
    }
    return {
      type: 'single',
      templates: template ? [template] : [],
      sourceWorkbooks,
      backgrounds: [],
      cahiers: [cahier],
      curriculum: null,
      title: backupCahierTitle(cahier),
      warnings,
    };
  }
  if (!isRecord(value)) refuse('not an object');
  const templates = collect(listField(value, 'templates'), (entry, what) => {
    if (isRecord(entry) && !present(entry.id)) return null;
    return checkTemplate(entry, what);
  }, 'templates');
  const sourceWorkbooks = collect(listField(value, 'sourceWorkbooks'), checkSourceWorkbook, 'sourceWorkbooks');
  const backgrounds = collect(
    listField(value, 'backgrounds'),
    (entry, what) => checkBackground(entry, what, warnings),
    'backgrounds',
  );
  const cahiers = collect(listField(value, 'cahiers'), (entry, what) => {
    if (isRecord(entry) && !present(entry.id)) return null;
    return checkCahier(entry, what);
  }, 'cahiers');
  const curriculumList = listField(value, 'curriculumOverrides');
  const curriculum = curriculumList === null ? null : collect(curriculumList, checkCurriculum, 'curriculumOverrides');
  return { type: 'full', templates, sourceWorkbooks, backgrounds, cahiers, curriculum, title: null, warnings };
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

// What restoreBackup completes with.
export function restoreResult(plan) {
  if (plan.type === 'single') return { type: 'single', count: 1, title: plan.title };
  return { type: 'full', count: plan.cahiers.length, templatesCount: plan.templates.length };
}
