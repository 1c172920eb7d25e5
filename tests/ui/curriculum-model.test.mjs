import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { journalCurriculum } from '../../ui/js/journal/curriculum.js';
import { journalContent } from '../../ui/js/journal/content.js';
import { JOURNAL_LEVELS } from '../../ui/js/journal/levels.js';
import { buildJournalContentGroups, getJournalMaquta3Options } from '../../ui/js/journal/pickers.js';
import * as M from '../../ui/js/journal/curriculum-model.js';
import '../../ui/app.js';

const [L1, L2, L3, L4] = JOURNAL_LEVELS;

afterEach(() => {
  for (const level of JOURNAL_LEVELS) M.restoreLevelDefaults(level);
});

const msgs = (issues) => issues.map((i) => `${i.severity === 'error' ? '⛔' : '⚠️'} ${i.message}`);

describe('validateUnified', () => {
  test('a table of faulty documents with their exact messages', () => {
    const cases = [
      ['root is an object', { maydan: 'x' }, ['⛔ يجب أن يكون الملف قائمة (array) من الميادين — راجع "📖 شكل الملف المطلوب" بالأسفل.']],
      ['root is null', null, ['⛔ يجب أن يكون الملف قائمة (array) من الميادين — راجع "📖 شكل الملف المطلوب" بالأسفل.']],
      ['an empty level is valid', [], []],
      [
        'domains that are not objects are skipped',
        [null, 'x', []],
        ['⛔ الميدان رقم 1: يجب أن يكون كائناً (object).', '⛔ الميدان رقم 2: يجب أن يكون كائناً (object).', '⛔ الميدان رقم 3: يجب أن يكون كائناً (object).'],
      ],
      [
        'a blank name and no sequence list: the label falls back to the place',
        [{ maydan: '  ' }],
        ['⛔ الميدان رقم 1: يجب أن يحتوي على حقل "maydan" نصي غير فارغ.', '⛔ الميدان رقم 1: يجب أن يحتوي على حقل "maquta3" من نوع قائمة (array).'],
      ],
      [
        'the label uses the trimmed name',
        [{ maydan: ' الشبكات ', maquta3: {} }],
        ['⛔ الميدان "الشبكات": يجب أن يحتوي على حقل "maquta3" من نوع قائمة (array).'],
      ],
      [
        'sequences: not an object, no name, a bad content list',
        [{ maydan: 'م', maquta3: [5, { name: 3, mohtawa: 'x' }, { name: ' س ', mohtawa: null }, { name: 'ع' }] }],
        [
          '⛔ الميدان "م" → المقطع رقم 1: يجب أن يكون كائناً (object).',
          '⛔ الميدان "م" → المقطع رقم 2: يجب أن يحتوي على حقل "name" نصي غير فارغ.',
          '⛔ الميدان "م" → المقطع رقم 2: حقل "mohtawa" يجب أن يكون قائمة (array) إن وُجد.',
          '⛔ الميدان "م" → المقطع "س": حقل "mohtawa" يجب أن يكون قائمة (array) إن وُجد.',
        ],
      ],
      [
        'contents: not an object, no title, bad sub-items; an empty sub-item list is valid',
        [
          {
            maydan: 'م',
            maquta3: [
              {
                name: 'س',
                mohtawa: [
                  'x',
                  { subtitles: ['a'] },
                  { title: 't', subtitles: 'a' },
                  { title: 't', subtitles: ['a', ' '] },
                  { title: 't', subtitles: [1] },
                  { title: 't', subtitles: [] },
                  { title: 't', extra: { kept: true } },
                ],
              },
            ],
          },
        ],
        [
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 1: يجب أن يكون كائناً (object).',
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 2: يجب أن يحتوي على حقل "title" نصي غير فارغ.',
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 3: حقل "subtitles" إن وُجد يجب أن يكون قائمة نصوص غير فارغة.',
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 4: حقل "subtitles" إن وُجد يجب أن يكون قائمة نصوص غير فارغة.',
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 5: حقل "subtitles" إن وُجد يجب أن يكون قائمة نصوص غير فارغة.',
        ],
      ],
      [
        'a repeated sequence name anywhere in the level is a warning; repeated domains are not',
        [
          { maydan: 'م', maquta3: [{ name: 'س' }] },
          { maydan: 'م', maquta3: [{ name: ' س', mohtawa: [{}] }] },
        ],
        [
          '⚠️ المقطع "س" مكرر أكثر من مرة في هذا المستوى — سيُلغي أحدهما محتوى الآخر (كل مقطع يجب أن يحمل اسماً وحيداً ضمن نفس المستوى).',
          '⛔ الميدان "م" → المقطع "س" → المحتوى رقم 1: يجب أن يحتوي على حقل "title" نصي غير فارغ.',
        ],
      ],
    ];
    for (const [name, doc, expected] of cases) assert.deepEqual(msgs(M.validateUnified(doc)), expected, name);
  });

  test('the built-in data of every level is valid as a tree', () => {
    for (const level of JOURNAL_LEVELS) assert.deepEqual(M.validateUnified(M.liveLevelTree(level)), [], level);
  });
});

