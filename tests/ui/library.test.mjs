import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { installFreshIndexedDB } from './helpers/idb.mjs';
import { fakeClock } from './helpers/clock.mjs';
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { makeLibraryPage, visibleTitles, entryFor } from './helpers/dom.mjs';
import { waitFor } from './helpers/wait.mjs';
import { press } from './helpers/dialog.mjs';

installFreshIndexedDB();
const { storage } = await import('../../ui/js/storage.js');
const {
  renderCahierLibrary,
  applyLibrarySearch,
  renameLibraryCahier,
  deleteLibraryCahier,
  libraryTitle,
  libraryKindLabel,
  librarySubtitle,
  LibraryDrawError,
  DAMAGED_ENTRY_NOTE,
} = await import('../../ui/js/shell/library.js');
const { scheduleSave, SAVE_DELAY_MS } = await import('../../ui/js/save-queue.js');

const student = (id, status) => ({ id, order: 0, values: {}, ...(status ? { status } : {}) });

const GRADE_BOOK = {
  id: 'cahier_gb',
  templateId: 'pink-continuous-v1',
  name: '3AM1',
  meta: { origin: 'men-import', fawj: '3AM1', sourceSheetName: 'Feuil1', sourceWorkbookId: 'wb_1' },
  students: [student('s1'), student('s2')],
};
const EVALUATION = {
  id: 'cahier_ev',
  templateId: 'tpl_eval_1',
  name: 'رياضيات',
  meta: { origin: 'blank', kind: 'evaluation' },
  students: [student('s1'), student('s2', 'transferred'), student('s3')],
};

let page;
let clock;
let host;
let opened;
const onOpen = (id) => opened.push(id);

async function put(cahier, at) {
  clock.set(at);
  return storage.putCahier(cahier);
}

function render(options) {
  return renderCahierLibrary(page.list, onOpen, options);
}

// Answers the text-entry dialog: a text to confirm with OK, or null to cancel.
function answerPrompt(value) {
  const backdrop = page.document.querySelector('.prompt-dialog');
  assert.ok(backdrop?.open, 'the rename dialog is shown');
  if (value === null) {
    backdrop.querySelector('.prompt-cancel').click();
  } else {
    backdrop.querySelector('.prompt-input').value = value;
    backdrop.querySelector('.prompt-ok').click();
  }
}

beforeEach(async () => {
  clock = fakeClock(1_000);
  await storage.clearAllCahiers();
  await storage.clearAllSourceWorkbooks();
  page = makeLibraryPage();
  host = installFakeHost();
  opened = [];
});

afterEach(() => {
  clock.restore();
  removeFakeHost();
});

describe('rendering', () => {
  test('an empty store shows only the empty line and disables the clear-all button', async () => {
    await render();
    assert.equal(page.list.children.length, 1);
    assert.equal(page.list.textContent, 'لا يوجد أي دفتر محفوظ حالياً.');
    assert.equal(page.clearAll.disabled, true);
    assert.equal(page.clearAll.style.opacity, '0.4');
    assert.equal(page.clearAll.style.pointerEvents, 'none');

    await put(EVALUATION, 2_000);
    await render();
    assert.equal(page.clearAll.disabled, false);
    assert.equal(page.clearAll.style.opacity, '');
    assert.equal(page.clearAll.style.pointerEvents, '');
    assert.deepEqual(visibleTitles(page.list), ['رياضيات']);
  });

  test('newest first; equal times keep key order; a record without updatedAt comes last', async () => {
    await put({ id: 'c_b', name: 'B' }, 100);
    await put({ id: 'c_a', name: 'A' }, 100);
    await put({ id: 'c_c', name: 'C' }, 300);
    await put({ id: 'c_d', name: 'D' }, 200);
    const db = await storage.openDb();
    await new Promise((resolve) => {
      const tx = db.transaction('cahiers', 'readwrite');
      tx.objectStore('cahiers').put({ id: 'c_0', name: 'Z' });
      tx.oncomplete = resolve;
    });
    await render();
    assert.deepEqual(visibleTitles(page.list), ['C', 'D', 'A', 'B', 'Z']);
  });

  test('an entry shows its title and subtitle and opens the cahier when clicked', async () => {
    await put(GRADE_BOOK, 1_000);
    await put(EVALUATION, 2_000);
    await render();
    const entry = entryFor(page.list, 'رياضيات');
    assert.equal(entry.querySelector('.library-card-subtitle').textContent, '2 تلميذ · دفتر تقويم');
    assert.equal(entryFor(page.list, '3AM1').querySelector('.library-card-subtitle').textContent, 'دفتر التنقيط');
    const [save, rename, remove] = entry.querySelectorAll('.library-actions button');
    assert.deepEqual(
      [save.textContent, save.title, rename.textContent, rename.title, remove.textContent, remove.title],
      ['💾', 'حفظ نسخة احتياطية من هذا الدفتر', '✏️', 'إعادة تسمية', '🗑️', 'حذف'],
    );

    entry.querySelector('.library-card').click();
    assert.deepEqual(opened, ['cahier_ev']);
  });

  test('markup in a name is shown as text', async () => {
    const name = '<img src=x onerror="globalThis.pwned=1"><b>gras</b> & co';
    await put({ id: 'c1', name, meta: { kind: 'inventory' } }, 1_000);
    await render();
    assert.deepEqual(visibleTitles(page.list), [name]);
    assert.equal(page.list.querySelector('img, b'), null);
  });
});

