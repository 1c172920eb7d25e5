// Column-schema templates: the column-node tree shared by the grid, print,
// exports and averages, the row-status and student-group vocabularies, the
// built-in templates with their column builders, and the journal's columns.
//
// Everything here is pure: no DOM, no store. The built-in documents and the
// constant tables are deep-frozen so nobody changes them by accident; the
// builders and cloneNode/cloneTemplate hand out fresh, mutable nodes.

import { JOURNAL_LEVELS, resolveJournalNiveau } from '../journal/levels.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';
import {
  NAME_LEAF_ID,
  PARTICIPATION_LEAF_ID,
  NOTEBOOK_LEAF_ID,
  ABSENCES_LEAF_ID,
  BEHAVIOUR_LEAF_ID,
  EVAL_AVERAGE_LEAF_ID,
  TEST_LEAF_ID,
  EXAM_LEAF_ID,
  TERM_AVERAGE_LEAF_ID,
  APPRECIATION_LEAF_ID,
  GROUP_LEAF_ID,
  STATION_LEAF_ID,
  DESIGNATION_LEAF_ID,
  COUNT_LEAF_ID,
  INVENTORY_NUMBER_LEAF_ID,
  NOTES_LEAF_ID,
  DATE_LEAF_ID,
  START_TIME_LEAF_ID,
  END_TIME_LEAF_ID,
  LEVEL_LEAF_ID,
  DOMAIN_LEAF_ID,
  SEQUENCE_LEAF_ID,
  CONTENT_LEAF_ID,
} from '../field-ids.js';
import {
  getJournalMaydanOptions,
  getJournalMaquta3Options,
  buildJournalContentGroups,
  buildJournalContentOptions,
  formatJournalContentValue,
} from '../journal/pickers.js';

// The journal's level lookup and pickers belong to this unit's table; they
// live with the curriculum in js/journal/.
export {
  JOURNAL_LEVELS,
  resolveJournalNiveau,
  getJournalMaydanOptions,
  getJournalMaquta3Options,
  buildJournalContentGroups,
  buildJournalContentOptions,
  formatJournalContentValue,
};

// ---------------------------------------------------------------------------
// Identifiers

// prefix + "_" + epoch milliseconds + "_" + six base-36 digits of a random
// fraction (fewer when the fraction's expansion happens to be shorter).
export function genId(prefix) {
  return `${prefix}_${Date.now()}_${Math.random().toString(36).slice(2, 8)}`;
}

// A column's id is the key of its value in every row record, and row records
// are plain objects: a name every object already answers to ("__proto__",
// "constructor", "toString" …) would read the object's own machinery and
// swallow what is written under it. Ids that come from outside the program
// (a restored backup) must pass this.
export function isUsableColumnId(id) {
  return typeof id === 'string' && id !== '' && !(id in Object.prototype);
}

// ---------------------------------------------------------------------------
// Helpers

function deepFreeze(value) {
  if (value && typeof value === 'object' && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const key of Object.keys(value)) deepFreeze(value[key]);
  }
  return value;
}

function isGroup(node) {
  return node != null && node.kind === 'group';
}

function childrenOf(group) {
  return Array.isArray(group.children) ? group.children : [];
}

function asList(columns) {
  return Array.isArray(columns) ? columns : [];
}

function hasOwn(record, key) {
  return record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);
}

// ---------------------------------------------------------------------------
// Vocabularies

export const STUDENT_STATUSES = deepFreeze({
  transferred: {
    label: 'محوَّل',
    menuLabel: '🔄 تلميذ محوَّل (انتقل إلى مؤسسة أو قسم آخر)',
  },
  left: {
    label: 'منقطع',
    menuLabel: '🚪 تلميذ منقطع (غادر المدرسة)',
  },
});

export const FAWJ_OPTIONS = deepFreeze(['فوج 1', 'فوج 2']);

// ---------------------------------------------------------------------------
// Leaf roles

// What a leaf is for where the views treat it apart from its type: the row's
// name (it carries the row's status badge), the student group (the rows can
// then be picked for the group tools) and the journal's curriculum cells,
// whose texts run long and wrap. A role belongs to the stored leaf id, so
// every cahier ever stored keeps its leaves' roles.
export const LEAF_ROLES = deepFreeze({
  rowName: 'rowName',
  studentGroup: 'studentGroup',
  wrappingText: 'wrappingText',
});