describe('live tables', () => {
  const tree = [
    { maydan: ' ميدان جديد ', maquta3: [{ name: ' مقطع ', mohtawa: [{ title: ' درس ', subtitles: [' أ ', 'ب'] }, { title: 'بلا فقرات', subtitles: [] }] }] },
    { maydan: 'آخر', maquta3: [{ name: 'مقطع', mohtawa: [{ title: 'الأخير' }] }, { name: 'فارغ' }] },
  ];

  test('applyUnifiedLive replaces one level in both tables, trimmed, and leaves the others untouched', () => {
    const others = [L1, L2, L4].map((level) => JSON.stringify([journalCurriculum[level], journalContent[level]]));
    M.applyUnifiedLive(L3, tree);
    assert.deepEqual(journalCurriculum[L3], [
      { maydan: 'ميدان جديد', maquta3: ['مقطع'] },
      { maydan: 'آخر', maquta3: ['مقطع', 'فارغ'] },
    ]);
    // The later of two sequences of one name keeps the content.
    assert.deepEqual(JSON.parse(JSON.stringify(journalContent[L3])), { مقطع: [{ title: 'الأخير' }], فارغ: [] });
    assert.deepEqual([L1, L2, L4].map((level) => JSON.stringify([journalCurriculum[level], journalContent[level]])), others);
    assert.deepEqual(getJournalMaquta3Options('3AM2', 'آخر'), ['مقطع', 'فارغ']);
    assert.deepEqual(buildJournalContentGroups('مقطع', '3AM2').map((g) => g.items[0].value), ['الأخير']);
  });

  test('an unreadable tree or level changes nothing', () => {
    const before = JSON.stringify([journalCurriculum, journalContent]);
    const bad = [
      [L3, [tree[0], { maydan: 'x', maquta3: [{ name: 7 }] }]],
      [L3, [{ maydan: 'x', maquta3: [{ name: 'y', mohtawa: [{ title: 't', subtitles: [null] }] }] }]],
      [L3, [null]],
      ['__proto__', tree],
      ['السنة الخامسة', tree],
    ];
    for (const [level, doc] of bad) assert.throws(() => M.applyUnifiedLive(level, doc), undefined, level);
    assert.equal(JSON.stringify([journalCurriculum, journalContent]), before);
  });

  test('a sequence named like an object property stays a plain entry', () => {
    M.applyUnifiedLive(L2, [{ maydan: 'م', maquta3: [{ name: '__proto__', mohtawa: [{ title: 'ت' }] }] }]);
    assert.deepEqual(buildJournalContentGroups('__proto__', L2).map((g) => g.items[0].value), ['ت']);
  });

  test('the custom mark: a level differs from the built-in data; saving it unchanged or restoring clears it', () => {
    assert.deepEqual(JOURNAL_LEVELS.map(M.levelOptionLabel), [...JOURNAL_LEVELS]);
    M.applyUnifiedLive(L3, tree);
    assert.equal(M.levelOptionLabel(L3), `${L3} (مخصَّص)`);
    assert.equal(M.levelOptionLabel(L2), L2);
    M.restoreLevelDefaults(L3);
    assert.equal(M.levelOptionLabel(L3), L3);
    // Saving the built-in tree as it is stays unmarked.
    M.applyUnifiedLive(L1, M.liveLevelTree(L1));
    assert.equal(M.isLevelCustomised(L1), false);
    // Order counts.
    const reordered = M.liveLevelTree(L1).reverse();
    M.applyUnifiedLive(L1, reordered);
    assert.equal(M.isLevelCustomised(L1), true);
  });

  test('unifiedFromLegacy copies sub-items only when there are some, and an empty list for a missing one', () => {
    const built = M.unifiedFromLegacy([{ maydan: 'م', maquta3: ['أ', 'ب'] }], { أ: [{ title: 'ت', subtitles: [] }, { title: 'ث', subtitles: ['1'] }] });
    assert.deepEqual(built, [{ maydan: 'م', maquta3: [{ name: 'أ', mohtawa: [{ title: 'ت' }, { title: 'ث', subtitles: ['1'] }] }, { name: 'ب', mohtawa: [] }] }]);
  });
});

