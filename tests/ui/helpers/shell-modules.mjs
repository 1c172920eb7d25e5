// The application shell's modules as one object, for the tests that drive the
// whole shell on a running page (install the page first: the modules read it
// as they load).
export async function importShell() {
  return {
    ...(await import('../../../ui/app.js')),
    ...(await import('../../../ui/js/escape.js')),
    ...(await import('../../../ui/js/shell/state.js')),
    ...(await import('../../../ui/js/shell/cahier.js')),
    ...(await import('../../../ui/js/shell/class-list.js')),
    ...(await import('../../../ui/js/shell/workspace.js')),
    ...(await import('../../../ui/js/shell/rows.js')),
    ...(await import('../../../ui/js/shell/groups.js')),
    ...(await import('../../../ui/js/shell/create.js')),
    ...(await import('../../../ui/js/shell/screens.js')),
    ...(await import('../../../ui/js/shell/cover.js')),
    ...(await import('../../../ui/js/shell/workbook-actions.js')),
    ...(await import('../../../ui/js/shell/live-grid.js')),
    ...(await import('../../../ui/js/shell/print.js')),
    ...(await import('../../../ui/js/shell/page-surface.js')),
  };
}
