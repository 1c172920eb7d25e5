// The backup's and the backgrounds' wiring on the real page: the empty-store
// confirmation, the restore's messages and chooser, and what applying a
// background changes on each screen.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installRunningPage } from './helpers/running-page.mjs';
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';

const window = installRunningPage();
const { setShellDocument, state } = await import('../../ui/js/shell/state.js');
const storage = await import('../../ui/js/storage.js');
const { backupByHand, restoreChosenFile, wireBackupHandlers, restoreSettled, onRestoreDone } = await import('../../ui/js/shell/backup.js');
const {
  applyBackground,
  refreshBackgroundForCurrentScreen,
  resetBackground,
  wireBackgrounds,
  backgroundChoiceSettled,
  loadCustomBackgrounds,
} = await import('../../ui/js/shell/backgrounds.js');
const { PICTURE_TEXTS, LOG: BG_LOG } = await import('../../ui/js/backgrounds/background-rules.js');
const { pngHeader, dataUrl } = await import('./helpers/pictures.mjs');
const { MESSAGES, BackupError } = await import('../../ui/js/backup/backup-format.js');
const { restoreFailureText, RESTORE_STORAGE_FAILED, RESTORE_DISK_FULL } = await import('../../ui/js/backup/restore-failure.js');
const { openAdvancedOptions, showCoverScreen } = await import('../../ui/js/shell/screens.js');

const doc = window.document;
setShellDocument(doc);
wireBackupHandlers();
wireBackgrounds();

// A full backup holding these cahiers and the one template they use.
const backupOf = (...cahiers) =>
  JSON.stringify({ templates: [{ id: 't', columns: [] }], cahiers: cahiers.map((c) => ({ templateId: 't', students: [], ...c })) });

const file = (text) => ({ size: text.length, text: async () => text });
let host;
beforeEach(() => {
  host = installFakeHost({ savePath: '/tmp/b.kovrel' });
});
afterEach(removeFakeHost);

