// The template manager on the advanced-options screen: the list of templates
// and the editor of one template's tree. Its one entry is
// renderTemplateManager(container), called at every opening of the screen.
// Every name and label is set as text or as a field's value, never as markup.
// The model (what each action changes) is in template-builder.js.

import { storage } from '../storage.js';
import * as native from '../native.js';
import {
  COLUMN_TYPES,
  TEXTS,
  WIDTH_ARROW_LIMITS,
  addLeafToGroup,
  addTopLevelGroup,
  addTopLevelLeaf,
  checkTemplateDeletion,
  duplicateTemplate,
  listOpen,
  listedTemplates,
  newTemplate,
  readWidth,
  removeNode,
  savedName,
  saveRefusalText,
  shownType,
  shownWidth,
} from './template-builder.js';
import { cloneTemplate } from './templates.js';

// The list's open state for the run: null until the teacher opens or closes it.
let listChoice = null;
// The container last rendered into, and what it shows: the list, or the
// template being edited with the text of its name field, the template as the
// store held it when the editor opened (null for a new one) and the editor's
// starting point, which tells whether anything is unsaved.
let view = { container: null, editing: null, nameDraft: '', stored: null, start: '' };

function el(doc, tag, className, text) {
  const node = doc.createElement(tag);
  if (className) node.className = className;
  if (text != null) node.textContent = text;
  return node;
}

function button(doc, className, text, { id, title } = {}) {
  const node = el(doc, 'button', className, text);
  node.type = 'button';
  if (id) node.id = id;
  if (title) {
    node.title = title;
    node.setAttribute('aria-label', title);
  }
  return node;
}

function report(error, warning, message) {
  console.warn(`Kovrel: ${warning}`, error);
  return native.alertDialog(message).catch(() => {});
}

// ---------------------------------------------------------------------------
// The list

async function renderList(container) {
  const doc = container.ownerDocument;
  view = { container, editing: null, nameDraft: '', stored: null, start: '' };
  let templates;
  try {
    templates = listedTemplates(await storage.getAllTemplates());
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة النماذج', error);
    templates = null;
  }
  if (view.container !== container || view.editing) return;

  const toolbar = el(doc, 'div', 'tb-toolbar');
  const create = button(doc, 'btn btn-primary', TEXTS.newTemplate, { id: 'btnNewTemplate' });
  create.addEventListener('click', () => openEditor(container, newTemplate(), null));
  toolbar.append(create);

  const count = templates?.length ?? 0;
  const details = el(doc, 'details', 'tb-list');
  details.id = 'templateListDetails';
  details.open = listOpen(listChoice, count);
  const summary = el(doc, 'summary', 'tb-list-summary', `🗂️ ${TEXTS.listSummary(count)}`);
  // A click on the summary (mouse or keyboard) is the teacher's choice;
  // opening it here is not.
  summary.addEventListener('click', () => {
    listChoice = !details.open;
  });
  details.append(summary);

  const cards = el(doc, 'div', 'tb-cards');
  if (templates === null) {
    cards.append(el(doc, 'p', 'tb-empty', 'تعذّر قراءة النماذج.'));
  } else if (templates.length === 0) {
    cards.append(el(doc, 'p', 'tb-empty', TEXTS.noTemplate));
  }
  for (const template of templates ?? []) cards.append(templateCard(doc, container, template));
  details.append(cards);
  container.replaceChildren(toolbar, details);
}

function templateCard(doc, container, template) {
  const card = el(doc, 'div', 'tb-card');
  card.dataset.templateId = String(template.id);
  const title = el(doc, 'div', 'tb-card-title');
  const name = el(doc, 'strong', 'tb-card-name', String(template.name ?? ''));
  name.dir = 'auto';
  title.append(name);
  if (template.builtin) title.append(el(doc, 'span', 'tb-badge', TEXTS.builtinBadge));
  const actions = el(doc, 'div', 'tb-card-actions');
  if (template.builtin) {
    const copy = button(doc, 'btn btn-small tb-duplicate', TEXTS.duplicate);
    copy.addEventListener('click', () => duplicate(container, template));
    actions.append(copy);
  } else {
    const edit = button(doc, 'btn btn-small tb-edit', TEXTS.edit);
    edit.addEventListener('click', () => openEditor(container, cloneTemplate(structuredClone(template)), template));
    const remove = button(doc, 'btn btn-small btn-danger tb-delete', TEXTS.delete);
    remove.addEventListener('click', () => deleteTemplate(container, template));
    actions.append(edit, remove);
  }
  card.append(title, actions);
  return card;
}

