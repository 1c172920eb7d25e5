// The curriculum editor's model, apart from the page: the built-in snapshot,
// the level file format (a tree of domains → sequences → contents) and its
// validation, the conversions between a tree and the two live tables, the
// stored replacements, and the texts the editor shows.

import { journalCurriculum } from './curriculum.js';
import { journalContent } from './content.js';
import { JOURNAL_LEVELS } from './levels.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

const isObject = (value) => value != null && typeof value === 'object' && !Array.isArray(value);

const isFilledText = (value) => typeof value === 'string' && value.trim() !== '';

// ---------------------------------------------------------------------------
// Built-in snapshot: taken when this module loads, after the two tables are
// filled and before any stored replacement is applied.

const SNAPSHOT = Object.freeze({
  curriculum: structuredClone(journalCurriculum),
  content: structuredClone(journalContent),
});

/** A fresh copy of the built-in data of a level: { curriculum, content }. */
export function builtinLevel(level) {
  return {
    curriculum: hasOwn(SNAPSHOT.curriculum, level) ? structuredClone(SNAPSHOT.curriculum[level]) : [],
    content: hasOwn(SNAPSHOT.content, level) ? structuredClone(SNAPSHOT.content[level]) : {},
  };
}

function serialisedLevel(curriculum, content, level) {
  return JSON.stringify([
    hasOwn(curriculum, level) ? curriculum[level] : null,
    hasOwn(content, level) ? content[level] : null,
  ]);
}

/** Whether a level's live data differs from the built-in data (order included). */
export function isLevelCustomised(level) {
  return (
    serialisedLevel(journalCurriculum, journalContent, level) !==
    serialisedLevel(SNAPSHOT.curriculum, SNAPSHOT.content, level)
  );
}

export const CUSTOM_MARK = ' (مخصَّص)';

/** A level as the editor's level list names it. */
export function levelOptionLabel(level) {
  return isLevelCustomised(level) ? level + CUSTOM_MARK : level;
}

// Replaces a level's entries of both tables in place: the lists and maps keep
// their identity, so whoever holds the tables (the namespace's read-only
// window included) reads the new data. Sequence names are teacher text: each
// becomes an own entry of the map, whatever it is called ("__proto__" too).
function replaceLevel(level, domains, contentPairs) {
  let list = journalCurriculum[level];
  if (!Array.isArray(list)) {
    list = [];
    journalCurriculum[level] = list;
  }
  list.splice(0, list.length, ...domains);
  let map = journalContent[level];
  if (map == null || typeof map !== 'object' || Array.isArray(map)) {
    map = {};
    journalContent[level] = map;
  }
  for (const key of Object.keys(map)) delete map[key];
  for (const [name, entries] of contentPairs) {
    Object.defineProperty(map, name, { value: entries, enumerable: true, writable: true, configurable: true });
  }
}

/** Puts the built-in data of a level back into both live tables. */
export function restoreLevelDefaults(level) {
  if (!JOURNAL_LEVELS.includes(level)) return;
  const { curriculum, content } = builtinLevel(level);
  replaceLevel(level, curriculum, Object.entries(content));
}

// ---------------------------------------------------------------------------
// Tree ⇄ tables

/** A level's two table entries as a tree of the file format. */
export function unifiedFromLegacy(curriculumForLevel, contentForLevel) {
  const domains = Array.isArray(curriculumForLevel) ? curriculumForLevel : [];
  return domains.filter(isObject).map((domain) => ({
    maydan: domain.maydan,
    maquta3: (Array.isArray(domain.maquta3) ? domain.maquta3 : []).map((name) => {
      const list = hasOwn(contentForLevel, name) && Array.isArray(contentForLevel[name]) ? contentForLevel[name] : [];
      return {
        name,
        mohtawa: list.filter(isObject).map((entry) => {
          const content = { title: entry.title };
          if (Array.isArray(entry.subtitles) && entry.subtitles.length > 0) content.subtitles = entry.subtitles.slice();
          return content;
        }),
      };
    }),
  }));
}

/** The live data of a level as a tree. */
export function liveLevelTree(level) {
  return unifiedFromLegacy(
    hasOwn(journalCurriculum, level) ? journalCurriculum[level] : [],
    hasOwn(journalContent, level) ? journalContent[level] : {},
  );
}

function readText(value, what) {
  if (typeof value !== 'string') throw new TypeError(`${what} is not a string`);
  return value.trim();
}

