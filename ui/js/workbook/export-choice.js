// The workspace's export button serves every cahier: a cahier whose kind
// exports to its linked workbook (the grade book) and that was imported from a
// ministry roster workbook goes back into that workbook; every other cahier
// becomes a new workbook built from the cahier alone.

import { applyColumnOverrides } from '../templates/templates.js';
import { kindOf, EXPORT_ROUTES } from '../kinds.js';
import { native as NATIVE } from '../native.js';
import { MEN_ORIGIN, exportLinkedCahiers } from './roster-export.js';
import { exportCahierToXlsx } from './exporter-generic.js';

export const MSG_EXPORT_FAILED = 'تعذّر تصدير الملف.';

/**
 * Exports `cahier` by the rule above. `columns` are the cahier's effective
 * columns (its template's columns with its overrides applied; a journal's
 * current columns); without them the template's columns with the overrides
 * are used. Failures are logged and reported in a message box; completes
 * with the written path, or null when nothing was written.
 */
export async function exportCurrentCahier(cahier, columns, deps) {
  if (cahier == null) return null;
  const linked = kindOf(cahier).exportRoute === EXPORT_ROUTES.linkedWorkbook && cahier.meta?.origin === MEN_ORIGIN;
  if (linked) return exportLinkedCahiers(cahier, deps);

  const native = deps?.native ?? NATIVE;
  try {
    const layout = columns ?? applyColumnOverrides(cahier.template?.columns ?? [], cahier.columnOverrides);
    return await exportCahierToXlsx(cahier, layout, deps);
  } catch (error) {
    console.error('Kovrel: فشل تصدير ملف Excel', error);
    try {
      await native.alertDialog(MSG_EXPORT_FAILED, { kind: 'error' });
    } catch (dialogError) {
      console.warn('Kovrel: تعذّر عرض الرسالة', dialogError);
    }
    return null;
  }
}
