import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { freshStorage, freshStorageModule, installFreshIndexedDB, rawOpen, requestResult } from './helpers/idb.mjs';
import { fakeClock } from './helpers/clock.mjs';
import { PINK_CONTINUOUS_TEMPLATE, ensureBuiltinTemplatesSeeded } from '../../ui/js/templates/templates.js';

let storage;
let storageModule;
let clock;

beforeEach(async () => {
  storageModule = await freshStorageModule();
  storage = storageModule.storage;
  clock = fakeClock(1_000);
});

afterEach(() => {
  clock.restore();
});

describe('timestamps', () => {
  test('a new cahier is stamped once; writing the same object later keeps createdAt', async () => {
    const cahier = { id: 'c1', name: 'A', students: [] };

    const first = await storage.putCahier(cahier);
    assert.equal(first.createdAt, 1_000);
    assert.equal(first.updatedAt, 1_000);
    assert.deepEqual(cahier, { id: 'c1', name: 'A', students: [] }, 'caller object untouched');

    clock.set(5_000);
    cahier.name = 'B';
    const second = await storage.putCahier(cahier);
    assert.equal(second.createdAt, 1_000);
    assert.equal(second.updatedAt, 5_000);

    const stored = await storage.getCahier('c1');
    assert.deepEqual(
      { name: stored.name, createdAt: stored.createdAt, updatedAt: stored.updatedAt },
      { name: 'B', createdAt: 1_000, updatedAt: 5_000 },
    );
  });

  test("a document's own createdAt wins over the stored one", async () => {
    await storage.putTemplate({ id: 't1', name: 'x', columns: [] });
    clock.set(9_000);
    const written = await storage.putTemplate({ id: 't1', name: 'x', columns: [], createdAt: 42 });
    assert.equal(written.createdAt, 42);
    assert.equal(written.updatedAt, 9_000);
    assert.equal((await storage.getTemplate('t1')).createdAt, 42);
  });

  test('a cahier without id gets a cahier_ id; the caller keeps none', async () => {
    const cahier = { name: 'sans id' };
    const written = await storage.putCahier(cahier);
    assert.match(written.id, /^cahier_1000_[0-9a-z]{1,6}$/);
    assert.equal('id' in cahier, false);
    assert.equal((await storage.getCahier(written.id)).name, 'sans id');
  });

  test('frozen built-in documents can be written, and re-seeding keeps their createdAt', async () => {
    await ensureBuiltinTemplatesSeeded(storage);
    clock.set(2_000);
    await ensureBuiltinTemplatesSeeded(storage);

    const all = await storage.getAllTemplates();
    assert.deepEqual(
      all.map((t) => t.id),
      ['eval-builtin-v1', 'inventory-v1', 'journal-builtin-v1', 'pink-continuous-v1'],
    );
    for (const t of all) {
      assert.equal(t.createdAt, 1_000, t.id);
      assert.equal(t.updatedAt, 2_000, t.id);
    }
    assert.equal('createdAt' in PINK_CONTINUOUS_TEMPLATE, false);
  });

  test('curriculum overrides carry updatedAt and replace the level', async () => {
    await storage.putCurriculumOverride('السنة الأولى متوسط', { v: 1 });
    clock.set(3_000);
    const written = await storage.putCurriculumOverride('السنة الأولى متوسط', { v: 2 });
    assert.deepEqual(written, { level: 'السنة الأولى متوسط', data: { v: 2 }, updatedAt: 3_000 });
    assert.deepEqual(await storage.getAllCurriculumOverrides(), [written]);
    await storage.deleteCurriculumOverride('السنة الأولى متوسط');
    assert.deepEqual(await storage.getAllCurriculumOverrides(), []);
  });
});

