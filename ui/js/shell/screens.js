// The three screens and the switching between them, the cover's error line,
// and entering the workspace: every path that brings cahiers on screen ends
// in `enterWorkspace`.

import { setSaveStatus } from '../save-queue.js';
import { state, byId, getShellDocument } from './state.js';
import { renderClassList } from './class-list.js';
import { renderCahierView } from './workspace.js';
import { renderCurriculumManager } from '../journal/curriculum-editor.js';
import { refreshBackgroundForCurrentScreen } from './backgrounds.js';
import { renderTemplateManager, redrawTemplateManagerAfterRestore } from '../templates/template-builder-view.js';
import { renderAutoBackupLine } from './auto-backup.js';
import { renderAboutSection } from './about.js';

export const SCREENS = Object.freeze({
  cover: 'screen-cover',
  workspace: 'screen-workspace',
  builder: 'screen-builder',
});

const WORKSPACE_MARKER = 'workspace-active';

/** Shows one screen and hides the two others. */
export function showOnlyScreen(screenId) {
  for (const id of Object.values(SCREENS)) {
    byId(id).hidden = id !== screenId;
  }
}

/** The cover without refreshing the library (the cover's own `showCover` refreshes it). */
export function showCoverScreen() {
  showOnlyScreen(SCREENS.cover);
  getShellDocument().body.classList.remove(WORKSPACE_MARKER);
  refreshBackgroundForCurrentScreen();
}

export function showWorkspace() {
  const error = byId('coverError');
  error.hidden = true;
  error.textContent = '';
  showOnlyScreen(SCREENS.workspace);
  getShellDocument().body.classList.add(WORKSPACE_MARKER);
  refreshBackgroundForCurrentScreen();
}

// The error line stays until the workspace is next entered; a later error
// replaces its text.
export function showCoverError(text) {
  const error = byId('coverError');
  error.textContent = String(text ?? '');
  error.hidden = false;
}

// The curriculum editor drawn at the last opening of the advanced-options screen.
let curriculumManager = null;

// The screen's sections are drawn afresh at every opening: unsaved edits of
// an earlier visit are dropped.
export function openAdvancedOptions() {
  showOnlyScreen(SCREENS.builder);
  curriculumManager = renderCurriculumManager(byId('curriculumManagerBody'));
  renderAutoBackupLine();
  renderAboutSection();
  return renderTemplateManager(byId('builderBody')).catch((error) =>
    console.warn('Kovrel: تعذّر عرض النماذج', error),
  );
}

/**
 * After a restore, while the advanced-options screen is shown: the template
 * list, an open template editor and the curriculum editor show what the
 * store now holds (an editor with unsaved changes asks first). Hidden, the
 * screen is drawn afresh at its next opening anyway. Never fails.
 */
export async function redrawAdvancedOptionsAfterRestore() {
  if (byId(SCREENS.builder)?.hidden !== false) return;
  try {
    await redrawTemplateManagerAfterRestore();
  } catch (error) {
    console.warn('Kovrel: تعذّر عرض النماذج', error);
  }
  try {
    await curriculumManager?.reloadAfterRestore();
  } catch (error) {
    console.warn('Kovrel: تعذّر عرض المنهاج', error);
  }
}

// Every path that brings cahiers on screen ends here: fill the state, label
// the top bar, show the saved status, switch screens, draw the class list and
// the current cahier.
export function enterWorkspace(cahiers, currentId, label) {
  state.cahiers = cahiers;
  state.currentCahierId = currentId;
  const fileLabel = byId('fileNameLabel');
  if (fileLabel) fileLabel.textContent = String(label ?? '');
  setSaveStatus(true, getShellDocument());
  showWorkspace();
  renderClassList();
  renderCahierView();
}