describe('damaged records', () => {
  const POISON = { toString: 0 };
  const good = (id, name, at) => put({ id, templateId: 'tpl_x', name, meta: { origin: 'blank' }, students: [student('s1')] }, at);

  test('a stored record with fields of the wrong type is drawn beside the others, titled by what can be read', async () => {
    // field, poisoned record, title its card shows
    const cases = [
      ['meta.fawj', { name: '', meta: { origin: 'men-import', fawj: POISON, sourceSheetName: 'Feuil3' } }, 'Feuil3'],
      ['name', { name: POISON, meta: { fawj: '1AM2' } }, '1AM2'],
      ['meta.sourceSheetName', { name: '', meta: { origin: 'men-import', sourceSheetName: ['x'] } }, 'دفتر'],
      ['meta', { name: 'بلا وصف', meta: 'x' }, 'بلا وصف'],
      ['meta.kind', { name: 'نوع غريب', meta: { kind: POISON } }, 'نوع غريب'],
      ['a number for a name', { name: 2026, meta: {} }, '2026'],
    ];
    for (const [field, fields, title] of cases) {
      await storage.clearAllCahiers();
      await good('cahier_a', 'الأول', 1_000);
      await put({ id: 'cahier_bad', templateId: 'tpl_x', students: [student('s1')], ...fields }, 2_000);
      await good('cahier_b', 'الثاني', 3_000);
      await render();
      assert.deepEqual(visibleTitles(page.list), ['الثاني', title, 'الأول'], field);
      entryFor(page.list, title).querySelector('.library-card').click();
      assert.deepEqual(opened.splice(0), ['cahier_bad'], field);
    }
  });

  test('a card that cannot be drawn gets a note of its own; the other cards are drawn', async (t) => {
    t.mock.method(console, 'warn', () => {});
    await good('cahier_a', 'الأول', 1_000);
    await good('cahier_b', 'الثاني', 2_000);
    // The first element the drawing makes, the newest card's, fails.
    const make = page.document.createElement.bind(page.document);
    let failed = false;
    t.mock.method(page.document, 'createElement', (tag) => {
      if (!failed) {
        failed = true;
        throw new Error('cannot draw');
      }
      return make(tag);
    });
    await render();
    const entries = [...page.list.querySelectorAll('.library-entry')];
    assert.deepEqual(entries.map((e) => e.querySelector('.library-card-title').textContent), ['الثاني', 'الأول']);
    assert.ok(entries[0].classList.contains('library-entry-damaged'));
    assert.equal(entries[0].querySelector('.library-card-subtitle').textContent, DAMAGED_ENTRY_NOTE);
    assert.ok(!entries[1].classList.contains('library-entry-damaged'));
    entries[0].querySelector('.library-card').click();
    assert.deepEqual(opened, ['cahier_b']);
    assert.ok(console.warn.mock.calls.some((call) => call.arguments[0] === 'Kovrel: تعذّر عرض بطاقة دفتر'));
  });

  test('a failure of the store and a failure of the drawing are told apart', async (t) => {
    await good('cahier_a', 'الأول', 1_000);
    t.mock.method(page.list, 'replaceChildren', () => {
      throw new Error('cannot draw');
    });
    await assert.rejects(render(), LibraryDrawError);
    t.mock.restoreAll();
    const failure = new DOMException('gone', 'UnknownError');
    const failing = { ...storage, getCahierSummaries: async () => { throw failure; } };
    await assert.rejects(render({ store: failing }), (error) => error === failure);
  });
});

