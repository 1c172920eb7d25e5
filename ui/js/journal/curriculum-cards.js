// The curriculum editor's pieces of markup: the cards of the tree (domain →
// sequence → content), the level picker, the hint and the advanced panel.
// Each builder takes the editor's view: the document, the working state and
// the editor's actions; typing changes the tree in place, and every
// structural change asks the editor to redraw. Teacher text is only ever set
// as text or as a field's value.

import { JOURNAL_LEVELS } from './levels.js';
import {
  EDITOR_TEXTS as T,
  EXAMPLE_FILE_TEXT,
  levelOptionLabel,
  setSubtitlesFromText,
  subtitlesFieldText,
  sequenceCountText,
  sequenceEmptyText,
  deleteDomainQuestion,
  deleteSequenceQuestion,
} from './curriculum-model.js';

/**
 * @typedef {object} EditorView
 * @property {Document} doc
 * @property {{ level: string, tree: object[], open: Set<object> }} editor  the working state
 * @property {() => void} redraw                 draws the whole section again from the tree
 * @property {(selector: string) => void} focusLater  focuses a field of the redrawn section
 * @property {(question: string) => Promise<boolean>} confirm
 * @property {(level: string) => void} chooseLevel
 * @property {(file: File) => void} importFile
 * @property {() => void} download
 * @property {() => void} addDomain
 * @property {() => void} save
 * @property {() => void} restore
 */

export function el(doc, tag, className, text) {
  const element = doc.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function button(doc, text, className, title) {
  const element = el(doc, 'button', className ? `btn ${className}` : 'btn', text);
  element.type = 'button';
  if (title) {
    element.title = title;
    element.setAttribute('aria-label', title);
  }
  return element;
}

function field(doc, className, value, placeholder) {
  const input = el(doc, 'input', `cm-field ${className}`);
  input.type = 'text';
  input.dir = 'auto';
  input.value = typeof value === 'string' ? value : '';
  input.placeholder = placeholder;
  input.spellcheck = false;
  return input;
}

/** A text field whose typing writes `key` of `record` (no redraw: the field keeps the focus). */
function boundField(doc, className, record, key, placeholder) {
  const input = field(doc, className, record[key], placeholder);
  input.addEventListener('input', () => {
    record[key] = input.value;
  });
  return input;
}

function on(element, handler) {
  element.addEventListener('click', handler);
  return element;
}

/** The list under `key` of `record`, made an array when it is not one. */
function listOf(record, key) {
  if (!Array.isArray(record[key])) record[key] = [];
  return record[key];
}

function childList(doc, items, emptyText, cardOf) {
  const children = el(doc, 'div', 'cm-children');
  if (items.length === 0) children.appendChild(el(doc, 'p', 'cm-empty', emptyText));
  items.forEach((item, index) => {
    if (item && typeof item === 'object') children.appendChild(cardOf(item, index));
  });
  return children;
}

function contentCard(view, sequence, content, c, path) {
  const { doc } = view;
  const card = el(doc, 'div', 'cm-card cm-content');
  card.dataset.path = `${path}-${c}`;
  const row = el(doc, 'div', 'cm-row');
  const remove = on(button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeContent), () => {
    sequence.mohtawa.splice(c, 1);
    view.redraw();
  });
  row.append(el(doc, 'span', 'cm-icon', T.contentIcon), boundField(doc, 'cm-title', content, 'title', T.titlePlaceholder), remove);

  const subtitles = field(doc, 'cm-subtitles', subtitlesFieldText(content), T.subtitlesPlaceholder);
  subtitles.addEventListener('input', () => setSubtitlesFromText(content, subtitles.value));
  card.append(row, subtitles, el(doc, 'p', 'cm-field-hint', T.subtitlesHint));
  return card;
}

function sequenceCard(view, domain, sequence, s, path) {
  const { doc } = view;
  const here = `${path}-${s}`;
  const card = el(doc, 'div', 'cm-card cm-sequence');
  card.dataset.path = here;
  const row = el(doc, 'div', 'cm-row');
  const add = on(button(doc, T.addContent, 'btn-small cm-add-content'), () => {
    const contents = listOf(sequence, 'mohtawa');
    contents.push({ title: '' });
    view.redraw();
    view.focusLater(`[data-path="${here}-${contents.length - 1}"] .cm-title`);
  });
  const remove = on(button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeSequence), async () => {
    const contents = Array.isArray(sequence.mohtawa) ? sequence.mohtawa.length : 0;
    if (contents > 0 && !(await view.confirm(deleteSequenceQuestion(sequence)))) return;
    const index = domain.maquta3.indexOf(sequence);
    if (index < 0) return;
    domain.maquta3.splice(index, 1);
    view.redraw();
  });
  row.append(el(doc, 'span', 'cm-icon', T.sequenceIcon), boundField(doc, 'cm-name', sequence, 'name', T.sequencePlaceholder), add, remove);
  const contents = Array.isArray(sequence.mohtawa) ? sequence.mohtawa : [];
  card.append(row, childList(doc, contents, sequenceEmptyText(), (content, c) => contentCard(view, sequence, content, c, here)));
  return card;
}

