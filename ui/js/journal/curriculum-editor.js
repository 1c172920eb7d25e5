// The curriculum editor of the advanced-options screen: one level at a time,
// as a tree of cards (domain → sequence → content) the teacher edits, saves,
// puts back to the built-in data, downloads as a file or loads from one.
//
// The working tree lives only while the screen is open: every opening starts
// again from the first level's live data. Typing changes the tree in place
// and never redraws, so a field keeps the focus; every structural action
// redraws the whole section from the tree (the markup: curriculum-cards.js).

import { native } from '../native.js';
import { storage } from '../storage.js';
import { JOURNAL_LEVELS } from './levels.js';
import {
  EDITOR_TEXTS as T,
  IMPORT_TEXTS,
  liveLevelTree,
  validateUnified,
  hasErrors,
  applyUnifiedLive,
  applyStoredOverrides as applyStored,
  restoreLevelDefaults,
  readCurriculumFile,
  fileSizeAllowed,
  curriculumFileText,
  curriculumFileName,
  restoreQuestion,
} from './curriculum-model.js';
import { el, hint, levelPicker, treeSection, editActions, advancedPanel } from './curriculum-cards.js';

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

  /** The level's live data becomes the working tree, all domains closed. */
  function reloadLevel(level) {
    editor.level = level;
    editor.tree = liveLevelTree(level);
    editor.open = new Set();
    markSaved();
  }

  const view = {
    doc,
    editor,
    redraw,
    confirm,
    focusLater(selector) {
      container.querySelector(selector)?.focus();
    },
    chooseLevel(level) {
      reloadLevel(level);
      redraw();
    },
    addDomain() {
      const domain = { maydan: '', maquta3: [] };
      editor.tree.push(domain);
      editor.open.add(domain);
      redraw();
      view.focusLater(`.cm-domain[data-path="${editor.tree.length - 1}"] .cm-name`);
    },
    save: () => track(saveLevel()),
    restore: () => track(restoreLevel()),
    importFile: (file) => track(importFile(file)),
    download() {
      saveTextFile(curriculumFileName(editor.level), curriculumFileText(editor.tree), JSON_FILTERS).catch((error) =>
        console.warn(WARNINGS.downloadFailed, error),
      );
    },
  };

  function redraw() {
    // The advanced panel stays as the teacher left it.
    const wasOpen = container.querySelector('.cm-advanced')?.open ?? false;
    container.replaceChildren(...hint(doc), levelPicker(view), treeSection(view), ...editActions(view), advancedPanel(view, wasOpen));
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
    if (editor.level === level) reloadLevel(level);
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
    reloadLevel(level);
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