describe('stored replacements', () => {
  test('applyStoredOverrides: each readable record applied whole, the rest logged and skipped', async () => {
    const warnings = [];
    const good = [{ maydan: 'مخزن', maquta3: [{ name: 'س', mohtawa: [] }] }];
    const store = {
      getAllCurriculumOverrides: async () => [
        { level: L2, data: good, updatedAt: 1 },
        { level: L3, data: [{ maydan: 5, maquta3: [] }] },
        { level: L4, data: { not: 'a list' } },
        { data: good },
        { level: 'constructor', data: good },
      ],
    };
    await M.applyStoredOverrides(store, { warn: (...args) => warnings.push(args) });
    assert.deepEqual(journalCurriculum[L2], [{ maydan: 'مخزن', maquta3: ['س'] }]);
    assert.equal(M.isLevelCustomised(L3), false);
    assert.equal(M.isLevelCustomised(L4), false);
    assert.deepEqual(warnings.map((w) => [w[0], w[1]]), [
      ['Kovrel curriculum: تجاهل تخصيص تالف لمستوى', L3],
      ['Kovrel curriculum: تجاهل تخصيص تالف لمستوى', 'constructor'],
    ]);
  });

  test('a store that cannot be read: one warning, built-in data kept', async () => {
    const warnings = [];
    await M.applyStoredOverrides({ getAllCurriculumOverrides: async () => { throw new Error('closed'); } }, { warn: (...a) => warnings.push(a[0]) });
    assert.deepEqual(warnings, ['Kovrel curriculum: تعذّر تحميل التخصيصات المحفوظة']);
    assert.ok(JOURNAL_LEVELS.every((level) => !M.isLevelCustomised(level)));
  });
});

