import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import * as T from '../../ui/js/templates/templates.js';

const leaf = (id, extra = {}) => ({ id, kind: 'leaf', type: 'text', label: id, width: 80, visible: true, ...extra });
const group = (id, children, extra = {}) => ({ id, kind: 'group', label: id, visible: true, children, ...extra });
const ids = (nodes) => nodes.map((n) => n.id);

// [A, G1, B, G2, C]: G1 holds a nested group N with leaf x; G2 holds y.
function mixedTree() {
  return [leaf('A'), group('G1', [group('N', [leaf('x')])]), leaf('B'), group('G2', [leaf('y')]), leaf('C')];
}

describe('tree operations', () => {
  test('walk visits depth first, parents before children, with the enclosing group', () => {
    const seen = [];
    T.walk(mixedTree(), (node, parent) => seen.push(`${node.id}<${parent ? parent.id : '-'}`));
    assert.deepEqual(seen, ['A<-', 'G1<-', 'N<G1', 'x<N', 'B<-', 'G2<-', 'y<G2', 'C<-']);
  });

  test('shapes: empty list, leaves only, [A, G1, B, G2, C]', () => {
    const cases = [
      { name: 'empty', cols: [], leaves: [], depth: 1, prefix: [], groups: [], suffix: [] },
      { name: 'leaves only', cols: [leaf('a'), leaf('b')], leaves: ['a', 'b'], depth: 1, prefix: ['a', 'b'], groups: [], suffix: [] },
      { name: 'mixed', cols: mixedTree(), leaves: ['A', 'x', 'B', 'y', 'C'], depth: 3, prefix: ['A'], groups: ['G1', 'G2'], suffix: ['C'] },
    ];
    for (const c of cases) {
      assert.deepEqual(ids(T.flattenLeaves(c.cols)), c.leaves, c.name);
      assert.equal(T.maxDepth(c.cols), c.depth, c.name);
      const split = T.splitTopLevelGroups(c.cols);
      assert.deepEqual(
        { prefix: ids(split.prefix), groups: ids(split.groups), suffix: ids(split.suffix) },
        { prefix: c.prefix, groups: c.groups, suffix: c.suffix },
        c.name,
      );
      assert.deepEqual(ids(T.getTopLevelGroups(c.cols)), c.groups, c.name);
    }
  });

  test('filterToTopLevelGroup: one group with prefix and suffix; anything else unchanged', () => {
    const cols = mixedTree();
    assert.deepEqual(ids(T.filterToTopLevelGroup(cols, 'G1')), ['A', 'G1', 'C']);
    assert.deepEqual(ids(T.filterToTopLevelGroup(cols, 'G2')), ['A', 'G2', 'C']);
    for (const id of [null, undefined, '', 'N', 'B', 'missing']) {
      assert.equal(T.filterToTopLevelGroup(cols, id), cols, String(id));
    }
  });

  test('findNode returns the last node in walk order when ids repeat', () => {
    const dupLeaf = leaf('dup', { label: 'leaf' });
    const dupGroup = group('dup', [leaf('z')], { label: 'group' });
    assert.equal(T.findNode([dupGroup, dupLeaf], 'dup'), dupLeaf);
    assert.equal(T.findNode([dupLeaf, dupGroup], 'dup'), dupGroup);
    const nested = leaf('dup', { label: 'nested' });
    assert.equal(T.findNode([dupLeaf, group('g', [nested])], 'dup'), nested);
    assert.equal(T.findNode(mixedTree(), 'nothing'), null);
  });

  test('cloneNode and cloneTemplate give independent copies, even of frozen built-ins', () => {
    const copy = T.cloneTemplate(T.EVAL_BUILTIN_TEMPLATE);
    assert.notEqual(copy.columns, T.EVAL_BUILTIN_TEMPLATE.columns);
    const fawj = T.findNode(copy.columns, 'fawj');
    fawj.meta.options.push('فوج 3');
    fawj.label = 'changed';
    copy.columns[3].children.pop();
    assert.equal(T.findNode(T.EVAL_BUILTIN_TEMPLATE.columns, 'fawj').label, 'الفوج');
    assert.deepEqual(T.findNode(T.EVAL_BUILTIN_TEMPLATE.columns, 'fawj').meta.options, ['', 'فوج 1', 'فوج 2']);
    assert.equal(T.flattenLeaves(T.EVAL_BUILTIN_TEMPLATE.columns).length, 53);
    assert.equal(copy.name, T.EVAL_BUILTIN_TEMPLATE.name);
  });

  test('applyColumnOverrides: boolean visible and numeric width only, input untouched', () => {
    const cols = [leaf('a', { width: 50 }), group('g', [leaf('b', { width: 60 })])];
    const before = structuredClone(cols);
    const out = T.applyColumnOverrides(cols, {
      a: { visible: 'false', width: '90' },
      g: { width: 120 },
      b: { visible: false },
      missing: { visible: false },
    });
    assert.deepEqual(cols, before);
    assert.deepEqual(out, [
      leaf('a', { width: 50 }),
      group('g', [leaf('b', { width: 60, visible: false })], { width: 120 }),
    ]);
    assert.notEqual(out[1].children[0], cols[1].children[0]);
    assert.equal(T.applyColumnOverrides(cols, null), cols);
    assert.equal(T.applyColumnOverrides(cols, undefined), cols);
  });

  test('applyColumnOverrides ignores inherited keys of the overrides record', () => {
    const cols = [leaf('toString'), leaf('constructor')];
    assert.deepEqual(T.applyColumnOverrides(cols, {}), cols);
  });
});

