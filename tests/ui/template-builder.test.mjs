import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import * as B from '../../ui/js/templates/template-builder.js';
import { PINK_CONTINUOUS_TEMPLATE, buildJournalTemplate, findNode, flattenLeaves } from '../../ui/js/templates/templates.js';

const leaf = (id, extra = {}) => ({ id, kind: 'leaf', type: 'text', label: id, width: 80, ...extra });
const group = (id, children, extra = {}) => ({ id, kind: 'group', label: id, children, ...extra });

describe('the template list', () => {
  test('open state: 8 templates open, 9 closed, the teacher’s choice wins until restart', () => {
    const table = [
      [null, 0, true],
      [null, 8, true],
      [null, 9, false],
      [true, 40, true],
      [false, 1, false],
    ];
    for (const [choice, count, open] of table) assert.equal(B.listOpen(choice, count), open, `${choice}/${count}`);
    assert.equal(B.TEXTS.listSummary(9), 'عرض النماذج (9)');
    assert.equal(B.TEXTS.listSummary(0), 'لا يوجد أي نموذج حالياً');
  });

  test('per-cahier copies are not listed; the store order is kept', () => {
    const all = [{ id: 'a' }, { id: 'b', derivedFrom: 'a' }, { id: 'c', builtin: true }];
    assert.deepEqual(B.listedTemplates(all).map((t) => t.id), ['a', 'c']);
  });
});

describe('new and duplicated templates', () => {
  test('duplicating the grade-book template keeps its locked leaves locked', () => {
    const source = { ...structuredClone(PINK_CONTINUOUS_TEMPLATE), derivedFrom: 'x', createdAt: 1, updatedAt: 2 };
    const copy = B.duplicateTemplate(source);
    assert.match(copy.id, /^tpl_\d+_[0-9a-z]+$/);
    assert.equal(copy.name, `${PINK_CONTINUOUS_TEMPLATE.name} (نسخة)`);
    assert.equal(copy.builtin, false);
    for (const key of ['derivedFrom', 'createdAt', 'updatedAt']) assert.equal(key in copy, false, key);
    assert.deepEqual(flattenLeaves(copy.columns).map((l) => [l.id, l.locked]), flattenLeaves(source.columns).map((l) => [l.id, l.locked]));
    assert.equal(findNode(copy.columns, 'nom_complet').locked, true);
    // A deep copy: editing it leaves the source alone.
    findNode(copy.columns, 'nom_complet').label = 'x';
    assert.notEqual(findNode(source.columns, 'nom_complet').label, 'x');
  });

  test('new nodes and templates', () => {
    assert.deepEqual({ ...B.newLeaf(), id: 0 }, { id: 0, kind: 'leaf', type: 'text', label: 'عمود جديد', width: 90, visible: true, locked: false, editable: true });
    assert.match(B.newLeaf().id, /^col_/);
    assert.deepEqual({ ...B.newGroup(), id: 0 }, { id: 0, kind: 'group', label: 'مجموعة جديدة', visible: true, children: [] });
    assert.deepEqual({ ...B.newTemplate(), id: 0 }, { id: 0, name: 'نموذج جديد', builtin: false, origin: 'blank', direction: 'rtl', columns: [] });
  });
});

