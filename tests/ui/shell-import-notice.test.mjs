// The cover while a workbook is read, and what the teacher is told once the
// workspace is open: a file that takes a moment says it is being read, and
// long cells cut or rows not read are named in a message.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { waitFor } from './helpers/wait.mjs';
import { buildMinistryWorkbook, ministrySheetRows, workbookFromSheets } from './helpers/roster-fixtures.mjs';
import { installRunningPage } from './helpers/running-page.mjs';

const window = installRunningPage();
await import('../../ui/app.js');
const shell = {
  ...(await import('../../ui/js/shell/workbook-actions.js')),
  ...(await import('../../ui/js/shell/cover.js')),
};
const { storage } = await import('../../ui/js/storage.js');
const screens = await import('../../ui/js/shell/screens.js');
const doc = window.document;
const byId = (id) => doc.getElementById(id);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The real import, made slow.
const slowUnits = (delay) => async () => {
  const units = await import('../../ui/js/workbook/roster-import.js');
  return {
    ...units,
    importWorkbookFile: async (file, options) => {
      await sleep(delay);
      return units.importWorkbookFile(file, options);
    },
  };
};

test('a slow read says so on the cover; the notice names the cut cells and the rows not read', async () => {
  await storage.clearAllCahiers();
  const host = installFakeHost();
  try {
    const student = (n, prenom = `اسم${n}`) => ({ matricule: `50000000000000${n}`, nom: `لقب${n}`, prenom });
    const rows = ministrySheetRows({ code: 1, students: [student(1, 'ع'.repeat(1500)), student(2)] });
    const rest = ministrySheetRows({ code: 1, students: [student(3), student(4), student(5)] }).slice(6);
    const bytes = workbookFromSheets([{ name: '5001', rows: [...rows, [], ...rest] }]);

    const pending = shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'), { loadUnits: slowUnits(700) });
    assert.equal(byId('coverStatus').hidden, true, 'nothing said at once');
    await waitFor(() => byId('coverStatus').hidden === false, { timeout: 5000 });
    assert.equal(byId('coverStatus').textContent, 'جارٍ قراءة الملف…');
    const result = await pending;
    assert.ok(result);
    assert.equal(byId('coverStatus').hidden, true);
    assert.equal(byId('screen-workspace').hidden, false);
    await waitFor(() => host.calls.message.length === 1, { timeout: 5000 });
    const [notice] = host.calls.message;
    assert.equal(notice.buttons, 'ok');
    assert.match(notice.message, /^تم اختصار خلية واحدة/);
    assert.match(notice.message, /«5001»: لم تُقرأ 3 أسطر/);
    await result.stored;

    // a quick, clean file: no status line, no message
    await storage.clearAllCahiers();
    shell.showCover();
    const clean = buildMinistryWorkbook({ classes: [{ code: 2, students: [student(6)] }] });
    assert.ok(await shell.handleWorkbookFile(new window.File([clean], 'b.xlsx')));
    assert.equal(byId('coverStatus').hidden, true);
    await sleep(50);
    assert.equal(host.calls.message.length, 1);
  } finally {
    removeFakeHost();
  }
});

test('the reading line goes when the re-import question is asked', async () => {
  await storage.clearAllCahiers();
  const seen = [];
  const host = installFakeHost({
    messageAnswer: (options) => {
      seen.push({ message: options.message, statusHidden: byId('coverStatus').hidden });
      return false;
    },
  });
  try {
    const bytes = buildMinistryWorkbook({ classes: [{ code: 3, students: [{ matricule: '5000000000000701', nom: 'ل', prenom: 'ا' }] }] });
    const first = await shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'));
    await first.stored;
    shell.showCover();
    const again = await shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'), { loadUnits: slowUnits(700) });
    assert.equal(again, null, 'declined: nothing imported');
    assert.equal(seen.length, 1);
    assert.match(seen[0].message, /^سيتم تحديث الأقسام الموجودة/);
    assert.equal(seen[0].statusHidden, true, 'no reading line behind the question');
    assert.equal(byId('coverStatus').hidden, true);
    assert.equal(host.calls.message.length, 1);
  } finally {
    removeFakeHost();
  }
});

test('a mark typed just before a re-import is in the merged class', async () => {
  await storage.clearAllCahiers();
  installFakeHost({ messageAnswer: true });
  try {
    const { scheduleSave } = await import('../../ui/js/save-queue.js');
    const bytes = buildMinistryWorkbook({ classes: [{ code: 4, students: [{ matricule: '5000000000000801', nom: 'ل', prenom: 'ا' }] }] });
    const first = await shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'));
    await first.stored;
    const [open] = first.cahiers;
    open.students[0].values.participation = '17';
    scheduleSave(open);
    shell.showCover();
    const again = await shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'));
    await again.stored;
    const [stored] = await storage.getAllCahiers();
    assert.equal(stored.students[0].values.participation, '17');
    assert.equal(again.cahiers[0].students[0].values.participation, '17');
  } finally {
    removeFakeHost();
  }
});

test('a refused import is said on the cover line, and as a box when the teacher has left the cover meanwhile', async () => {
  await storage.clearAllCahiers();
  const host = installFakeHost({ messageAnswer: true });
  try {
    const roster = buildMinistryWorkbook({ classes: [{ code: 5, students: [{ matricule: '5000000000000901', nom: 'ل', prenom: 'ا' }] }] });
    const notRoster = workbookFromSheets([{ name: 'ورقة', rows: [['ليس', 'قائمة'], ['1', '2']] }]);
    const cases = [
      ['from the cover', () => shell.showCover(), 0],
      ['from a class opened while the file was read', () => screens.showWorkspace(), 1],
    ];
    const first = await shell.handleWorkbookFile(new window.File([roster], 'a.xlsx'));
    await first.stored;
    for (const [name, where, boxes] of cases) {
      where();
      const before = host.calls.message.length;
      assert.equal(await shell.handleWorkbookFile(new window.File([notRoster], 'b.xlsx')), null, name);
      const line = byId('coverError');
      assert.equal(line.hidden, false, name);
      assert.notEqual(line.textContent, '', name);
      const shown = host.calls.message.slice(before);
      assert.equal(shown.length, boxes, name);
      if (boxes) assert.equal(shown[0].message, line.textContent, name);
    }
  } finally {
    removeFakeHost();
  }
});