function readList(value, what) {
  if (!Array.isArray(value)) throw new TypeError(`${what} is not a list`);
  return value;
}

function readObject(value, what) {
  if (!isObject(value)) throw new TypeError(`${what} is not an object`);
  return value;
}

/**
 * Replaces a level's entries of both live tables by a tree, together. The
 * tree is read whole first: one unreadable part throws and leaves the level
 * as it was. Only the four level names are accepted.
 */
export function applyUnifiedLive(level, tree) {
  if (!JOURNAL_LEVELS.includes(level)) throw new RangeError(`unknown level: ${String(level)}`);
  const domains = [];
  const content = new Map();
  for (const domainValue of readList(tree, 'the tree')) {
    const domain = readObject(domainValue, 'a domain');
    const names = [];
    for (const sequenceValue of readList(domain.maquta3, 'maquta3')) {
      const sequence = readObject(sequenceValue, 'a sequence');
      const name = readText(sequence.name, 'a sequence name');
      const entries = [];
      const mohtawa = sequence.mohtawa === undefined ? [] : readList(sequence.mohtawa, 'mohtawa');
      for (const contentValue of mohtawa) {
        const item = readObject(contentValue, 'a content');
        const entry = { title: readText(item.title, 'a title') };
        if (item.subtitles !== undefined) {
          const subtitles = readList(item.subtitles, 'subtitles').map((s) => readText(s, 'a sub-item'));
          if (subtitles.length > 0) entry.subtitles = subtitles;
        }
        entries.push(entry);
      }
      names.push(name);
      // A repeated name keeps the later sequence's content.
      content.set(name, entries);
    }
    domains.push({ maydan: readText(domain.maydan, 'maydan'), maquta3: names });
  }
  replaceLevel(level, domains, content.entries());
}

// ---------------------------------------------------------------------------
// Validation

export const VALIDATION_TEXTS = Object.freeze({
  root: 'يجب أن يكون الملف قائمة (array) من الميادين — راجع "📖 شكل الملف المطلوب" بالأسفل.',
  notObject: ': يجب أن يكون كائناً (object).',
  maydan: ': يجب أن يحتوي على حقل "maydan" نصي غير فارغ.',
  maquta3: ': يجب أن يحتوي على حقل "maquta3" من نوع قائمة (array).',
  name: ': يجب أن يحتوي على حقل "name" نصي غير فارغ.',
  mohtawa: ': حقل "mohtawa" يجب أن يكون قائمة (array) إن وُجد.',
  title: ': يجب أن يحتوي على حقل "title" نصي غير فارغ.',
  subtitles: ': حقل "subtitles" إن وُجد يجب أن يكون قائمة نصوص غير فارغة.',
});

export function duplicateSequenceMessage(name) {
  return `المقطع "${name}" مكرر أكثر من مرة في هذا المستوى — سيُلغي أحدهما محتوى الآخر (كل مقطع يجب أن يحمل اسماً وحيداً ضمن نفس المستوى).`;
}

// Present means the member exists with any value but undefined (which JSON
// never produces, and which the editor's working tree uses for "none").
const present = (record, key) => hasOwn(record, key) && record[key] !== undefined;

// However many faults a file holds, the editor lists this many; the rest are
// only counted, in one closing line. A file of a few hundred kilobytes can
// hold hundreds of thousands of faults, and each listed one is drawn.
export const MAX_LISTED_ISSUES = 50;

const ISSUE_NOUN = Object.freeze({
  one: 'تنبيه واحد',
  two: 'تنبيهان',
  twoOblique: 'تنبيهين',
  few: 'تنبيهات',
  many: 'تنبيهًا',
  other: 'تنبيه',
});

/** The closing line of a list cut short: "… ولم يُعرض بعدها 25 تنبيهًا." */
export function moreIssuesText(count) {
  return `… ولم يُعرض بعدها ${countText(count, ISSUE_NOUN)}.`;
}

// Keeps the first issues and only counts the others. A message may be given
// as a function, so an issue past the limit costs no text at all.
function issueList(limit = MAX_LISTED_ISSUES) {
  const listed = [];
  let more = 0;
  let moreErrors = false;
  let errors = false;
  const add = (severity, message) => {
    if (severity === 'error') errors = true;
    if (listed.length < limit) {
      listed.push({ message: typeof message === 'function' ? message() : message, severity });
    } else {
      more += 1;
      if (severity === 'error') moreErrors = true;
    }
  };
  return {
    error: (message) => add('error', message),
    warning: (message) => add('warning', message),
    hasErrors: () => errors,
    done() {
      if (more > 0) listed.push({ message: moreIssuesText(more), severity: moreErrors ? 'error' : 'warning' });
      return listed;
    },
  };
}