const ROLES_BY_LEAF_ID = deepFreeze({
  [NAME_LEAF_ID]: [LEAF_ROLES.rowName],
  [GROUP_LEAF_ID]: [LEAF_ROLES.studentGroup],
  [LEVEL_LEAF_ID]: [LEAF_ROLES.wrappingText],
  [DOMAIN_LEAF_ID]: [LEAF_ROLES.wrappingText],
  [SEQUENCE_LEAF_ID]: [LEAF_ROLES.wrappingText],
});

/** Whether a leaf plays the role (a group node plays none). */
export function leafHasRole(node, role) {
  if (node == null || isGroup(node) || typeof node.id !== 'string') return false;
  const roles = hasOwn(ROLES_BY_LEAF_ID, node.id) ? ROLES_BY_LEAF_ID[node.id] : [];
  return roles.includes(role);
}

/** Whether some leaf of the tree plays the role. */
export function treeHasRole(columns, role) {
  let found = false;
  walk(columns, (node) => {
    if (!found && leafHasRole(node, role)) found = true;
  });
  return found;
}

// ---------------------------------------------------------------------------
// Tree operations

// Depth first, each node before its children, in list order.
export function walk(columns, visit) {
  const visitList = (list, parent) => {
    for (const node of asList(list)) {
      if (node == null) continue;
      visit(node, parent);
      if (isGroup(node)) visitList(childrenOf(node), node);
    }
  };
  visitList(columns, null);
}

export function flattenLeaves(columns) {
  const leaves = [];
  walk(columns, (node) => {
    if (!isGroup(node)) leaves.push(node);
  });
  return leaves;
}

// Number of header rows: 1 without groups, plus one per level of nesting.
export function maxDepth(columns) {
  let depth = 1;
  for (const node of asList(columns)) {
    if (isGroup(node)) depth = Math.max(depth, 1 + maxDepth(childrenOf(node)));
  }
  return depth;
}

// The widest and deepest column tree a template may have, shared by the
// template builder and the restore of a backup. The widest built-in layout,
// an evaluation notebook over the whole year, has 53 leaves in 66 nodes and
// three header rows (term, month, lesson); these leave room for twice that
// much without letting a tree make the grid slow to open.
export const TEMPLATE_LIMITS = deepFreeze({ leaves: 120, nodes: 160, depth: 4 });

const COLUMN_NOUN = Object.freeze({ one: 'عمود واحد', two: 'عمودان', few: 'أعمدة', many: 'عمودًا', other: 'عمود' });

/**
 * Why a tree is refused (the reason given by templateLimitExcess), in the
 * words the template builder and the restore both show.
 */
export function templateLimitText(excess) {
  if (excess.limit === 'leaves') return `عدد أعمدته يتجاوز الحد الأقصى للنموذج (${countText(excess.max, COLUMN_NOUN)}).`;
  if (excess.limit === 'nodes') {
    return `عدد أعمدته ومجموعاته معًا يتجاوز الحد الأقصى للنموذج (${countText(excess.max, COUNT_NOUNS.item)}).`;
  }
  return `تتداخل مجموعاته أعمق من الحد الأقصى للنموذج (${countText(excess.max, COUNT_NOUNS.level)} من العناوين).`;
}

/**
 * Measures a column tree against TEMPLATE_LIMITS without recursion, stopping
 * as soon as a limit is passed: null when the tree is within them, else
 * { limit: 'leaves'|'nodes'|'depth', max } naming the first limit passed.
 * Anything that is not a list of nodes counts as no columns.
 */
export function templateLimitExcess(columns, limits = TEMPLATE_LIMITS) {
  let leaves = 0;
  let nodes = 0;
  const stack = [[asList(columns), 1]];
  while (stack.length > 0) {
    const [list, depth] = stack.pop();
    for (const node of list) {
      if (node == null || typeof node !== 'object') continue;
      nodes += 1;
      if (nodes > limits.nodes) return { limit: 'nodes', max: limits.nodes };
      if (isGroup(node)) {
        // As maxDepth counts: a group adds a header row, even an empty one.
        if (depth + 1 > limits.depth) return { limit: 'depth', max: limits.depth };
        stack.push([childrenOf(node), depth + 1]);
      } else {
        leaves += 1;
        if (leaves > limits.leaves) return { limit: 'leaves', max: limits.leaves };
      }
    }
  }
  return null;
}