describe('the shared limits', () => {
  test('every built-in layout is within them; one past any limit is refused with its reason', async () => {
    const { TEMPLATE_LIMITS, BUILTIN_TEMPLATES, buildEvaluationTemplate, templateLimitExcess } = await import('../../ui/js/templates/templates.js');
    const { leaves, nodes, depth } = TEMPLATE_LIMITS;
    for (const template of [...BUILTIN_TEMPLATES, buildEvaluationTemplate('رياضيات', 'sept', 'jui'), buildJournalTemplate()]) {
      assert.equal(B.saveRefusalText(template), null, template.name);
    }
    const flat = (count) => Array.from({ length: count }, (_, i) => leaf(`c${i}`));
    // A chain of `levels` groups around one leaf: levels + 1 header rows.
    const chain = (levels) => {
      let columns = [leaf('bottom')];
      for (let i = 0; i < levels; i += 1) columns = [group(`g${i}`, columns)];
      return columns;
    };
    const table = [
      // columns, refusal (null: may be saved)
      [flat(leaves), null],
      [flat(leaves + 1), `لم يُحفظ النموذج: عدد أعمدته يتجاوز الحد الأقصى للنموذج (${leaves} عمودًا). احذف بعض الأعمدة أو المجموعات ثم احفظ.`],
      [[...flat(leaves - 1), group('tail', [leaf('last')])], null],
      [chain(depth - 1), null],
      [chain(depth), 'لم يُحفظ النموذج: تتداخل مجموعاته أعمق من الحد الأقصى للنموذج (4 مستويات من العناوين). احذف بعض الأعمدة أو المجموعات ثم احفظ.'],
      [[group('a', [group('b', [group('c', [group('d', [])])])])], 'لم يُحفظ النموذج: تتداخل مجموعاته أعمق من الحد الأقصى للنموذج (4 مستويات من العناوين). احذف بعض الأعمدة أو المجموعات ثم احفظ.'],
      [Array.from({ length: nodes }, (_, i) => group(`e${i}`, [])), null],
      [Array.from({ length: nodes + 1 }, (_, i) => group(`e${i}`, [])), `لم يُحفظ النموذج: عدد أعمدته ومجموعاته معًا يتجاوز الحد الأقصى للنموذج (${nodes} عنصرًا). احذف بعض الأعمدة أو المجموعات ثم احفظ.`],
      ['not a list', null],
    ];
    for (const [columns, refusal] of table) {
      assert.equal(B.saveRefusalText({ id: 't', name: 'ن', columns }), refusal, JSON.stringify(columns).slice(0, 60));
    }
    // A hostile tree thousands of levels deep is measured without recursion.
    let deep = [];
    for (let i = 0; i < 100_000; i += 1) deep = [{ kind: 'group', children: deep }];
    assert.deepEqual(templateLimitExcess(deep), { limit: 'depth', max: depth });
  });
});

describe('the editor', () => {
  test('width reading table', () => {
    const table = [
      ['120', 90, 120],
      ['', 90, 90],
      ['0', 90, 90],
      ['abc', 70, 70],
      ['1000', 90, 1000],
      ['12px', 90, 12],
      [' 55', 90, 55],
      ['-5', 90, 90],
    ];
    for (const [text, previous, expected] of table) assert.equal(B.readWidth(text, previous), expected, JSON.stringify(text));
  });

  test('time leaves show as text and keep their type; names fall back', () => {
    const journal = buildJournalTemplate();
    const time = flattenLeaves(journal.columns).find((l) => l.type === 'time');
    assert.ok(time, 'the journal has a time leaf');
    assert.equal(B.shownType(time.type), 'text');
    assert.equal(time.type, 'time');
    assert.equal(B.savedName('   ', 'قديم'), 'قديم');
    assert.equal(B.savedName('  جديد ', 'قديم'), 'جديد');
  });

  test('removing: top level first, then inside groups depth first; locked nodes stay', () => {
    const template = {
      columns: [
        leaf('a'),
        leaf('L', { locked: true }),
        group('g', [leaf('x'), group('n', [leaf('y'), leaf('z', { locked: true })])]),
        group('G', [], { locked: true }),
      ],
    };
    const table = [
      ['L', false],
      ['z', false],
      ['G', false],
      ['y', true],
      ['x', true],
      ['missing', false],
      ['g', true],
    ];
    for (const [id, removed] of table) assert.equal(B.removeNode(template, id), removed, id);
    assert.deepEqual(template.columns.map((n) => n.id), ['a', 'L', 'G']);
    const twice = { columns: [leaf('d'), group('h', [leaf('d')])] };
    B.removeNode(twice, 'd');
    assert.deepEqual(twice.columns.map((n) => n.id), ['h'], 'the top-level one goes first');
    assert.equal(twice.columns[0].children.length, 1);
  });
});

describe('deleting', () => {
  test('refused with every user named; refused when the cahiers cannot be read', async () => {
    const cahiers = [
      { templateId: 't', name: 'الأول' },
      { templateId: 't', meta: { fawj: 'فوج 1' } },
      { templateId: 't', meta: { sourceSheetName: '4م2' } },
      { templateId: 't', meta: {} },
      { templateId: 'other', name: 'لا' },
    ];
    const refused = await B.checkTemplateDeletion('t', async () => cahiers);
    assert.equal(refused.allowed, false);
    assert.equal(
      refused.message,
      'تعذّر حذف هذا النموذج: لا يزال 4 دفتر(دفاتر) يستخدمه (الأول، فوج 1، 4م2، دفتر).\n\nاحذف هذه الدفاتر أولاً أو غيّر نموذجها.',
    );
    assert.deepEqual(await B.checkTemplateDeletion('free', async () => cahiers), { allowed: true });
    const unreadable = await B.checkTemplateDeletion('free', async () => {
      throw new Error('store closed');
    });
    assert.equal(unreadable.allowed, false);
    assert.equal(unreadable.message, B.TEXTS.usersUnknown);
  });
});
