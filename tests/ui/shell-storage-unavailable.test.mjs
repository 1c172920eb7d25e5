// Start-up when the local store cannot be opened (private browsing, quota):
// the cover stays usable and shows the storage message. A process of its own,
// since the store remembers its first opening failure.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { JSDOM } from 'jsdom';
import { importShell } from './helpers/shell-modules.mjs';

let openCalls = 0;
globalThis.indexedDB = {
  open() {
    openCalls += 1;
    throw new DOMException('The user denied permission to access the database.', 'SecurityError');
  },
};

const shell = await importShell();

test('a store that cannot be opened leaves the cover usable with the storage message', async (t) => {
  const warn = t.mock.method(console, 'warn', () => {});
  const info = t.mock.method(console, 'info', () => {});
  const page = readFileSync(new URL('../../ui/index.html', import.meta.url), 'utf8');
  const doc = new JSDOM(page, { url: 'http://app.test/index.html' }).window.document;
  const byId = (id) => doc.getElementById(id);

  await shell.startShell(doc);

  assert.ok(openCalls >= 1);
  assert.equal(byId('coverError').hidden, false);
  assert.equal(
    byId('coverError').textContent,
    'التخزين المحلي غير متوفر (تصفح خاص أو تجاوز الحصة المسموحة). بعض الميزات لن تعمل.',
  );
  const startupWarnings = warn.mock.calls.filter((c) => c.arguments[0] === 'Kovrel: فشل تهيئة التخزين');
  assert.equal(startupWarnings.length, 1);
  assert.equal(startupWarnings[0].arguments[1]?.name, 'SecurityError');
  assert.equal(info.mock.calls.filter((c) => String(c.arguments[0]).includes('library ready')).length, 0);

  // The list stays empty; the cover's own controls still work.
  assert.equal(byId('cahierLibraryList').children.length, 0);
  assert.equal(byId('btnClearAllCahiers').disabled, true);
  byId('btnOpenTemplateBuilder').click();
  assert.equal(byId('screen-builder').hidden, false);
  assert.equal(byId('screen-cover').hidden, true);
  byId('btnBuilderBack').click();
  assert.equal(byId('screen-cover').hidden, false);
  assert.equal(byId('coverError').hidden, false);

  // Opening a cahier fails with its own message, without throwing.
  await shell.openSavedCahier('cahier_1');
  assert.equal(byId('coverError').textContent, 'تعذّر فتح هذا الدفتر. قد يكون التخزين المحلي غير متوفر.');
  assert.equal(byId('screen-cover').hidden, false);
});

test('the storage line says what failed: the data folder or a full disk in the program, the browser causes outside it', async () => {
  const { storageUnavailableText } = await import('../../ui/js/shell/cover.js');
  const denied = new DOMException('The user denied permission to access the database.', 'SecurityError');
  const unknown = new DOMException('Unable to open database file on disk', 'UnknownError');
  const full = new DOMException('quota', 'QuotaExceededError');
  const folder =
    'التخزين المحلي غير متوفر: تعذّر على Kovrel فتح ملفات دفاتره في مجلد بياناته (قد يكون المجلد غير قابل للكتابة أو تالفاً). بعض الميزات لن تعمل.';
  const disk = 'التخزين المحلي غير متوفر: القرص ممتلئ، فلا يستطيع Kovrel حفظ دفاتره. حرّر بعض المساحة ثم أعد تشغيل Kovrel. بعض الميزات لن تعمل.';
  const browser = 'التخزين المحلي غير متوفر (تصفح خاص أو تجاوز الحصة المسموحة). بعض الميزات لن تعمل.';
  const cases = [
    [unknown, true, folder],
    [denied, true, folder],
    [new Error('IndexedDB is not available'), true, folder],
    [full, true, disk],
    [full, false, disk],
    [denied, false, browser],
  ];
  for (const [error, nativeHost, text] of cases) {
    assert.equal(storageUnavailableText(error, nativeHost), text, `${error.name} ${nativeHost}`);
  }
});