describe('entry texts', () => {
  test('titles fall back to the class name, the sheet name, then "دفتر"', () => {
    const cases = [
      [{ name: 'n', meta: { fawj: 'f', sourceSheetName: 's' } }, 'n'],
      [{ name: '', meta: { fawj: 'f', sourceSheetName: 's' } }, 'f'],
      [{ meta: { fawj: '', sourceSheetName: 's' } }, 's'],
      [{ name: '', meta: {} }, 'دفتر'],
      [{}, 'دفتر'],
    ];
    for (const [cahier, expected] of cases) assert.equal(libraryTitle(cahier), expected, JSON.stringify(cahier));
  });

  test('kind labels and subtitles', () => {
    const rows = (n) => Array.from({ length: n }, (_, i) => student(`r${i}`));
    const cases = [
      // origin first, then kind
      [{ templateId: 'tpl_other', meta: { origin: 'men-import', sourceSheetName: '4AM2', kind: 'evaluation' }, students: rows(1) }, '4AM2', '1 تلميذ · 4AM2'],
      [{ templateId: 'tpl_other', meta: { origin: 'men-import' }, students: [] }, '', '0 تلميذ · '],
      [{ templateId: 'tpl_other', meta: { origin: 'image-import' }, students: rows(2) }, '📷 من صورة', '2 تلميذ · 📷 من صورة'],
      [{ templateId: 'tpl_journal_1', meta: { origin: 'blank', kind: 'journal' }, students: rows(3) }, 'دفتر يومي', '3 حصة · دفتر يومي'],
      [{ templateId: 'inventory-v1', meta: { origin: 'blank', kind: 'inventory' }, students: rows(14) }, 'بطاقة الجرد', '14 عتاد · بطاقة الجرد'],
      [{ templateId: 'tpl_1', meta: { origin: 'blank' } }, 'دفتر فارغ', '0 تلميذ · دفتر فارغ'],
      [{ templateId: 'tpl_1' }, 'دفتر فارغ', '0 تلميذ · دفتر فارغ'],
      // grade books: fixed label, no count
      [{ templateId: 'pink-continuous-v1', meta: { origin: 'image-import' }, students: rows(30) }, '📷 من صورة', 'دفتر التنقيط'],
      [{ templateId: 'x', template: { id: 'x', name: 'Kovrel' }, meta: { origin: 'men-import', sourceSheetName: 'S' } }, 'S', 'دفتر التنقيط'],
    ];
    for (const [cahier, kindLabel, subtitle] of cases) {
      assert.equal(libraryKindLabel(cahier), kindLabel, JSON.stringify(cahier.meta));
      assert.equal(librarySubtitle(cahier), subtitle, JSON.stringify(cahier.meta));
    }
  });

  test('the card drawn from the stored summary reads as the one drawn from the whole cahier', async () => {
    const rows = (n, status) => Array.from({ length: n }, (_, i) => student(`r${i}`, status));
    const cahiers = [
      GRADE_BOOK,
      EVALUATION,
      { id: 'c1', templateId: 'tpl_other', meta: { origin: 'image-import', fawj: 'ف' }, students: [...rows(2), ...rows(3, 'left')] },
      { id: 'c2', templateId: 'tpl_j', meta: { origin: 'blank', kind: 'journal' }, students: rows(4) },
      { id: 'c3', templateId: 'x', template: { id: 'x', name: 'Kovrel' }, meta: { origin: 'men-import', sourceSheetName: 'S' } },
      { id: 'c4', templateId: 'tpl_1', name: '', meta: { sourceSheetName: 'ورقة' }, students: rows(1, 'transferred') },
    ];
    for (const cahier of cahiers) await storage.putCahier(cahier);
    const summaries = new Map((await storage.getCahierSummaries()).map((summary) => [summary.id, summary]));
    for (const cahier of cahiers) {
      const summary = summaries.get(cahier.id);
      assert.equal(summary.students, undefined, 'a summary holds no rows');
      assert.deepEqual(
        [libraryTitle(summary), libraryKindLabel(summary), librarySubtitle(summary)],
        [libraryTitle(cahier), libraryKindLabel(cahier), librarySubtitle(cahier)],
        cahier.id,
      );
    }
  });
});

