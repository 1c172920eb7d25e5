// The journal on the real page with the real grid widget and a working store:
// a journal made from the cover (and a store that fails), sessions added, the
// date tools and the row filter in their three states, a re-dated session
// kept in view, and the curriculum editor drawn when the advanced options open.
import { test, describe, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { installRunningPage } from './helpers/running-page.mjs';
import { installFakeHost } from './helpers/host.mjs';
import { waitFor as pollUntil } from './helpers/wait.mjs';

const window = installRunningPage();
const shell = {
  ...(await import('../../ui/app.js')),
  ...(await import('../../ui/js/shell/state.js')),
  ...(await import('../../ui/js/shell/workspace.js')),
  ...(await import('../../ui/js/shell/live-grid.js')),
  ...(await import('../../ui/js/shell/cover.js')),
  ...(await import('../../ui/js/shell/page-surface.js')),
};
const G = await import('../../ui/js/grid/grid.js');
const { storage } = await import('../../ui/js/storage.js');
const { todayIso } = await import('../../ui/js/journal/dates.js');

const doc = window.document;
const byId = (id) => doc.getElementById(id);
const click = (element) => element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const waitFor = (predicate, message) => pollUntil(predicate, { timeout: 10000, message });
const today = todayIso();

async function quietly(fn) {
  const warnings = [];
  const warn = console.warn;
  console.warn = (...args) => warnings.push(args);
  try {
    await fn();
  } finally {
    console.warn = warn;
  }
  return warnings;
}

async function newJournal() {
  const before = shell.currentCahier();
  click(byId('btnNewJournalCahier'));
  await waitFor(() => shell.currentCahier() !== before && !byId('screen-workspace').hidden, 'journal opened');
  return shell.currentCahier();
}

async function shownIds() {
  const grid = shell.getLiveGrid();
  assert.equal(await G.gridReady(grid), true);
  // The widget filters on a timer of its own.
  await new Promise((resolve) => setTimeout(resolve, 0));
  return grid.getRows('active').map((row) => row.getData().id);
}

function setInput(id, value) {
  byId(id).value = value;
  byId(id).dispatchEvent(new window.Event('change', { bubbles: true }));
}

before(async () => {
  await shell.startShell(doc);
});

beforeEach(async () => {
  await shell.flushBeforeQuit();
  await storage.clearAllCahiers();
  shell.showCover();
  installFakeHost({ messageAnswer: true });
});

describe('the journal in the workspace', () => {
  test('a new journal: its own template stored first, landscape, empty, the session button and empty date tools', async () => {
    const journal = await newJournal();
    assert.equal(journal.name, 'دفتر يومي');
    assert.deepEqual(journal.meta, { origin: 'blank', kind: 'journal', printOrientation: 'landscape' });
    assert.deepEqual(journal.students, []);
    assert.match(journal.templateId, /^tpl_journal_\d+_/);
    assert.equal((await storage.getTemplate(journal.templateId)).name, 'دفتر يومي');
    const record = await storage.getCahier(journal.id);
    assert.equal('template' in record, false);
    assert.equal(byId('fileNameLabel').textContent, 'دفتر يومي');
    assert.equal(byId('saveStatus').textContent, 'تم الحفظ');
    assert.deepEqual(
      ['btnAddSession', 'btnAddStudent', 'btnBulkAddStudents', 'btnAddInventoryItem', 'journalDateTools', 'fawjTools'].map((id) => byId(id).hidden),
      [false, true, true, true, false, true],
    );
    assert.deepEqual([byId('journalDateFrom').value, byId('journalDateTo').value], ['', '']);
    assert.equal(byId('studentCount').textContent, '0 حصة');
  });

  test('a store that fails: the cover says so and nothing is written', async () => {
    const templatesBefore = (await storage.getAllTemplates()).length;
    // The journal's template and the cahier go in one transaction: a cahier
    // that cannot be written takes its template back with it.
    const cases = [
      ['the operation fails', { createCahier: async () => { throw new Error('quota'); } }],
      ['the cahier cannot be written', { createCahier: (cahier, options) => storage.createCahier({ ...cahier, id: true }, options) }],
    ];
    for (const [name, failing] of cases) {
      shell.setShellStore({ ...storage, ...failing });
      try {
        const warnings = await quietly(async () => {
          click(byId('btnNewJournalCahier'));
          await waitFor(() => !byId('coverError').hidden, 'the cover error line');
        });
        assert.match(warnings[0][0], /^Kovrel: /);
      } finally {
        shell.setShellStore(storage);
      }
      assert.equal(byId('coverError').textContent, 'تعذّر إنشاء الدفتر اليومي. قد يكون التخزين المحلي غير متوفر.');
      assert.equal(byId('screen-workspace').hidden, true, name);
      assert.equal((await storage.getAllTemplates()).length, templatesBefore, name);
      byId('coverError').hidden = true;
    }
    assert.equal((await storage.getAllCahiers()).length, 0);
  });

  test('sessions, the range inputs, "✖ مسح" and a re-dated session kept in view', async () => {
    const journal = await newJournal();
    click(byId('btnAddSession'));
    click(byId('btnAddSession'));
    click(byId('btnAddSession'));
    assert.equal(byId('studentCount').textContent, '3 حصة');
    assert.deepEqual(journal.students.map((s) => [s.order, s.values.heure_debut, s.values.heure_fin]), [
      [0, '08:00', '09:00'],
      [1, '09:00', '10:00'],
      [2, '10:00', '11:00'],
    ]);
    // Following the last session: today shows in both inputs.
    assert.deepEqual([byId('journalDateFrom').value, byId('journalDateTo').value], [today, today]);
    assert.equal('journalDateFrom' in journal.meta, false);
    const [a, b, c] = journal.students.map((s) => s.id);
    journal.students[0].values.date = '2020-01-01';
    shell.renderCahierView();
    // The journal follows its last session (today): the old one is out of view.
    assert.deepEqual(await shownIds(), [b, c]);

    // A bound typed: both are written, the old session still hidden.
    setInput('journalDateTo', '2099-12-31');
    assert.deepEqual([journal.meta.journalDateFrom, journal.meta.journalDateTo], [today, '2099-12-31']);
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');
    assert.deepEqual(await shownIds(), [b, c]);
    setInput('journalDateFrom', '');
    assert.deepEqual([journal.meta.journalDateFrom, journal.meta.journalDateTo], [null, '2099-12-31']);
    assert.deepEqual(await shownIds(), [a, b, c]);

    // Clearing: open on both sides, kept so after reopening.
    setInput('journalDateFrom', today);
    assert.deepEqual(await shownIds(), [b, c]);
    click(byId('btnJournalDateClear'));
    assert.deepEqual([journal.meta.journalDateFrom, journal.meta.journalDateTo], [null, null]);
    assert.deepEqual([byId('journalDateFrom').value, byId('journalDateTo').value], ['', '']);
    assert.deepEqual(await shownIds(), [a, b, c]);
    await shell.flushBeforeQuit();
    await shell.openSavedCahier(journal.id);
    assert.deepEqual(await shownIds(), [a, b, c]);

    // A fixed range; a session re-dated after it widens the end only and stays in view.
    setInput('journalDateFrom', today);
    setInput('journalDateTo', today);
    const reopened = shell.currentCahier();
    const grid = shell.getLiveGrid();
    assert.deepEqual(await shownIds(), [b, c]);
    grid.getRow(c).getCell('date').setValue('2099-01-02');
    assert.deepEqual([reopened.meta.journalDateFrom, reopened.meta.journalDateTo], [today, '2099-01-02']);
    assert.equal(byId('journalDateTo').value, '2099-01-02');
    assert.deepEqual(await shownIds(), [b, c]);
    assert.equal(reopened.students[2].values.date, '2099-01-02');
  });

  test('a date edit that moves a following range without widening it: the inputs show the range in force', async () => {
    const journal = await newJournal();
    click(byId('btnAddSession'));
    click(byId('btnAddSession'));
    const later = (days) => todayIso(new Date(Date.now() + days * 86_400_000));
    const [a, b] = journal.students.map((s) => s.id);
    // Sessions prepared ahead: the range follows them, from today to the last one.
    journal.students[1].values.date = later(2);
    shell.renderCahierView();
    assert.deepEqual([byId('journalDateFrom').value, byId('journalDateTo').value], [today, later(2)]);

    // Moved back inside the range: nothing widens, but the last session is now a day earlier.
    shell.getLiveGrid().getRow(b).getCell('date').setValue(later(1));
    assert.equal('journalDateFrom' in journal.meta, false, 'still following');
    assert.deepEqual([byId('journalDateFrom').value, byId('journalDateTo').value], [today, later(1)]);
    assert.deepEqual(await shownIds(), [a, b]);

    // Changing one input writes the other as it shows, not as it was.
    setInput('journalDateFrom', later(1));
    assert.deepEqual([journal.meta.journalDateFrom, journal.meta.journalDateTo], [later(1), later(1)]);
    assert.deepEqual(await shownIds(), [b]);
  });

  test('the advanced options draw the curriculum editor afresh at every opening', async () => {
    click(byId('btnOpenTemplateBuilder'));
    const body = byId('curriculumManagerBody');
    assert.equal(body.querySelector('#curriculumLevelSelect').value, 'السنة الأولى متوسط');
    body.querySelector('#curriculumLevelSelect').value = 'السنة الثالثة متوسط';
    body.querySelector('#curriculumLevelSelect').dispatchEvent(new window.Event('change'));
    click(body.querySelector('.cm-add-domain'));
    assert.equal(body.querySelectorAll('.cm-domain').length, 5);
    click(byId('btnBuilderBack'));
    click(byId('btnOpenTemplateBuilder'));
    assert.equal(body.querySelector('#curriculumLevelSelect').value, 'السنة الأولى متوسط', 'unsaved edits dropped');
    assert.equal(body.querySelectorAll('.cm-domain').length, 2);
    click(byId('btnBuilderBack'));
  });
});