describe('copies', () => {
  test('reads are independent and later changes to any object stay out of the store', async () => {
    const cahier = { id: 'c1', students: [{ id: 's1', values: { nom_complet: 'Ali' } }] };
    const pending = storage.putCahier(cahier);
    // Changed while the write is still under way: the write keeps the state at the call.
    cahier.students[0].values.nom_complet = 'changed during write';
    const returned = await pending;
    returned.students.push({ id: 'intruder' });

    const a = await storage.getCahier('c1');
    const b = await storage.getCahier('c1');
    assert.notEqual(a, b);
    a.students[0].values.nom_complet = 'edited copy';

    const c = await storage.getCahier('c1');
    assert.equal(c.students.length, 1);
    assert.equal(c.students[0].values.nom_complet, 'Ali');
    assert.equal(b.students[0].values.nom_complet, 'Ali');
  });

  test('a value that cannot be cloned fails the write and stores nothing', async () => {
    await assert.rejects(storage.putCahier({ id: 'c1', meta: { f() {} } }), { name: 'DataCloneError' });
    assert.equal(await storage.getCahier('c1'), undefined);
  });

  test('a template without id fails the write', async () => {
    await assert.rejects(storage.putTemplate({ name: 'no key' }));
    assert.deepEqual(await storage.getAllTemplates(), []);
  });
});

describe('keys', () => {
  test('reads of missing keys complete with undefined and deletes of missing keys succeed', async () => {
    assert.equal(await storage.getCahier('nope'), undefined);
    assert.equal(await storage.getTemplate('nope'), undefined);
    assert.equal(await storage.getBackground('cover'), undefined);
    assert.equal(await storage.getSourceWorkbook('nope'), undefined);
    await storage.deleteCahier('nope');
    await storage.deleteTemplate('nope');
    await storage.deleteBackground('print');
    await storage.deleteSourceWorkbook('nope');
    await storage.deleteCurriculumOverride('nope');
  });

  test('lists come in key order, not write order', async () => {
    for (const id of ['b', 'a', 'c', 'B']) await storage.putCahier({ id });
    assert.deepEqual(
      (await storage.getAllCahiers()).map((c) => c.id),
      ['B', 'a', 'b', 'c'],
    );
  });

  test('clearAllCahiers and clearAllSourceWorkbooks empty only their store', async () => {
    await storage.putCahier({ id: 'c1' });
    await storage.putTemplate({ id: 't1' });
    await storage.putSourceWorkbook(new Uint8Array([1]), 'a.xlsx', 'wb_1');
    await storage.clearAllCahiers();
    await storage.clearAllSourceWorkbooks();
    assert.deepEqual(await storage.getAllCahiers(), []);
    assert.deepEqual(await storage.getAllSourceWorkbooks(), []);
    assert.equal((await storage.getAllTemplates()).length, 1);
  });

  test('genId: prefix, epoch milliseconds, six base-36 characters', () => {
    clock.set(1_712_345_678_901);
    for (const prefix of ['cahier', 'tpl_eval', 'wb']) {
      const match = storage.genId(prefix).match(/^(.+)_(\d+)_([0-9a-z]{0,6})$/);
      assert.ok(match, prefix);
      assert.deepEqual([match[1], match[2]], [prefix, '1712345678901']);
    }
  });
});