// When several nodes share the id, the last one in walk order wins.
export function findNode(columns, id) {
  let found = null;
  walk(columns, (node) => {
    if (node.id === id) found = node;
  });
  return found;
}

export function cloneNode(node) {
  const copy = { ...node };
  if (node.meta && typeof node.meta === 'object') copy.meta = structuredClone(node.meta);
  if (Array.isArray(node.children)) copy.children = node.children.map(cloneNode);
  return copy;
}

export function cloneTemplate(template) {
  const copy = { ...template };
  if (Array.isArray(template.columns)) copy.columns = template.columns.map(cloneNode);
  return copy;
}

// Per-cahier visibility and width changes. Only a boolean `visible` and a
// numeric `width` take effect; the input tree is never changed.
export function applyColumnOverrides(columns, overrides) {
  if (overrides == null || typeof overrides !== 'object') return columns;
  const apply = (node) => {
    const copy = { ...node };
    if (node.meta && typeof node.meta === 'object') copy.meta = structuredClone(node.meta);
    if (hasOwn(overrides, node.id)) {
      const entry = overrides[node.id];
      if (entry && typeof entry === 'object') {
        if (typeof entry.visible === 'boolean') copy.visible = entry.visible;
        if (typeof entry.width === 'number' && Number.isFinite(entry.width)) copy.width = entry.width;
      }
    }
    if (Array.isArray(node.children)) copy.children = node.children.map(apply);
    return copy;
  };
  return asList(columns).map(apply);
}

// prefix: nodes before the first top-level group; groups: every top-level
// group; suffix: nodes after the last one. Leaves standing between two
// groups belong to none of the three.
export function splitTopLevelGroups(columns) {
  const list = asList(columns);
  const first = list.findIndex(isGroup);
  if (first < 0) return { prefix: list.slice(), groups: [], suffix: [] };
  let last = first;
  for (let i = list.length - 1; i > first; i--) {
    if (isGroup(list[i])) {
      last = i;
      break;
    }
  }
  return {
    prefix: list.slice(0, first),
    groups: list.filter(isGroup),
    suffix: list.slice(last + 1),
  };
}

export function getTopLevelGroups(columns) {
  return splitTopLevelGroups(columns).groups;
}

export function filterToTopLevelGroup(columns, groupId) {
  if (groupId == null || groupId === '') return columns;
  const { prefix, groups, suffix } = splitTopLevelGroups(columns);
  const group = groups.find((g) => g.id === groupId);
  if (!group) return columns;
  return [...prefix, group, ...suffix];
}

// ---------------------------------------------------------------------------
// Cahiers and rows

const GRADE_BOOK_TEMPLATE_ID = 'pink-continuous-v1';
const GRADE_BOOK_TEMPLATE_NAME = 'Kovrel';

export function isGradeBook(cahier) {
  if (cahier == null) return false;
  if (cahier.templateId === GRADE_BOOK_TEMPLATE_ID) return true;
  const template = cahier.template;
  if (template == null) return false;
  return template.id === GRADE_BOOK_TEMPLATE_ID || template.name === GRADE_BOOK_TEMPLATE_NAME;
}

export function isActiveStudent(row) {
  const status = row?.status;
  return !(typeof status === 'string' && hasOwn(STUDENT_STATUSES, status));
}

export function activeStudents(cahier) {
  const rows = cahier?.students;
  return Array.isArray(rows) ? rows.filter(isActiveStudent) : [];
}

// ---------------------------------------------------------------------------
// Multi-value display

export function joinMultiValue(value) {
  if (value == null) return '';
  if (Array.isArray(value)) {
    return value.filter((item) => item != null && item !== '').join('، ');
  }
  return value;
}

