// Waiting for what is on screen to be painted: work that can come later (a
// write, the classes not shown) waits until the frame the teacher is looking
// at has been drawn.

/**
 * Resolves once the window's next frame has been rendered: its frame
 * callbacks run just before the rendering update, and a task posted from
 * them runs once that update is over. A window that draws no frames (no
 * `requestAnimationFrame`) resolves after a task.
 */
export function afterNextPaint(win = globalThis) {
  const nextTask = () => new Promise((resolve) => win.setTimeout(resolve, 0));
  if (typeof win?.requestAnimationFrame !== 'function') return nextTask();
  return new Promise((resolve) => {
    win.requestAnimationFrame(() => nextTask().then(resolve));
  });
}