describe('backup and restore wiring', () => {
  test('an empty store asks first; declining writes nothing, confirming saves', async () => {
    host.messageAnswer = false;
    assert.equal(await backupByHand(), null);
    assert.deepEqual(host.calls.message.map((m) => m.message), [MESSAGES.emptyStoreConfirm]);
    assert.equal(host.calls.save.length, 0);
    host.messageAnswer = true;
    const written = await backupByHand();
    assert.equal(written.type, 'full-backup');
    assert.equal(host.calls.invoke.at(-1).command, 'write_text_file');
  });

  test('a failing write says so', async () => {
    await storage.putCahier({ id: 'c1', students: [] });
    host.invokeError = 'disk full (os error 28)';
    assert.equal(await backupByHand(), null);
    assert.equal(host.calls.message.at(-1).message, 'حدث خطأ أثناء إنشاء النسخة الاحتياطية.');
  });

  test('restore messages: success with the count, failures with their own text', async () => {
    assert.deepEqual(await restoreChosenFile(file(backupOf({ id: 'r1', name: 'المسترجع' }))), {
      type: 'full',
      count: 1,
      templatesCount: 1,
      report: '',
    });
    assert.equal(host.calls.message.at(-1).message, 'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 1 دفتر(دفاتر).');
    assert.match(doc.getElementById('cahierLibraryList').textContent, /المسترجع/, 'the library is refreshed');
    assert.equal(await restoreChosenFile(file('{')), null);
    assert.equal(host.calls.message.at(-1).message, MESSAGES.notJson);
  });

  test("a store that fails under the restore is told in the program's words, never the web view's", async () => {
    // The web view's storage process ends under the write: the connection is gone.
    const db = await storage.openDb();
    db.close();
    try {
      assert.equal(await restoreChosenFile(file('{"cahiers": [{"id": "r9", "name": "x", "students": []}]}')), null);
      assert.equal(host.calls.message.at(-1).message, RESTORE_STORAGE_FAILED);
    } finally {
      db.onclose(); // as the web view does: the next operation opens a new connection
    }
    assert.equal(await storage.getCahier('r9'), undefined);

    const cases = [
      [new BackupError(MESSAGES.notRecognised), MESSAGES.notRecognised],
      [new DOMException('Failed to store record in an IDBObjectStore: Error preparing statement', 'UnknownError'), RESTORE_STORAGE_FAILED],
      [new DOMException('Transaction aborted', 'AbortError'), RESTORE_STORAGE_FAILED],
      [new DOMException('quota', 'QuotaExceededError'), RESTORE_DISK_FULL],
      [new TypeError("Cannot read properties of undefined (reading 'id')"), MESSAGES.cannotRestore],
      [undefined, MESSAGES.cannotRestore],
    ];
    for (const [error, text] of cases) assert.equal(restoreFailureText(error), text, String(error));
  });

  test('an edit still waiting for its write does not overwrite the restored cahier', async () => {
    const { scheduleSave, flushPendingSaves } = await import('../../ui/js/save-queue.js');
    scheduleSave({ id: 'r2', name: 'قبل', students: [], meta: {} });
    await restoreChosenFile(file(backupOf({ id: 'r2', name: 'المسترجع' })));
    await flushPendingSaves();
    assert.equal((await storage.getCahier('r2')).name, 'المسترجع');
  });

  test('over stored work the teacher is asked first: declining changes nothing and says nothing more', async () => {
    await storage.putCahier({ id: 'q1', name: 'محفوظ', templateId: 't', students: [] });
    const before = JSON.stringify(await storage.getAllCahiers());
    const restored = [];
    const stop = onRestoreDone((result) => restored.push(result.count));
    const shown = host.calls.message.length;
    host.messageAnswer = false;
    assert.equal(await restoreChosenFile(file(backupOf({ id: 'q1', name: 'من الملف' }, { id: 'q2' }))), null);
    assert.equal(host.calls.message.length, shown + 1, 'only the question');
    assert.match(host.calls.message.at(-1).message, /دفاتر جديدة تُضاف: 1\n• دفاتر محفوظة تُستبدل بنسختها في الملف: 1/);
    assert.equal(JSON.stringify(await storage.getAllCahiers()), before);
    assert.deepEqual(restored, [], 'nothing to redraw');

    host.messageAnswer = true;
    const result = await restoreChosenFile(file(backupOf({ id: 'q1', name: 'من الملف' }, { id: 'q2', students: 'x' })));
    stop();
    assert.equal(result.count, 1);
    assert.deepEqual(restored, [1], 'the screens hear of it');
    assert.equal(
      host.calls.message.at(-1).message,
      'تم استرجاع مساحة العمل بنجاح!\nتمت مزامنة 1 دفتر(دفاتر).\n\nلم يُسترجع ما يلي لأنه تالف في الملف:\n• دفاتر: «q2»',
    );
    assert.equal((await storage.getCahier('q1')).name, 'من الملف');
  });

  test('the chooser is reset after every choice', async () => {
    const input = doc.getElementById('backupFileInput');
    const chosen = new window.File(['{"appName":"Kovrel"}'], 'x.kovrel');
    Object.defineProperty(input, 'files', { configurable: true, value: [chosen] });
    let cleared = false;
    Object.defineProperty(input, 'value', { configurable: true, get: () => '', set: () => void (cleared = true) });
    input.dispatchEvent(new window.Event('change'));
    await restoreSettled();
    assert.equal(cleared, true);
    assert.match(host.calls.message.at(-1).message, /^تم استرجاع مساحة العمل بنجاح!/);
  });
});