// The text of a multi-select cell: the list joined, or for the journal's
// content cells what `formatContent` makes of it when one is given (the
// journal's formatter, through the kinds table).
export function formatMultiSelectCell(leaf, value, formatContent = null) {
  if (leaf?.meta?.dynamicOptions === 'journalContent' && typeof formatContent === 'function') {
    return formatContent(value);
  }
  return joinMultiValue(value);
}

// ---------------------------------------------------------------------------
// Node factories

function leaf(id, type, label, width, extra = {}) {
  return {
    id,
    kind: 'leaf',
    type,
    label,
    width,
    visible: true,
    locked: false,
    editable: true,
    ...extra,
  };
}

function group(id, label, children) {
  return { id, kind: 'group', label, visible: true, children };
}

const gradeMeta = () => ({ min: 0, max: 20 });

// The grade book's appreciation column: a phrase per student, written back
// into the sheet's observation column.
export { APPRECIATION_LEAF_ID };

// ---------------------------------------------------------------------------
// Grade book

function buildGradeBookColumns() {
  return [
    leaf(NAME_LEAF_ID, 'text', 'الإسم واللقب', 220, { locked: true }),
    group('grp_continu', 'التقويم المستمر', [
      leaf(PARTICIPATION_LEAF_ID, 'grade', 'المشاركة', 78, { meta: gradeMeta() }),
      leaf(NOTEBOOK_LEAF_ID, 'grade', 'الكراس', 78, { meta: gradeMeta() }),
      leaf(ABSENCES_LEAF_ID, 'number', 'الغيابات', 78, { meta: { min: 0 } }),
      leaf(BEHAVIOUR_LEAF_ID, 'grade', 'السلوك', 78, { meta: gradeMeta() }),
    ]),
    leaf(EVAL_AVERAGE_LEAF_ID, 'grade', 'معدل التقييم', 80, { meta: gradeMeta() }),
    leaf(TEST_LEAF_ID, 'grade', 'الفرض', 42, { vertical: true, meta: gradeMeta() }),
    leaf(EXAM_LEAF_ID, 'grade', 'اختبار', 42, { vertical: true, meta: gradeMeta() }),
    leaf(TERM_AVERAGE_LEAF_ID, 'grade', 'المعدل الفصلي للمادة', 100, { meta: gradeMeta() }),
    // Shown only where the class sheet has an observation column, or when the
    // teacher shows it in the column panel; while hidden it is no column of
    // the generic export either.
    leaf(APPRECIATION_LEAF_ID, 'text', 'التقدير', 200, { visible: false, optional: true }),
  ];
}

export const PINK_CONTINUOUS_TEMPLATE = deepFreeze({
  id: GRADE_BOOK_TEMPLATE_ID,
  name: GRADE_BOOK_TEMPLATE_NAME,
  builtin: true,
  origin: 'blank',
  direction: 'rtl',
  columns: buildGradeBookColumns(),
});

// ---------------------------------------------------------------------------
// Evaluation notebooks

export const EVAL_MONTHS = deepFreeze([
  { key: 'sept', label: 'سبتمبر' },
  { key: 'oct', label: 'أكتوبر' },
  { key: 'nov', label: 'نوفمبر' },
  { key: 'dec', label: 'ديسمبر' },
  { key: 'jan', label: 'جانفي' },
  { key: 'fev', label: 'فيفري' },
  { key: 'mar', label: 'مارس' },
  { key: 'avr', label: 'أفريل' },
  { key: 'mai', label: 'ماي' },
  { key: 'jui', label: 'جوان' },
]);

export const EVAL_TERMS = deepFreeze([
  { key: 'fasl1', label: 'الفصل الأول', months: ['sept', 'oct', 'nov', 'dec'] },
  { key: 'fasl2', label: 'الفصل الثاني', months: ['jan', 'fev', 'mar'] },
  { key: 'fasl3', label: 'الفصل الثالث', months: ['avr', 'mai', 'jui'] },
]);

// The months from start to end inclusive; the whole year when a key is
// unknown or the end comes before the start.
function monthRange(startKey, endKey) {
  const start = EVAL_MONTHS.findIndex((m) => m.key === startKey);
  const end = EVAL_MONTHS.findIndex((m) => m.key === endKey);
  if (start < 0 || end < 0 || end < start) return EVAL_MONTHS.map((m) => m.key);
  return EVAL_MONTHS.slice(start, end + 1).map((m) => m.key);
}