describe('search', () => {
  beforeEach(async () => {
    await put(GRADE_BOOK, 1_000);
    await put(EVALUATION, 2_000);
    await put({ id: 'c_alg', name: 'Algèbre', meta: { kind: 'evaluation' } }, 3_000);
    await render();
  });

  test('filters on title, subtitle and kind, ignoring case and surrounding spaces', () => {
    const cases = [
      ['تقويم', ['Algèbre', 'رياضيات']],
      ['  ALGÈ ', ['Algèbre']],
      ['التنقيط', ['3AM1']],
      ['3am', ['3AM1']],
      ['nothing', []],
      ['   ', ['Algèbre', 'رياضيات', '3AM1']],
      ['', ['Algèbre', 'رياضيات', '3AM1']],
    ];
    for (const [term, expected] of cases) {
      applyLibrarySearch(page.list, term);
      assert.deepEqual(visibleTitles(page.list), expected, JSON.stringify(term));
    }
  });

  test('a typed term stays applied when the list is rendered again', async () => {
    page.search.value = 'تقويم';
    applyLibrarySearch(page.list, page.search.value);
    await render();
    assert.deepEqual(visibleTitles(page.list), ['Algèbre', 'رياضيات']);

    const renaming = renameLibraryCahier(page.list, onOpen, 'cahier_ev', 'رياضيات');
    clock.set(9_000);
    answerPrompt('فيزياء');
    assert.equal(await renaming, true);
    assert.deepEqual(visibleTitles(page.list), ['فيزياء', 'Algèbre']);
    assert.equal(page.list.querySelectorAll('.library-entry').length, 3);
  });
});