describe('rows and cahiers', () => {
  test('statuses: only a recognised key makes a row inactive', () => {
    const rows = [
      { id: 'r1' },
      { id: 'r2', status: 'transferred' },
      { id: 'r3', status: 'left' },
      { id: 'r4', status: 'absent' },
      { id: 'r5', status: '' },
      { id: 'r6', status: 'toString' },
    ];
    assert.deepEqual(ids(T.activeStudents({ students: rows })), ['r1', 'r4', 'r5', 'r6']);
    assert.deepEqual(T.activeStudents({}), []);
    assert.deepEqual(T.activeStudents(null), []);
    assert.deepEqual(Object.keys(T.STUDENT_STATUSES), ['transferred', 'left']);
    assert.equal(T.STUDENT_STATUSES.left.label, 'منقطع');
    assert.deepEqual([...T.FAWJ_OPTIONS], ['فوج 1', 'فوج 2']);
  });

  test('isGradeBook', () => {
    const cases = [
      [{ templateId: 'pink-continuous-v1' }, true],
      [{ templateId: 'tpl_x', template: { id: 'tpl_x', name: 'Kovrel' } }, true],
      [{ templateId: 'tpl_x', template: { id: 'pink-continuous-v1', name: 'x' } }, true],
      [{ templateId: 'tpl_x', template: { id: 'tpl_x', name: 'Kovrel (نسخة)' } }, false],
      [{ templateId: 'inventory-v1' }, false],
      [null, false],
      [undefined, false],
    ];
    for (const [cahier, expected] of cases) assert.equal(T.isGradeBook(cahier), expected, JSON.stringify(cahier));
  });

  test('joinMultiValue', () => {
    const cases = [
      [['أ', '', 'ج'], 'أ، ج'],
      [[], ''],
      ['نص', 'نص'],
      [undefined, ''],
      [null, ''],
      [7, 7],
    ];
    for (const [value, expected] of cases) assert.equal(T.joinMultiValue(value), expected, JSON.stringify(value));
  });

  test('formatMultiSelectCell uses the journal formatter when one is given', () => {
    const content = T.buildJournalColumns().find((l) => l.id === 'content');
    const other = { id: 'tags', meta: { multiselect: true } };
    assert.equal(T.formatMultiSelectCell(content, ['a', 'b']), 'a، b');
    const format = (v) => `journal:${v.length}`;
    assert.equal(T.formatMultiSelectCell(content, ['a', 'b'], format), 'journal:2');
    assert.equal(T.formatMultiSelectCell(other, ['a', 'b'], format), 'a، b');
  });
});