describe('the advanced-options screen after a restore', () => {
  const backupOf = (name) =>
    file(JSON.stringify({ appName: 'Kovrel', cahiers: [], templates: [{ id: 'tpl_mine', name, builtin: false, columns: [{ id: 'a', kind: 'leaf', type: 'text', label: name }] }] }));
  const builder = () => doc.getElementById('builderBody');
  const cardNames = () => [...builder().querySelectorAll('.tb-card-name')].map((n) => n.textContent);
  const nameField = () => doc.getElementById('tplNameInput');
  // The editor's own question (the restore's question before it is answered OK).
  const editorQuestion = /تعديلات لم تُحفظ/;
  const questions = () =>
    host.calls.message.filter((m) => m.buttons === 'okcancel' && editorQuestion.test(m.message)).map((m) => m.message);

  test('the list, an open editor and unsaved changes', async () => {
    await storage.putTemplate({ id: 'tpl_mine', name: 'قبل', builtin: false, columns: [] });
    await openAdvancedOptions();
    assert.ok(cardNames().includes('قبل'));

    await restoreChosenFile(backupOf('بعد'));
    assert.ok(cardNames().includes('بعد'), 'the list is drawn afresh');
    assert.ok(!cardNames().includes('قبل'));

    builder().querySelector('[data-template-id="tpl_mine"] .tb-edit').click();
    await restoreChosenFile(backupOf('ثالث'));
    assert.equal(nameField().value, 'ثالث', 'an editor without changes shows the restored copy');
    assert.equal(questions().length, 0);

    nameField().value = 'تعديلي';
    nameField().dispatchEvent(new window.Event('input'));
    host.messageAnswer = (box) => !editorQuestion.test(box.message);
    await restoreChosenFile(backupOf('رابع'));
    assert.equal(nameField().value, 'تعديلي', 'declining keeps the editor as it was');
    assert.match(questions()[0], /« تعديلي ».*تعديلات لم تُحفظ/s);

    host.messageAnswer = true;
    await restoreChosenFile(backupOf('خامس'));
    assert.equal(nameField().value, 'خامس');
    assert.equal(doc.querySelector('#templateTree .tb-label').value, 'خامس');
    assert.match(host.calls.message.at(-1).message, /^تم استرجاع مساحة العمل بنجاح!/);
    showCoverScreen();
  });
});