function collectValidation(value, out) {
  if (!Array.isArray(value)) {
    out.error(VALIDATION_TEXTS.root);
    return;
  }
  const seen = new Set();
  value.forEach((domain, d) => {
    const domainPlace = () => `الميدان رقم ${d + 1}`;
    if (!isObject(domain)) {
      out.error(() => domainPlace() + VALIDATION_TEXTS.notObject);
      return;
    }
    if (!isFilledText(domain.maydan)) out.error(() => domainPlace() + VALIDATION_TEXTS.maydan);
    const domainLabel = () => (isFilledText(domain.maydan) ? `الميدان "${domain.maydan.trim()}"` : domainPlace());
    if (!Array.isArray(domain.maquta3)) {
      out.error(() => domainLabel() + VALIDATION_TEXTS.maquta3);
      return;
    }
    domain.maquta3.forEach((sequence, s) => {
      const sequencePlace = () => `${domainLabel()} → المقطع رقم ${s + 1}`;
      if (!isObject(sequence)) {
        out.error(() => sequencePlace() + VALIDATION_TEXTS.notObject);
        return;
      }
      let sequenceLabel = sequencePlace;
      if (isFilledText(sequence.name)) {
        const name = sequence.name.trim();
        if (seen.has(name)) out.warning(() => duplicateSequenceMessage(name));
        else seen.add(name);
        sequenceLabel = () => `${domainLabel()} → المقطع "${name}"`;
      } else {
        out.error(() => sequencePlace() + VALIDATION_TEXTS.name);
      }
      if (!present(sequence, 'mohtawa')) return;
      if (!Array.isArray(sequence.mohtawa)) {
        out.error(() => sequenceLabel() + VALIDATION_TEXTS.mohtawa);
        return;
      }
      sequence.mohtawa.forEach((content, c) => {
        const contentPlace = () => `${sequenceLabel()} → المحتوى رقم ${c + 1}`;
        if (!isObject(content)) {
          out.error(() => contentPlace() + VALIDATION_TEXTS.notObject);
          return;
        }
        if (!isFilledText(content.title)) out.error(() => contentPlace() + VALIDATION_TEXTS.title);
        if (
          present(content, 'subtitles') &&
          !(Array.isArray(content.subtitles) && content.subtitles.every(isFilledText))
        ) {
          out.error(() => contentPlace() + VALIDATION_TEXTS.subtitles);
        }
      });
    });
  });
}

/**
 * The issues of a parsed level file, in document order; never throws. Past
 * MAX_LISTED_ISSUES the rest are counted in one closing line, an error when
 * any of them is one.
 */
export function validateUnified(value) {
  const out = issueList();
  collectValidation(value, out);
  return out.done();
}

export const hasErrors = (issues) => issues.some((issue) => issue.severity === 'error');

// ---------------------------------------------------------------------------
// Importing a level file. The file is outside input: beyond a size, a nesting
// or lengths far past any real curriculum, it is refused before it is looked at.

export const FILE_LIMITS = Object.freeze({
  // The largest built-in level is about 8 KB of JSON.
  maxBytes: 1024 * 1024,
  maxNesting: 32,
  maxTextLength: 500,
  maxItems: 5000,
});

export const IMPORT_TEXTS = Object.freeze({
  notJson: 'الملف المختار ليس JSON صالحاً: ',
  structural: 'هذا الملف يحتوي أخطاءً هيكلية ولم يُحمَّل — راجع التنبيهات بالأسفل وصحّح الملف ثم أعد المحاولة.',
  loaded: 'تم تحميل الملف في المحرر أدناه — راجعه ثم اضغط "💾 حفظ" لاعتماده.',
  unreadable: 'تعذّرت قراءة الملف المختار.',
  tooLarge: 'حجم الملف يتجاوز الحد المسموح (1 ميغابايت).',
  tooDeep: `تداخل القوائم والكائنات أعمق من ${countText(FILE_LIMITS.maxNesting, COUNT_NOUNS.level)}.`,
  tooMany: `الملف يحتوي أكثر من ${countText(FILE_LIMITS.maxItems, COUNT_NOUNS.item)} (ميادين ومقاطع ومحتويات وفقرات) — وهذا أكبر بكثير من أي منهاج.`,
  tooLong: `: نص أطول من ${countText(FILE_LIMITS.maxTextLength, COUNT_NOUNS.character)}.`,
});