describe('source workbooks and backgrounds', () => {
  test('putSourceWorkbook mints a wb_ id, overwrites by id and keeps the bytes as given', async () => {
    const bytes = new Uint8Array([0x50, 0x4b, 3, 4, 255]);
    const id = await storage.putSourceWorkbook(bytes);
    assert.match(id, /^wb_1000_/);
    const record = await storage.getSourceWorkbook(id);
    assert.equal(record.fileName, '');
    assert.deepEqual([...record.bytes], [0x50, 0x4b, 3, 4, 255]);

    assert.equal(await storage.putSourceWorkbook(new Uint8Array([1]), 'liste.xls', id), id);
    const replaced = await storage.getSourceWorkbook(id);
    assert.equal(replaced.fileName, 'liste.xls');
    assert.deepEqual([...replaced.bytes], [1]);
    assert.equal((await storage.getAllSourceWorkbooks()).length, 1);
  });

  test('putBackground takes the given media type, else the image\'s own, else ""', async () => {
    const cases = [
      { role: 'cover', blob: new Blob(['x'], { type: 'image/png' }), mime: 'image/jpeg', expected: 'image/jpeg' },
      { role: 'workspace', blob: new Blob(['x'], { type: 'image/webp' }), mime: undefined, expected: 'image/webp' },
      { role: 'print', blob: new Blob(['x']), mime: undefined, expected: '' },
    ];
    for (const { role, blob, mime, expected } of cases) {
      const written = await storage.putBackground(role, blob, mime);
      assert.equal(written.mimeType, expected, role);
    }
    const stored = await storage.getBackground('workspace');
    assert.equal(stored.role, 'workspace');
    assert.equal(await stored.blob.text(), 'x');
    assert.deepEqual(
      (await storage.getAllBackgrounds()).map((b) => b.role),
      ['cover', 'print', 'workspace'],
    );
  });
});

describe('orphan sweep', () => {
  test('with no source workbooks it deletes nothing', async () => {
    await storage.putCahier({ id: 'c1' });
    assert.equal(await storage.pruneOrphanedSourceWorkbooks(), 0);
  });

  test('a workbook shared by two cahiers is kept until both are gone', async () => {
    await storage.putSourceWorkbook(new Uint8Array([1]), 'shared.xlsx', 'wb_shared');
    await storage.putSourceWorkbook(new Uint8Array([2]), 'old.xlsx', 'wb_old');
    await storage.putCahier({ id: 'c1', meta: { sourceWorkbookId: 'wb_shared' } });
    await storage.putCahier({ id: 'c2', meta: { sourceWorkbookId: 'wb_shared' } });
    await storage.putCahier({ id: 'c3' }); // no meta
    await storage.putCahier({ id: 'c4', meta: { sourceWorkbookId: '' } });

    assert.equal(await storage.pruneOrphanedSourceWorkbooks(), 1);
    assert.deepEqual((await storage.getAllSourceWorkbooks()).map((w) => w.id), ['wb_shared']);

    await storage.deleteCahier('c1');
    assert.equal(await storage.pruneOrphanedSourceWorkbooks(), 0);
    assert.ok(await storage.getSourceWorkbook('wb_shared'));

    await storage.deleteCahier('c2');
    assert.equal(await storage.pruneOrphanedSourceWorkbooks(), 1);
    assert.deepEqual(await storage.getAllSourceWorkbooks(), []);
  });
});

