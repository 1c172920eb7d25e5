// When a workbook import's classes reach the store: an import of new classes
// draws the first one before writing any, and a window closed in between
// still writes them all.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { buildMinistryWorkbook } from './helpers/roster-fixtures.mjs';
import { installRunningPage } from './helpers/running-page.mjs';

const window = installRunningPage();
await import('../../ui/app.js');
const shell = {
  ...(await import('../../ui/js/shell/workbook-actions.js')),
  ...(await import('../../ui/js/shell/cover.js')),
};
const { storage } = await import('../../ui/js/storage.js');
const { flushPendingSaves } = await import('../../ui/js/save-queue.js');
const byId = (id) => window.document.getElementById(id);

const threeClasses = () =>
  buildMinistryWorkbook({
    classes: [1, 2, 3].map((k) => ({
      code: 7000 + k,
      fawj: `ثالثة متوسط ${k}`,
      students: [{ matricule: `60000000000000${k}1`, nom: `لقب${k}`, prenom: `اسم${k}`, '01': String(10 + k) }],
    })),
  });

test('a new class is written once the first class is drawn: the writer waits for the drawing and holds every class meanwhile', async () => {
  const scheduled = [];
  let flushed = 0;
  let drawn;
  const drawing = new Promise((resolve) => {
    drawn = resolve;
  });
  const cahiers = [{ id: 'a' }, { id: 'b' }];
  const writing = shell.writeWhenDrawn(cahiers, drawing, {
    schedule: (cahier) => scheduled.push(cahier),
    flush: async () => {
      flushed += 1;
      return true;
    },
  });
  assert.deepEqual(scheduled, cahiers, 'every class handed to the save queue at once');
  await new Promise((resolve) => setTimeout(resolve, 20));
  assert.equal(flushed, 0, 'nothing written before the first class is drawn');
  drawn();
  assert.equal(await writing, true);
  assert.equal(flushed, 1);
});

test('an import of new classes: a window closed before the first paint still writes every class; left alone, all are stored with their source', async (t) => {
  const cases = [
    ['closed at once', async () => assert.equal(await flushPendingSaves(), true)],
    ['left alone', async (result) => result.stored],
  ];
  for (const [name, after] of cases) {
    await t.test(name, async () => {
      await storage.clearAllCahiers();
      await storage.clearAllSourceWorkbooks();
      installFakeHost();
      try {
        shell.showCover();
        const result = await shell.handleWorkbookFile(new window.File([threeClasses()], 'a.xlsx'));
        assert.equal(byId('screen-workspace').hidden, false);
        await after(result);
        const stored = await storage.getAllCahiers();
        assert.deepEqual(stored.map((c) => c.name).sort(), ['ثالثة متوسط 1', 'ثالثة متوسط 2', 'ثالثة متوسط 3']);
        for (const cahier of stored) assert.equal(cahier.meta.sourceWorkbookId, result.sourceWorkbookId);
        await result.stored;
        assert.deepEqual((await storage.getAllSourceWorkbooks()).map((w) => w.id), [result.sourceWorkbookId]);
      } finally {
        removeFakeHost();
      }
    });
  }
});
