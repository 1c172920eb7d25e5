// The page writes its pending edits when it is hidden or unloaded, not only after the save delay,
// and asks for its store to be kept.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { createSaveQueue } from '../../ui/js/save-queue.js';
import { saveWhenPageHides, askToKeepStore, PERSIST_FAILED_WARNING } from '../../ui/js/shell/page-lifecycle.js';

function page() {
  const { window } = new JSDOM('<!doctype html><p>page</p>');
  let visibility = 'visible';
  Object.defineProperty(window.document, 'visibilityState', { get: () => visibility });
  const setVisibility = (state) => {
    visibility = state;
    window.document.dispatchEvent(new window.Event('visibilitychange'));
  };
  return { window, setVisibility };
}

const settle = async () => {
  for (let i = 0; i < 10; i += 1) await Promise.resolve();
};

describe('pending edits when the page goes away', () => {
  test('a hidden or unloaded page writes the edit at once; becoming visible writes nothing', async (t) => {
    t.mock.timers.enable({ apis: ['setTimeout'] });
    const cases = [
      ['the page is hidden (minimised, the session ends)', ({ setVisibility }) => setVisibility('hidden'), 1],
      ['the page is unloaded', ({ window }) => window.dispatchEvent(new window.Event('pagehide')), 1],
      ['the page becomes visible', ({ setVisibility }) => setVisibility('visible'), 0],
      ['nothing happens', () => {}, 0],
    ];
    for (const [name, trigger, expected] of cases) {
      const p = page();
      const writes = [];
      const queue = createSaveQueue({ write: async (cahier) => writes.push(cahier.n) });
      saveWhenPageHides(p.window, () => queue.flush());
      queue.schedule({ id: 'c1', n: 7 });
      trigger(p);
      await settle();
      assert.deepEqual(writes, expected ? [7] : [], name);
      // The debounced write that would have come later finds nothing more to do.
      t.mock.timers.tick(500);
      await settle();
      assert.deepEqual(writes, [7], `${name}: one write in all`);
      assert.equal(queue.isSaved(), true, name);
    }
  });

  test('a failed write on hiding stays pending and is written again by the next flush', async () => {
    const p = page();
    let failing = true;
    const writes = [];
    const queue = createSaveQueue({
      write: async (cahier) => {
        writes.push({ n: cahier.n, ok: !failing });
        if (failing) throw new Error('QuotaExceededError');
      },
      warn: () => {},
      retryDelay: 60000,
    });
    saveWhenPageHides(p.window, () => queue.flush());
    queue.schedule({ id: 'c1', n: 3 });
    p.setVisibility('hidden');
    await settle();
    assert.equal(queue.isSaved(), false);
    failing = false;
    p.window.dispatchEvent(new p.window.Event('pagehide'));
    await settle();
    assert.deepEqual(writes, [{ n: 3, ok: false }, { n: 3, ok: true }]);
    assert.equal(queue.isSaved(), true);
  });
});

describe('keeping the store', () => {
  test('asks only when the store is not kept yet, and answers what the web view said', async (t) => {
    const warnings = t.mock.method(console, 'warn', () => {});
    const storage = (persisted, persist) => ({ storage: { persisted: async () => persisted, persist } });
    const asked = [];
    const cases = [
      ['kept already: nothing asked', storage(true, async () => asked.push('a') && true), true, []],
      ['granted', storage(false, async () => asked.push('b') > 0), true, ['b']],
      ['refused', storage(false, async () => (asked.push('c'), false)), false, ['c']],
      ['the request fails', storage(false, async () => { asked.push('d'); throw new Error('denied'); }), false, ['d']],
      ['no such request in this web view', { storage: {} }, null, []],
      ['no storage manager at all', {}, null, []],
    ];
    for (const [name, nav, expected, expectedAsked] of cases) {
      asked.length = 0;
      assert.equal(await askToKeepStore(nav), expected, name);
      assert.deepEqual(asked, expectedAsked, name);
    }
    assert.equal(warnings.mock.callCount(), 1);
    assert.equal(warnings.mock.calls[0].arguments[0], PERSIST_FAILED_WARNING);
  });
});