describe('schema', () => {
  test('a new database has the seven stores and the templateId index', async () => {
    const db = await storage.openDb();
    assert.equal(db.name, 'kovrel');
    assert.equal(db.version, 4);
    assert.deepEqual(
      [...db.objectStoreNames].sort(),
      ['backgrounds', 'cahierSummaries', 'cahiers', 'curriculum', 'settings', 'sourceWorkbooks', 'templates'],
    );
    const index = db.transaction('cahiers').objectStore('cahiers').index('templateId');
    assert.equal(index.keyPath, 'templateId');
    assert.equal(index.unique, false);
  });

  test('a version-1 database gains the curriculum store and keeps its data', async () => {
    const factory = installFreshIndexedDB();
    const old = await rawOpen(factory, 'kovrel', 1, (db) => {
      db.createObjectStore('templates', { keyPath: 'id' });
      db.createObjectStore('cahiers', { keyPath: 'id' }).createIndex('templateId', 'templateId', { unique: false });
      db.createObjectStore('backgrounds', { keyPath: 'role' });
      db.createObjectStore('sourceWorkbooks', { keyPath: 'id' });
    });
    const tx = old.transaction(['templates', 'cahiers', 'backgrounds', 'sourceWorkbooks'], 'readwrite');
    tx.objectStore('templates').put({ id: 't1', name: 'old template', createdAt: 7 });
    tx.objectStore('cahiers').put({ id: 'c1', templateId: 't1', name: 'old cahier' });
    tx.objectStore('backgrounds').put({ role: 'cover', blob: new Blob(['img']), mimeType: 'image/png' });
    tx.objectStore('sourceWorkbooks').put({ id: 'wb_1', fileName: 'a.xlsx', bytes: new Uint8Array([9]) });
    await new Promise((resolve) => (tx.oncomplete = resolve));
    old.close();

    const db = await storage.openDb();
    assert.equal(db.version, 4);
    assert.ok(db.objectStoreNames.contains('curriculum'));
    assert.equal((await storage.getTemplate('t1')).name, 'old template');
    assert.equal((await storage.getCahier('c1')).name, 'old cahier');
    assert.equal((await storage.getBackground('cover')).mimeType, 'image/png');
    assert.deepEqual([...(await storage.getSourceWorkbook('wb_1')).bytes], [9]);
    await storage.putCurriculumOverride('السنة الثانية متوسط', []);

    const byTemplate = await requestResult(
      db.transaction('cahiers').objectStore('cahiers').index('templateId').getAll('t1'),
    );
    assert.deepEqual(byTemplate.map((c) => c.id), ['c1']);
  });

  test('a version-3 store written by the previous program gains the settings store and keeps every record', async () => {
    // The previous program writes its store; the new one opens it.
    const factory = installFreshIndexedDB();
    const previous = await rawOpen(factory, 'kovrel', 3, (db) => {
      db.createObjectStore('templates', { keyPath: 'id' });
      db.createObjectStore('cahiers', { keyPath: 'id' }).createIndex('templateId', 'templateId', { unique: false });
      db.createObjectStore('backgrounds', { keyPath: 'role' });
      db.createObjectStore('sourceWorkbooks', { keyPath: 'id' });
      db.createObjectStore('curriculum', { keyPath: 'level' });
      db.createObjectStore('cahierSummaries', { keyPath: 'id' });
    });
    const names = ['templates', 'cahiers', 'backgrounds', 'sourceWorkbooks', 'curriculum', 'cahierSummaries'];
    const records = {
      templates: [{ id: 't1', name: 'نموذجي', columns: [], createdAt: 1, updatedAt: 2 }],
      cahiers: [{ id: 'c1', templateId: 't1', name: 'قسم', students: [{ id: 'a', values: { devoir: '12' } }], createdAt: 3, updatedAt: 4 }],
      backgrounds: [{ role: 'print', blob: new Blob(['img']), mimeType: 'image/png' }],
      sourceWorkbooks: [{ id: 'wb_1', fileName: 'a.xlsx', bytes: new Uint8Array([1, 2]) }],
      curriculum: [{ level: 'السنة الأولى متوسط', data: [], updatedAt: 5 }],
      cahierSummaries: [{ id: 'c1', name: 'قسم', rowCount: 1, activeCount: 1, missingMarks: 0, meta: {} }],
    };
    const tx = previous.transaction(names, 'readwrite');
    for (const name of names) for (const record of records[name]) tx.objectStore(name).put(record);
    await new Promise((resolve) => (tx.oncomplete = resolve));
    previous.close();

    const db = await storage.openDb();
    assert.equal(db.version, 4);
    for (const name of names) {
      const stored = await requestResult(db.transaction(name).objectStore(name).getAll());
      assert.equal(stored.length, records[name].length, name);
      if (name !== 'backgrounds') assert.deepEqual(stored, records[name], name);
    }
    assert.equal(await storage.getAppreciationScale(), null, 'no scale until the teacher writes one');
    await storage.putAppreciationScale([{ from: 0, phrase: 'واصل' }]);
    assert.deepEqual(await storage.getAppreciationScale(), [{ from: 0, phrase: 'واصل' }]);
  });

  test('the connection steps aside when a newer version is opened elsewhere', async () => {
    const shared = await storage.openDb();
    let blocked = false;
    const newer = await new Promise((resolve, reject) => {
      const request = globalThis.indexedDB.open('kovrel', 5);
      request.onblocked = () => {
        blocked = true;
        shared.close(); // let the open finish so a failure here cannot hang the run
      };
      request.onsuccess = () => resolve(request.result);
      request.onerror = () => reject(request.error);
    });
    newer.close();
    assert.equal(blocked, false, 'the shared connection did not close on versionchange');
    // The closed connection is not reused: the next operation opens afresh
    // (and meets the newer version).
    await assert.rejects(storage.getAllCahiers(), { name: 'VersionError' });
  });
});

