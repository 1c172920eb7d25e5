// The curriculum editor of the advanced-options screen: one level at a time,
// as a tree of cards (domain → sequence → content) the teacher edits, saves,
// puts back to the built-in data, downloads as a file or loads from one.
//
// The working tree lives only while the screen is open: every opening starts
// again from the first level's live data. Typing changes the tree in place
// and never redraws, so a field keeps the focus; every structural action
// redraws the whole section from the tree. Teacher text is only ever set as
// text or as a field's value.

import { register } from '../namespace.js';
import { native } from '../native.js';
import { storage } from '../storage.js';
import { JOURNAL_LEVELS } from './levels.js';
import {
  EDITOR_TEXTS as T,
  IMPORT_TEXTS,
  EXAMPLE_FILE_TEXT,
  liveLevelTree,
  levelOptionLabel,
  validateUnified,
  hasErrors,
  applyUnifiedLive,
  applyStoredOverrides as applyStored,
  restoreLevelDefaults,
  readCurriculumFile,
  fileSizeAllowed,
  curriculumFileText,
  curriculumFileName,
  setSubtitlesFromText,
  subtitlesFieldText,
  sequenceCountText,
  sequenceEmptyText,
  deleteDomainQuestion,
  deleteSequenceQuestion,
  restoreQuestion,
  unifiedFromLegacy,
} from './curriculum-model.js';

const JSON_FILTERS = Object.freeze([{ name: 'JSON', extensions: ['json'] }]);

const WARNINGS = Object.freeze({
  storeFailed: 'Kovrel curriculum: تعذّر حفظ المنهاج',
  deleteFailed: 'Kovrel curriculum: تعذّر حذف التخصيص',
  downloadFailed: 'Kovrel curriculum: تعذّر تنزيل المنهاج',
});

/** Applies every stored replacement of the local store to the live tables. */
export function applyStoredOverrides() {
  return applyStored(storage);
}

// ---------------------------------------------------------------------------
// Small builders

