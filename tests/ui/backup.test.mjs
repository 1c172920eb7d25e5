import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { installFreshIndexedDB } from './helpers/idb.mjs';
import { installFakeHost, installDataFolder, removeFakeHost } from './helpers/host.mjs';
import * as storage from '../../ui/js/storage.js';
import {
  AUTO_BACKUP_FILE_NAME,
  AUTO_BACKUP_PREVIOUS_FILE_NAME,
  MAX_BACKUP_BYTES,
  MAX_JSON_DEPTH,
  MESSAGES,
  autoBackupRotation,
  backupText,
  buildFullBackupPayload,
  buildSingleCahierPayload,
  exportFullBackup,
  exportSingleCahier,
  fullBackupFileName,
  parseBackupText,
  parseImageDataUrl,
  restoreBackup,
  runAutoBackup,
  singleCahierFileName,
} from '../../ui/js/backup/backup.js';
import { ensureBuiltinTemplatesSeeded } from '../../ui/js/templates/templates.js';

// One database for the file (the storage module keeps its connection);
// every test starts from empty stores.
installFreshIndexedDB();
const STORES = ['templates', 'cahiers', 'backgrounds', 'sourceWorkbooks', 'curriculum'];

async function clearStores() {
  const db = await storage.openDb();
  await new Promise((resolve, reject) => {
    const tx = db.transaction(STORES, 'readwrite');
    for (const name of STORES) tx.objectStore(name).clear();
    tx.oncomplete = resolve;
    tx.onerror = () => reject(tx.error);
  });
}

async function snapshot() {
  return {
    cahiers: await storage.getAllCahiers(),
    templates: await storage.getAllTemplates(),
    backgrounds: (await storage.getAllBackgrounds()).map((b) => ({ role: b.role, mimeType: b.mimeType, size: b.blob.size })),
    sourceWorkbooks: await storage.getAllSourceWorkbooks(),
    curriculum: await storage.getAllCurriculumOverrides(),
  };
}

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3, 250]);
const PNG_DATA_URL = `data:image/png;base64,${Buffer.from(PNG).toString('base64')}`;
const WORKBOOK = new Uint8Array([0x50, 0x4b, 3, 4, 0, 255, 7]);
const NOW = new Date(Date.UTC(2026, 2, 5, 8, 9, 10, 11));

function cahier(id, extra = {}) {
  return { id, templateId: 'tpl_a', name: `Cahier ${id}`, meta: {}, students: [{ id: `${id}_r1`, order: 0, values: { nom_complet: 'أحمد', examen: '12' } }], ...extra };
}

