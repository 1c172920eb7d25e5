// The template manager's model: which templates are listed and whether the
// list opens, new and duplicated templates, the editor's changes to a tree
// (labels, types, widths, nodes added and removed) and the reference check
// before a deletion.
//
// Everything here is pure: no DOM, no store. The view (template-builder-view.js)
// draws it and talks to the store.

import { genId, cloneTemplate, templateLimitExcess, templateLimitText } from './templates.js';

export const TEXTS = Object.freeze({
  newTemplate: '＋ نموذج جديد',
  listSummary: (count) => (count > 0 ? `عرض النماذج (${count})` : 'لا يوجد أي نموذج حالياً'),
  noTemplate: 'لا يوجد أي نموذج حالياً.',
  builtinBadge: 'نموذج مدمج',
  duplicate: 'نسخ للتعديل',
  edit: 'تعديل',
  delete: 'حذف',
  copySuffix: ' (نسخة)',
  editorBack: '⬅ العودة إلى القائمة',
  namePlaceholder: 'اسم النموذج',
  save: '💾 حفظ',
  emptyTree: 'لا يحتوي هذا النموذج على أي عمود حالياً.',
  widthTitle: 'العرض (px)',
  locked: '🔒',
  lockedTitle: 'عمود محمي',
  removeLeafTitle: 'حذف',
  addChildTitle: 'إضافة عمود فرعي',
  removeGroupTitle: 'حذف هذه المجموعة',
  noChildren: 'لا يوجد أي عمود فرعي.',
  addColumn: '＋ إضافة عمود',
  addGroup: '＋ إضافة مجموعة (أعمدة مجمّعة)',
  deleteConfirm: 'حذف هذا النموذج نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.',
  // The check before a deletion could not read the cahiers.
  usersUnknown: 'تعذّر التحقق من الدفاتر التي تستخدم هذا النموذج، لذلك لم يُحذف. حاول مرة أخرى.',
  saveFailed: 'تعذّر حفظ النموذج.',
  deleteFailed: 'تعذّر حذف النموذج.',
  // A restore brought back another copy of the template being edited.
  restoredWhileEditing: (name) =>
    `استُرجعت نسخة أخرى من النموذج « ${name} » الذي تعدّله، ولديك تعديلات لم تُحفظ عليه.\n\n` +
    'اضغط OK لعرض النسخة المسترجعة والتخلي عن تعديلاتك، أو Cancel لمتابعة التعديل (الحفظ يكتب تعديلاتك فوق النسخة المسترجعة).',
});

// Column types offered in the editor, in order.
export const COLUMN_TYPES = Object.freeze([
  Object.freeze({ type: 'text', label: 'نص' }),
  Object.freeze({ type: 'number', label: 'رقم' }),
  Object.freeze({ type: 'grade', label: 'نقطة (0-20)' }),
  Object.freeze({ type: 'select', label: 'قائمة منسدلة' }),
  Object.freeze({ type: 'date', label: 'تاريخ' }),
  Object.freeze({ type: 'checkbox', label: 'خانة اختيار' }),
]);

export const DEFAULT_WIDTH = 90;
export const WIDTH_ARROW_LIMITS = Object.freeze({ min: 40, max: 400 });
export const LIST_OPEN_MAX = 8;

// ---------------------------------------------------------------------------
// The list

// Templates of the manager: the stored ones in the store's order, without
// the per-cahier copies (those with `derivedFrom`).
export function listedTemplates(all) {
  return (Array.isArray(all) ? all : []).filter((template) => template && template.derivedFrom == null);
}

// The list's open state: the teacher's last choice in this run, else open up
// to eight templates.
export function listOpen(choice, count) {
  return typeof choice === 'boolean' ? choice : count <= LIST_OPEN_MAX;
}

// ---------------------------------------------------------------------------
// New documents

export function newLeaf() {
  return { id: genId('col'), kind: 'leaf', type: 'text', label: 'عمود جديد', width: DEFAULT_WIDTH, visible: true, locked: false, editable: true };
}

export function newGroup() {
  return { id: genId('grp'), kind: 'group', label: 'مجموعة جديدة', visible: true, children: [] };
}

export function newTemplate() {
  return { id: genId('tpl'), name: 'نموذج جديد', builtin: false, origin: 'blank', direction: 'rtl', columns: [] };
}