function buildMonthGroup(monthKey) {
  const month = EVAL_MONTHS.find((m) => m.key === monthKey);
  const children = [1, 2, 3, 4].map((n) =>
    leaf(`h${n}_${monthKey}`, 'grade', `حصة ${n}`, 55, { meta: gradeMeta() }),
  );
  children.push(leaf(`pacing_${monthKey}`, 'text', 'ت. مستمر', 90));
  return group(`grp_${monthKey}`, `شهر ${month.label}`, children);
}

export function buildEvaluationColumns(startKey, endKey) {
  const taken = new Set(monthRange(startKey, endKey));
  const columns = [
    leaf(NAME_LEAF_ID, 'text', 'الإسم واللقب', 200, { locked: true }),
    leaf(GROUP_LEAF_ID, 'select', 'الفوج', 90, { meta: { options: ['', ...FAWJ_OPTIONS] } }),
    leaf(STATION_LEAF_ID, 'text', 'المحطة', 80),
  ];
  for (const term of EVAL_TERMS) {
    const months = term.months.filter((key) => taken.has(key));
    if (months.length === 0) continue;
    columns.push(group(`grp_${term.key}`, term.label, months.map(buildMonthGroup)));
  }
  return columns;
}

export function buildEvaluationTemplate(subject, startKey, endKey) {
  return {
    id: genId('tpl_eval'),
    name: `دفتر تقويم — ${String(subject ?? '').trim()}`,
    builtin: false,
    origin: 'blank',
    direction: 'rtl',
    columns: buildEvaluationColumns(startKey, endKey),
  };
}

export const EVAL_BUILTIN_TEMPLATE = deepFreeze({
  id: 'eval-builtin-v1',
  name: 'دفتر تقويم',
  builtin: true,
  origin: 'blank',
  direction: 'rtl',
  columns: buildEvaluationColumns('sept', 'jui'),
});

// ---------------------------------------------------------------------------
// Inventory card

export function buildInventoryColumns() {
  return [
    leaf(DESIGNATION_LEAF_ID, 'text', 'التعيين', 220),
    leaf(COUNT_LEAF_ID, 'number', 'العدد', 70, { meta: { min: 0 } }),
    leaf(INVENTORY_NUMBER_LEAF_ID, 'text', 'رقم الجرد', 150),
    leaf(NOTES_LEAF_ID, 'text', 'ملاحظات', 160),
  ];
}

export const INVENTORY_DEFAULT_ITEMS = deepFreeze([
  'طاولة حاسوب',
  'شاشة حاسوب إعلام آلي',
  'حاسوب (وحدة مركزية)',
  'فأرة',
  'لوحة مفاتيح',
  'مخزن طاقة (UPS)',
  'طاولة تلميذ',
  'كرسي تلميذ',
  'مكتب أستاذ',
  '',
  '',
  '',
  '',
  '',
]);

export function buildInventoryStudents() {
  const used = new Set();
  return INVENTORY_DEFAULT_ITEMS.map((designation, order) => {
    // Rows made within one millisecond differ only by their random part;
    // draw again on the (very rare) repeat.
    let id = genId('item');
    while (used.has(id)) id = genId('item');
    used.add(id);
    return { id, order, values: { designation, count: '', inv_no: '', notes: '' } };
  });
}

export const INVENTORY_BUILTIN_TEMPLATE = deepFreeze({
  id: 'inventory-v1',
  name: 'بطاقة الجرد',
  builtin: true,
  origin: 'blank',
  direction: 'rtl',
  columns: buildInventoryColumns(),
});

// ---------------------------------------------------------------------------
// Teaching journal

// The journal's cells whose choices follow other cells of the same row: the
// picker (a name in the journal's pickers of the kinds table) that lists
// them and the leaves whose values it takes, in its arguments' order; a
// source with `requires` names the leaf to fill first (the picker's message
// says so while it is empty).
export const DYNAMIC_OPTION_SOURCES = deepFreeze({
  journalMaydan: { picker: 'getJournalMaydanOptions', reads: [LEVEL_LEAF_ID] },
  journalMaquta3: { picker: 'getJournalMaquta3Options', reads: [LEVEL_LEAF_ID, DOMAIN_LEAF_ID] },
  journalContent: {
    picker: 'buildJournalContentGroups',
    reads: [SEQUENCE_LEAF_ID, LEVEL_LEAF_ID],
    requires: SEQUENCE_LEAF_ID,
  },
});

