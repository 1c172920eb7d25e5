// The automatic backup can never stop silently: a worker that hangs or fails
// is ended and the page writes the file instead, a data folder that refuses
// the file fails the run without a second try, every run frees the next one,
// and the teacher sees when the last backup was written and, once, that the
// backups keep failing.
process.env.TZ = 'Africa/Algiers';

import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installRunningPage } from './helpers/running-page.mjs';
import { installDataFolder, removeFakeHost } from './helpers/host.mjs';

const window = installRunningPage();
// The key ranges of the web view's IndexedDB, for the worker's batched reading.
globalThis.IDBKeyRange ??= (await import('fake-indexeddb')).IDBKeyRange;
const { setShellDocument } = await import('../../ui/js/shell/state.js');
const storage = await import('../../ui/js/storage.js');
const { AUTO_BACKUP_FILE_NAME, AUTO_BACKUP_PREVIOUS_FILE_NAME, runAutoBackup } = await import('../../ui/js/backup/backup.js');
const { AUTO_BACKUP_REASONS, AutoBackupError, createAutoBackupRecord, exportedAtOfHead, lastAutoBackupText } =
  await import('../../ui/js/backup/auto-backup-status.js');
const { autoBackupRun, renderAutoBackupLine, resetAutoBackupRecord } = await import('../../ui/js/shell/auto-backup.js');
const { postAutoBackupText } = await import('../../ui/js/backup/auto-backup-text.js');
const { buildFullBackupPayload } = await import('../../ui/js/backup/backup.js');

const doc = window.document;
setShellDocument(doc);

let files;
beforeEach(async () => {
  files = installDataFolder();
  resetAutoBackupRecord();
  await storage.putCahier({ id: 'c1', name: 'أ', meta: {}, students: [] });
  await storage.putCahier({ id: 'c2', name: 'ب', meta: {}, students: [] });
});
afterEach(removeFakeHost);

// A stand-in for the backup worker. `act(emit)` runs once the run is posted;
// `emit(type, data)` reaches the page only while the worker is not ended.
function workerDoing(act) {
  const made = [];
  const create = () => {
    const listeners = new Map();
    const worker = {
      ended: false,
      addEventListener(type, listener) {
        listeners.set(type, [...(listeners.get(type) ?? []), listener]);
      },
      postMessage() {
        const emit = (type, data) => {
          if (worker.ended) return;
          const event = type === 'error' ? { message: data, preventDefault() {} } : { data };
          for (const listener of listeners.get(type) ?? []) listener(event);
        };
        setTimeout(() => act(emit), 0);
      },
      terminate() {
        worker.ended = true;
      },
    };
    made.push(worker);
    return worker;
  };
  return { create, made };
}

const WORKER_TEXT = '{"appName":"Kovrel","from":"the worker","cahiers":[]}';
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function writtenFile() {
  return JSON.parse(files.get(AUTO_BACKUP_FILE_NAME));
}

describe('the backup worker under its watchdog', () => {
  test('a worker that hangs, fails or crashes is ended and the page writes the whole backup', async () => {
    const cases = [
      ['hangs', () => {}],
      ['stops after a part', (emit) => emit('message', { part: '{"appName":"Kovrel","cahiers":[{"id":' })],
      ['posts an error', (emit) => emit('message', { error: 'the store is closed' })],
      ['crashes', (emit) => emit('error', 'out of memory')],
    ];
    for (const [what, act] of cases) {
      files.delete(AUTO_BACKUP_FILE_NAME);
      const worker = workerDoing(act);
      const writtenAt = await runAutoBackup({ createWorker: worker.create, silenceMs: 40 });
      assert.ok(writtenAt instanceof Date, what);
      assert.equal(worker.made.length, 1, what);
      assert.equal(worker.made[0].ended, true, `${what}: the worker is ended`);
      assert.deepEqual(writtenFile().cahiers.map((c) => c.id), ['c1', 'c2'], `${what}: the page wrote the backup`);
    }
  });

  test('the limit counts silence: a worker that keeps sending parts is never cut off', async () => {
    const parts = WORKER_TEXT.match(/.{1,11}/g);
    const worker = workerDoing(async (emit) => {
      for (const part of parts) {
        await pause(60);
        emit('message', { part });
      }
      emit('message', { done: true });
    });
    assert.ok((await runAutoBackup({ createWorker: worker.create, silenceMs: 200 })) instanceof Date);
    assert.ok(parts.length * 60 > 200, 'the whole run takes longer than the limit');
    assert.equal(files.get(AUTO_BACKUP_FILE_NAME), WORKER_TEXT);
  });

  test('a data folder that refuses the file fails the run at that step, without a second try in the page', async () => {
    files.refuse(AUTO_BACKUP_FILE_NAME);
    const worker = workerDoing((emit) => {
      emit('message', { part: WORKER_TEXT });
      emit('message', { done: true });
    });
    await assert.rejects(
      runAutoBackup({ createWorker: worker.create, silenceMs: 1000 }),
      (error) => error instanceof AutoBackupError && error.step === 'folder',
    );
    const writes = globalThis.kovrelHost.calls.invoke.filter((call) => call.command === 'write_app_data_file');
    assert.equal(writes.length, 1, 'only the worker’s one part was offered');
    await assert.rejects(runAutoBackup({ useWorker: false }), (error) => error.step === 'folder');
    // Every failed run freed the next one.
    files.allow(AUTO_BACKUP_FILE_NAME);
    assert.ok((await runAutoBackup({ useWorker: false })) instanceof Date);
  });

  test('a run still going makes the next one skip, and only while it goes', async () => {
    const worker = workerDoing(() => {});
    const hung = runAutoBackup({ createWorker: worker.create, silenceMs: 80 });
    assert.equal(await runAutoBackup({ useWorker: false }), false);
    assert.ok((await hung) instanceof Date);
    assert.ok((await runAutoBackup({ useWorker: false })) instanceof Date);
  });
});