describe('built-in templates', () => {
  test('grade-book tree', () => {
    const t = T.PINK_CONTINUOUS_TEMPLATE;
    assert.deepEqual(
      { id: t.id, name: t.name, builtin: t.builtin, origin: t.origin, direction: t.direction },
      { id: 'pink-continuous-v1', name: 'Kovrel', builtin: true, origin: 'blank', direction: 'rtl' },
    );
    assert.deepEqual(ids(t.columns), ['nom_complet', 'grp_continu', 'eval_moyenne', 'devoir', 'examen', 'moyenne_matiere', 'appreciation']);
    // The appreciation column is there on demand: hidden until a sheet or the teacher shows it.
    const appreciation = T.findNode(t.columns, 'appreciation');
    assert.deepEqual([appreciation.type, appreciation.label, appreciation.visible, appreciation.optional], ['text', 'التقدير', false, true]);
    const leaves = T.flattenLeaves(t.columns).filter((l) => l.id !== 'appreciation');
    assert.deepEqual(
      leaves.map((l) => [l.id, l.type, l.width]),
      [
        ['nom_complet', 'text', 220],
        ['participation', 'grade', 78],
        ['cahier_note', 'grade', 78],
        ['absences', 'number', 78],
        ['behavior', 'grade', 78],
        ['eval_moyenne', 'grade', 80],
        ['devoir', 'grade', 42],
        ['examen', 'grade', 42],
        ['moyenne_matiere', 'grade', 100],
      ],
    );
    assert.deepEqual(leaves.filter((l) => l.locked).map((l) => l.id), ['nom_complet']);
    assert.deepEqual(leaves.filter((l) => l.vertical).map((l) => l.id), ['devoir', 'examen']);
    assert.ok(leaves.every((l) => l.visible && l.editable));
    assert.ok(leaves.filter((l) => l.type === 'grade').every((l) => l.meta.min === 0 && l.meta.max === 20));
    assert.deepEqual(T.findNode(t.columns, 'absences').meta, { min: 0 });
    assert.equal(T.maxDepth(t.columns), 2);
    assert.deepEqual(ids(T.getTopLevelGroups(t.columns)), ['grp_continu']);
  });

  test('built-in documents and tables cannot be changed by accident', () => {
    const attempts = [
      () => { T.PINK_CONTINUOUS_TEMPLATE.name = 'x'; },
      () => { T.PINK_CONTINUOUS_TEMPLATE.columns.push({}); },
      () => { T.INVENTORY_BUILTIN_TEMPLATE.columns[0].label = 'x'; },
      () => { T.JOURNAL_BUILTIN_TEMPLATE.columns[3].meta.options.push('x'); },
      () => { T.EVAL_TERMS[0].months.push('x'); },
      () => { T.JOURNAL_LEVELS.push('x'); },
      () => { T.STUDENT_STATUSES.left.label = 'x'; },
    ];
    for (const attempt of attempts) assert.throws(attempt, TypeError);
  });

  test('evaluation columns for a month range', () => {
    const cases = [
      { from: 'sept', to: 'dec', leaves: 23, tree: { grp_fasl1: ['grp_sept', 'grp_oct', 'grp_nov', 'grp_dec'] } },
      { from: 'dec', to: 'jan', leaves: 13, tree: { grp_fasl1: ['grp_dec'], grp_fasl2: ['grp_jan'] } },
      { from: 'mar', to: 'jan', leaves: 53 },
      { from: 'sept', to: 'juin', leaves: 53 },
      { from: undefined, to: undefined, leaves: 53 },
      { from: 'jui', to: 'jui', leaves: 8, tree: { grp_fasl3: ['grp_jui'] } },
    ];
    for (const c of cases) {
      const cols = T.buildEvaluationColumns(c.from, c.to);
      const label = `${c.from}–${c.to}`;
      assert.equal(T.flattenLeaves(cols).length, c.leaves, label);
      assert.deepEqual(ids(cols.slice(0, 3)), ['nom_complet', 'fawj', 'mahatta'], label);
      assert.equal(T.maxDepth(cols), 3, label);
      if (c.tree) {
        const shape = Object.fromEntries(T.getTopLevelGroups(cols).map((g) => [g.id, ids(g.children)]));
        assert.deepEqual(shape, c.tree, label);
      } else {
        assert.deepEqual(ids(T.getTopLevelGroups(cols)), ['grp_fasl1', 'grp_fasl2', 'grp_fasl3'], label);
      }
    }
  });

  test('evaluation month group: labels, ids and settings', () => {
    const cols = T.buildEvaluationColumns('sept', 'dec');
    const term = T.findNode(cols, 'grp_fasl1');
    assert.equal(term.label, 'الفصل الأول');
    const month = T.findNode(cols, 'grp_oct');
    assert.equal(month.label, 'شهر أكتوبر');
    assert.deepEqual(
      month.children.map((l) => [l.id, l.type, l.label, l.width]),
      [
        ['h1_oct', 'grade', 'حصة 1', 55],
        ['h2_oct', 'grade', 'حصة 2', 55],
        ['h3_oct', 'grade', 'حصة 3', 55],
        ['h4_oct', 'grade', 'حصة 4', 55],
        ['pacing_oct', 'text', 'ت. مستمر', 90],
      ],
    );
    assert.deepEqual(T.findNode(cols, 'fawj').meta.options, ['', 'فوج 1', 'فوج 2']);
    assert.deepEqual(T.flattenLeaves(cols).filter((l) => l.locked).map((l) => l.id), ['nom_complet']);
  });

  test('builders hand out fresh nodes every call', () => {
    const builders = [
      () => T.buildEvaluationColumns('sept', 'jui'),
      () => T.buildInventoryColumns(),
      () => T.buildJournalColumns(),
    ];
    for (const build of builders) {
      const first = build();
      first[0].label = 'changed';
      first.push(leaf('extra'));
      const second = build();
      assert.notEqual(second[0].label, 'changed');
      assert.equal(second.some((n) => n.id === 'extra'), false);
    }
  });

  test('evaluation template per notebook', () => {
    const a = T.buildEvaluationTemplate('  إعلام آلي ', 'sept', 'dec');
    const b = T.buildEvaluationTemplate('x', 'sept', 'dec');
    assert.match(a.id, /^tpl_eval_\d+_[0-9a-z]{0,6}$/);
    assert.notEqual(a.id, b.id);
    assert.equal(a.name, 'دفتر تقويم — إعلام آلي');
    assert.deepEqual([a.builtin, a.origin, a.direction], [false, 'blank', 'rtl']);
    assert.equal(T.flattenLeaves(a.columns).length, 23);
    assert.equal(T.EVAL_BUILTIN_TEMPLATE.id, 'eval-builtin-v1');
    assert.equal(T.EVAL_BUILTIN_TEMPLATE.name, 'دفتر تقويم');
  });

  test('inventory card: columns and the fourteen starting rows', () => {
    assert.deepEqual(
      T.buildInventoryColumns().map((l) => [l.id, l.type, l.label, l.width, l.locked]),
      [
        ['designation', 'text', 'التعيين', 220, false],
        ['count', 'number', 'العدد', 70, false],
        ['inv_no', 'text', 'رقم الجرد', 150, false],
        ['notes', 'text', 'ملاحظات', 160, false],
      ],
    );
    const rows = T.buildInventoryStudents();
    assert.equal(rows.length, 14);
    assert.equal(new Set(rows.map((r) => r.id)).size, 14);
    assert.ok(rows.every((r) => /^item_\d+_[0-9a-z]{0,6}$/.test(r.id)));
    assert.deepEqual(rows.map((r) => r.order), [...Array(14).keys()]);
    assert.deepEqual(rows[0].values, { designation: 'طاولة حاسوب', count: '', inv_no: '', notes: '' });
    assert.equal(rows[5].values.designation, 'مخزن طاقة (UPS)');
    assert.deepEqual(rows.slice(9).map((r) => r.values.designation), ['', '', '', '', '']);
    assert.equal(rows.slice(0, 9).every((r) => r.values.designation !== ''), true);
    assert.equal(T.INVENTORY_BUILTIN_TEMPLATE.id, 'inventory-v1');
  });

  test('inventory rows made in the same millisecond still get distinct ids', () => {
    const realNow = Date.now;
    const realRandom = Math.random;
    const draws = [0.5, 0.5, 0.25, 0.125, 0.375, 0.625, 0.875, 0.0625, 0.1875, 0.3125, 0.4375, 0.5625, 0.6875, 0.8125, 0.9375];
    Date.now = () => 1;
    Math.random = () => draws.shift() ?? realRandom();
    try {
      const rows = T.buildInventoryStudents();
      assert.equal(new Set(rows.map((r) => r.id)).size, 14);
    } finally {
      Date.now = realNow;
      Math.random = realRandom;
    }
  });
});

