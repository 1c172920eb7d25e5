// The three screens and the switching between them, the cover's error line,
// and entering the workspace: every path that brings cahiers on screen ends
// in `enterWorkspace`.

import { setSaveStatus } from '../save-queue.js';
import { state, byId, getShellDocument } from './state.js';
import { renderClassList } from './class-list.js';
import { renderCahierView } from './workspace.js';
import { renderCurriculumManager } from '../journal/curriculum-editor.js';
import { refreshBackgroundForCurrentScreen } from './backgrounds.js';
import { renderTemplateManager } from '../templates/template-builder-view.js';
import { renderAutoBackupLine } from './auto-backup.js';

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

// The screen's sections are drawn afresh at every opening: unsaved edits of
// an earlier visit are dropped.
export function openAdvancedOptions() {
  showOnlyScreen(SCREENS.builder);
  renderCurriculumManager(byId('curriculumManagerBody'));
  renderAutoBackupLine();
  return renderTemplateManager(byId('builderBody')).catch((error) =>
    console.warn('Kovrel: تعذّر عرض النماذج', error),
  );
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