describe('the worker reads the store on its own connection', () => {
  // The worker's answer to one request, its parts joined.
  async function workerAnswer(request) {
    const messages = [];
    await postAutoBackupText({ partLength: 64, ...request }, (message) => messages.push(message), globalThis.indexedDB);
    const parts = messages.filter((message) => typeof message.part === 'string');
    return { messages, text: parts.map((message) => message.part).join(''), last: messages.at(-1) };
  }

  test('it builds from the store the same backup the page builds, in parts', async () => {
    // More cahiers than one request reads, so the reading goes on from batch to batch.
    for (let i = 3; i <= 10; i += 1) await storage.putCahier({ id: `c${i}`, name: `ق${i}`, meta: {}, students: [] });
    await storage.putSourceWorkbook(new Uint8Array([1]), 'second.xlsx', 'wb2');
    await storage.putSourceWorkbook(new Uint8Array([80, 75, 3, 4, 1, 2]), 'classes.xlsx', 'wb1');
    await storage.putBackground('print', new Blob([new Uint8Array([0x89, 80, 78, 71, 1])], { type: 'image/png' }), 'image/png');
    await storage.putAppreciationScale([{ from: 0, phrase: 'واصل' }, { from: 12, phrase: 'أحسنت' }]);
    const { messages, text, last } = await workerAnswer({ database: storage.BACKUP_DATABASE });
    assert.equal(last.done, true);
    assert.ok(messages.length > 3, 'the text came in several parts');
    assert.ok(messages.slice(0, -1).every((message) => message.part.length <= 64));
    const fromWorker = JSON.parse(text);
    const fromPage = await buildFullBackupPayload({ now: new Date(fromWorker.exportedAt) });
    assert.deepEqual(fromWorker, JSON.parse(JSON.stringify(fromPage)));
    assert.deepEqual(fromWorker.cahiers.map((c) => c.id), ['c1', 'c10', 'c2', 'c3', 'c4', 'c5', 'c6', 'c7', 'c8', 'c9']);
    assert.deepEqual(fromWorker.sourceWorkbooks.map((w) => w.id), ['wb1', 'wb2']);
    assert.equal(fromWorker.sourceWorkbooks[0].base64, 'UEsDBAEC');
    assert.match(fromWorker.backgrounds[0].dataUrl, /^data:image\/png;base64,/);
    assert.deepEqual(fromWorker.appreciationScale, [{ from: 0, phrase: 'واصل' }, { from: 12, phrase: 'أحسنت' }]);
    for (let i = 3; i <= 10; i += 1) await storage.deleteCahier(`c${i}`);
  });

  test('a store it cannot read as it is fails the run and is never created or upgraded', async () => {
    const { name, version } = storage.BACKUP_DATABASE;
    const cases = [
      ['a newer version asked for', { ...storage.BACKUP_DATABASE, version: version + 1 }],
      ['an older version asked for', { ...storage.BACKUP_DATABASE, version: 1 }],
      ['a database that does not exist', { ...storage.BACKUP_DATABASE, name: 'kovrel-missing' }],
      ['a store that does not exist', { ...storage.BACKUP_DATABASE, stores: { ...storage.BACKUP_DATABASE.stores, cahiers: 'rows' } }],
      ['no database named', undefined],
    ];
    for (const [what, database] of cases) {
      const { messages, last } = await workerAnswer({ database });
      assert.equal(typeof last.error, 'string', what);
      assert.equal(messages.length, 1, `${what}: nothing but the error`);
    }
    const databases = await globalThis.indexedDB.databases();
    assert.deepEqual(databases.map((db) => [db.name, db.version]), [[name, version]]);
    assert.equal((await storage.getAllCahiers()).length, 2, 'the page’s store still answers');
  });

  test('through the page: the worker is given the database, not the records, and its text is the file', async () => {
    let request;
    // A stand-in that runs the worker's own code on the request the page posts.
    const running = () => {
      const listeners = [];
      return {
        addEventListener(type, listener) {
          if (type === 'message') listeners.push(listener);
        },
        postMessage(data) {
          request = data;
          setTimeout(() => postAutoBackupText(data, (message) => listeners.forEach((listener) => listener({ data: message }))), 0);
        },
        terminate() {},
      };
    };
    assert.ok((await runAutoBackup({ createWorker: running, silenceMs: 5000 })) instanceof Date);
    assert.equal(request.records, undefined, 'no records are copied to the worker');
    assert.deepEqual(request.database, storage.BACKUP_DATABASE);
    assert.deepEqual(writtenFile().cahiers.map((c) => c.id), ['c1', 'c2']);
  });
});