describe('cahier summaries', () => {
  const row = (id, status) => (status ? { id, values: {}, status } : { id, values: {} });

  test('every write of a cahier keeps its summary: saves, renames, deletes, clearing and a restore', async () => {
    const cahier = {
      id: 'c1',
      name: '3م1',
      templateId: 'tpl_x',
      template: { id: 'tpl_x', name: 'نموذج', columns: [{ id: 'big', type: 'text' }] },
      meta: { origin: 'blank', kind: 'inventory', fawj: 'F', sourceWorkbookId: 'wb_9', sheetLayout: { huge: true } },
      students: [row('a'), row('b', 'left'), row('c', 'transferred'), row('d')],
    };
    await storage.putCahier(cahier);
    assert.deepEqual(await storage.getCahierSummaries(), [
      {
        id: 'c1',
        name: '3م1',
        templateId: 'tpl_x',
        template: { id: 'tpl_x', name: 'نموذج' },
        meta: { origin: 'blank', kind: 'inventory', fawj: 'F' },
        rowCount: 4,
        activeCount: 2,
        missingMarks: 0,
        createdAt: 1_000,
        updatedAt: 1_000,
      },
    ]);

    clock.set(2_000);
    await storage.putCahier({ ...cahier, name: 'بعد', students: [...cahier.students, row('e')] });
    await storage.putCahier({ id: 'c0', name: 'ب', templateId: 'pink-continuous-v1', students: [] });
    let summaries = await storage.getCahierSummaries();
    assert.deepEqual(summaries.map((s) => s.id), ['c0', 'c1'], 'in key order');
    assert.deepEqual(
      { name: summaries[1].name, rows: summaries[1].rowCount, active: summaries[1].activeCount, at: summaries[1].updatedAt },
      { name: 'بعد', rows: 5, active: 3, at: 2_000 },
    );

    await storage.deleteCahier('c1');
    assert.deepEqual((await storage.getCahierSummaries()).map((s) => s.id), ['c0']);

    await storageModule.writeRestoredRecords({ cahiers: [{ id: 'r1', name: 'مسترجع', templateId: 't', students: [row('x')] }] });
    summaries = await storage.getCahierSummaries();
    assert.deepEqual(summaries.map((s) => [s.id, s.activeCount]), [['c0', 0], ['r1', 1]]);

    await storage.clearAllCahiers();
    assert.deepEqual(await storage.getCahierSummaries(), []);
    const db = await storage.openDb();
    assert.equal(await requestResult(db.transaction('cahierSummaries').objectStore('cahierSummaries').count()), 0);
  });

  test('a failed cahier write leaves its summary as it was', async () => {
    await storage.putCahier({ id: 'c1', name: 'قبل', students: [] });
    await assert.rejects(storage.putCahier({ id: 'c1', name: 'بعد', students: [], bad: () => {} }));
    assert.equal((await storage.getCahierSummaries())[0].name, 'قبل');
  });

  test('cahiers stored before summaries were kept are summed up once, on the first reading, and none is lost', async () => {
    const factory = installFreshIndexedDB();
    const old = await rawOpen(factory, 'kovrel', 2, (db) => {
      db.createObjectStore('templates', { keyPath: 'id' });
      db.createObjectStore('cahiers', { keyPath: 'id' }).createIndex('templateId', 'templateId', { unique: false });
      db.createObjectStore('backgrounds', { keyPath: 'role' });
      db.createObjectStore('sourceWorkbooks', { keyPath: 'id' });
      db.createObjectStore('curriculum', { keyPath: 'level' });
    });
    const tx = old.transaction('cahiers', 'readwrite');
    tx.objectStore('cahiers').put({ id: 'c1', name: 'قديم', templateId: 'pink-continuous-v1', updatedAt: 5, students: [row('a')] });
    tx.objectStore('cahiers').put({ id: 'c2', name: 'قديم 2', meta: { kind: 'journal' }, updatedAt: 6, students: [row('a'), row('b')] });
    await new Promise((resolve) => (tx.oncomplete = resolve));
    old.close();

    // Written after the upgrade: has its summary already.
    await storage.putCahier({ id: 'c3', name: 'جديد', students: [] });
    const first = await storage.getCahierSummaries();
    assert.deepEqual(first.map((s) => [s.id, s.name, s.rowCount, s.updatedAt]), [
      ['c1', 'قديم', 1, 5],
      ['c2', 'قديم 2', 2, 6],
      ['c3', 'جديد', 0, 1_000],
    ]);
    // Kept: the next reading finds every summary and reads no cahier.
    const db = await storage.openDb();
    const kept = await requestResult(db.transaction('cahierSummaries').objectStore('cahierSummaries').getAll());
    assert.deepEqual(kept, first);
    assert.deepEqual(await storage.getCahierSummaries(), first);
    assert.equal((await storage.getCahier('c1')).students.length, 1, 'the cahiers themselves are untouched');
  });
});