describe('backgrounds on the page', () => {
  // Chooses a file through the shared image chooser for the cover.
  async function choose(bytes, name, type) {
    const input = doc.getElementById('bgInput');
    const chosen = new File([bytes], name, { type });
    Object.defineProperty(input, 'files', { configurable: true, value: [chosen] });
    doc.getElementById('btnCoverBg').click();
    input.dispatchEvent(new window.Event('change'));
    await backgroundChoiceSettled();
  }

  test('the chooser tells the teacher why a file cannot be a background, before decoding it', async () => {
    const svg = '<svg xmlns="http://www.w3.org/2000/svg"/>';
    const table = [
      [new Uint8Array(0), 'empty.png', 'image/png', PICTURE_TEXTS.empty],
      [svg, 'a.svg', 'image/svg+xml', PICTURE_TEXTS.notPicture],
      [pngHeader(20000, 20000), 'bomb.png', 'image/png', PICTURE_TEXTS.tooLarge(20000, 20000)],
      // A real header over broken pixels: the decoder (none here) fails.
      [pngHeader(10, 10), 'broken.png', 'image/png', PICTURE_TEXTS.unreadable],
    ];
    state.customBg.cover = null;
    for (const [bytes, name, type, message] of table) {
      const shown = host.calls.message.length;
      await choose(bytes, name, type);
      assert.equal(host.calls.message.length, shown + 1, name);
      assert.equal(host.calls.message.at(-1).message, message, name);
      assert.equal(host.calls.message.at(-1).kind, 'error', name);
      assert.equal(state.customBg.cover, null, name);
      assert.equal(await storage.getBackground('cover'), undefined, name);
    }
  });

  test('a stored picture over the pixel limit is left for the session with a warning, never decoded', async () => {
    await storage.putBackground('cover', new Blob([pngHeader(20000, 20000)], { type: 'image/png' }), 'image/png');
    const warnings = [];
    const warn = console.warn;
    console.warn = (...args) => warnings.push(args);
    try {
      state.customBg.cover = null;
      await loadCustomBackgrounds();
    } finally {
      console.warn = warn;
    }
    assert.equal(state.customBg.cover, null);
    assert.deepEqual(warnings.map((w) => w.slice(0, 3)), [[BG_LOG.dropped, 'cover', 'tooLarge']]);
    assert.ok(await storage.getBackground('cover'), 'kept in the store: only this session leaves it');
    await storage.deleteBackground('cover');
  });

  const PNG = 'data:image/png;base64,iVBORw0KGgo=';
  const BLOB = 'blob:kovrel://app/0f8fad5b-d9cb-469f-a165-70867728950e';

  test('each role applies on its own screen only; print always sets the variable', () => {
    const body = doc.body;
    const root = doc.documentElement;
    const WORKSPACE_BLOB = 'blob:kovrel://app/6d2a1c4e-0000-4000-8000-000000000002';
    state.customBg.cover = BLOB;
    state.customBg.workspace = WORKSPACE_BLOB;
    state.customBg.print = PNG;
    body.classList.remove('workspace-active');
    applyBackground('workspace');
    assert.equal(body.style.backgroundImage, '', 'the workspace image waits for the workspace');
    applyBackground('cover');
    assert.equal(body.style.backgroundImage, `url("${BLOB}")`);
    applyBackground('workspace');
    assert.equal(body.style.backgroundImage, `url("${BLOB}")`, 'the cover keeps its own image');
    body.classList.add('workspace-active');
    refreshBackgroundForCurrentScreen();
    assert.equal(body.style.backgroundImage, `url("${WORKSPACE_BLOB}")`, 'the workspace shows its own image');
    applyBackground('cover');
    assert.equal(body.style.backgroundImage, `url("${WORKSPACE_BLOB}")`, 'the cover image waits for the cover');
    state.customBg.workspace = null;
    refreshBackgroundForCurrentScreen();
    assert.equal(body.style.backgroundImage, '', 'the workspace shows its default');
    applyBackground('print');
    assert.equal(root.style.getPropertyValue('--print-bg-url'), `url("${PNG}")`);
    state.customBg.print = 'data:image/png;base64,AA");}*{x:url(y';
    applyBackground('print');
    assert.equal(root.style.getPropertyValue('--print-bg-url'), 'url("assets/samples/1.png")');
    resetBackground('print');
    assert.equal(state.customBg.print, null);
    body.classList.remove('workspace-active');
  });

  test('↺ pressed while a chosen image is still being prepared: the reset wins, nothing is stored', async () => {
    const { useChosenImage } = await import('../../ui/js/shell/backgrounds.js');
    const image = () => new Blob([pngHeader(10, 10)], { type: 'image/png' });
    let decoded;
    globalThis.createImageBitmap = () => new Promise((resolve) => (decoded = () => resolve({ width: 10, height: 10, close() {} })));
    // The header is read first (asynchronously); decoding starts after it.
    const decodingStarted = async () => {
      while (!decoded) await new Promise((resolve) => setTimeout(resolve, 1));
      const finish = decoded;
      decoded = undefined;
      return finish;
    };
    try {
      const chosen = useChosenImage(image(), 'cover');
      const finishChosen = await decodingStarted();
      resetBackground('cover');
      finishChosen();
      assert.equal(await chosen, false);
      assert.equal(state.customBg.cover, null);

      // Two choices in a row: the later one is the one kept.
      const first = useChosenImage(image(), 'cover');
      const firstDecoded = await decodingStarted();
      const second = useChosenImage(image(), 'cover');
      (await decodingStarted())();
      firstDecoded();
      assert.deepEqual([await first, await second], [false, true]);
      assert.match(state.customBg.cover, /^blob:/);
      await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal((await storage.getBackground('cover'))?.role, 'cover');

      resetBackground('cover');
      await new Promise((resolve) => setTimeout(resolve, 50));
      assert.equal(await storage.getBackground('cover'), undefined, 'the reset is the last word in the store');
    } finally {
      delete globalThis.createImageBitmap;
      state.customBg.cover = null;
    }
  });
});