describe('journal', () => {
  test('columns and templates', () => {
    const cols = T.buildJournalColumns();
    assert.deepEqual(
      cols.map((l) => [l.id, l.type, l.label, l.width]),
      [
        ['date', 'date', 'التاريخ', 220],
        ['heure_debut', 'time', 'من', 140],
        ['heure_fin', 'time', 'إلى', 140],
        ['niveau', 'select', 'المستوى', 160],
        ['maydan', 'select', 'الميدان', 170],
        ['maquta3', 'select', 'المقطع التعلمي', 170],
        ['content', 'select', 'المحتوى المنجز', 320],
        ['notes', 'text', 'ملاحظات', 160],
      ],
    );
    assert.ok(cols.every((l) => l.kind === 'leaf' && l.visible && l.editable && !l.locked && !l.vertical));
    assert.deepEqual(cols[3].meta, { options: ['', ...T.JOURNAL_LEVELS], freetext: true });
    assert.deepEqual(cols[4].meta, { dynamicOptions: 'journalMaydan', freetext: true });
    assert.deepEqual(cols[5].meta, { dynamicOptions: 'journalMaquta3', freetext: true });
    assert.deepEqual(cols[6].meta, { dynamicOptions: 'journalContent', multiselect: true });

    const own = T.buildJournalTemplate();
    assert.match(own.id, /^tpl_journal_\d+_[0-9a-z]{0,6}$/);
    assert.deepEqual([own.name, own.builtin, own.origin, own.direction], ['دفتر يومي', false, 'blank', 'rtl']);
    const builtin = T.JOURNAL_BUILTIN_TEMPLATE;
    assert.deepEqual([builtin.id, builtin.name, builtin.builtin], ['journal-builtin-v1', 'دفتر يومي', true]);
    assert.deepEqual(builtin.columns, own.columns);
  });

  test('resolveJournalNiveau', () => {
    const [L1, L2, L3, L4] = T.JOURNAL_LEVELS;
    const cases = [
      ['السنة الثانية متوسط', L2],
      ['  السنة الثالثة متوسط ', L3],
      ['السنة الأولى متوسط 3', L1],
      ['أولى متوسط 2', L1],
      ['الرابعة متوسط', L4],
      ['ثانية ثم أولى', L1],
      ['1AM3', L1],
      ['4am', L4],
      ['AM2', L2],
      ['3 متوسط', L3],
      ['\u0663 متوسط', L3],
      ['متوسط1', L1],
      ['5AM', null],
      ['0 AM 2', null],
      ['قسم 2', null],
      ['', null],
      ['   ', null],
      [null, null],
      [undefined, null],
    ];
    for (const [input, expected] of cases) {
      assert.equal(T.resolveJournalNiveau(input), expected, JSON.stringify(input));
    }
  });
});

describe('seeding', () => {
  test('writes the four built-in documents in parallel and fails when one write fails', async () => {
    const written = [];
    let pending = 0;
    let maxPending = 0;
    const store = {
      async putTemplate(doc) {
        pending += 1;
        maxPending = Math.max(maxPending, pending);
        await new Promise((resolve) => setTimeout(resolve, 1));
        pending -= 1;
        written.push(doc.id);
        return doc;
      },
    };
    await T.ensureBuiltinTemplatesSeeded(store);
    assert.deepEqual(written.sort(), ['eval-builtin-v1', 'inventory-v1', 'journal-builtin-v1', 'pink-continuous-v1']);
    assert.equal(maxPending, 4);

    const failure = new Error('quota');
    const failing = { putTemplate: async (doc) => { if (doc.id === 'inventory-v1') throw failure; } };
    await assert.rejects(T.ensureBuiltinTemplatesSeeded(failing), (e) => e === failure);
  });

  test('the unit table holds the unit’s own functions', () => {
    assert.equal(T.templates.resolveJournalNiveau, T.resolveJournalNiveau);
    assert.equal(T.templates.genId, T.genId);
  });
});