/** Whether a file of this many bytes may be read at all. */
export function fileSizeAllowed(bytes) {
  return Number.isFinite(bytes) && bytes >= 0 && bytes <= FILE_LIMITS.maxBytes;
}

// The deepest bracket nesting of a JSON text, strings skipped; read before
// parsing so a hostile nesting never reaches the parser's recursion.
export function jsonNesting(text) {
  let depth = 0;
  let deepest = 0;
  let inString = false;
  for (let i = 0; i < text.length; i += 1) {
    const ch = text.charCodeAt(i);
    if (inString) {
      if (ch === 0x5c) i += 1;
      else if (ch === 0x22) inString = false;
    } else if (ch === 0x22) {
      inString = true;
    } else if (ch === 0x5b || ch === 0x7b) {
      depth += 1;
      if (depth > deepest) deepest = depth;
    } else if (ch === 0x5d || ch === 0x7d) {
      depth -= 1;
    }
  }
  return deepest;
}

// How many items (domains, sequences, contents, sub-items) a tree holds,
// counting no further than `stop`.
function countItems(tree, stop) {
  let items = 0;
  for (const domain of tree) {
    items += 1;
    if (items > stop) return items;
    if (!isObject(domain) || !Array.isArray(domain.maquta3)) continue;
    for (const sequence of domain.maquta3) {
      items += 1;
      if (items > stop) return items;
      if (!isObject(sequence) || !Array.isArray(sequence.mohtawa)) continue;
      for (const content of sequence.mohtawa) {
        items += 1 + (isObject(content) && Array.isArray(content.subtitles) ? content.subtitles.length : 0);
        if (items > stop) return items;
      }
    }
  }
  return items;
}

function collectLimits(tree, out) {
  if (!Array.isArray(tree)) return;
  if (countItems(tree, FILE_LIMITS.maxItems) > FILE_LIMITS.maxItems) {
    out.error(IMPORT_TEXTS.tooMany);
    return;
  }
  const checkText = (value, place) => {
    if (typeof value === 'string' && value.length > FILE_LIMITS.maxTextLength) out.error(() => place() + IMPORT_TEXTS.tooLong);
  };
  tree.forEach((domain, d) => {
    const domainPlace = () => `الميدان رقم ${d + 1}`;
    if (!isObject(domain)) return;
    checkText(domain.maydan, domainPlace);
    (Array.isArray(domain.maquta3) ? domain.maquta3 : []).forEach((sequence, s) => {
      const sequencePlace = () => `${domainPlace()} → المقطع رقم ${s + 1}`;
      if (!isObject(sequence)) return;
      checkText(sequence.name, sequencePlace);
      (Array.isArray(sequence.mohtawa) ? sequence.mohtawa : []).forEach((content, c) => {
        const contentPlace = () => `${sequencePlace()} → المحتوى رقم ${c + 1}`;
        if (!isObject(content)) return;
        checkText(content.title, contentPlace);
        for (const subtitle of Array.isArray(content.subtitles) ? content.subtitles : []) checkText(subtitle, contentPlace);
      });
    });
  });
}

/** Issues of a tree that passes validation but is far larger than a curriculum. */
export function curriculumLimitIssues(tree) {
  const out = issueList();
  collectLimits(tree, out);
  return out.done();
}

/**
 * Every issue of a parsed level tree, from whatever road it came (a level
 * file, a backup): the validation's, then, when it found no error, the
 * limits a level file meets (items, text lengths, nesting, size). One list,
 * cut short like validateUnified's.
 */
export function curriculumTreeIssues(tree) {
  const out = issueList();
  collectValidation(tree, out);
  if (!out.hasErrors()) collectLimits(tree, out);
  if (!out.hasErrors() && jsonDepth(tree, FILE_LIMITS.maxNesting) > FILE_LIMITS.maxNesting) out.error(IMPORT_TEXTS.tooDeep);
  if (!out.hasErrors() && JSON.stringify(tree).length > FILE_LIMITS.maxBytes) out.error(IMPORT_TEXTS.tooLarge);
  return out.done();
}