export function buildJournalColumns() {
  return [
    leaf(DATE_LEAF_ID, 'date', 'التاريخ', 220),
    leaf(START_TIME_LEAF_ID, 'time', 'من', 140),
    leaf(END_TIME_LEAF_ID, 'time', 'إلى', 140),
    leaf(LEVEL_LEAF_ID, 'select', 'المستوى', 160, { meta: { options: ['', ...JOURNAL_LEVELS], freetext: true } }),
    leaf(DOMAIN_LEAF_ID, 'select', 'الميدان', 170, { meta: { dynamicOptions: 'journalMaydan', freetext: true } }),
    leaf(SEQUENCE_LEAF_ID, 'select', 'المقطع التعلمي', 170, {
      meta: { dynamicOptions: 'journalMaquta3', freetext: true },
    }),
    leaf(CONTENT_LEAF_ID, 'select', 'المحتوى المنجز', 320, {
      meta: { dynamicOptions: 'journalContent', multiselect: true },
    }),
    leaf(NOTES_LEAF_ID, 'text', 'ملاحظات', 160),
  ];
}

export function buildJournalTemplate() {
  return {
    id: genId('tpl_journal'),
    name: 'دفتر يومي',
    builtin: false,
    origin: 'blank',
    direction: 'rtl',
    columns: buildJournalColumns(),
  };
}

export const JOURNAL_BUILTIN_TEMPLATE = deepFreeze({
  id: 'journal-builtin-v1',
  name: 'دفتر يومي',
  builtin: true,
  origin: 'blank',
  direction: 'rtl',
  columns: buildJournalColumns(),
});

// ---------------------------------------------------------------------------
// Seeding

// The program's own templates, written anew at every start; no other
// document may take their ids.
export const BUILTIN_TEMPLATES = Object.freeze([
  PINK_CONTINUOUS_TEMPLATE,
  EVAL_BUILTIN_TEMPLATE,
  JOURNAL_BUILTIN_TEMPLATE,
  INVENTORY_BUILTIN_TEMPLATE,
]);

// Writes the four built-in documents through the given store (the `storage`
// unit), all in parallel, always overwriting. Fails if any write fails.
export async function ensureBuiltinTemplatesSeeded(store) {
  await Promise.all(BUILTIN_TEMPLATES.map((template) => store.putTemplate(template)));
}

// ---------------------------------------------------------------------------

export const templates = Object.freeze({
  genId,
  walk,
  flattenLeaves,
  maxDepth,
  TEMPLATE_LIMITS,
  templateLimitExcess,
  templateLimitText,
  findNode,
  cloneNode,
  cloneTemplate,
  applyColumnOverrides,
  splitTopLevelGroups,
  getTopLevelGroups,
  filterToTopLevelGroup,
  isGradeBook,
  isActiveStudent,
  activeStudents,
  joinMultiValue,
  formatMultiSelectCell,
  STUDENT_STATUSES,
  FAWJ_OPTIONS,
  LEAF_ROLES,
  leafHasRole,
  treeHasRole,
  DYNAMIC_OPTION_SOURCES,
  PINK_CONTINUOUS_TEMPLATE,
  EVAL_MONTHS,
  EVAL_TERMS,
  buildEvaluationColumns,
  buildEvaluationTemplate,
  EVAL_BUILTIN_TEMPLATE,
  buildInventoryColumns,
  INVENTORY_DEFAULT_ITEMS,
  buildInventoryStudents,
  INVENTORY_BUILTIN_TEMPLATE,
  JOURNAL_LEVELS,
  buildJournalColumns,
  buildJournalTemplate,
  JOURNAL_BUILTIN_TEMPLATE,
  resolveJournalNiveau,
  getJournalMaydanOptions,
  getJournalMaquta3Options,
  buildJournalContentGroups,
  buildJournalContentOptions,
  formatJournalContentValue,
  ensureBuiltinTemplatesSeeded,
});