async function duplicate(container, template) {
  try {
    await storage.putTemplate(duplicateTemplate(template));
  } catch (error) {
    await report(error, 'فشل نسخ النموذج', TEXTS.saveFailed);
  }
  await renderList(container);
}

async function deleteTemplate(container, template) {
  const decision = await checkTemplateDeletion(template.id, () => storage.getAllCahiers());
  if (!decision.allowed) {
    if (decision.error) console.warn('Kovrel: تعذّر قراءة الدفاتر قبل حذف النموذج', decision.error);
    await native.alertDialog(decision.message);
    return false;
  }
  if (!(await native.confirmDialog(TEXTS.deleteConfirm))) return false;
  try {
    await storage.deleteTemplate(template.id);
  } catch (error) {
    await report(error, 'فشل حذف النموذج', TEXTS.deleteFailed);
  }
  await renderList(container);
  return true;
}

// ---------------------------------------------------------------------------
// The editor

function editorState(template, nameDraft) {
  return JSON.stringify([template, nameDraft]);
}

function openEditor(container, template, stored) {
  const nameDraft = String(template.name ?? '');
  view = { container, editing: template, nameDraft, stored: stored ? JSON.stringify(stored) : null, start: editorState(template, nameDraft) };
  renderEditor();
}

/** Whether the editor is open with changes not saved yet. */
export function hasUnsavedTemplateChanges() {
  return view.editing != null && editorState(view.editing, view.nameDraft) !== view.start;
}

function redrawEditor() {
  renderEditor();
}

function renderEditor() {
  const { container, editing: template } = view;
  const doc = container.ownerDocument;

  const top = el(doc, 'div', 'tb-toolbar');
  const back = button(doc, 'btn', TEXTS.editorBack, { id: 'btnEditorBack' });
  back.addEventListener('click', () => renderList(container));
  const name = el(doc, 'input', 'tb-name');
  name.id = 'tplNameInput';
  name.type = 'text';
  name.placeholder = TEXTS.namePlaceholder;
  name.dir = 'auto';
  name.value = view.nameDraft;
  name.addEventListener('input', () => {
    view.nameDraft = name.value;
  });
  const save = button(doc, 'btn btn-primary', TEXTS.save, { id: 'btnSaveTemplate' });
  save.addEventListener('click', () => saveTemplate(container, template));
  top.append(back, name, save);

  const tree = el(doc, 'div', 'tb-tree');
  tree.id = 'templateTree';
  const columns = Array.isArray(template.columns) ? template.columns : [];
  if (columns.length === 0) tree.append(el(doc, 'p', 'tb-empty', TEXTS.emptyTree));
  for (const node of columns) tree.append(nodeRow(doc, template, node));

  const bottom = el(doc, 'div', 'tb-toolbar');
  const addColumn = button(doc, 'btn', TEXTS.addColumn, { id: 'btnAddColumn' });
  addColumn.addEventListener('click', () => {
    addTopLevelLeaf(template);
    redrawEditor();
  });
  const addGroup = button(doc, 'btn', TEXTS.addGroup, { id: 'btnAddGroup' });
  addGroup.addEventListener('click', () => {
    addTopLevelGroup(template);
    redrawEditor();
  });
  bottom.append(addColumn, addGroup);

  container.replaceChildren(top, tree, bottom);
}

function labelField(doc, node) {
  const input = el(doc, 'input', 'tb-label');
  input.type = 'text';
  input.dir = 'auto';
  input.value = String(node.label ?? '');
  input.addEventListener('input', () => {
    node.label = input.value;
  });
  return input;
}

function nodeRow(doc, template, node) {
  return node?.kind === 'group' ? groupRow(doc, template, node) : leafRow(doc, template, node);
}