describe('stored form and one transaction per action', () => {
  const template = { id: 'tpl_own', name: 'نموذجي', columns: [{ id: 'nom_complet', type: 'text' }] };
  const cahier = (id, extra = {}) => ({ id, name: id, templateId: 'tpl_own', meta: {}, students: [], ...extra });

  test('a cahier with its template attached is stored without it, by every write', async () => {
    await storage.putTemplate(template);
    const db = await storage.openDb();
    const tx = db.transaction('cahiers', 'readwrite');
    tx.objectStore('cahiers').put(cahier('old', { template, createdAt: 1, updatedAt: 1 }));
    await new Promise((resolve) => (tx.oncomplete = resolve));
    const writes = [
      ['putCahier', () => storage.putCahier(cahier('saved', { template }))],
      ['createCahier', () => storage.createCahier(cahier('created', { template }), { template })],
      ['renameCahier', () => storage.renameCahier('old', 'جديد')],
      ['putCahiersFromStored', () => storage.putCahiersFromStored(() => [cahier('imported', { template })])],
      ['writeRestoredRecords', () => storage.writeRestoredRecords({ cahiers: [cahier('restored', { template })] })],
    ];
    for (const [name, write] of writes) await write();
    const stored = await storage.getAllCahiers();
    assert.deepEqual(stored.map((record) => record.id), ['created', 'imported', 'old', 'restored', 'saved']);
    for (const record of stored) assert.equal('template' in record, false, record.id);
    // The cards still name the template the cahier was written with.
    for (const summary of await storage.getCahierSummaries()) {
      assert.deepEqual(summary.template, { id: 'tpl_own', name: 'نموذجي' }, summary.id);
    }
    const open = cahier('open', { template });
    assert.deepEqual(storageModule.toRecord(open), cahier('open'));
    assert.equal(open.template, template, 'the open cahier keeps its template');
  });

  test('createCahier writes a template of its own and the cahier together, or nothing', async () => {
    clock.set(3_000);
    const laidOutBy = await storage.createCahier(cahier('c1'), { template });
    assert.deepEqual(laidOutBy, { ...template, createdAt: 3_000, updatedAt: 3_000 });
    assert.deepEqual((await storage.getCahier('c1')).createdAt, 3_000);
    assert.deepEqual((await storage.getCahierSummaries()).map((s) => s.id), ['c1']);

    // A cahier that cannot be written takes its template back with it.
    const other = { ...template, id: 'tpl_other' };
    await assert.rejects(storage.createCahier(cahier('c2', { id: true, templateId: 'tpl_other' }), { template: other }));
    assert.equal(await storage.getTemplate('tpl_other'), undefined);
    assert.deepEqual((await storage.getAllCahiers()).map((c) => c.id), ['c1']);
  });

  test('createCahier on a stored template reads it in the same transaction; none stored, nothing written', async () => {
    await storage.putTemplate(template);
    assert.equal((await storage.createCahier(cahier('c1'))).name, 'نموذجي');
    await assert.rejects(storage.createCahier(cahier('c2', { templateId: 'tpl_gone' })), /tpl_gone is not stored/);
    assert.deepEqual((await storage.getAllCahiers()).map((c) => c.id), ['c1']);
    assert.deepEqual((await storage.getCahierSummaries()).map((s) => s.id), ['c1']);
  });

  test('openCahier gives the cahier and its stored template, read together', async () => {
    await storage.putTemplate(template);
    await storage.putCahier(cahier('c1'));
    await storage.putCahier(cahier('c2', { templateId: 'tpl_gone' }));
    const cases = [
      ['c1', 'c1', 'tpl_own'],
      ['c2', 'c2', undefined],
      ['nothing', undefined, undefined],
    ];
    for (const [id, cahierId, templateId] of cases) {
      const { cahier: read, template: laidOutBy } = await storage.openCahier(id);
      assert.deepEqual([read?.id, laidOutBy?.id], [cahierId, templateId], id);
    }
  });

  test('renameCahier renames and stamps in one write; an id not stored writes nothing', async () => {
    await storage.putCahier(cahier('c1', { name: 'قبل' }));
    clock.set(8_000);
    const renamed = await storage.renameCahier('c1', 'بعد');
    assert.deepEqual([renamed.name, renamed.createdAt, renamed.updatedAt], ['بعد', 1_000, 8_000]);
    assert.equal((await storage.getCahier('c1')).name, 'بعد');
    assert.deepEqual((await storage.getCahierSummaries()).map((s) => [s.name, s.updatedAt]), [['بعد', 8_000]]);
    assert.equal(await storage.renameCahier('nothing', 'x'), undefined);
    assert.deepEqual((await storage.getAllCahiers()).map((c) => c.id), ['c1']);
  });
});