describe('importing a level file', () => {
  test('its outcomes: not JSON, structural errors, loaded with warnings', () => {
    const invalid = M.readCurriculumFile('[{"maydan": }');
    assert.equal(invalid.outcome, 'invalid');
    assert.ok(invalid.message.startsWith('الملف المختار ليس JSON صالحاً: '));
    assert.ok(invalid.message.length > 'الملف المختار ليس JSON صالحاً: '.length);

    const object = M.readCurriculumFile('{"maydan": "x"}');
    assert.equal(object.outcome, 'structural');
    assert.equal(object.message, 'هذا الملف يحتوي أخطاءً هيكلية ولم يُحمَّل — راجع التنبيهات بالأسفل وصحّح الملف ثم أعد المحاولة.');
    assert.equal(object.issues.length, 1);

    const twice = M.readCurriculumFile('\uFEFF' + JSON.stringify([{ maydan: 'م', maquta3: [{ name: 'س' }, { name: 'س' }] }]));
    assert.equal(twice.outcome, 'loaded');
    assert.equal(twice.message, 'تم تحميل الملف في المحرر أدناه — راجعه ثم اضغط "💾 حفظ" لاعتماده.');
    assert.deepEqual(twice.issues.map((i) => i.severity), ['warning']);
  });

  test('a file far beyond any curriculum is refused: size, nesting, lengths, count', () => {
    assert.equal(M.fileSizeAllowed(1024 * 1024), true);
    assert.equal(M.fileSizeAllowed(1024 * 1024 + 1), false);
    assert.match(M.readCurriculumFile(' '.repeat(1024 * 1024 + 1)).message, /^الملف المختار ليس JSON صالحاً: .*1 ميغابايت/);

    const deep = M.readCurriculumFile(`[${'['.repeat(40)}${']'.repeat(40)}]`);
    assert.equal(deep.outcome, 'invalid');
    // Brackets inside texts do not count.
    assert.equal(M.jsonNesting('["[[[[", {"a": "\\"{{"}]'), 2);

    const long = M.readCurriculumFile(JSON.stringify([{ maydan: 'م', maquta3: [{ name: 'س'.repeat(501) }] }]));
    assert.deepEqual(msgs(long.issues), ['⛔ الميدان رقم 1 → المقطع رقم 1: نص أطول من 500 حرف.']);

    const many = M.readCurriculumFile(JSON.stringify([{ maydan: 'م', maquta3: [{ name: 'س', mohtawa: [{ title: 't', subtitles: Array(5000).fill('x') }] }] }]));
    assert.equal(many.outcome, 'structural');
    assert.match(many.issues[0].message, /أكثر من 5000 عنصر/);
  });

  test('however many faults a file holds, fifty are listed and the rest counted in one closing line', () => {
    // 60 000 entries of 120 KB: one fault each.
    const flood = M.readCurriculumFile(JSON.stringify(Array(60000).fill(1)));
    assert.equal(flood.outcome, 'structural');
    assert.equal(flood.issues.length, M.MAX_LISTED_ISSUES + 1);
    assert.equal(flood.issues[49].message, 'الميدان رقم 50: يجب أن يكون كائناً (object).');
    assert.deepEqual(flood.issues.at(-1), { message: '… ولم يُعرض بعدها 59950 تنبيهًا.', severity: 'error' });

    // The closing line is an error when an error hides behind fifty warnings, so nothing is saved.
    const names = Array.from({ length: 52 }, () => ({ name: 'س' }));
    const hidden = [{ maydan: 'م', maquta3: [...names, { name: '' }] }];
    const issues = M.validateUnified(hidden);
    assert.deepEqual(issues.slice(0, 50).map((i) => i.severity), Array(50).fill('warning'));
    assert.deepEqual(issues.at(-1), { message: '… ولم يُعرض بعدها تنبيهان.', severity: 'error' });
    assert.equal(M.hasErrors(issues), true);

    const table = [
      [1, '… ولم يُعرض بعدها تنبيه واحد.'],
      [3, '… ولم يُعرض بعدها 3 تنبيهات.'],
      [100, '… ولم يُعرض بعدها 100 تنبيه.'],
    ];
    for (const [count, text] of table) assert.equal(M.moreIssuesText(count), text);
  });

  test('a tree from any road meets the same limits: items, text lengths, size', () => {
    const ok = [{ maydan: 'م', maquta3: [{ name: 'س', mohtawa: [{ title: 't' }] }] }];
    assert.deepEqual(M.curriculumTreeIssues(ok), []);
    const table = [
      ['not a list', { maydan: 'x' }, /قائمة \(array\)/],
      ['too many items', [{ maydan: 'م', maquta3: Array.from({ length: 6000 }, (_, i) => ({ name: `س${i}` })) }], /أكثر من 5000 عنصر/],
      ['a long title', [{ maydan: 'م', maquta3: [{ name: 'س', mohtawa: [{ title: 'ع'.repeat(501) }] }] }], /نص أطول من 500 حرف/],
      ['a large extra member', [{ maydan: 'م', maquta3: [], note: 'x'.repeat(1024 * 1024) }], /1 ميغابايت/],
    ];
    for (const [name, tree, pattern] of table) {
      const issues = M.curriculumTreeIssues(tree);
      assert.equal(M.hasErrors(issues), true, name);
      assert.match(issues[0].message, pattern, name);
    }
  });

  test('a downloaded level reads back as the same tree', () => {
    const tree = M.liveLevelTree(L4);
    const text = M.curriculumFileText(tree);
    assert.match(text, /^\[\n {2}\{\n {4}"maydan"/);
    assert.deepEqual(M.readCurriculumFile(text).tree, tree);
    assert.equal(M.curriculumFileName(L4), 'منهاج-السنة الرابعة متوسط.json');
  });
});

describe('editor texts and field rules', () => {
  test('sub-items field: split at Arabic and Latin commas, trimmed, empties dropped', () => {
    const content = { title: 't', subtitles: ['old'] };
    M.setSubtitlesFromText(content, ' أ ، ب,,ج ,');
    assert.deepEqual(content.subtitles, ['أ', 'ب', 'ج']);
    assert.equal(M.subtitlesFieldText(content), 'أ، ب، ج');
    M.setSubtitlesFromText(content, ' ،, ');
    assert.equal('subtitles' in content, false);
  });

  test('sequence counts in singular, dual and plural', () => {
    assert.deepEqual([0, 1, 2, 3, 11].map(M.sequenceCountText), ['لا يوجد مقاطع بعد', 'مقطع واحد', 'مقطعان', '3 مقاطع', '11 مقطعًا']);
    assert.equal(M.sequenceEmptyText(), 'لا يوجد محتوى بعد — اضغط "➕ محتوى" لإضافة أول عنصر.');
  });

  test('the deletion and restore questions', () => {
    const cases = [
      [M.deleteDomainQuestion({ maydan: ' الشبكات ', maquta3: [{}] }), 'سيُحذف الميدان "الشبكات" مع مقطعه وكل محتواها. متابعة؟'],
      [M.deleteDomainQuestion({ maydan: '', maquta3: [{}, {}, {}] }), 'سيُحذف الميدان بلا اسم مع مقاطعه الـ3 وكل محتواها. متابعة؟'],
      [M.deleteSequenceQuestion({ name: 'الدوال', mohtawa: [{}] }), 'سيُحذف المقطع "الدوال" مع عنصر محتواه. متابعة؟'],
      [M.deleteSequenceQuestion({ name: ' ', mohtawa: [{}, {}] }), 'سيُحذف المقطع بلا اسم مع عناصر محتواه الـ2. متابعة؟'],
      [M.restoreQuestion(L2), 'سيتم التراجع عن كل تعديلاتك على "السنة الثانية متوسط" والعودة إلى المنهاج الافتراضي المدمج في التطبيق. متابعة؟'],
    ];
    for (const [actual, expected] of cases) assert.equal(actual, expected);
  });

  test('the example file: one domain, one sequence, a content with two sub-items and one without', () => {
    assert.deepEqual(JSON.parse(M.EXAMPLE_FILE_TEXT), [
      {
        maydan: 'اسم الميدان',
        maquta3: [{ name: 'اسم المقطع', mohtawa: [{ title: 'عنوان المحتوى', subtitles: ['فقرة فرعية 1', 'فقرة فرعية 2'] }, { title: 'عنوان محتوى آخر بلا فقرات فرعية' }] }],
      },
    ]);
  });
});
