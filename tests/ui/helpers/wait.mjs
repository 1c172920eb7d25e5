// Polls until `predicate()` is truthy; fails after `timeout` ms (measured with
// performance.now, so a pinned Date.now does not stall it).
export async function waitFor(predicate, { timeout = 2000, message = 'condition not reached' } = {}) {
  const deadline = performance.now() + timeout;
  for (;;) {
    const value = await predicate();
    if (value) return value;
    if (performance.now() > deadline) throw new Error(`waitFor: ${message}`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}