function el(doc, tag, className, text) {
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

// ---------------------------------------------------------------------------
// The editor

/**
 * Draws the editor into its container and wires it. `deps` replaces the
 * dialogs, the store or the file saving (tests).
 */
export function renderCurriculumManager(container, deps = {}) {
  if (!container) return null;
  const doc = container.ownerDocument;
  const confirm = deps.confirm ?? native.confirmDialog;
  const alert = deps.alert ?? native.alertDialog;
  const saveTextFile = deps.saveTextFile ?? native.saveTextFile;
  const store = deps.store ?? storage;

  const editor = {
    level: JOURNAL_LEVELS[0],
    tree: liveLevelTree(JOURNAL_LEVELS[0]),
    open: new Set(),
    issues: [],
    // The tree as last loaded or saved (what tells unsaved changes), and the
    // level's live data at that moment (what tells a restore changed it).
    baseline: '',
    live: '',
  };
  const markSaved = () => {
    editor.baseline = JSON.stringify(editor.tree);
    editor.live = JSON.stringify(liveLevelTree(editor.level));
  };
  const hasUnsavedChanges = () => JSON.stringify(editor.tree) !== editor.baseline;
  markSaved();
  let pending = Promise.resolve();
  const track = (promise) => {
    pending = promise;
    return promise;
  };

  function showIssues(list) {
    const box = container.querySelector('.cm-issues');
    if (!box) return;
    box.replaceChildren();
    for (const issue of list) {
      const mark = issue.severity === 'error' ? T.errorMark : T.warningMark;
      const line = el(doc, 'li', `cm-issue cm-issue-${issue.severity}`, `${mark} ${issue.message}`);
      line.dir = 'auto';
      box.appendChild(line);
    }
    box.hidden = list.length === 0;
  }

  function focusLater(selector) {
    const target = container.querySelector(selector);
    if (target) target.focus();
  }

  // --- cards

  function contentCard(sequence, content, c, path) {
    const card = el(doc, 'div', 'cm-card cm-content');
    card.dataset.path = `${path}-${c}`;
    const row = el(doc, 'div', 'cm-row');
    const title = field(doc, 'cm-title', content.title, T.titlePlaceholder);
    title.addEventListener('input', () => {
      content.title = title.value;
    });
    const remove = button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeContent);
    remove.addEventListener('click', () => {
      sequence.mohtawa.splice(c, 1);
      redraw();
    });
    row.append(el(doc, 'span', 'cm-icon', T.contentIcon), title, remove);

    const subtitles = field(doc, 'cm-subtitles', subtitlesFieldText(content), T.subtitlesPlaceholder);
    subtitles.addEventListener('input', () => setSubtitlesFromText(content, subtitles.value));
    card.append(row, subtitles, el(doc, 'p', 'cm-field-hint', T.subtitlesHint));
    return card;
  }

  function sequenceCard(domain, sequence, s, path) {
    const card = el(doc, 'div', 'cm-card cm-sequence');
    card.dataset.path = `${path}-${s}`;
    const row = el(doc, 'div', 'cm-row');
    const name = field(doc, 'cm-name', sequence.name, T.sequencePlaceholder);
    name.addEventListener('input', () => {
      sequence.name = name.value;
    });
    const add = button(doc, T.addContent, 'btn-small cm-add-content');
    add.addEventListener('click', () => {
      if (!Array.isArray(sequence.mohtawa)) sequence.mohtawa = [];
      sequence.mohtawa.push({ title: '' });
      redraw();
      focusLater(`[data-path="${path}-${s}-${sequence.mohtawa.length - 1}"] .cm-title`);
    });
    const remove = button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeSequence);
    remove.addEventListener('click', async () => {
      const contents = Array.isArray(sequence.mohtawa) ? sequence.mohtawa.length : 0;
      if (contents > 0 && !(await confirm(deleteSequenceQuestion(sequence)))) return;
      const index = domain.maquta3.indexOf(sequence);
      if (index < 0) return;
      domain.maquta3.splice(index, 1);
      redraw();
    });
    row.append(el(doc, 'span', 'cm-icon', T.sequenceIcon), name, add, remove);
    card.appendChild(row);

    const children = el(doc, 'div', 'cm-children');
    const contents = Array.isArray(sequence.mohtawa) ? sequence.mohtawa : [];
    if (contents.length === 0) children.appendChild(el(doc, 'p', 'cm-empty', sequenceEmptyText()));
    contents.forEach((content, c) => {
      if (content && typeof content === 'object') children.appendChild(contentCard(sequence, content, c, `${path}-${s}`));
    });
    card.appendChild(children);
    return card;
  }

  function domainCard(domain, d) {
    const open = editor.open.has(domain);
    const card = el(doc, 'div', 'cm-card cm-domain');
    card.classList.toggle('cm-open', open);
    card.dataset.path = String(d);
    const row = el(doc, 'div', 'cm-row');
    const toggle = button(doc, open ? T.close : T.open, 'btn-icon cm-toggle', open ? T.closeHint : T.openHint);
    toggle.setAttribute('aria-expanded', String(open));
    toggle.addEventListener('click', () => {
      if (editor.open.has(domain)) editor.open.delete(domain);
      else editor.open.add(domain);
      redraw();
    });
    const name = field(doc, 'cm-name', domain.maydan, T.domainPlaceholder);
    name.addEventListener('input', () => {
      domain.maydan = name.value;
    });
    const sequences = Array.isArray(domain.maquta3) ? domain.maquta3 : [];
    const count = el(doc, 'span', 'cm-count', sequenceCountText(sequences.length));
    const add = button(doc, T.addSequence, 'btn-small cm-add-sequence');
    add.addEventListener('click', () => {
      if (!Array.isArray(domain.maquta3)) domain.maquta3 = [];
      domain.maquta3.push({ name: '', mohtawa: [] });
      editor.open.add(domain);
      redraw();
      focusLater(`[data-path="${d}-${domain.maquta3.length - 1}"] .cm-name`);
    });
    const remove = button(doc, T.remove, 'btn-icon btn-danger cm-remove', T.removeDomain);
    remove.addEventListener('click', async () => {
      if (sequences.length > 0 && !(await confirm(deleteDomainQuestion(domain)))) return;
      const index = editor.tree.indexOf(domain);
      if (index < 0) return;
      editor.tree.splice(index, 1);
      editor.open.delete(domain);
      redraw();
    });
    row.append(toggle, el(doc, 'span', 'cm-icon', T.domainIcon), name, count, add, remove);
    card.appendChild(row);

    if (open) {
      const children = el(doc, 'div', 'cm-children');
      if (sequences.length === 0) children.appendChild(el(doc, 'p', 'cm-empty', T.domainEmpty));
      sequences.forEach((sequence, s) => {
        if (sequence && typeof sequence === 'object') children.appendChild(sequenceCard(domain, sequence, s, String(d)));
      });
      card.appendChild(children);
    }
    return card;
  }

  // --- the whole section

  function hint() {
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

  function levelPicker() {
    const wrap = el(doc, 'label', 'cm-level');
    const select = el(doc, 'select', 'cm-level-select');
    select.id = 'curriculumLevelSelect';
    for (const level of JOURNAL_LEVELS) {
      const option = el(doc, 'option', null, levelOptionLabel(level));
      option.value = level;
      select.appendChild(option);
    }
    select.value = editor.level;
    select.addEventListener('change', () => {
      editor.level = select.value;
      editor.tree = liveLevelTree(editor.level);
      editor.open = new Set();
      markSaved();
      redraw();
    });
    wrap.append(el(doc, 'span', 'cm-level-label', T.levelLabel), select);
    return wrap;
  }

  function advancedPanel() {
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
      if (file) track(importFile(file));
    });
    const download = button(doc, T.download, 'cm-download');
    download.addEventListener('click', () => {
      saveTextFile(curriculumFileName(editor.level), curriculumFileText(editor.tree), JSON_FILTERS).catch((error) =>
        console.warn(WARNINGS.downloadFailed, error),
      );
    });
    const actions = el(doc, 'div', 'cm-actions');
    actions.append(chooser, download);
    const example = el(doc, 'pre', 'cm-example', EXAMPLE_FILE_TEXT);
    example.dir = 'ltr';
    body.append(el(doc, 'p', 'cm-hint', T.advancedHint), actions, el(doc, 'p', 'cm-format', T.formatLine), example);
    panel.appendChild(body);
    return panel;
  }

  function redraw() {
    // The advanced panel stays as the teacher left it.
    const wasOpen = container.querySelector('.cm-advanced')?.open ?? false;
    const tree = el(doc, 'div', 'cm-tree');
    if (editor.tree.length === 0) tree.appendChild(el(doc, 'p', 'cm-empty', T.noDomain));
    editor.tree.forEach((domain, d) => {
      if (domain && typeof domain === 'object') tree.appendChild(domainCard(domain, d));
    });

    const addDomain = button(doc, T.addDomain, 'cm-add-domain');
    addDomain.addEventListener('click', () => {
      const domain = { maydan: '', maquta3: [] };
      editor.tree.push(domain);
      editor.open.add(domain);
      redraw();
      focusLater(`.cm-domain[data-path="${editor.tree.length - 1}"] .cm-name`);
    });

    const issues = el(doc, 'ul', 'cm-issues');
    issues.hidden = true;
    issues.setAttribute('role', 'status');

    const save = button(doc, T.save, 'btn-primary cm-save');
    save.addEventListener('click', () => track(saveLevel()));
    const restore = button(doc, T.restore, 'cm-restore');
    restore.addEventListener('click', () => track(restoreLevel()));
    const actions = el(doc, 'div', 'cm-actions');
    actions.append(save, restore);

    const advanced = advancedPanel();
    advanced.open = wasOpen;
    container.replaceChildren(...hint(), levelPicker(), tree, addDomain, issues, actions, advanced);
  }

  async function saveLevel() {
    const issues = validateUnified(editor.tree);
    showIssues(issues);
    if (hasErrors(issues)) return false;
    const level = editor.level;
    applyUnifiedLive(level, editor.tree);
    markSaved();
    try {
      await store.putCurriculumOverride(level, editor.tree);
    } catch (error) {
      // The live data is already replaced and stays so for this run.
      console.warn(WARNINGS.storeFailed, error);
    }
    redraw();
    return true;
  }

  async function restoreLevel() {
    const level = editor.level;
    if (!(await confirm(restoreQuestion(level)))) return false;
    restoreLevelDefaults(level);
    try {
      await store.deleteCurriculumOverride(level);
    } catch (error) {
      console.warn(WARNINGS.deleteFailed, error);
    }
    if (editor.level === level) {
      editor.tree = liveLevelTree(level);
      editor.open = new Set();
      markSaved();
    }
    redraw();
    return true;
  }

  async function importFile(file) {
    if (!fileSizeAllowed(file.size)) {
      await alert(IMPORT_TEXTS.notJson + IMPORT_TEXTS.tooLarge, { kind: 'error' });
      return 'invalid';
    }
    let text;
    try {
      text = await file.text();
    } catch (error) {
      console.warn('Kovrel curriculum: تعذّرت قراءة الملف', error);
      await alert(IMPORT_TEXTS.unreadable, { kind: 'error' });
      return 'unreadable';
    }
    const result = readCurriculumFile(text);
    if (result.outcome === 'structural') {
      showIssues(result.issues);
    } else if (result.outcome === 'loaded') {
      editor.tree = result.tree;
      editor.open = new Set(editor.tree.filter((domain) => domain && typeof domain === 'object'));
      redraw();
      showIssues(result.issues);
    }
    await alert(result.message, { kind: result.outcome === 'loaded' ? 'info' : 'error' });
    return result.outcome;
  }

  /**
   * After a restore: the editor shows the level's data as restored. Unsaved
   * changes stay when the restore left the level as it was; when it changed
   * the level, they are dropped only if the teacher agrees. Completes with
   * 'kept' or 'reloaded'.
   */
  async function reloadAfterRestore() {
    const level = editor.level;
    if (hasUnsavedChanges()) {
      if (JSON.stringify(liveLevelTree(level)) === editor.live) return 'kept';
      if (!(await confirm(T.restoredWhileEditing(level)))) return 'kept';
      if (editor.level !== level) return 'kept';
    }
    editor.tree = liveLevelTree(level);
    editor.open = new Set();
    markSaved();
    redraw();
    showIssues([]);
    return 'reloaded';
  }

  redraw();
  return {
    get level() {
      return editor.level;
    },
    get tree() {
      return editor.tree;
    },
    hasUnsavedChanges,
    reloadAfterRestore: () => track(reloadAfterRestore()),
    settled: () => pending,
  };
}

export const curriculumEditor = register('curriculumEditor', {
  validateUnified,
  unifiedFromLegacy,
  applyUnifiedLive,
  applyStoredOverrides,
  renderCurriculumManager,
});
