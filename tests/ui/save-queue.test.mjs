// A failed save is never forgotten: the cahier stays pending and is written again on its next
// change, after a back-off, and when the window closes.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createSaveQueue, RETRY_DELAY_MS, MAX_RETRY_DELAY_MS } from '../../ui/js/save-queue.js';

// A queue over a store whose writes fail while `store.failing` is set; every write is answered at
// once and recorded with the state of the cahier it wrote.
function harness() {
  const store = { failing: true };
  const writes = [];
  const statuses = [];
  const warnings = [];
  const queue = createSaveQueue({
    write: async (cahier) => {
      writes.push({ id: cahier.id, n: cahier.n, ok: !store.failing });
      if (store.failing) throw new Error('QuotaExceededError');
      return cahier;
    },
    onStatus: (saved) => statuses.push(saved),
    warn: (...args) => warnings.push(args),
  });
  const settle = async () => {
    for (let i = 0; i < 10; i += 1) await Promise.resolve();
  };
  return { store, queue, writes, statuses, warnings, settle };
}

describe('save queue: failed writes', () => {
  test('a failed write is written again after a back-off that doubles up to a minute', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { store, queue, writes, statuses, warnings, settle } = harness();
    queue.schedule({ id: 'a', n: 1 });
    t.mock.timers.tick(500);
    await settle();
    assert.equal(writes.length, 1);
    assert.equal(queue.failedCount, 1);

    const expected = [2000, 4000, 8000, 16000, 32000, 60000, 60000];
    assert.equal(expected[0], RETRY_DELAY_MS);
    assert.equal(expected.at(-1), MAX_RETRY_DELAY_MS);
    for (const [i, wait] of expected.entries()) {
      t.mock.timers.tick(wait - 1);
      await settle();
      assert.equal(writes.length, i + 1, `retry ${i + 1} waits ${wait} ms`);
      t.mock.timers.tick(1);
      await settle();
      assert.equal(writes.length, i + 2, `retry ${i + 1} after ${wait} ms`);
    }
    assert.equal(warnings.length, writes.length, 'each failure is logged');
    assert.equal(statuses.at(-1), false);

    store.failing = false;
    t.mock.timers.tick(60000);
    await settle();
    assert.deepEqual(writes.at(-1), { id: 'a', n: 1, ok: true });
    assert.equal(queue.failedCount, 0);
    assert.equal(queue.isSaved(), true);
    assert.equal(statuses.at(-1), true);
    t.mock.timers.tick(10 * 60000);
    await settle();
    assert.equal(writes.filter((w) => w.ok).length, 1, 'nothing more once written');
  });

  test('the next change writes the cahier in place of the waiting retry', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { store, queue, writes, settle } = harness();
    const cahier = { id: 'a', n: 1 };
    queue.schedule(cahier);
    t.mock.timers.tick(500);
    await settle();
    store.failing = false;
    cahier.n = 2;
    queue.schedule(cahier);
    t.mock.timers.tick(500);
    await settle();
    assert.deepEqual(writes, [{ id: 'a', n: 1, ok: false }, { id: 'a', n: 2, ok: true }]);
    assert.equal(queue.isSaved(), true);
    t.mock.timers.tick(MAX_RETRY_DELAY_MS);
    await settle();
    assert.equal(writes.length, 2, 'the earlier retry never fires');
  });

  test('an older write failing while a newer change waits or writes sets no retry of its own', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { store, queue, writes, settle } = harness();
    const cahier = { id: 'a', n: 1 };
    queue.schedule(cahier);
    t.mock.timers.tick(500); // write 1 starts and fails below
    cahier.n = 2;
    queue.schedule(cahier); // a newer change waits on its delay
    await settle();
    assert.equal(queue.failedCount, 0);
    store.failing = false;
    t.mock.timers.tick(500);
    await settle();
    t.mock.timers.tick(MAX_RETRY_DELAY_MS);
    await settle();
    assert.deepEqual(writes.map((w) => w.n), [1, 2]);
    assert.equal(queue.isSaved(), true);
  });

  test('closing reports success when a newer write stored what an older failed one had', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { store, queue, writes } = harness();
    const cahier = { id: 'a', n: 1 };
    queue.schedule(cahier);
    t.mock.timers.tick(500); // write 1 starts; it will fail
    cahier.n = 2;
    queue.schedule(cahier);
    store.failing = false;
    assert.equal(await queue.flush(), true);
    assert.deepEqual(writes.map((w) => [w.n, w.ok]), [[1, false], [2, true]]);
    assert.equal(queue.failedCount, 0);
  });

  test('closing writes failed cahiers again at once and says whether they were written', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const { store, queue, writes, statuses, settle } = harness();
    queue.schedule({ id: 'a', n: 1 });
    queue.schedule({ id: 'b', n: 1 });
    t.mock.timers.tick(500);
    await settle();
    assert.equal(queue.failedCount, 2);

    assert.equal(await queue.flush(), false, 'the store still refuses: the host must ask');
    assert.equal(writes.length, 4, 'both written again without waiting for the back-off');
    assert.equal(queue.failedCount, 2, 'still pending after a failed flush');

    store.failing = false;
    assert.equal(await queue.flush(), true);
    assert.deepEqual(writes.slice(4).map((w) => [w.id, w.ok]), [['a', true], ['b', true]]);
    await settle();
    assert.equal(queue.isSaved(), true);
    assert.equal(statuses.at(-1), true);
  });
});
