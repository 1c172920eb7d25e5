// The workspace's export button serves every cahier: a cahier whose kind
// exports to its linked workbook (the grade book) and that was imported from a
// ministry roster workbook goes back into that workbook; every other cahier
// becomes a new workbook built from the cahier alone.

import { applyColumnOverrides } from '../templates/templates.js';
import { kindOf, EXPORT_ROUTES } from '../kinds.js';
import { native as NATIVE } from '../native.js';
import { MEN_ORIGIN, MSG_SIBLINGS_UNREADABLE, MSG_SOURCE_UNAVAILABLE, exportMenCahiers, loadLinkedCahiers } from './roster-export.js';
import { exportCahierToXlsx } from './exporter-generic.js';
import { inClassOrder, readinessView, workbookReadiness } from './upload-readiness.js';
import { openReadinessDialog } from './readiness-dialog.js';

export const MSG_EXPORT_FAILED = 'تعذّر تصدير الملف.';

async function tellTeacher(native, message) {
  try {
    await native.alertDialog(message, { kind: 'error' });
  } catch (dialogError) {
    console.warn('Kovrel: تعذّر عرض الرسالة', dialogError);
  }
}

/** Whether the cahier goes back into the roster workbook it was imported from. */
export function exportsToRosterWorkbook(cahier) {
  return cahier != null && kindOf(cahier).exportRoute === EXPORT_ROUTES.linkedWorkbook && cahier.meta?.origin === MEN_ORIGIN;
}

/**
 * The roster export with the readiness summary as its first step: every
 * class of the workbook as stored, what each still lacks, then the export
 * (the summary shows the invalid marks the export leaves out, so no second
 * question), a jump to a cell (`deps.openAt(target)`), or nothing. With
 * nothing missing the summary's one line stays on screen through Save-As.
 * Completes with the written path, or null.
 */
export async function exportWithReadiness(cahier, deps) {
  const native = deps?.native ?? NATIVE;
  const show = deps?.showReadiness ?? openReadinessDialog;
  const workbookId = cahier?.meta?.sourceWorkbookId;
  if (typeof workbookId !== 'string' || workbookId === '') return null;
  let linked;
  try {
    linked = await loadLinkedCahiers(cahier, deps);
  } catch (error) {
    console.error('Kovrel: فشل استرجاع الدفاتر المرتبطة', error);
    await tellTeacher(native, MSG_SIBLINGS_UNREADABLE);
    return null;
  }
  const shown = show(readinessView(workbookReadiness(inClassOrder(linked))), { mode: 'export' });
  const answer = await shown.answer;
  if (answer !== 'export') {
    shown.close();
    if (answer?.goto) await deps?.openAt?.(answer.goto);
    return null;
  }
  try {
    return await exportMenCahiers(linked, { ...deps, invalidMarksShown: true });
  } catch (error) {
    console.error('Kovrel: فشل تصدير ملف Excel', error);
    shown.close();
    await tellTeacher(native, MSG_SOURCE_UNAVAILABLE);
    return null;
  } finally {
    shown.close();
  }
}

/**
 * The summary of the open class alone, from the workspace's toolbar (the
 * cahier as held in memory). Completes with the cell to open, or null.
 */
export async function showClassReadiness(cahier, deps) {
  const show = deps?.showReadiness ?? openReadinessDialog;
  const answer = await show(readinessView(workbookReadiness([cahier])), { mode: 'check' }).answer;
  if (answer?.goto) await deps?.openAt?.(answer.goto);
  return answer?.goto ?? null;
}

/**
 * Exports `cahier` by the rule above. `columns` are the cahier's effective
 * columns (its template's columns with its overrides applied; a journal's
 * current columns); without them the template's columns with the overrides
 * are used. Failures are logged and reported in a message box; completes
 * with the written path, or null when nothing was written.
 */
export async function exportCurrentCahier(cahier, columns, deps) {
  if (cahier == null) return null;
  if (exportsToRosterWorkbook(cahier)) return exportWithReadiness(cahier, deps);

  const native = deps?.native ?? NATIVE;
  try {
    const layout = columns ?? applyColumnOverrides(cahier.template?.columns ?? [], cahier.columnOverrides);
    return await exportCahierToXlsx(cahier, layout, deps);
  } catch (error) {
    console.error('Kovrel: فشل تصدير ملف Excel', error);
    await tellTeacher(native, MSG_EXPORT_FAILED);
    return null;
  }
}