async function smallStore() {
  await storage.putTemplate({ id: 'tpl_a', name: 'A', builtin: false, columns: [{ id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' }] });
  await storage.putCahier(cahier('c2', { meta: { sourceWorkbookId: 'wb_1' } }));
  await storage.putCahier(cahier('c1'));
  await storage.putSourceWorkbook(WORKBOOK, 'classe.xlsx', 'wb_1');
  await storage.putSourceWorkbook(new Uint8Array(0), '', 'wb_0');
  await storage.putBackground('print', new Blob([PNG], { type: 'image/png' }), 'image/png');
  await storage.putBackground('cover', new Blob([PNG]), '');
  await storage.putCurriculumOverride('1AM', [{ maydan: 'x' }]);
}

beforeEach(clearStores);
afterEach(removeFakeHost);

describe('the full backup object', () => {
  test('fields in order, records in key order, bytes as base64 and data URLs', async () => {
    await smallStore();
    const object = await buildFullBackupPayload({ now: NOW });
    assert.deepEqual(Object.keys(object), [
      'appName', 'version', 'type', 'exportedAt', 'cahiers', 'templates', 'backgrounds', 'sourceWorkbooks', 'curriculumOverrides',
    ]);
    assert.deepEqual([object.appName, object.version, object.type, object.exportedAt], ['Kovrel', 1, 'full-backup', '2026-03-05T08:09:10.011Z']);
    assert.deepEqual(object.cahiers.map((c) => c.id), ['c1', 'c2']);
    assert.equal(typeof object.cahiers[0].createdAt, 'number', 'stored records carry every field');
    assert.deepEqual(object.backgrounds, [
      // Stored without a media type: the one its bytes show.
      { role: 'cover', mimeType: '', dataUrl: PNG_DATA_URL },
      { role: 'print', mimeType: 'image/png', dataUrl: PNG_DATA_URL },
    ]);
    assert.deepEqual(object.sourceWorkbooks, [
      { id: 'wb_0', fileName: '', base64: '' },
      { id: 'wb_1', fileName: 'classe.xlsx', base64: Buffer.from(WORKBOOK).toString('base64') },
    ]);
    assert.deepEqual(object.curriculumOverrides.map((r) => [r.level, r.data]), [['1AM', [{ maydan: 'x' }]]]);
  });

  test('an empty store still carries the built-in templates', async () => {
    await ensureBuiltinTemplatesSeeded(storage);
    const object = await buildFullBackupPayload({ now: NOW });
    assert.deepEqual([object.cahiers, object.backgrounds, object.sourceWorkbooks, object.curriculumOverrides], [[], [], [], []]);
    assert.equal(object.templates.length, 4);
  });

  test('the text is exactly JSON.stringify, indented or compact, however it is sliced', async () => {
    await smallStore();
    const object = await buildFullBackupPayload({ now: NOW });
    object.nothing = undefined;
    for (const sliceMs of [0, 1000]) {
      assert.equal(await backupText(object, { indent: 2, sliceMs }), JSON.stringify(object, null, 2));
      assert.equal(await backupText(object, { indent: 0, sliceMs }), JSON.stringify(object));
    }
    const single = await buildSingleCahierPayload('c1', { now: NOW });
    assert.equal(await backupText(single, { indent: 2, sliceMs: 0 }), JSON.stringify(single, null, 2));
  });

  test('saved by hand: indented text through Save-As under the dated name and the one filter', async () => {
    await smallStore();
    const host = installFakeHost({ savePath: '/tmp/x.kovrel' });
    const object = await exportFullBackup({ now: NOW });
    assert.equal(host.calls.save[0].defaultPath, fullBackupFileName(NOW));
    assert.match(fullBackupFileName(NOW), /^Kovrel-Sauvegarde-2026-03-0[45]\.kovrel$/);
    assert.deepEqual(host.calls.save[0].filters, [{ name: 'Sauvegarde Kovrel', extensions: ['kovrel'] }]);
    assert.deepEqual(host.calls.invoke[0], { command: 'write_text_file', args: { path: '/tmp/x.kovrel', contents: JSON.stringify(object, null, 2) } });
    host.savePath = null;
    assert.equal(await exportFullBackup({ now: NOW }), null, 'a cancelled dialog writes nothing');
    assert.equal(host.calls.invoke.length, 1);
  });
});

describe('the single-cahier backup', () => {
  test('template stored, null or left out; workbook only with bytes', async () => {
    await smallStore();
    await storage.putCahier(cahier('c3', { templateId: undefined }));
    await storage.putCahier(cahier('c4', { templateId: 'tpl_gone', meta: { sourceWorkbookId: 'wb_0' } }));
    const c2 = await buildSingleCahierPayload('c2', { now: NOW });
    assert.deepEqual(Object.keys(c2), ['appName', 'version', 'type', 'exportedAt', 'cahier', 'template', 'sourceWorkbook']);
    assert.equal(c2.type, 'single-cahier');
    assert.equal(c2.template.id, 'tpl_a');
    assert.deepEqual(c2.sourceWorkbook, { id: 'wb_1', fileName: 'classe.xlsx', base64: Buffer.from(WORKBOOK).toString('base64') });
    const c3 = await buildSingleCahierPayload('c3', { now: NOW });
    assert.equal(c3.template, null);
    assert.equal(c3.sourceWorkbook, null);
    const c4 = await buildSingleCahierPayload('c4', { now: NOW });
    assert.equal('template' in c4, false);
    assert.equal(c4.sourceWorkbook, null, 'a workbook record without bytes is not carried');
    await assert.rejects(exportSingleCahier('nope'), { message: 'الدفتر غير موجود' });
  });

  test('file names: title, fallbacks and the replaced characters', () => {
    const date = new Date(2026, 0, 7, 23, 59);
    const table = [
      [{ name: '4م/1: رياضيات' }, 'Cahier-4م_1_ رياضيات-2026-01-07.kovrel'],
      [{ name: 'a\\b?c%d*e|f"g<h>i' }, 'Cahier-a_b_c_d_e_f_g_h_i-2026-01-07.kovrel'],
      [{ name: '', meta: { fawj: 'فوج 1' } }, 'Cahier-فوج 1-2026-01-07.kovrel'],
      [{ meta: {} }, 'Cahier-دفتر-2026-01-07.kovrel'],
    ];
    for (const [c, expected] of table) assert.equal(singleCahierFileName(c, date), expected);
  });
});

describe('restore', () => {
  function file(text, size) {
    return { size: size ?? Buffer.byteLength(text), text: async () => text };
  }

  test('recognition: accepted and refused files', async () => {
    const table = [
      ['{"cahiers": []', MESSAGES.notJson],
      ['not json', MESSAGES.notJson],
      ['null', MESSAGES.notRecognised],
      ['[1, 2]', MESSAGES.notRecognised],
      ['{"appName": "Other", "cahiers": ""}', MESSAGES.notRecognised],
      ['{"cahiers": 0, "cahier": false}', MESSAGES.notRecognised],
      ['{"type": "single-cahier", "appName": "Kovrel"}', MESSAGES.cannotRestore],
      ['{"cahier": "x"}', MESSAGES.cannotRestore],
      ['{"cahiers": "x"}', MESSAGES.cannotRestore],
      ['{"appName": "Kovrel"}', { type: 'full', count: 0, templatesCount: 0 }],
      ['\uFEFF{"cahiers": []}', { type: 'full', count: 0, templatesCount: 0 }],
      ['{"cahiers": [{"id": "k1", "students": []}, {"name": "no id", "students": []}]}', { type: 'full', count: 1, templatesCount: 0 }],
      ['{"cahier": {"meta": {"fawj": "فوج 2"}, "students": []}}', { type: 'single', count: 1, title: 'فوج 2' }],
    ];
    for (const [text, expected] of table) {
      if (typeof expected === 'string') {
        await assert.rejects(restoreBackup(file(text)), { message: expected }, text);
      } else {
        assert.deepEqual(await restoreBackup(file(text)), expected, text);
      }
    }
    // The single file without an id got one of the store's own.
    const ids = (await storage.getAllCahiers()).map((c) => c.id);
    assert.equal(ids.length, 2);
    assert.ok(ids.some((id) => /^cahier_\d+_[0-9a-z]+$/.test(id)));
  });

  test('a backup restores whole: records, bytes, background, createdAt from the file', async () => {
    await smallStore();
    const object = await buildFullBackupPayload({ now: NOW });
    const before = await snapshot();
    await clearStores();
    const result = await restoreBackup(file(JSON.stringify(object, null, 2)));
    assert.deepEqual(result, { type: 'full', count: 2, templatesCount: 1 });
    const after = await snapshot();
    assert.deepEqual(after.cahiers.map((c) => [c.id, c.createdAt, c.students]), before.cahiers.map((c) => [c.id, c.createdAt, c.students]));
    assert.deepEqual(after.sourceWorkbooks.map((w) => [w.id, w.fileName, [...w.bytes]]), [['wb_1', 'classe.xlsx', [...WORKBOOK]]]);
    assert.deepEqual(after.backgrounds, [
      { role: 'cover', mimeType: 'image/png', size: PNG.length },
      { role: 'print', mimeType: 'image/png', size: PNG.length },
    ]);
    assert.deepEqual(after.curriculum.map((r) => [r.level, r.data]), [['1AM', [{ maydan: 'x' }]]]);
  });

  test('a restored curriculum is in effect at once: the journal offers its domains without a restart', async () => {
    const { JOURNAL_LEVELS } = await import('../../ui/js/journal/levels.js');
    const { liveLevelTree, restoreLevelDefaults } = await import('../../ui/js/journal/curriculum-model.js');
    const { getJournalMaydanOptions } = await import('../../ui/js/journal/pickers.js');
    const level = JOURNAL_LEVELS[2];
    const tree = structuredClone(liveLevelTree(level));
    tree.push({ maydan: 'ميدان من النسخة', maquta3: [{ name: 'مقطع من النسخة', mohtawa: [] }] });
    await storage.putCurriculumOverride(level, tree);
    const object = await buildFullBackupPayload({ now: NOW });
    await clearStores();
    try {
      assert.ok(!getJournalMaydanOptions('3AM').includes('ميدان من النسخة'));
      await restoreBackup(file(JSON.stringify(object)));
      assert.ok(getJournalMaydanOptions('3AM').includes('ميدان من النسخة'));
    } finally {
      restoreLevelDefaults(level);
    }
  });

  test('a damaged or hostile entry anywhere leaves the store as it was', async () => {
    await smallStore();
    const good = await buildFullBackupPayload({ now: NOW });
    const before = await snapshot();
    const damaged = (change) => {
      const copy = structuredClone(good);
      change(copy);
      return JSON.stringify(copy);
    };
    const cases = [
      ['rows not a list', (o) => o.cahiers.splice(1, 0, { id: 'mid', students: 'x' })],
      ['cahier id a number', (o) => o.cahiers.push({ id: 7, students: [] })],
      ['row not an object', (o) => o.cahiers[1].students.push(5)],
      ['template id an object', (o) => o.templates.push({ id: { x: 1 }, columns: [] })],
      ['template column without id', (o) => o.templates[0].columns.push({ kind: 'leaf' })],
      ['workbook base64 broken', (o) => (o.sourceWorkbooks[1].base64 = 'UEsD BA==')],
      ['workbook id a number', (o) => o.sourceWorkbooks.push({ id: 3, base64: 'AA==' })],
      ['curriculum level a list', (o) => o.curriculumOverrides.push({ level: [], data: [] })],
      ['templates not a list', (o) => (o.templates = { a: 1 })],
      ['background: html', (o) => (o.backgrounds[0].dataUrl = 'data:text/html;base64,PHNjcmlwdD4=')],
      ['background: svg', (o) => (o.backgrounds[0].dataUrl = 'data:image/svg+xml;base64,PHN2Zz4=')],
      ['background: escapes the string', (o) => (o.backgrounds[0].dataUrl = 'data:image/png;base64,AAAA");background:url("http://x/y')],
      ['background: percent-encoded', (o) => (o.backgrounds[0].dataUrl = 'data:image/png,%89PNG')],
      ['background: not a data URL', (o) => (o.backgrounds[0].dataUrl = 'file:///etc/passwd')],
      ['background: empty bytes', (o) => (o.backgrounds[0].dataUrl = 'data:image/png;base64,')],
    ];
    for (const [name, change] of cases) {
      await assert.rejects(restoreBackup(file(damaged(change))), { message: MESSAGES.cannotRestore }, name);
      assert.deepEqual(await snapshot(), before, name);
    }
    let deep = '0';
    for (let i = 0; i < MAX_JSON_DEPTH + 5; i += 1) deep = `[${deep}]`;
    await assert.rejects(restoreBackup(file(`{"cahiers": [], "x": ${deep}}`)), { message: MESSAGES.notRecognised });
    let read = false;
    const huge = { size: MAX_BACKUP_BYTES + 1, text: async () => ((read = true), '{}') };
    await assert.rejects(restoreBackup(huge), { message: MESSAGES.cannotRestore });
    assert.equal(read, false, 'a file over the limit is not read');
    assert.deepEqual(await snapshot(), before);
  });

  test('a write failing halfway through rolls the whole restore back', async () => {
    await smallStore();
    const before = await snapshot();
    await assert.rejects(
      storage.writeRestoredRecords({
        templates: [{ id: 'tpl_new', columns: [] }],
        cahiers: [cahier('c9'), { id: { not: 'a key' }, students: [] }, cahier('c10')],
        curriculum: [{ level: '2AM', data: [] }],
      }),
    );
    assert.deepEqual(await snapshot(), before);
  });

  test('image data URLs: only base64 images of the five types', () => {
    assert.deepEqual(parseImageDataUrl(PNG_DATA_URL)?.mimeType, 'image/png');
    for (const type of ['jpeg', 'webp', 'gif', 'bmp']) assert.ok(parseImageDataUrl(`data:image/${type};base64,AAAA`));
    for (const bad of ['data:image/png;base64,AAA', 'data:image/png;charset=x;base64,AAAA', 'data:IMAGE/PNG;base64,AAAA', 'data:image/png;base64,AAAA\n', 42]) {
      assert.equal(parseImageDataUrl(bad), null, String(bad));
    }
  });
});

describe('the automatic backup', () => {
  test('rotation: the file before is kept whenever it held cahiers', () => {
    const table = [
      [null, null],
      ['{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"x","cahiers":[],"templates":[', null],
      ['{"appName":"Kovrel","cahiers":[ ] ,', null],
      ['{"appName":"Kovrel","version":1,"type":"full-backup","exportedAt":"x","cahiers":[{"id":"c', AUTO_BACKUP_PREVIOUS_FILE_NAME],
      ['garbage', AUTO_BACKUP_PREVIOUS_FILE_NAME],
      ['{"appName":"Kovrel","cahiers"', AUTO_BACKUP_PREVIOUS_FILE_NAME],
    ];
    for (const [head, kept] of table) assert.equal(autoBackupRotation(head).keepPreviousAs, kept, String(head));
  });

  test('runs on an emptied store never lose the last backup that held cahiers', async () => {
    const files = installDataFolder();
    await smallStore();
    assert.ok((await runAutoBackup()) instanceof Date);
    const first = files.get(AUTO_BACKUP_FILE_NAME);
    assert.equal(first, JSON.stringify(JSON.parse(first)), 'compact text');
    assert.equal(JSON.parse(first).cahiers.length, 2);
    await clearStores();
    await runAutoBackup();
    await runAutoBackup();
    assert.equal(JSON.parse(files.get(AUTO_BACKUP_FILE_NAME)).cahiers.length, 0);
    assert.equal(files.get(AUTO_BACKUP_PREVIOUS_FILE_NAME), first);
  });

  test('a large text reaches the host in parts that never split a character', async () => {
    const files = installDataFolder();
    await smallStore();
    // A name with characters outside the basic plane, long enough to need several parts.
    await storage.putCahier(cahier('c9', { name: '💾📚'.repeat(200_000) }));
    await runAutoBackup();
    const calls = globalThis.kovrelHost.calls.invoke.filter((c) => c.command === 'write_app_data_file');
    assert.ok(calls.length > 2);
    assert.deepEqual(calls.map((c) => c.args.part ?? null).filter((p, i, a) => a.indexOf(p) === i), ['first', 'more', 'last']);
    for (const { args } of calls) {
      const first = args.contents.charCodeAt(0);
      const last = args.contents.charCodeAt(args.contents.length - 1);
      assert.ok(!(first >= 0xdc00 && first <= 0xdfff) && !(last >= 0xd800 && last <= 0xdbff), 'a part splits a character');
    }
    const written = JSON.parse(files.get(AUTO_BACKUP_FILE_NAME));
    assert.equal(written.cahiers.find((c) => c.id === 'c9').name, '💾📚'.repeat(200_000));
    assert.equal(calls.at(-1).args.keepPreviousAs, undefined, 'no earlier file to keep');
  });

  test('without the native host nothing runs', async () => {
    removeFakeHost();
    assert.equal(await runAutoBackup(), false);
  });
});