function domainCard(view, domain, d) {
  const { doc, editor } = view;
  const open = editor.open.has(domain);
  const card = el(doc, 'div', 'cm-card cm-domain');
  card.classList.toggle('cm-open', open);
  card.dataset.path = String(d);
  const row = el(doc, 'div', 'cm-row');
  const toggle = on(button(doc, open ? T.close : T.open, 'btn-icon cm-toggle', open ? T.closeHint : T.openHint), () => {
    if (editor.open.has(domain)) editor.open.delete(domain);
    else editor.open.add(domain);
    view.redraw();
  });
  toggle.setAttribute('aria-expanded', String(open));
  const sequences = Array.isArray(domain.maquta3) ? domain.maquta3 : [];
  const count = el(doc, 'span', 'cm-count', sequenceCountText(sequences.length));
  const add = on(button(doc, T.addSequence, 'btn-small cm-add-sequence'), () => {
    const list = listOf(domain, 'maquta3');
    list.push({ name: '', mohtawa: [] });
    editor.open.add(domain);
    view.redraw();
    view.focusLater(`[data-path="${d}-${list.length - 1}"] .cm-name`);
  });
  const remove = on(button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeDomain), async () => {
    if (sequences.length > 0 && !(await view.confirm(deleteDomainQuestion(domain)))) return;
    const index = editor.tree.indexOf(domain);
    if (index < 0) return;
    editor.tree.splice(index, 1);
    editor.open.delete(domain);
    view.redraw();
  });
  row.append(toggle, el(doc, 'span', 'cm-icon', T.domainIcon), boundField(doc, 'cm-name', domain, 'maydan', T.domainPlaceholder), count, add, remove);
  card.appendChild(row);
  if (open) {
    card.appendChild(childList(doc, sequences, T.domainEmpty, (sequence, s) => sequenceCard(view, domain, sequence, s, String(d))));
  }
  return card;
}

/** The tree of domain cards, or the line that says there is none. */
export function treeSection(view) {
  const { doc, editor } = view;
  const tree = el(doc, 'div', 'cm-tree');
  if (editor.tree.length === 0) tree.appendChild(el(doc, 'p', 'cm-empty', T.noDomain));
  editor.tree.forEach((domain, d) => {
    if (domain && typeof domain === 'object') tree.appendChild(domainCard(view, domain, d));
  });
  return tree;
}

export function hint(doc) {
  const lead = el(doc, 'p', 'cm-hint');
  lead.append(
    doc.createTextNode(T.hintLead),
    el(doc, 'b', null, 'ميدان'),
    doc.createTextNode(' يحتوي عدة '),
    el(doc, 'b', null, 'مقاطع'),
    doc.createTextNode('، وكل مقطع يحتوي عدة عناصر '),
    el(doc, 'b', null, 'محتوى'),
    doc.createTextNode('.'),
  );
  return [lead, el(doc, 'p', 'cm-hint', T.hintRest)];
}

export function levelPicker(view) {
  const { doc, editor } = view;
  const wrap = el(doc, 'label', 'cm-level');
  const select = el(doc, 'select', 'cm-level-select');
  select.id = 'curriculumLevelSelect';
  for (const level of JOURNAL_LEVELS) {
    const option = el(doc, 'option', null, levelOptionLabel(level));
    option.value = level;
    select.appendChild(option);
  }
  select.value = editor.level;
  select.addEventListener('change', () => view.chooseLevel(select.value));
  wrap.append(el(doc, 'span', 'cm-level-label', T.levelLabel), select);
  return wrap;
}

/** The "add a domain" button, the issues list, and the save and restore buttons. */
export function editActions(view) {
  const { doc } = view;
  const addDomain = on(button(doc, T.addDomain, 'cm-add-domain'), view.addDomain);
  const issues = el(doc, 'ul', 'cm-issues');
  issues.hidden = true;
  issues.setAttribute('role', 'status');
  const actions = el(doc, 'div', 'cm-actions');
  actions.append(on(button(doc, T.save, 'btn-primary cm-save'), view.save), on(button(doc, T.restore, 'cm-restore'), view.restore));
  return [addDomain, issues, actions];
}

export function advancedPanel(view, open) {
  const { doc } = view;
  const panel = el(doc, 'details', 'cm-advanced');
  panel.appendChild(el(doc, 'summary', 'cm-advanced-summary', T.advanced));
  const body = el(doc, 'div', 'cm-advanced-body');
  const chooser = el(doc, 'label', 'btn file-button cm-import', T.importLabel);
  const input = el(doc, 'input', 'file-input');
  input.type = 'file';
  input.accept = '.json,application/json';
  chooser.appendChild(input);
  input.addEventListener('change', () => {
    const file = input.files?.[0] ?? null;
    // Reset at once, so the same file can be chosen again.
    input.value = '';
    if (file) view.importFile(file);
  });
  const actions = el(doc, 'div', 'cm-actions');
  actions.append(chooser, on(button(doc, T.download, 'cm-download'), view.download));
  const example = el(doc, 'pre', 'cm-example', EXAMPLE_FILE_TEXT);
  example.dir = 'ltr';
  body.append(el(doc, 'p', 'cm-hint', T.advancedHint), actions, el(doc, 'p', 'cm-format', T.formatLine), example);
  panel.appendChild(body);
  panel.open = open;
  return panel;
}