// Deepest nesting of lists and records under a parsed value, walked without
// recursion, counting no further than past `limit`.
function jsonDepth(value, limit) {
  let deepest = 0;
  const stack = [[value, 1]];
  while (stack.length > 0) {
    const [node, depth] = stack.pop();
    if (node === null || typeof node !== 'object') continue;
    if (depth > deepest) deepest = depth;
    if (deepest > limit) return deepest;
    for (const child of Array.isArray(node) ? node : Object.values(node)) {
      if (child !== null && typeof child === 'object') stack.push([child, depth + 1]);
    }
  }
  return deepest;
}

/**
 * What importing a level file's text gives:
 *   { outcome: 'invalid', message }                  — not JSON (or refused before parsing);
 *   { outcome: 'structural', issues, message }       — errors, nothing loaded;
 *   { outcome: 'loaded', tree, issues, message }     — the tree to edit, with its warnings.
 */
export function readCurriculumFile(text) {
  if (typeof text !== 'string') return { outcome: 'unreadable', message: IMPORT_TEXTS.unreadable };
  if (text.length > FILE_LIMITS.maxBytes) return { outcome: 'invalid', message: IMPORT_TEXTS.notJson + IMPORT_TEXTS.tooLarge };
  if (jsonNesting(text) > FILE_LIMITS.maxNesting) {
    return { outcome: 'invalid', message: IMPORT_TEXTS.notJson + IMPORT_TEXTS.tooDeep };
  }
  let tree;
  try {
    tree = JSON.parse(text.replace(/^\uFEFF/, ''));
  } catch (parseError) {
    return { outcome: 'invalid', message: IMPORT_TEXTS.notJson + String(parseError?.message ?? parseError) };
  }
  const issues = curriculumTreeIssues(tree);
  if (hasErrors(issues)) return { outcome: 'structural', issues, message: IMPORT_TEXTS.structural };
  return { outcome: 'loaded', tree, issues, message: IMPORT_TEXTS.loaded };
}

/** A tree as a level file: two-space indentation. */
export function curriculumFileText(tree) {
  return JSON.stringify(tree, null, 2);
}

export function curriculumFileName(level) {
  return `منهاج-${level}.json`;
}

// ---------------------------------------------------------------------------
// Stored replacements

export const STORED_TEXTS = Object.freeze({
  readFailed: 'Kovrel curriculum: تعذّر تحميل التخصيصات المحفوظة',
  skipped: 'Kovrel curriculum: تجاهل تخصيص تالف لمستوى',
});

/**
 * Applies every stored replacement (`store.getAllCurriculumOverrides`) to the
 * live tables, each level whole or not at all. Never fails: what cannot be
 * read is logged and the level keeps its data.
 */
export async function applyStoredOverrides(store, { warn = console.warn } = {}) {
  let records;
  try {
    records = await store.getAllCurriculumOverrides();
  } catch (readError) {
    warn(STORED_TEXTS.readFailed, readError);
    return;
  }
  for (const record of Array.isArray(records) ? records : []) {
    if (!record || !record.level || !Array.isArray(record.data)) continue;
    try {
      applyUnifiedLive(record.level, record.data);
    } catch (applyError) {
      warn(STORED_TEXTS.skipped, record.level, applyError);
    }
  }
}

// ---------------------------------------------------------------------------
// Editing the working tree