describe('first opening failure is remembered', () => {
  function failingFactory(kind) {
    const error = new DOMException('disk says no', 'UnknownError');
    const factory = {
      error,
      opens: 0,
      open() {
        factory.opens += 1;
        if (kind === 'throws') throw error;
        const request = { error: null, result: undefined };
        setTimeout(() => {
          request.error = error;
          request.onerror?.({ target: request, preventDefault() {} });
        }, 0);
        return request;
      },
    };
    return factory;
  }

  for (const kind of ['errors', 'throws']) {
    test(`open request that ${kind}: every operation fails with the same error, open is not retried`, async () => {
      const fresh = await freshStorage();
      const factory = failingFactory(kind);
      globalThis.indexedDB = factory;

      const attempts = [
        fresh.getAllCahiers(),
        fresh.putCahier({ id: 'c1' }),
        fresh.getTemplate('t'),
        fresh.pruneOrphanedSourceWorkbooks(),
      ];
      for (const attempt of attempts) {
        await assert.rejects(attempt, (error) => error === factory.error);
      }
      // A working database appearing later changes nothing for this run.
      installFreshIndexedDB();
      await assert.rejects(fresh.putSourceWorkbook(new Uint8Array([1])), (error) => error === factory.error);
      await assert.rejects(fresh.openDb(), (error) => error === factory.error);
      assert.equal(factory.opens, 1);
    });
  }

  test('no IndexedDB at all fails every operation', async () => {
    const fresh = await freshStorage();
    delete globalThis.indexedDB;
    const first = await fresh.getAllCahiers().catch((error) => error);
    assert.ok(first instanceof Error);
    installFreshIndexedDB();
    await assert.rejects(fresh.getAllCahiers(), (error) => error === first);
  });
});
