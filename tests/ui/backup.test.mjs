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
import { APPRECIATION_LEAF_ID, PINK_CONTINUOUS_TEMPLATE, ensureBuiltinTemplatesSeeded } from '../../ui/js/templates/templates.js';
import { DEFAULT_APPRECIATION_SCALE, scaleInUse, suggestAppreciations } from '../../ui/js/templates/appreciation-scale.js';
import { JOURNAL_LEVELS } from '../../ui/js/journal/levels.js';
import { restoreLevelDefaults } from '../../ui/js/journal/curriculum-model.js';
import { solidPng, pngHeader, dataUrl } from './helpers/pictures.mjs';

// One database for the file (the storage module keeps its connection);
// every test starts from empty stores.
installFreshIndexedDB();
const STORES = ['templates', 'cahiers', 'backgrounds', 'sourceWorkbooks', 'curriculum', 'settings'];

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

const PNG = solidPng(2, 1);
const PNG_DATA_URL = `data:image/png;base64,${Buffer.from(PNG).toString('base64')}`;
const WORKBOOK = new Uint8Array([0x50, 0x4b, 3, 4, 0, 255, 7]);
const NOW = new Date(Date.UTC(2026, 2, 5, 8, 9, 10, 11));
const LEVEL = JOURNAL_LEVELS[0];
const CURRICULUM = [{ maydan: 'x', maquta3: [] }];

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
  await storage.putCurriculumOverride(LEVEL, CURRICULUM);
}