describe('rename', () => {
  beforeEach(async () => {
    await put(GRADE_BOOK, 1_000);
    await put(EVALUATION, 2_000);
    await render();
  });

  test('the ✏️ button asks with the title pre-filled; a new name is trimmed and moves to the top', async () => {
    entryFor(page.list, '3AM1').querySelector('.library-rename').click();
    const dialog = page.document.querySelector('.prompt-dialog');
    assert.equal(dialog.querySelector('.prompt-label').textContent, 'الاسم الجديد للدفتر:');
    assert.equal(dialog.querySelector('.prompt-input').value, '3AM1');
    assert.equal(dialog.querySelector('.prompt-card').dir, 'rtl');

    clock.set(5_000);
    answerPrompt('  الثالثة 1  ');
    await waitFor(() => visibleTitles(page.list)[0] === 'الثالثة 1', { message: 'renamed entry on top' });
    assert.equal(page.document.querySelector('.prompt-dialog'), null);
    const stored = await storage.getCahier('cahier_gb');
    assert.equal(stored.name, 'الثالثة 1');
    assert.equal(stored.updatedAt, 5_000);
    assert.deepEqual(visibleTitles(page.list), ['الثالثة 1', 'رياضيات']);
  });

  test('cancel, nothing entered, or the same title with spaces change nothing', async () => {
    const answers = [null, '', '  3AM1 '];
    for (const answer of answers) {
      const renaming = renameLibraryCahier(page.list, onOpen, 'cahier_gb', '3AM1');
      clock.set(7_000);
      answerPrompt(answer);
      assert.equal(await renaming, false, JSON.stringify(answer));
      assert.equal((await storage.getCahier('cahier_gb')).updatedAt, 1_000, JSON.stringify(answer));
    }
    // Escape and a click on the backdrop cancel as well.
    for (const dismiss of ['escape', 'backdrop']) {
      const renaming = renameLibraryCahier(page.list, onOpen, 'cahier_gb', '3AM1');
      const backdrop = page.document.querySelector('.prompt-dialog');
      if (dismiss === 'escape') {
        backdrop.querySelector('.prompt-input').value = 'autre';
        backdrop
          .querySelector('.prompt-input')
          .dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      } else {
        press(backdrop);
      }
      assert.equal(await renaming, false, dismiss);
      assert.equal(page.document.querySelector('.prompt-dialog'), null);
    }
    assert.equal((await storage.getCahier('cahier_gb')).name, '3AM1');
  });

  test('Enter confirms; spaces only empty the name so the title falls back to the class name', async () => {
    const renaming = renameLibraryCahier(page.list, onOpen, 'cahier_gb', '3AM1');
    const input = page.document.querySelector('.prompt-input');
    input.value = '   ';
    input.dispatchEvent(new page.window.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(await renaming, true);
    assert.equal((await storage.getCahier('cahier_gb')).name, '');
    assert.ok(visibleTitles(page.list).includes('3AM1'));
  });

  test('a cahier deleted meanwhile is not written back', async () => {
    const renaming = renameLibraryCahier(page.list, onOpen, 'cahier_gb', '3AM1');
    await storage.deleteCahier('cahier_gb');
    answerPrompt('nouveau');
    assert.equal(await renaming, false);
    assert.equal(await storage.getCahier('cahier_gb'), undefined);
  });
});

describe('delete', () => {
  beforeEach(async () => {
    await storage.putSourceWorkbook(new Uint8Array([1, 2]), 'liste.xlsx', 'wb_1');
    await put(GRADE_BOOK, 1_000);
    await put({ ...GRADE_BOOK, id: 'cahier_gb2', name: '', meta: { ...GRADE_BOOK.meta, fawj: '3AM2' } }, 1_500);
    await put(EVALUATION, 2_000);
    await render();
  });

  test('asks with the exact text; no keeps everything', async () => {
    host.messageAnswer = false;
    assert.equal(await deleteLibraryCahier(page.list, onOpen, 'cahier_gb2'), false);
    assert.deepEqual(host.calls.message.map((m) => [m.message, m.buttons]), [
      ['حذف « 3AM2 » نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.', 'okcancel'],
    ]);
    assert.equal((await storage.getAllCahiers()).length, 3);
  });

  test('the 🗑️ button deletes, re-renders and sweeps the workbook once its last cahier is gone', async () => {
    entryFor(page.list, '3AM1').querySelector('.library-delete').click();
    await waitFor(() => !entryFor(page.list, '3AM1'), { message: 'entry removed' });
    assert.equal(host.calls.message[0].message, 'حذف « 3AM1 » نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.');
    assert.deepEqual(visibleTitles(page.list), ['رياضيات', '3AM2']);
    // The other cahier of the same import still uses the workbook.
    await new Promise((resolve) => setTimeout(resolve, 20));
    assert.ok(await storage.getSourceWorkbook('wb_1'));

    entryFor(page.list, '3AM2').querySelector('.library-delete').click();
    await waitFor(async () => (await storage.getSourceWorkbook('wb_1')) === undefined, { message: 'workbook swept' });
    assert.deepEqual(visibleTitles(page.list), ['رياضيات']);
  });

  test('a save still waiting when the cahier is deleted does not bring it back', async () => {
    clock.restore();
    const open = await storage.getCahier('cahier_ev');
    open.meta.teacherName = 'أستاذ';
    scheduleSave(open);
    assert.equal(await deleteLibraryCahier(page.list, onOpen, 'cahier_ev'), true);
    await new Promise((resolve) => setTimeout(resolve, SAVE_DELAY_MS + 100));
    assert.equal(await storage.getCahier('cahier_ev'), undefined);
    assert.equal(entryFor(page.list, 'رياضيات'), undefined);
  });

  test('a cahier already gone is named "هذا الدفتر"', async () => {
    await storage.deleteCahier('cahier_ev');
    host.messageAnswer = false;
    await deleteLibraryCahier(page.list, onOpen, 'cahier_ev');
    assert.equal(host.calls.message[0].message, 'حذف « هذا الدفتر » نهائياً؟ هذا الإجراء لا يمكن التراجع عنه.');
  });

  test('the list is rendered again without waiting for the sweep', { timeout: 5000 }, async () => {
    let started = false;
    const store = {
      ...storage,
      pruneOrphanedSourceWorkbooks: () => {
        started = true;
        return new Promise(() => {});
      },
    };
    assert.equal(await deleteLibraryCahier(page.list, onOpen, 'cahier_ev', { store }), true);
    assert.equal(started, true);
    assert.deepEqual(visibleTitles(page.list), ['3AM2', '3AM1']);
  });

  test('a failed sweep only logs a warning; the deletion stands', async () => {
    const realWarn = console.warn;
    const warnings = [];
    const store = { ...storage, pruneOrphanedSourceWorkbooks: () => Promise.reject(new Error('sweep failed')) };
    console.warn = (...args) => warnings.push(args);
    try {
      assert.equal(await deleteLibraryCahier(page.list, onOpen, 'cahier_ev', { store }), true);
      await waitFor(() => warnings.length > 0, { message: 'warning logged' });
    } finally {
      console.warn = realWarn;
    }
    assert.equal(warnings[0][0], 'Kovrel: فشل تنظيف الملفات اليتيمة');
    assert.equal(warnings[0][1].message, 'sweep failed');
    assert.equal(entryFor(page.list, 'رياضيات'), undefined);
  });
});