describe('what the teacher is told', () => {
  test('the moment a file was written is read from its head', () => {
    const cases = [
      ['{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"2026-03-05T08:09:10.011Z","cahiers":[', '2026-03-05T08:09:10.011Z'],
      ['{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"2026-03-05T08:09:10.011Z', null],
      ['{"appName":"Kovrel","cahiers":[{"exportedAt":"2026-03-05T08:09:10.011Z"}]', null],
      ['{"exportedAt":"yesterday"}', null],
      ['not a backup', null],
      [null, null],
    ];
    for (const [head, moment] of cases) assert.equal(exportedAtOfHead(head)?.toISOString() ?? null, moment, String(head));
  });

  test('two failed runs in a row tell the teacher once, with the reason; a written run starts a new series', () => {
    const record = createAutoBackupRecord();
    const folder = new AutoBackupError('folder', new Error('Permission denied'));
    const answers = [
      record.failed(folder),
      record.failed(folder),
      record.failed(folder),
      (record.written(new Date()), record.failed(new AutoBackupError('store', new Error('closed')))),
      record.failed(new Error('anything')),
    ];
    assert.deepEqual(
      answers.map((answer) => answer !== null),
      [false, true, false, false, true],
    );
    assert.match(answers[1], new RegExp(AUTO_BACKUP_REASONS.folder.slice(0, 20)));
    assert.match(answers[1], /احفظ نسخة احتياطية بنفسك/);
    assert.match(answers[4], new RegExp(AUTO_BACKUP_REASONS.other));
  });

  test('the advanced-options line: the earlier session’s file, then each run written; failures in a row shown once', async () => {
    const line = doc.getElementById('autoBackupStatus');
    await renderAutoBackupLine();
    assert.equal(line.hidden, false);
    assert.equal(line.textContent, 'آخر نسخة احتياطية تلقائية: لم تُكتب بعد');

    // Only the previous copy is on disk: its moment is the last backup's.
    files.set(AUTO_BACKUP_PREVIOUS_FILE_NAME, '{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"2026-03-04T07:00:00.000Z","cahiers":[]}');
    await renderAutoBackupLine();
    assert.equal(line.textContent, 'آخر نسخة احتياطية تلقائية: 2026-03-04 08:00');

    files.set(AUTO_BACKUP_FILE_NAME, '{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"2026-03-05T08:09:10.011Z","cahiers":[]}');
    await renderAutoBackupLine();
    assert.equal(line.textContent, 'آخر نسخة احتياطية تلقائية: 2026-03-05 09:09', 'the backup itself comes first');

    const at = new Date(2026, 5, 1, 14, 7);
    assert.equal(await autoBackupRun({ useWorker: false, now: () => at }), at);
    assert.equal(line.textContent, lastAutoBackupText(at));
    assert.equal(line.textContent, 'آخر نسخة احتياطية تلقائية: 2026-06-01 14:07');

    const messages = globalThis.kovrelHost.calls.message;
    files.refuse(AUTO_BACKUP_FILE_NAME);
    for (let run = 0; run < 3; run += 1) assert.equal(await autoBackupRun({ useWorker: false }), null);
    assert.equal(messages.length, 1, 'told once');
    assert.equal(messages[0].kind, 'warning');
    assert.match(messages[0].message, /^تعذّر حفظ النسخة الاحتياطية التلقائية مرتين متتاليتين: لا يمكن الكتابة في مجلد بيانات البرنامج/);
    assert.equal(line.textContent, 'آخر نسخة احتياطية تلقائية: 2026-06-01 14:07', 'the last written run still shows');

    removeFakeHost();
    await renderAutoBackupLine();
    assert.equal(line.hidden, true, 'no automatic backup outside the program');
  });
});