beforeEach(clearStores);
afterEach(() => {
  removeFakeHost();
  for (const level of JOURNAL_LEVELS) restoreLevelDefaults(level);
});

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
    assert.deepEqual(object.curriculumOverrides.map((r) => [r.level, r.data]), [[LEVEL, CURRICULUM]]);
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
  const TEMPLATE = { id: 'tpl_a', name: 'A', columns: [{ id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' }] };
  const yes = { confirm: async () => true };

  test('recognition: accepted and refused files', async () => {
    const tpl = JSON.stringify(TEMPLATE);
    const table = [
      ['{"cahiers": []', MESSAGES.notJson],
      ['not json', MESSAGES.notJson],
      ['null', MESSAGES.notRecognised],
      ['[1, 2]', MESSAGES.notRecognised],
      ['{"appName": "Other", "cahiers": ""}', MESSAGES.notRecognised],
      ['{"cahiers": 0, "cahier": false}', MESSAGES.notRecognised],
      ['{"type": "single-cahier", "appName": "Kovrel"}', MESSAGES.cannotRestore],
      ['{"cahier": "x"}', MESSAGES.cannotRestore],
      // The cahier is the whole file: refused, and named.
      ['{"cahier": {"students": 3}}', `${MESSAGES.cannotRestore}\nلم يُسترجع ما يلي لأنه تالف في الملف:\n• دفاتر: «دفتر»`],
      ['{"appName": "Kovrel"}', { type: 'full', count: 0, templatesCount: 0, report: '' }],
      ['{"cahiers": "x"}', { type: 'full', count: 0, templatesCount: 0, report: 'لم يُسترجع ما يلي لأنه تالف في الملف:\n• قائمة «cahiers» ليست قائمة صالحة' }],
      ['\uFEFF{"cahiers": []}', { type: 'full', count: 0, templatesCount: 0, report: '' }],
      [`{"templates": [${tpl}], "cahiers": [{"id": "k1", "templateId": "tpl_a"}, {"name": "no id", "students": []}]}`, { type: 'full', count: 1, templatesCount: 1, report: '' }],
      ['{"cahier": {"meta": {"fawj": "فوج 2"}, "templateId": "tpl_a", "students": []}}', { type: 'single', count: 1, title: 'فوج 2', report: '' }],
    ];
    for (const [text, expected] of table) {
      if (typeof expected === 'string') {
        await assert.rejects(restoreBackup(file(text), yes), { message: expected }, text);
      } else {
        assert.deepEqual(await restoreBackup(file(text), yes), expected, text);
      }
    }
    // A missing row list reads as empty; the single file without an id got one of the store's own.
    const stored = await storage.getAllCahiers();
    assert.deepEqual(stored.find((c) => c.id === 'k1').students, []);
    assert.equal(stored.length, 2);
    assert.ok(stored.some((c) => /^cahier_\d+_[0-9a-z]+$/.test(c.id)));
  });

  test('a backup restores whole: records, bytes, background, createdAt from the file', async () => {
    await smallStore();
    const object = await buildFullBackupPayload({ now: NOW });
    const before = await snapshot();
    await clearStores();
    const result = await restoreBackup(file(JSON.stringify(object, null, 2)));
    assert.deepEqual(result, { type: 'full', count: 2, templatesCount: 1, report: '' });
    const after = await snapshot();
    assert.deepEqual(after.cahiers.map((c) => [c.id, c.createdAt, c.students]), before.cahiers.map((c) => [c.id, c.createdAt, c.students]));
    assert.deepEqual(after.sourceWorkbooks.map((w) => [w.id, w.fileName, [...w.bytes]]), [['wb_1', 'classe.xlsx', [...WORKBOOK]]]);
    assert.deepEqual(after.backgrounds, [
      { role: 'cover', mimeType: 'image/png', size: PNG.length },
      { role: 'print', mimeType: 'image/png', size: PNG.length },
    ]);
    assert.deepEqual(after.curriculum.map((r) => [r.level, r.data]), [[LEVEL, CURRICULUM]]);
  });

  test('a restored curriculum is in effect at once: the journal offers its domains without a restart', async () => {
    const { liveLevelTree } = await import('../../ui/js/journal/curriculum-model.js');
    const { getJournalMaydanOptions } = await import('../../ui/js/journal/pickers.js');
    const level = JOURNAL_LEVELS[2];
    const tree = structuredClone(liveLevelTree(level));
    tree.push({ maydan: 'ميدان من النسخة', maquta3: [{ name: 'مقطع من النسخة', mohtawa: [] }] });
    await storage.putCurriculumOverride(level, tree);
    const object = await buildFullBackupPayload({ now: NOW });
    await clearStores();
    assert.ok(!getJournalMaydanOptions('3AM').includes('ميدان من النسخة'));
    await restoreBackup(file(JSON.stringify(object)));
    assert.ok(getJournalMaydanOptions('3AM').includes('ميدان من النسخة'));
  });

  test('an older backup over newer work: the question counts and names; declined writes nothing, accepted replaces', async () => {
    await smallStore();
    const old = await buildFullBackupPayload({ now: NOW });
    // After the backup: c1 gets a newer mark, c3 is new; the file also brings c0, which the store lacks.
    const c1 = await storage.getCahier('c1');
    c1.students[0].values.examen = '19';
    await new Promise((resolve) => setTimeout(resolve, 5));
    await storage.putCahier(c1);
    await storage.putCahier(cahier('c3'));
    old.cahiers.push({ ...cahier('c0'), updatedAt: 1 });
    const before = await snapshot();
    const asked = [];
    const no = { confirm: async (text) => (asked.push(text), false) };
    assert.equal(await restoreBackup(file(JSON.stringify(old)), no), null);
    assert.deepEqual(await snapshot(), before, 'declined: nothing written');
    assert.deepEqual(asked, [
      [
        'سيُكتب محتوى هذا الملف فوق ما هو محفوظ في البرنامج:',
        '• دفاتر جديدة تُضاف: 1',
        '• دفاتر محفوظة تُستبدل بنسختها في الملف: 2',
        '• نماذج من صنعك تُستبدل بنسختها في الملف: 1',
        '• خلفيات تُستبدل: شاشة الغلاف، الطباعة',
        `• منهاج المستويات: ${LEVEL}`,
        '⚠️ النسخة المحفوظة في البرنامج أحدث من نسخة الملف في: «Cahier c1» — ستضيع التعديلات التي أُجريت عليها بعد هذه النسخة الاحتياطية.',
        'هل تريد متابعة الاسترجاع؟',
      ].join('\n'),
    ]);
    const result = await restoreBackup(file(JSON.stringify(old)), yes);
    assert.equal(result.count, 3);
    assert.equal((await storage.getCahier('c1')).students[0].values.examen, '12', 'accepted: the file\'s copy');
    assert.ok(await storage.getCahier('c3'), 'a cahier only the store holds stays');
  });

  test('the comparison: adds, replaces, newer by updatedAt; first five names and the rest counted', async () => {
    const { restoreComparison, restoreNeedsQuestion, nameList } = await import('../../ui/js/backup/backup-format.js');
    const stored = Array.from({ length: 8 }, (_, i) => ({ id: `s${i}`, name: `دفتر ${i}`, updatedAt: 100 }));
    const plan = {
      cahiers: [
        ...stored.slice(0, 7).map((c, i) => ({ id: c.id, updatedAt: i === 6 ? 100 : 50 })),
        { id: 'n1', updatedAt: 10 },
        { name: 'no id' },
        { id: 's7' }, // no time in the file: the stored copy is newer
      ],
      templates: [{ id: 'mine' }, { id: 'pink-continuous-v1' }],
      backgrounds: [{ role: 'print' }],
      curriculum: null,
    };
    const comparison = restoreComparison(plan, {
      cahiers: stored,
      templates: [{ id: 'mine' }, { id: 'pink-continuous-v1', builtin: true }],
      backgroundRoles: ['cover'],
    });
    assert.deepEqual(comparison, {
      storedCahiers: 8,
      adds: 2,
      replaces: 8,
      newer: ['دفتر 0', 'دفتر 1', 'دفتر 2', 'دفتر 3', 'دفتر 4', 'دفتر 5', 'دفتر 7'],
      templates: 1,
      backgrounds: [],
      levels: [],
    });
    assert.equal(nameList(comparison.newer), '«دفتر 0»، «دفتر 1»، «دفتر 2»، «دفتر 3»، «دفتر 4» و2 غيرها');
    // A first restore on a fresh machine asks nothing; one touching anything stored asks.
    const empty = restoreComparison({ ...plan, templates: [], backgrounds: [] }, { templates: [{ id: 'pink-continuous-v1', builtin: true }] });
    assert.equal(restoreNeedsQuestion(empty), false);
    assert.equal(restoreNeedsQuestion(comparison), true);
  });

  test('one damaged entry is left out and named; everything else is restored', async () => {
    await smallStore();
    const good = await buildFullBackupPayload({ now: NOW });
    const SKIPPED = 'لم يُسترجع ما يلي لأنه تالف في الملف:';
    const cases = [
      // name, change, what the report says, what must be missing afterwards
      ['workbook base64 broken', (o) => (o.sourceWorkbooks[1].base64 = 'UEsD BA=='),
        [SKIPPED, '• ملفات Excel المصدر: «classe.xlsx»', 'لم يُسترجع ملف Excel المصدر لهذه الدفاتر، وسيُنشئ تصديرها ملفًا جديدًا: «Cahier c2».'],
        async () => assert.equal(await storage.getSourceWorkbook('wb_1'), undefined)],
      ['rows not a list', (o) => o.cahiers.splice(1, 0, { id: 'mid', name: 'الوسط', templateId: 'tpl_a', students: 'x' }), [SKIPPED, '• دفاتر: «الوسط»'],
        async () => assert.equal(await storage.getCahier('mid'), undefined)],
      ['cahier id a number', (o) => o.cahiers.push({ id: 7, students: [] }), [SKIPPED, '• دفاتر: «رقم 3»']],
      ['row not an object', (o) => o.cahiers[1].students.push(5), [SKIPPED, '• دفاتر: «Cahier c2»'],
        async () => assert.equal(await storage.getCahier('c2'), undefined)],
      ['template column without id', (o) => o.templates.push({ id: 'tpl_b', name: 'ب', columns: [{ kind: 'leaf' }] }), [SKIPPED, '• نماذج: «ب»']],
      ['workbook id a number', (o) => o.sourceWorkbooks.push({ id: 3, base64: 'AA==' }), [SKIPPED, '• ملفات Excel المصدر: «رقم 3»']],
      ['curriculum level a list', (o) => o.curriculumOverrides.push({ level: [], data: [] }), [SKIPPED, '• منهاج المستويات: «رقم 2»']],
      ['curriculum of an unknown level', (o) => o.curriculumOverrides.push({ level: '5AM', data: [] }), [SKIPPED, '• منهاج المستويات: «5AM»']],
      ['a list that is no list', (o) => (o.curriculumOverrides = { a: 1 }), [SKIPPED, '• قائمة «curriculumOverrides» ليست قائمة صالحة']],
      ['background: html', (o) => (o.backgrounds[0].dataUrl = 'data:text/html;base64,PHNjcmlwdD4='), [SKIPPED, '• خلفية شاشة الغلاف: الصورة لا تُقرأ'],
        async () => assert.equal(await storage.getBackground('cover'), undefined)],
      ['background: svg', (o) => (o.backgrounds[0].dataUrl = 'data:image/svg+xml;base64,PHN2Zz4='), [SKIPPED, '• خلفية شاشة الغلاف: الصورة لا تُقرأ']],
      ['background: escapes the string', (o) => (o.backgrounds[0].dataUrl = 'data:image/png;base64,AAAA");background:url("http://x/y'), [SKIPPED, '• خلفية شاشة الغلاف: الصورة لا تُقرأ']],
      ['background: not a data URL', (o) => (o.backgrounds[0].dataUrl = 'file:///etc/passwd'), [SKIPPED, '• خلفية شاشة الغلاف: الصورة لا تُقرأ']],
      ['background: png signature only', (o) => (o.backgrounds[0].dataUrl = dataUrl(PNG.subarray(0, 10))), [SKIPPED, '• خلفية شاشة الغلاف: الصورة لا تُقرأ']],
      ['background: unknown role', (o) => (o.backgrounds[0].role = '__proto__'), [SKIPPED, '• خلفية رقم 1: الصورة لا تُقرأ']],
      ['background: 20000² declared', (o) => (o.backgrounds[1].dataUrl = dataUrl(pngHeader(20000, 20000))),
        [SKIPPED, '• خلفية الطباعة: الصورة كبيرة جدًا (20000 × 20000 بكسل)'],
        async () => assert.equal(await storage.getBackground('print'), undefined)],
    ];
    for (const [name, change, report, missing] of cases) {
      await clearStores();
      const copy = structuredClone(good);
      change(copy);
      const result = await restoreBackup(file(JSON.stringify(copy)));
      assert.equal(result.report, report.join('\n'), name);
      // The rest of the file is all there.
      const after = await snapshot();
      assert.ok(after.templates.some((t) => t.id === 'tpl_a'), name);
      assert.ok(after.cahiers.some((c) => c.id === 'c1'), name);
      assert.ok(after.sourceWorkbooks.length + after.backgrounds.length + after.curriculum.length >= 3, name);
      await missing?.();
    }
  });

  test('the limits of a workbook import: long texts cut, rows past the limit left out, the teacher told', async () => {
    const rows = Array.from({ length: 10050 }, (_, i) => ({ id: `r${i}`, order: i, values: { nom_complet: `تلميذ ${i}` } }));
    const backup = {
      appName: 'Kovrel',
      templates: [TEMPLATE],
      cahiers: [
        { id: 'big', name: 'كبير', templateId: 'tpl_a', students: rows },
        { id: 'long', name: 'ن'.repeat(10 * 1024 * 1024), templateId: 'tpl_a', meta: { fawj: 'ف'.repeat(2000) }, students: [{ id: 'x', values: { nom_complet: 'س'.repeat(1500) } }] },
      ],
    };
    const result = await restoreBackup(file(JSON.stringify(backup)));
    const shortName = `${'ن'.repeat(59)}…`;
    assert.equal(result.report, [
      `تم اختصار 3 نصوص أطول من 1000 حرف في: «${shortName}».`,
      'الدفتر «كبير»: لم يُسترجع منه 50 سطرًا بعد السطر 10000.',
    ].join('\n'));
    const big = await storage.getCahier('big');
    assert.equal(big.students.length, 10000);
    assert.equal(big.students.at(-1).id, 'r9999');
    const long = await storage.getCahier('long');
    assert.equal(long.name.length, 1000);
    assert.ok(long.name.endsWith('…'));
    assert.equal(long.students[0].values.nom_complet.length, 1000);
    // A member name that long is no record of the program's: the cahier is left out.
    const keyed = { cahiers: [{ id: 'k', name: 'مفتاح', templateId: 'tpl_a', students: [{ values: { ['k'.repeat(1001)]: '1' } }] }] };
    assert.match((await restoreBackup(file(JSON.stringify(keyed)), yes)).report, /• دفاتر: «مفتاح»/);
  });

  test('a cahier whose template is nowhere is reported, not stored; its own copy of the template stands in', async () => {
    await storage.putTemplate({ id: 'tpl_stored', name: 'S', columns: [] });
    const backup = {
      cahiers: [
        { id: 'a', name: 'بلا نموذج', templateId: 'tpl_gone', students: [] },
        { id: 'b', name: 'بلا معرّف نموذج', students: [] },
        { id: 'c', name: 'نموذج في البرنامج', templateId: 'tpl_stored', students: [] },
        { id: 'd', name: 'نسخته معه', templateId: 'tpl_own', template: { id: 'tpl_own', name: 'O', columns: [] }, students: [] },
      ],
    };
    const result = await restoreBackup(file(JSON.stringify(backup)), yes);
    assert.equal(result.count, 2);
    assert.equal(result.report, 'لم تُسترجع هذه الدفاتر لأن نموذجها غير موجود في الملف ولا في البرنامج: «بلا نموذج»، «بلا معرّف نموذج».');
    assert.deepEqual((await storage.getAllCahiers()).map((c) => c.id), ['c', 'd']);
    assert.equal((await storage.getTemplate('tpl_own')).name, 'O');
  });

  test('column ids every record already answers to are refused; such value keys are dropped', async () => {
    const { isUsableColumnId } = await import('../../ui/js/templates/templates.js');
    for (const id of ['__proto__', 'constructor', 'toString', 'hasOwnProperty', 'valueOf', '', 7, null]) assert.equal(isUsableColumnId(id), false, String(id));
    for (const id of ['examen', 'col_1700000000000_abc123', 'proto', '__proto']) assert.equal(isUsableColumnId(id), true, id);

    const bad = (id) => ({ id: `tpl_${id}`, name: id, columns: [{ id: 'g', kind: 'group', children: [{ id, kind: 'leaf', type: 'grade' }] }] });
    const text = `{"templates": [${JSON.stringify(TEMPLATE)}, ${['__proto__', 'constructor', 'toString'].map((id) => JSON.stringify(bad(id))).join(', ')}],
      "cahiers": [{"id": "v", "templateId": "tpl_a", "columnOverrides": {"__proto__": {"visible": false}}, "students": [{"id": "r", "values": {"nom_complet": "أ", "__proto__": {"polluted": 1}, "toString": "12"}}]}]}`;
    const result = await restoreBackup(file(text), yes);
    assert.equal(result.report, 'لم يُسترجع ما يلي لأنه تالف في الملف:\n• نماذج: «__proto__»، «constructor»، «toString»');
    const row = (await storage.getCahier('v')).students[0];
    assert.deepEqual(Object.keys(row.values), ['nom_complet']);
    assert.equal(Object.getPrototypeOf(row.values), Object.prototype);
    assert.deepEqual(Object.keys((await storage.getCahier('v')).columnOverrides), []);
  });

  test('a restored curriculum meets the limits of an imported level file', async () => {
    const level = JOURNAL_LEVELS[1];
    const flood = { appName: 'Kovrel', curriculumOverrides: [{ level, data: Array(60000).fill(1) }, { level: JOURNAL_LEVELS[3], data: CURRICULUM }] };
    const result = await restoreBackup(file(JSON.stringify(flood)));
    assert.equal(result.report, `لم يُسترجع ما يلي لأنه تالف في الملف:\n• منهاج المستويات: «${level}»`);
    assert.deepEqual((await storage.getAllCurriculumOverrides()).map((r) => r.level), [JOURNAL_LEVELS[3]]);
  });

  test('big files: nested too deep, or over the size limit before it is read', async () => {
    let deep = '0';
    for (let i = 0; i < MAX_JSON_DEPTH + 5; i += 1) deep = `[${deep}]`;
    await assert.rejects(restoreBackup(file(`{"cahiers": [], "x": ${deep}}`)), { message: MESSAGES.notRecognised });
    let read = false;
    const huge = { size: MAX_BACKUP_BYTES + 1, text: async () => ((read = true), '{}') };
    await assert.rejects(restoreBackup(huge), { message: MESSAGES.cannotRestore });
    assert.equal(read, false, 'a file over the limit is not read');
    assert.deepEqual((await snapshot()).cahiers, []);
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

describe('restore: hostile records, built-in templates, limits and the newer copy', () => {
  function file(text) {
    return { size: Buffer.byteLength(text), text: async () => text };
  }
  const yes = { confirm: async () => true };
  const TEMPLATE = { id: 'tpl_a', name: 'A', columns: [{ id: 'nom_complet', kind: 'leaf', type: 'text', label: 'الاسم' }] };
  const SKIPPED = 'لم يُسترجع ما يلي لأنه تالف في الملف:';
  const POISON = { toString: 0 };

  // Field, bad value: each makes its entry no record of the program's.
  const CAHIER_CASES = [
    ['meta.fawj', (c) => (c.meta.fawj = POISON)],
    ['meta.sourceSheetName', (c) => (c.meta.sourceSheetName = ['Feuil1'])],
    ['meta.qism', (c) => (c.meta.qism = 5)],
    ['meta.teacherName', (c) => (c.meta.teacherName = true)],
    ['meta.selectedTermId', (c) => (c.meta.selectedTermId = { id: 'grp_fasl1' })],
    ['meta.absencePenalty', (c) => (c.meta.absencePenalty = POISON)],
    ['meta.sheetLayout', (c) => (c.meta.sheetLayout = 'A1')],
    ['meta.sheetLayout.colIndexByLeafId', (c) => (c.meta.sheetLayout = { headerRowIdx: 3, colIndexByLeafId: { examen: POISON } })],
    ['meta', (c) => (c.meta = ['x'])],
    ['name', (c) => (c.name = POISON)],
    ['templateId', (c) => (c.templateId = 7)],
    ['updatedAt', (c) => (c.updatedAt = '2026-01-01')],
    ['a mark', (c) => (c.students[0].values.examen = POISON)],
    ['nom_complet', (c) => (c.students[0].values.nom_complet = { ar: 'أحمد' })],
    ['a list holding an object', (c) => (c.students[0].values.content = [{}])],
    ['autoValues', (c) => (c.students[0].autoValues = { eval_moyenne: POISON })],
    ['row status', (c) => (c.students[0].status = 1)],
    ['row order', (c) => (c.students[0].order = '0')],
    ['row id', (c) => (c.students[0].id = POISON)],
    ['a column override', (c) => (c.columnOverrides = { examen: 'hidden' })],
  ];
  const TEMPLATE_CASES = [
    ['name', (t) => (t.name = POISON)],
    ['direction', (t) => (t.direction = 1)],
    ['label', (t) => (t.columns[0].label = POISON)],
    ['printLabel', (t) => (t.columns[0].printLabel = 3)],
    ['width', (t) => (t.columns[0].width = '90')],
    ['visible', (t) => (t.columns[0].visible = 'yes')],
    ['meta.options', (t) => (t.columns[0].meta = { options: ['', POISON] })],
    ['meta.min', (t) => (t.columns[0].meta = { min: '0' })],
    ['meta.dynamicOptions', (t) => (t.columns[0].meta = { dynamicOptions: [] })],
  ];

  function fileWith(change) {
    const bad = { ...cahier('bad'), name: 'السيئ', meta: {}, columnOverrides: {} };
    const badTemplate = { id: 'tpl_bad', name: 'قالب سيئ', columns: [{ id: 'x', kind: 'leaf', type: 'text', label: 'س' }] };
    change(bad, badTemplate);
    return {
      appName: 'Kovrel',
      templates: [TEMPLATE, badTemplate],
      cahiers: [cahier('g1'), bad, cahier('g2')],
    };
  }

  test('a field of the wrong type leaves its entry out, named; the rest is restored', async () => {
    for (const [field, change] of CAHIER_CASES) {
      await clearStores();
      const text = JSON.stringify(fileWith((bad) => change(bad)));
      const result = await restoreBackup(file(text), yes);
      // The poisoned cahier has no usable name of its own when its name is the fault.
      const name = field === 'name' ? 'bad' : 'السيئ';
      assert.equal(result.report, `${SKIPPED}\n• دفاتر: «${name}»`, field);
      assert.deepEqual((await storage.getAllCahiers()).map((c) => c.id), ['g1', 'g2'], field);
    }
    for (const [field, change] of TEMPLATE_CASES) {
      await clearStores();
      const result = await restoreBackup(file(JSON.stringify(fileWith((_, t) => change(t)))), yes);
      const name = field === 'name' ? 'tpl_bad' : 'قالب سيئ';
      assert.equal(result.report, `${SKIPPED}\n• نماذج: «${name}»`, field);
      assert.deepEqual((await storage.getAllTemplates()).map((t) => t.id), ['tpl_a'], field);
      assert.equal(result.count, 3, field);
    }
  });

  test('every value form the program writes passes', async () => {
    const fine = fileWith((c, t) => {
      Object.assign(c.meta, { fawj: 'فوج 1', absencePenalty: '0.5', stationGroupSize: 2, selectedTermId: null, journalDateFrom: null,
        sheetLayout: { headerRowIdx: 4, colIndexByLeafId: { examen: 7 }, obsColIdx: 9 } });
      Object.assign(c.students[0], { rowIdx: 3, autoValues: { eval_moyenne: '', moyenne_matiere: 12.5 } });
      Object.assign(c.students[0].values, { absences: 2, present: true, content: ['أ', 'ب'], notes: null });
      c.columnOverrides = { examen: { visible: false, width: 80 } };
      t.columns[0] = { ...t.columns[0], printLabel: 'س', width: 90, visible: true, locked: false, vertical: true,
        meta: { options: ['', 'فوج 1'], min: 0, max: 20, freetext: true, textDir: 'ltr' } };
    });
    const result = await restoreBackup(file(JSON.stringify(fine)), yes);
    assert.deepEqual([result.count, result.templatesCount, result.report], [3, 2, '']);
  });

  test('a single-cahier file whose cahier is poisoned is refused, naming it; nothing is written', async () => {
    await smallStore();
    const before = await snapshot();
    const single = { appName: 'Kovrel', type: 'single-cahier', cahier: { ...cahier('p'), name: 'المسموم', meta: { fawj: POISON } } };
    await assert.rejects(restoreBackup(file(JSON.stringify(single)), yes), {
      message: `${MESSAGES.cannotRestore}\n${SKIPPED}\n• دفاتر: «المسموم»`,
    });
    assert.deepEqual(await snapshot(), before);
  });

  test('built-in templates are never replaced: a changed copy is named, the program\'s own passes silently', async () => {
    await ensureBuiltinTemplatesSeeded(storage);
    const { BUILTIN_TEMPLATES, PINK_CONTINUOUS_TEMPLATE } = await import('../../ui/js/templates/templates.js');
    const stored = await storage.getAllTemplates();
    const hijack = { id: 'pink-continuous-v1', name: 'مختطف', builtin: true, columns: [TEMPLATE.columns[0], { id: 'x', kind: 'leaf', type: 'text', label: 'x' }] };
    const full = {
      appName: 'Kovrel',
      // A backup carries the program's own copies, with the store's dates.
      templates: [...stored.filter((t) => t.id !== 'pink-continuous-v1'), hijack, TEMPLATE],
      cahiers: [cahier('c1', { templateId: 'pink-continuous-v1', template: hijack })],
    };
    const result = await restoreBackup(file(JSON.stringify(full)), yes);
    assert.equal(result.templatesCount, 1);
    assert.equal(result.report, 'لم تُسترجع نسخة الملف من هذه النماذج لأنها تحمل معرّف نموذج مدمج في البرنامج، والنماذج المدمجة لا تُستبدل: «مختطف».');
    assert.deepEqual((await storage.getTemplate('pink-continuous-v1')).columns, structuredClone(PINK_CONTINUOUS_TEMPLATE.columns));
    for (const builtin of BUILTIN_TEMPLATES) {
      const single = { type: 'single-cahier', cahier: cahier(`s_${builtin.id}`, { templateId: builtin.id }), template: { ...structuredClone(builtin), columns: [] } };
      const one = await restoreBackup(file(JSON.stringify(single)), yes);
      assert.match(one.report, /النماذج المدمجة لا تُستبدل/, builtin.id);
      assert.deepEqual((await storage.getTemplate(builtin.id)).columns, structuredClone(builtin.columns), builtin.id);
    }
  });

  test('templates over the shared limits are left out with the reason; one over-deep template never rejects the file', async () => {
    const { TEMPLATE_LIMITS } = await import('../../ui/js/templates/templates.js');
    const leaf = (id) => ({ id, kind: 'leaf', type: 'grade', label: id });
    const wide = (count) => Array.from({ length: count }, (_, i) => leaf(`c${i}`));
    let deep = [leaf('bottom')];
    for (let level = 0; level < 29; level += 1) deep = [{ id: `g${level}`, kind: 'group', label: 'م', children: deep }];
    const full = {
      appName: 'Kovrel',
      templates: [
        TEMPLATE,
        { id: 'tpl_widest', name: 'الأعرض', columns: wide(TEMPLATE_LIMITS.leaves) },
        { id: 'tpl_wide', name: 'عريض', columns: wide(TEMPLATE_LIMITS.leaves + 1) },
        { id: 'tpl_deep', name: 'عميق', columns: deep },
        { id: 'tpl_nodes', name: 'كثير المجموعات', columns: Array.from({ length: TEMPLATE_LIMITS.nodes + 1 }, (_, i) => ({ id: `e${i}`, kind: 'group', label: 'م', children: [] })) },
      ],
      cahiers: [
        cahier('c1'),
        // Its own copy is too deep: dropped, the cahier comes back on the stored template.
        cahier('c2', { templateId: 'tpl_a', template: { id: 'tpl_a', name: 'A', columns: deep } }),
        cahier('c3', { templateId: 'tpl_deep' }),
      ],
    };
    const result = await restoreBackup(file(JSON.stringify(full)), yes);
    assert.equal(result.report, [
      SKIPPED,
      '• النموذج «عريض»: عدد أعمدته يتجاوز الحد الأقصى للنموذج (120 عمودًا).',
      '• النموذج «عميق»: تتداخل مجموعاته أعمق من الحد الأقصى للنموذج (4 مستويات من العناوين).',
      '• النموذج «كثير المجموعات»: عدد أعمدته ومجموعاته معًا يتجاوز الحد الأقصى للنموذج (160 عنصرًا).',
      'لم تُسترجع هذه الدفاتر لأن نموذجها غير موجود في الملف ولا في البرنامج: «Cahier c3».',
    ].join('\n'));
    assert.deepEqual((await storage.getAllTemplates()).map((t) => t.id), ['tpl_a', 'tpl_widest']);
    const stored = await storage.getAllCahiers();
    assert.deepEqual(stored.map((c) => c.id), ['c1', 'c2']);
    assert.equal(stored[1].template, undefined);
  });

  test('the newer copy: content decides where a date cannot be trusted', async () => {
    const { storedCopyIsNewer } = await import('../../ui/js/backup/backup-format.js');
    const now = 1_000_000;
    const record = (updatedAt) => ({ ...cahier('c'), updatedAt, createdAt: 1 });
    const other = (updatedAt) => ({ ...record(updatedAt), students: [{ id: 'c_r1', order: 0, values: { nom_complet: 'أحمد', examen: '19' } }] });
    const cases = [
      // stored, file, newer?
      ['stored newer, other content', other(900), record(500), true],
      ['stored newer, same content', record(900), { ...record(500), template: TEMPLATE }, false],
      ['file newer', other(500), record(900), false],
      ['file from a clock ahead, other content', other(900), record(now + 86_400_000), true],
      ['file from a clock ahead, same content', record(900), record(now + 86_400_000), false],
      ['stored from a clock ahead, other content', other(now + 5), record(900), true],
      ['file without a date, other content', other(900), { ...record(0), updatedAt: undefined }, true],
    ];
    for (const [name, storedCopy, fileCopy, expected] of cases) assert.equal(storedCopyIsNewer(storedCopy, fileCopy, now), expected, name);
  });

  test('a restore keeps the file\'s dates, so restoring the right copy after a wrong one warns nothing; ids counted once', async () => {
    await storage.putTemplate(TEMPLATE);
    const right = { appName: 'Kovrel', cahiers: [{ ...cahier('c1'), createdAt: 100, updatedAt: 5_000 }, { ...cahier('c2'), createdAt: 100, updatedAt: 5_000 }] };
    const wrong = structuredClone(right);
    wrong.cahiers.forEach((c) => ((c.updatedAt = 4_000), (c.students[0].values.examen = '3')));
    await restoreBackup(file(JSON.stringify(right)), yes);
    assert.deepEqual((await storage.getAllCahiers()).map((c) => [c.createdAt, c.updatedAt]), [[100, 5_000], [100, 5_000]]);
    const asked = [];
    const ask = { confirm: async (text) => (asked.push(text), true) };
    await restoreBackup(file(JSON.stringify(wrong)), ask);
    assert.match(asked.pop(), /أحدث من نسخة الملف في: «Cahier c1»، «Cahier c2»/, 'the wrong, older copy warns');
    await restoreBackup(file(JSON.stringify(right)), ask);
    assert.doesNotMatch(asked.pop(), /أحدث/, 'the right copy after it does not');
    // The same cahier twice in one file: one replacement, one cahier counted; the last copy is written.
    const twice = { appName: 'Kovrel', cahiers: [right.cahiers[0], right.cahiers[1], { ...wrong.cahiers[0], updatedAt: 6_000 }] };
    const result = await restoreBackup(file(JSON.stringify(twice)), ask);
    assert.match(asked.pop(), /• دفاتر محفوظة تُستبدل بنسختها في الملف: 2\n/);
    assert.equal(result.count, 2);
    assert.equal((await storage.getCahier('c1')).students[0].values.examen, '3');
  });
});

describe('the appreciation scale in backups, and backups from before it', () => {
  function file(text) {
    return { size: Buffer.byteLength(text), text: async () => text };
  }
  const yes = { confirm: async () => true };
  const SCALE = [
    { from: 0, phrase: 'يحتاج إلى متابعة' },
    { from: 10, phrase: 'مقبول' },
    { from: 15.5, phrase: 'ممتاز' },
  ];

  test("the teacher's scale travels in the full backup and comes back; a backup without one keeps the stored scale", async () => {
    await smallStore();
    assert.equal('appreciationScale' in (await buildFullBackupPayload({ now: NOW })), false, 'nothing written, nothing carried');
    await storage.putAppreciationScale(SCALE);
    const object = await buildFullBackupPayload({ now: NOW });
    assert.deepEqual(object.appreciationScale, SCALE);
    await clearStores();
    assert.equal((await restoreBackup(file(JSON.stringify(object)), yes)).report, '');
    assert.deepEqual(await storage.getAppreciationScale(), SCALE);

    const other = [{ from: 0, phrase: 'آخر' }];
    await storage.putAppreciationScale(other);
    delete object.appreciationScale;
    await restoreBackup(file(JSON.stringify(object)), yes);
    assert.deepEqual(await storage.getAppreciationScale(), other);
  });

  test('a scale that cannot be used is left out and named; the stored scale and the rest of the file stay', async () => {
    await smallStore();
    const good = await buildFullBackupPayload({ now: NOW });
    const named = 'لم يُسترجع ما يلي لأنه تالف في الملف:\n• سلّم التقديرات: غير صالح، وبقي السلّم المحفوظ في البرنامج';
    const cases = [
      ['not a list', { from: 0, phrase: 'x' }],
      ['no band', []],
      ['out of order', [{ from: 10, phrase: 'a' }, { from: 8, phrase: 'b' }]],
      ['twice the same edge', [{ from: 0, phrase: 'a' }, { from: 0, phrase: 'b' }]],
      ['above 20', [{ from: 0, phrase: 'a' }, { from: 21, phrase: 'b' }]],
      ['below 0', [{ from: -1, phrase: 'a' }]],
      ['edge as text', [{ from: '0', phrase: 'a' }]],
      ['empty phrase', [{ from: 0, phrase: '  ' }]],
      ['phrase not text', [{ from: 0, phrase: { html: '<b>' } }]],
      ['phrase of two lines', [{ from: 0, phrase: 'a\nb' }]],
      ['phrase too long', [{ from: 0, phrase: 'ن'.repeat(121) }]],
      ['too many bands', Array.from({ length: 13 }, (_, i) => ({ from: i, phrase: `p${i}` }))],
    ];
    for (const [name, scale] of cases) {
      await clearStores();
      await storage.putAppreciationScale(SCALE);
      const result = await restoreBackup(file(JSON.stringify({ ...good, appreciationScale: scale })), yes);
      assert.equal(result.report, named, name);
      assert.equal(result.count, 2, name);
      assert.deepEqual(await storage.getAppreciationScale(), SCALE, name);
    }
  });

  test('a backup written before appreciations restores: the marks, no word about the built-in template, the default scale', async () => {
    // The previous program's own shape: the grade book's built-in template
    // without the appreciation column, a cahier saved from the workspace
    // with that copy embedded, and no scale.
    const previousGradeBook = structuredClone(PINK_CONTINUOUS_TEMPLATE);
    previousGradeBook.columns = previousGradeBook.columns.filter((node) => node.id !== APPRECIATION_LEAF_ID);
    Object.assign(previousGradeBook, { createdAt: 1_700_000_000_000, updatedAt: 1_700_000_000_000 });
    const student = (id, values) => ({ id, order: 0, rowIdx: 9, values: { nom_complet: id, ...values }, autoValues: {} });
    const old = {
      appName: 'Kovrel',
      version: 1,
      type: 'full-backup',
      exportedAt: '2026-01-10T08:00:00.000Z',
      cahiers: [{
        id: 'cahier_old', templateId: previousGradeBook.id, template: previousGradeBook, name: '1م1',
        meta: { fawj: '1م1', sourceWorkbookId: 'wb_old', sourceSheetName: '1م1', origin: 'men-import', sheetLayout: { colIndexByLeafId: { devoir: 4 } } },
        students: [student('أمين', { devoir: '14', moyenne_matiere: '13.5' }), student('سارة', { devoir: '' })],
        columnOverrides: {}, createdAt: 1_700_000_000_000, updatedAt: 1_700_000_500_000,
      }],
      templates: [previousGradeBook],
      backgrounds: [],
      sourceWorkbooks: [{ id: 'wb_old', fileName: 'الأقسام.xlsx', base64: Buffer.from(WORKBOOK).toString('base64') }],
      curriculumOverrides: [],
    };
    await ensureBuiltinTemplatesSeeded(storage);
    const result = await restoreBackup(file(JSON.stringify(old, null, 2)), yes);
    assert.deepEqual(result, { type: 'full', count: 1, templatesCount: 0, report: '' });
    const cahier = await storage.getCahier('cahier_old');
    assert.deepEqual(cahier.students.map((row) => row.values), old.cahiers[0].students.map((row) => row.values));
    assert.deepEqual([...(await storage.getSourceWorkbook('wb_old')).bytes], [...WORKBOOK]);
    // The built-in template stays the program's own, appreciation column included.
    assert.ok((await storage.getTemplate(previousGradeBook.id)).columns.some((node) => node.id === APPRECIATION_LEAF_ID));
    const [summary] = await storage.getCahierSummaries();
    assert.equal(summary.missingMarks, 1);
    // No scale stored: suggestions use the default one.
    assert.equal(await storage.getAppreciationScale(), null);
    const scale = scaleInUse(await storage.getAppreciationScale());
    assert.equal(scale, DEFAULT_APPRECIATION_SCALE);
    assert.deepEqual(suggestAppreciations(cahier, scale).map(({ text }) => text), ['نتائج حسنة، واصل']);

    // A copy of a built-in that is not the program's own, old or new, is still named.
    const changed = structuredClone(old);
    changed.templates[0].name = 'نسخة معدّلة';
    assert.match((await restoreBackup(file(JSON.stringify(changed)), yes)).report, /نسخة معدّلة/);
  });
});