/** The sub-items typed in a content's field: split at any comma, trimmed, empties dropped. */
export function splitSubtitles(text) {
  return String(text ?? '')
    .split(/[،,]/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** Sets a content's sub-items from its field's text; none left removes the member. */
export function setSubtitlesFromText(content, text) {
  const subtitles = splitSubtitles(text);
  if (subtitles.length > 0) content.subtitles = subtitles;
  else delete content.subtitles;
}

export function subtitlesFieldText(content) {
  return Array.isArray(content?.subtitles) ? content.subtitles.join('، ') : '';
}

// ---------------------------------------------------------------------------
// Texts of the editor

export const EDITOR_TEXTS = Object.freeze({
  hintLead: 'هذا هو ترتيب "دفتر اليومي": كل ',
  hintRest: 'اضغط على اسم أي ميدان لفتحه، وعدّل عبر الحقول والأزرار، ثم لا تنسَ "💾 حفظ".',
  levelLabel: '📚 المستوى',
  noDomain: 'لا يوجد أي ميدان بعد لهذا المستوى — اضغط "➕ إضافة ميدان" بالأسفل للبدء.',
  addDomain: '➕ إضافة ميدان',
  save: '💾 حفظ',
  restore: '↺ استرجاع الافتراضي',
  advanced: '📥 استيراد/تصدير متقدّم (ملف JSON)',
  advancedHint:
    'لتحميل منهاج جاهز من ملف بدل إدخاله يدوياً، أو لحفظ نسخة من هذا المستوى كملف — الاستيراد يملأ نفس المحرر أعلاه، لا حاجة لكتابة JSON يدوياً.',
  importLabel: '📥 استيراد JSON',
  download: '⬇️ تنزيل هذا المستوى',
  formatLine: 'شكل الملف المتوقَّع:',
  open: '▸',
  openHint: 'فتح',
  close: '▾',
  closeHint: 'طي',
  domainIcon: '🗂️',
  sequenceIcon: '📄',
  contentIcon: '📝',
  domainPlaceholder: 'اسم الميدان',
  sequencePlaceholder: 'اسم المقطع',
  titlePlaceholder: 'عنوان المحتوى، مثال: مكونات الحاسوب',
  subtitlesPlaceholder: 'فقرات فرعية (اختياري)، مثال: المكونات الأساسية، المكونات الثانوية',
  subtitlesHint: 'اختياري — إن وُجدت أكثر من فقرة، افصل بينها بفاصلة (،)',
  addSequence: '➕ مقطع',
  addContent: '➕ محتوى',
  remove: '🗑️',
  removeDomain: 'حذف هذا الميدان',
  removeSequence: 'حذف هذا المقطع',
  removeContent: 'حذف هذا المحتوى',
  domainEmpty: 'لا يوجد أي مقطع بعد لهذا الميدان — اضغط "➕ مقطع" لإضافة أول واحد.',
  sequenceEmptyTail: ' — اضغط "➕ محتوى" لإضافة أول عنصر.',
  errorMark: '⛔',
  warningMark: '⚠️',
  // A restore brought back another curriculum for the level being edited.
  restoredWhileEditing: (level) =>
    `استُرجع منهاج آخر لمستوى « ${level} » الذي تعدّله، ولديك تعديلات لم تُحفظ عليه.\n\n` +
    'اضغط OK لعرض المنهاج المسترجع والتخلي عن تعديلاتك، أو Cancel لمتابعة التعديل (الحفظ يكتب تعديلاتك فوق المنهاج المسترجع).',
});

// The example file of the advanced panel.
export const EXAMPLE_FILE_TEXT = curriculumFileText([
  {
    maydan: 'اسم الميدان',
    maquta3: [
      {
        name: 'اسم المقطع',
        mohtawa: [
          { title: 'عنوان المحتوى', subtitles: ['فقرة فرعية 1', 'فقرة فرعية 2'] },
          { title: 'عنوان محتوى آخر بلا فقرات فرعية' },
        ],
      },
    ],
  },
]);

/** "لا يوجد مقاطع بعد", "مقطع واحد", "مقطعان", "3 مقاطع", "11 مقطعًا" … */
export function sequenceCountText(count) {
  if (count <= 0) return 'لا يوجد مقاطع بعد';
  return countText(count, COUNT_NOUNS.sequence);
}

/** What an empty sequence card says. */
export function sequenceEmptyText() {
  return `لا يوجد محتوى بعد${EDITOR_TEXTS.sequenceEmptyTail}`;
}

function quotedName(name) {
  const text = typeof name === 'string' ? name.trim() : '';
  return text === '' ? 'بلا اسم' : `"${text}"`;
}

/** The question before a domain with sequences is deleted. */
export function deleteDomainQuestion(domain) {
  const count = Array.isArray(domain?.maquta3) ? domain.maquta3.length : 0;
  const what = count === 1 ? 'مقطعه' : `مقاطعه الـ${count}`;
  return ['سيُحذف الميدان', quotedName(domain?.maydan), 'مع', what, 'وكل محتواها. متابعة؟'].join(' ');
}

/** The question before a sequence with content is deleted. */
export function deleteSequenceQuestion(sequence) {
  const count = Array.isArray(sequence?.mohtawa) ? sequence.mohtawa.length : 0;
  const what = count === 1 ? 'عنصر محتواه' : `عناصر محتواه الـ${count}`;
  return `${['سيُحذف المقطع', quotedName(sequence?.name), 'مع', what].join(' ')}. متابعة؟`;
}

/** The question before a level goes back to the built-in data. */
export function restoreQuestion(level) {
  return ['سيتم التراجع عن كل تعديلاتك على', `"${level}"`, 'والعودة إلى المنهاج الافتراضي المدمج في التطبيق. متابعة؟'].join(' ');
}
