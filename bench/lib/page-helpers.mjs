// Helpers shared by the benchmarks that time the program in its own web view: the text of the
// bodies run in the page through inPage. `PAGE_TIMING` defines `nextTask`, `afterPaint` and
// `sleep`; `PAGE_WORKSPACE` (which needs `PAGE_TIMING` before it) adds `K`, the live grid's
// `gridShown`, `backToCover` and `summary`.

export const PAGE_TIMING = `
  const nextTask = () => new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(0);
  });
  // Resolves right after the next frame has been rendered: the frame callbacks run just before
  // the page's rendering update, and a task posted from them runs once it is over.
  const afterPaint = () => new Promise((resolve) => requestAnimationFrame(() => nextTask().then(resolve)));
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
`;

export const PAGE_WORKSPACE = `
  const K = window.Kovrel;
  const rowCount = () => document.querySelectorAll('#gridContainer .tabulator-row').length;
  // Waits for the live grid built, its rows in the page, and that frame painted; gives the
  // moments the grid was seen built and painted.
  const gridShown = async () => {
    const grid = K.shell.getLiveGrid();
    if (!grid) throw new Error('no live grid');
    if (!(await K.grid.gridReady(grid))) throw new Error('the grid was dropped before it was built');
    const built = performance.now();
    for (let i = 0; rowCount() === 0; i += 1) {
      if (i > 600) throw new Error('the grid shows no rows');
      await new Promise((resolve) => requestAnimationFrame(resolve));
    }
    await afterPaint();
    return { built, painted: performance.now() };
  };
  // Leaves the workspace empty (the live grid destroyed) and the cover shown, its library drawn
  // again unless told otherwise.
  const backToCover = async ({ library = true } = {}) => {
    K.shell.state.currentCahierId = null;
    K.shell.renderCahierView();
    K.shell.state.cahiers = [];
    K.shell.showCover();
    if (library) await K.shell.refreshLibrary();
    await sleep(50);
    await afterPaint();
  };
  const summary = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const mid = Math.floor(sorted.length / 2);
    return { median: sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2, min: sorted[0], times };
  };
`;