function leafRow(doc, template, leaf) {
  const row = el(doc, 'div', 'tb-row tb-leaf');
  row.dataset.nodeId = String(leaf.id);
  const label = labelField(doc, leaf);
  const type = el(doc, 'select', 'tb-type');
  for (const entry of COLUMN_TYPES) {
    const option = el(doc, 'option', null, entry.label);
    option.value = entry.type;
    type.append(option);
  }
  type.value = shownType(leaf.type);
  type.addEventListener('change', () => {
    leaf.type = type.value;
  });
  const width = el(doc, 'input', 'tb-width');
  width.type = 'number';
  width.min = String(WIDTH_ARROW_LIMITS.min);
  width.max = String(WIDTH_ARROW_LIMITS.max);
  width.step = '1';
  width.title = TEXTS.widthTitle;
  width.value = String(shownWidth(leaf));
  width.addEventListener('input', () => {
    const value = readWidth(width.value, leaf.width);
    if (value !== undefined) leaf.width = value;
  });
  row.append(label, type, width);
  if (leaf.locked) {
    label.disabled = true;
    type.disabled = true;
    const badge = el(doc, 'span', 'tb-locked', TEXTS.locked);
    badge.title = TEXTS.lockedTitle;
    row.append(badge);
  } else {
    const remove = button(doc, 'btn btn-icon tb-remove', '✕', { title: TEXTS.removeLeafTitle });
    remove.addEventListener('click', () => {
      if (removeNode(template, leaf.id)) redrawEditor();
    });
    row.append(remove);
  }
  return row;
}

function groupRow(doc, template, group) {
  const row = el(doc, 'div', 'tb-row tb-group');
  row.dataset.nodeId = String(group.id);
  const head = el(doc, 'div', 'tb-group-head');
  const add = button(doc, 'btn btn-icon tb-add-child', '＋', { title: TEXTS.addChildTitle });
  add.addEventListener('click', () => {
    addLeafToGroup(group);
    redrawEditor();
  });
  head.append(labelField(doc, group), add);
  if (group.locked) {
    const badge = el(doc, 'span', 'tb-locked', TEXTS.locked);
    badge.title = TEXTS.lockedTitle;
    head.append(badge);
  } else {
    const remove = button(doc, 'btn btn-icon tb-remove', '✕', { title: TEXTS.removeGroupTitle });
    remove.addEventListener('click', () => {
      if (removeNode(template, group.id)) redrawEditor();
    });
    head.append(remove);
  }
  const children = el(doc, 'div', 'tb-children');
  const list = Array.isArray(group.children) ? group.children : [];
  if (list.length === 0) children.append(el(doc, 'p', 'tb-empty', TEXTS.noChildren));
  for (const child of list) children.append(nodeRow(doc, template, child));
  row.append(head, children);
  return row;
}

async function saveTemplate(container, template) {
  template.name = savedName(view.nameDraft, template.name);
  // Over the limits the editor stays open with every change kept.
  const refusal = saveRefusalText(template);
  if (refusal) {
    await native.alertDialog(refusal).catch(() => {});
    return false;
  }
  try {
    await storage.putTemplate(template);
  } catch (error) {
    await report(error, 'فشل حفظ النموذج', TEXTS.saveFailed);
    return false;
  }
  await renderList(container);
  return true;
}

// ---------------------------------------------------------------------------

/** Draws the list afresh into `container`; completes once it is on screen. */
export function renderTemplateManager(container) {
  return renderList(container);
}

/**
 * After a restore: the list is drawn afresh from the store. An open editor
 * whose template the restore replaced reopens on the restored copy; when it
 * holds unsaved changes the teacher is asked first, and declining keeps the
 * editor as it is. An editor whose template the store still holds unchanged
 * (or a new template, not stored yet) stays as it is. Completes with what
 * was done: 'none', 'list', 'kept' or 'reopened'.
 */
export async function redrawTemplateManagerAfterRestore({ confirm = (text) => native.confirmDialog(text) } = {}) {
  const { container, editing } = view;
  if (!container || !container.isConnected) return 'none';
  if (!editing) {
    await renderList(container);
    return 'list';
  }
  if (view.stored === null) return 'kept';
  let stored;
  try {
    stored = await storage.getTemplate(editing.id);
  } catch (error) {
    console.warn('Kovrel: تعذّر قراءة النماذج', error);
    return 'kept';
  }
  if (!stored || JSON.stringify(stored) === view.stored) return 'kept';
  if (hasUnsavedTemplateChanges() && !(await confirm(TEXTS.restoredWhileEditing(savedName(view.nameDraft, editing.name))))) {
    return 'kept';
  }
  if (view.editing !== editing) return 'kept';
  openEditor(container, cloneTemplate(structuredClone(stored)), stored);
  return 'reopened';
}