// An editable copy of a template: every node kept with its id and flags,
// locked leaves included; a new id, not built-in, no `derivedFrom`, named
// after the source. The store stamps it anew.
export function duplicateTemplate(template) {
  const copy = cloneTemplate(template);
  copy.id = genId('tpl');
  copy.builtin = false;
  copy.name = `${template.name ?? ''}${TEXTS.copySuffix}`;
  delete copy.derivedFrom;
  delete copy.createdAt;
  delete copy.updatedAt;
  return copy;
}

// ---------------------------------------------------------------------------
// The editor

function isGroup(node) {
  return node?.kind === 'group';
}

// The type shown for a leaf: its own when offered, else the first offered
// ("time" leaves of the journal show as text). Showing it changes nothing.
export function shownType(type) {
  return COLUMN_TYPES.some((entry) => entry.type === type) ? type : COLUMN_TYPES[0].type;
}

// The width a keystroke in a width field gives: the whole number at the
// start of the field; the previous width when there is none or it is not
// above 0. Values past the arrows' limits are kept as typed.
export function readWidth(text, previous) {
  const value = Number.parseInt(String(text ?? '').trim(), 10);
  return Number.isFinite(value) && value > 0 ? value : previous;
}

export function shownWidth(leaf) {
  return typeof leaf?.width === 'number' ? leaf.width : DEFAULT_WIDTH;
}

// The name a save gives the template: the field's trimmed text, or the
// previous name when that is empty.
export function savedName(fieldText, previous) {
  const text = String(fieldText ?? '').trim();
  return text === '' ? previous : text;
}

/**
 * Why a template cannot be saved: the text shown when its tree is over the
 * limits a restore holds templates to as well; null when it may be saved.
 */
export function saveRefusalText(template) {
  const excess = templateLimitExcess(template?.columns);
  return excess ? `لم يُحفظ النموذج: ${templateLimitText(excess)} احذف بعض الأعمدة أو المجموعات ثم احفظ.` : null;
}

export function addTopLevelLeaf(template) {
  const leaf = newLeaf();
  template.columns = [...(template.columns ?? []), leaf];
  return leaf;
}

export function addTopLevelGroup(template) {
  const group = newGroup();
  template.columns = [...(template.columns ?? []), group];
  return group;
}

export function addLeafToGroup(group) {
  const leaf = newLeaf();
  group.children = [...(Array.isArray(group.children) ? group.children : []), leaf];
  return leaf;
}

/**
 * Removes the node `id`: looked for at the top level first, then inside each
 * group, depth first. A locked node is never removed. Gives true when a node
 * was removed.
 */
export function removeNode(template, id) {
  const columns = Array.isArray(template.columns) ? template.columns : [];
  const top = columns.findIndex((node) => node?.id === id);
  if (top >= 0) {
    if (columns[top].locked) return false;
    columns.splice(top, 1);
    return true;
  }
  const inside = (list) => {
    for (const node of list) {
      if (!isGroup(node) || !Array.isArray(node.children)) continue;
      const index = node.children.findIndex((child) => child?.id === id);
      if (index >= 0) {
        if (node.children[index].locked) return false;
        node.children.splice(index, 1);
        return true;
      }
      if (inside(node.children)) return true;
    }
    return false;
  };
  return inside(columns);
}

// ---------------------------------------------------------------------------
// Deleting

// A cahier's name in the deletion message.
export function cahierName(cahier) {
  const pick = (value) => (typeof value === 'string' && value !== '' ? value : null);
  return pick(cahier?.name) ?? pick(cahier?.meta?.fawj) ?? pick(cahier?.meta?.sourceSheetName) ?? 'دفتر';
}

export function templateUsers(cahiers, templateId) {
  return cahiers.filter((cahier) => cahier?.templateId === templateId);
}

export function deleteRefusalText(users) {
  const names = users.map(cahierName).join('، ');
  return `تعذّر حذف هذا النموذج: لا يزال ${users.length} دفتر(دفاتر) يستخدمه (${names}).\n\nاحذف هذه الدفاتر أولاً أو غيّر نموذجها.`;
}

/**
 * Decides a deletion from the stored cahiers: { allowed: true } when no
 * cahier uses the template; else { allowed: false, message }. `readCahiers`
 * reads every stored cahier; when it fails, nothing may be deleted.
 */
export async function checkTemplateDeletion(templateId, readCahiers) {
  let cahiers;
  try {
    cahiers = await readCahiers();
  } catch (error) {
    return { allowed: false, message: TEXTS.usersUnknown, error };
  }
  if (!Array.isArray(cahiers)) return { allowed: false, message: TEXTS.usersUnknown };
  const users = templateUsers(cahiers, templateId);
  return users.length > 0 ? { allowed: false, message: deleteRefusalText(users) } : { allowed: true };
}
