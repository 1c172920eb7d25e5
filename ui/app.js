// Start-up and wiring of the page. `startShell(document)` wires every control
// once and prepares the library, and puts the page's read-only namespace on
// the global object (js/shell/page-surface.js: what the host's close
// sequence, the end-to-end tests and the benchmarks look through). The page
// starts it through js/shell/start.js; importing this module starts nothing,
// so tests can drive it against a document of their own.
//
// The unit map and the direction of imports: ui/README.md.

import { setShellDocument } from './js/shell/state.js';
import { updateExportButtonState, wireHeaderFields, wireClassList, installAveragesTools } from './js/shell/workspace.js';
import { wirePanels } from './js/shell/panels.js';
import { wireFawjTools } from './js/shell/groups.js';
import { wireCreateControls } from './js/shell/create.js';
import { wirePrinting } from './js/shell/print.js';
import { enterWorkspace } from './js/shell/screens.js';
import { wireCoverControls, prepareLibrary } from './js/shell/cover.js';
import { wireWorkbookActions, loadWorkbookUnits, whenWorkbookUnitsLoaded } from './js/shell/workbook-actions.js';
import { wireJournalDateTools } from './js/shell/journal.js';
import { applyStoredOverrides } from './js/journal/curriculum-editor.js';
import { wireBackgrounds, reloadBackgrounds } from './js/shell/backgrounds.js';
import { wireBackupHandlers, scheduleAutoBackup } from './js/shell/backup.js';
import { wireImageImport } from './js/shell/image-import.js';
import { wireAppreciations } from './js/shell/appreciations.js';
import { saveWhenPageHides, askToKeepStore } from './js/shell/page-lifecycle.js';
import { exposePageSurface } from './js/shell/page-surface.js';

// Runs the start-up sequence against `document` (the page's own when called
// from the page). Completes when the library is ready or the storage message
// is shown; the cover is usable before that.
export function startShell(document) {
  setShellDocument(document);
  exposePageSurface();
  wireWorkbookActions();
  wireAppreciations();
  wireCoverControls();
  // The six background buttons and their image chooser.
  wireBackgrounds();
  // The print listeners, the print preview, the print, analysis and
  // seating-plan buttons and the station-map dialog.
  wirePrinting();
  // The workspace's own controls: the class list, its header fields, the
  // three pop-over panels, the group and station tools and the averages tools.
  wireClassList();
  wireHeaderFields();
  wirePanels();
  wireFawjTools();
  wireJournalDateTools();
  installAveragesTools();
  // The new-cahier buttons, the row buttons and the two creation dialogs.
  wireCreateControls();
  // Backup and restore on the cover and the advanced-options screen.
  wireBackupHandlers();
  // The cover's image import and its review.
  wireImageImport({ enterWorkspace });
  updateExportButtonState();
  // Pending edits are written the moment the page is hidden or unloaded (a
  // log-off may end the web view before the host can ask), and the store is
  // asked to be kept through storage pressure.
  saveWhenPageHides(document.defaultView);
  askToKeepStore(document.defaultView?.navigator);
  scheduleAutoBackup().catch((error) => console.warn('Kovrel: فشلت النسخة الاحتياطية التلقائية', error));
  reloadBackgrounds().catch((error) => console.warn('Kovrel: فشل قراءة الخلفية المخصصة', error));
  const ready = prepareLibrary();
  // Curriculum edits of earlier runs; nothing of the start-up waits for them.
  applyStoredOverrides().catch((error) => console.warn('Kovrel: فشل تحميل تخصيصات المنهاج', error));
  // The workbook units (the workbook library, about 1.5 MB of script) are not
  // held at the cover: they load when first needed (a failure is logged there).
  loadWorkbookUnitsOnFirstReach(document).catch(() => {});
  return ready;
}

// What tells that a workbook is about to be needed: the pointer coming over
// the import button (the press follows it by a moment, and the file chooser
// takes the teacher seconds, in which the units load), the button pressed or
// reached with the keyboard, the workspace's export button, or an import or
// export started any other way (they load the units themselves).
const WORKBOOK_REACH_EVENTS = ['pointerenter', 'pointerdown', 'focusin', 'keydown'];

function loadWorkbookUnitsOnFirstReach(document) {
  const targets = [document.getElementById('xlsxInput')?.closest('label'), document.getElementById('btnExport')].filter(Boolean);
  return new Promise((resolve, reject) => {
    const reach = () => {
      for (const target of targets) {
        for (const type of WORKBOOK_REACH_EVENTS) target.removeEventListener(type, reach);
      }
      loadWorkbookUnits().then(resolve, (error) => {
        console.warn('Kovrel: تعذّر تحميل مكتبة Excel', error);
        reject(error);
      });
    };
    for (const target of targets) {
      for (const type of WORKBOOK_REACH_EVENTS) target.addEventListener(type, reach, { passive: true });
    }
    // An import or export started another way loads them itself.
    whenWorkbookUnitsLoaded().then(reach);
  });
}
