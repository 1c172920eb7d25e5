import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import {
  hasAverages,
  recalcStudent,
  recalcCahier,
  autoSnapshot,
  isAutoValue,
  absencePenalty,
  parsePenaltyInput,
  applyPenaltyInput,
  penaltyText,
  buildAveragesTools,
  fillAveragesTools,
  setAveragesInfoOpen,
} from '../../ui/js/averages.js';
import {
  PINK_CONTINUOUS_TEMPLATE,
  cloneTemplate,
  buildEvaluationTemplate,
  buildInventoryColumns,
} from '../../ui/js/templates/templates.js';

// ---------------------------------------------------------------------------
// Fixtures

function gradeBook(rows, meta = {}) {
  return {
    id: 'cahier_1',
    templateId: PINK_CONTINUOUS_TEMPLATE.id,
    template: cloneTemplate(PINK_CONTINUOUS_TEMPLATE),
    name: '1م1',
    meta,
    students: rows,
    columnOverrides: {},
  };
}

function row(values, extra = {}) {
  return { id: `r${Math.random()}`, order: 0, values: { ...values }, ...extra };
}

const leaf = (id, type = 'grade') => ({ id, kind: 'leaf', type, label: id, visible: true, editable: true });
const group = (id, children) => ({ id, kind: 'group', label: id, visible: true, children });

function customCahier(columns, rows, meta = {}) {
  return { id: 'c', templateId: 'tpl_x', template: { id: 'tpl_x', name: 'x', columns }, meta, students: rows };
}

const marks = (participation, cahier_note, behavior, absences = '') => ({
  participation,
  cahier_note,
  behavior,
  absences,
});

// ---------------------------------------------------------------------------

describe('formulas', () => {
  // [title, row values, absence deduction, expected eval_moyenne, expected moyenne_matiere]
  const cases = [
    ['12, 15, 18 → 15; with devoir 10 and examen 14 → 13.5',
      { ...marks('12', '15', '18'), devoir: '10', examen: '14' }, undefined, '15', '13.5'],
    ['4 absences at 0.5 deducted', marks('10', '10', '10', 4), 0.5, '8', ''],
    ['never below 0', marks('10', '10', '10', 30), 0.5, '0', ''],
    ['13, 14, 14 → 13.67', marks('13', '14', '14'), undefined, '13.67', ''],
    ['12, 12, 12 → 12 without decimals', marks('12', '12', '12'), undefined, '12', ''],
    ['12.125 ×3 rounds half up', marks('12.125', '12.125', '12.125'), undefined, '12.13', ''],
    ['1.005 ×3 rounds up thanks to the epsilon', marks('1.005', '1.005', '1.005'), undefined, '1.01', ''],
    ['comma decimal mark accepted', marks('12,5', '12,5', '12,5'), undefined, '12.5', ''],
    ['absence count written with a comma is invalid', marks('10', '10', '10', '2,5'), 1, '', ''],
    ['absence count 2.5 accepted', marks('10', '10', '10', '2.5'), 1, '7.5', ''],
    ['absence count as a number', marks('10', '10', '10', 2), 0.25, '9.5', ''],
    ['absence count with an exponent', marks('10', '10', '10', '1e1'), 0.1, '9', ''],
    ['negative absence count is invalid', marks('10', '10', '10', '-1'), 1, '', ''],
    ['hexadecimal absence count is invalid', marks('10', '10', '10', '0x10'), 1, '', ''],
    ['Infinity absences is invalid', marks('10', '10', '10', 'Infinity'), 1, '', ''],
    ['absences without a deduction change nothing', marks('10', '10', '10', 5), undefined, '10', ''],
    ['participation 21 is missing', marks('21', '10', '10'), undefined, '', ''],
    ['participation 12,5,3 is missing', marks('12,5,3', '10', '10'), undefined, '', ''],
    ['an empty mark leaves both averages empty',
      { ...marks('', '10', '10'), devoir: '10', examen: '10' }, undefined, '', ''],
    ['Arabic-Indic digits are missing', marks('١٢', '10', '10'), undefined, '', ''],
    ['term average is not clamped at the top but inputs are marks',
      { ...marks('20', '20', '20'), devoir: '20', examen: '20' }, undefined, '20', '20'],
    ['term average needs devoir', { ...marks('12', '15', '18'), examen: '14' }, undefined, '15', ''],
  ];
  for (const [title, values, penalty, evalExpected, termExpected] of cases) {
    test(title, () => {
      const r = row(values);
      const cahier = gradeBook([r], penalty === undefined ? {} : { absencePenalty: penalty });
      recalcStudent(cahier, r);
      assert.equal(r.values.eval_moyenne ?? '', evalExpected, 'eval_moyenne');
      assert.equal(r.values.moyenne_matiere ?? '', termExpected, 'moyenne_matiere');
      assert.equal(r.autoValues.eval_moyenne, evalExpected, 'autoValues.eval_moyenne');
      assert.equal(r.autoValues.moyenne_matiere, termExpected, 'autoValues.moyenne_matiere');
    });
  }
});

describe('override rule', () => {
  test('isAutoValue', () => {
    // [current, last automatic value, automatic?]
    const cases = [
      [undefined, null, true],
      [null, '15', true],
      ['', null, true],
      ['', '15', true],
      ['15', '15', true],
      [15, '15', true],
      ['15', null, false], // present before the first computation
      ['15', undefined, false],
      ['16', '15', false],
      ['15.0', '15', false],
      [' 15', '15', false],
      ['x', '', false],
    ];
    for (const [current, last, expected] of cases) {
      assert.equal(isAutoValue(current, last), expected, `${JSON.stringify(current)} vs ${JSON.stringify(last)}`);
    }
  });

  test('16 typed over an automatic 15 stays, and feeds the term average', () => {
    const r = row({ ...marks('12', '15', '18'), devoir: '10', examen: '14' });
    const cahier = gradeBook([r]);
    recalcStudent(cahier, r);
    assert.equal(r.values.eval_moyenne, '15');

    r.values.eval_moyenne = '16';
    assert.deepEqual(recalcStudent(cahier, r), { moyenne_matiere: '13.67' }); // ((16+10)/2+28)/3
    r.values.participation = '0';
    assert.deepEqual(recalcStudent(cahier, r), {});
    assert.equal(r.values.eval_moyenne, '16');
    assert.equal(r.autoValues.eval_moyenne, '15', 'the override leaves autoValues alone');
    assert.equal(r.values.moyenne_matiere, '13.67');
  });

  test('typing the value the formula gave leaves the cell automatic', () => {
    const r = row(marks('12', '15', '18'));
    const cahier = gradeBook([r]);
    recalcStudent(cahier, r);
    r.values.eval_moyenne = '15';
    r.values.participation = '15';
    assert.deepEqual(recalcStudent(cahier, r), { eval_moyenne: '16' });
  });

  test('clearing an override refills it and the term average in the same pass', () => {
    const r = row({ ...marks('12', '15', '18'), devoir: '10', examen: '14', eval_moyenne: '16' });
    const cahier = gradeBook([r]);
    recalcStudent(cahier, r);
    assert.equal(r.values.eval_moyenne, '16');
    r.values.eval_moyenne = '';
    assert.deepEqual(recalcStudent(cahier, r), { eval_moyenne: '15', moyenne_matiere: '13.5' });
  });

  test('imported averages are overrides until cleared; an invalid one empties the term average', () => {
    const r = row({ ...marks('12', '15', '18'), devoir: '10', examen: '14', eval_moyenne: 'abs', moyenne_matiere: '11' });
    const cahier = gradeBook([r]);
    assert.deepEqual(recalcStudent(cahier, r), {});
    assert.equal(r.values.eval_moyenne, 'abs');
    assert.equal(r.values.moyenne_matiere, '11');
    assert.deepEqual(autoSnapshot(cahier, r), { eval_moyenne: null, moyenne_matiere: null });

    r.values.moyenne_matiere = '';
    assert.deepEqual(recalcStudent(cahier, r), {}, 'stays empty: its eval input is not a mark');
    assert.equal(r.autoValues.moyenne_matiere, '');
  });

  test('recalcStudent reports only the targets whose stored value changed', () => {
    const r = row({ ...marks('12', '15', '18'), devoir: '10', examen: '14' });
    const cahier = gradeBook([r]);
    assert.deepEqual(recalcStudent(cahier, r), { eval_moyenne: '15', moyenne_matiere: '13.5' });
    assert.deepEqual(recalcStudent(cahier, r), {});
    r.values.examen = '17';
    assert.deepEqual(recalcStudent(cahier, r), { moyenne_matiere: '15.5' });
    r.values.behavior = 'x';
    assert.deepEqual(recalcStudent(cahier, r), { eval_moyenne: '', moyenne_matiere: '' });
  });

  test('a row without values or autoValues is handled', () => {
    const r = { id: 'bare', order: 0 };
    const cahier = gradeBook([r]);
    assert.deepEqual(recalcStudent(cahier, r), {});
    assert.deepEqual(autoSnapshot(cahier, r), { eval_moyenne: '', moyenne_matiere: '' });
  });
});

describe('which cahiers have averages', () => {
  test('grade book has both; evaluation notebook, inventory and no template have none', () => {
    assert.equal(hasAverages(gradeBook([])), true);
    const evalTpl = buildEvaluationTemplate('رياضيات', 'sept', 'dec');
    const evaluation = { template: evalTpl, meta: { kind: 'evaluation' }, students: [row({ h1_sept: '12' })] };
    assert.equal(hasAverages(evaluation), false);
    assert.equal(recalcCahier(evaluation), false);
    assert.deepEqual(evaluation.students[0].values, { h1_sept: '12' });
    assert.equal(evaluation.students[0].autoValues, undefined);
    assert.equal(hasAverages(customCahier(buildInventoryColumns(), [])), false);
    assert.equal(hasAverages({ templateId: PINK_CONTINUOUS_TEMPLATE.id, students: [] }), false);
    assert.equal(hasAverages(null), false);
  });

  test('template without absences still gets the term average', () => {
    const columns = [leaf('participation'), leaf('cahier_note'), leaf('behavior'), leaf('eval_moyenne'),
      leaf('devoir'), leaf('examen'), leaf('moyenne_matiere')];
    const r = row({ ...marks('12', '15', '18'), eval_moyenne: '14', devoir: '10', examen: '14' });
    delete r.values.absences;
    const cahier = customCahier(columns, [r]);
    assert.equal(hasAverages(cahier), true);
    assert.deepEqual(autoSnapshot(cahier, r), { moyenne_matiere: null });
    assert.deepEqual(recalcStudent(cahier, r), { moyenne_matiere: '13.33' }); // ((14+10)/2+28)/3
    assert.equal(r.values.eval_moyenne, '14');
    assert.deepEqual(Object.keys(r.autoValues), ['moyenne_matiere']);
  });

  test('leaves are found by id at any depth; a group of that id does not count', () => {
    const nested = [
      group('g1', [group('g2', [leaf('moyenne_matiere'), leaf('examen')])]),
      leaf('devoir'),
      group('g3', [leaf('eval_moyenne')]),
    ];
    const r = row({ eval_moyenne: '12', devoir: '12', examen: '12' });
    const cahier = customCahier(nested, [r]);
    assert.deepEqual(recalcStudent(cahier, r), { moyenne_matiere: '12' });

    const groupNamedLikeLeaf = [group('moyenne_matiere', [leaf('x')]), leaf('eval_moyenne'), leaf('devoir'), leaf('examen')];
    assert.equal(hasAverages(customCahier(groupNamedLikeLeaf, [])), false);
  });
});

describe('recalcCahier', () => {
  test('recomputes every row, marked ones included, and says whether anything changed', () => {
    const rows = [
      row(marks('12', '15', '18')),
      row(marks('10', '10', '10'), { status: 'transferred' }),
      row(marks('14', '14', '14'), { status: 'left' }),
      row({ ...marks('1', '1', '1'), eval_moyenne: '9' }),
    ];
    const cahier = gradeBook(rows);
    assert.equal(recalcCahier(cahier), true);
    assert.deepEqual(rows.map((r) => r.values.eval_moyenne), ['15', '10', '14', '9']);
    assert.equal(recalcCahier(cahier), false);
  });

  test('a cahier whose rows carry no autoValues keeps its typed averages', () => {
    const rows = [row({ ...marks('12', '15', '18'), eval_moyenne: '13', devoir: '13', examen: '13', moyenne_matiere: '13' })];
    const cahier = gradeBook(rows);
    assert.equal(recalcCahier(cahier), false);
    assert.equal(rows[0].values.eval_moyenne, '13');
    assert.equal(rows[0].values.moyenne_matiere, '13');
  });
});

describe('absence deduction', () => {
  test('absencePenalty reads only a positive finite number', () => {
    const cases = [[undefined, 0], [0.25, 0.25], [2, 2], [0, 0], [-1, 0], ['0.5', 0], [NaN, 0], [Infinity, 0], [null, 0]];
    for (const [value, expected] of cases) {
      assert.equal(absencePenalty({ meta: { absencePenalty: value } }), expected, String(value));
    }
    assert.equal(absencePenalty({}), 0);
    assert.equal(absencePenalty(null), 0);
  });

  test('parsePenaltyInput: first comma is a point, leading number, negatives and non-numbers ignored', () => {
    const cases = [
      ['0.5', 0.5], ['0,25', 0.25], ['2', 2], ['0', 0], [' 1.5', 1.5], ['2abc', 2], ['1,5,3', 1.5],
      ['', null], ['abc', null], ['-1', null], ['-0.25', null], ['1e999', null], [null, null],
    ];
    for (const [text, expected] of cases) {
      assert.equal(parsePenaltyInput(text), expected, JSON.stringify(text));
    }
  });

  test('a new deduction recomputes automatic averages and leaves overrides', () => {
    const auto = row({ ...marks('10', '10', '10', 4), devoir: '10', examen: '10' });
    const overridden = row({ ...marks('10', '10', '10', 4), eval_moyenne: '18' });
    const cahier = gradeBook([auto, overridden]);
    recalcCahier(cahier);
    assert.equal(auto.values.eval_moyenne, '10');

    assert.equal(applyPenaltyInput(cahier, '0,5'), true);
    assert.equal(cahier.meta.absencePenalty, 0.5);
    assert.equal(auto.values.eval_moyenne, '8');
    assert.equal(auto.values.moyenne_matiere, '9.67'); // ((8+10)/2+10×2)/3
    assert.equal(overridden.values.eval_moyenne, '18');

    assert.equal(applyPenaltyInput(cahier, '-1'), false);
    assert.equal(applyPenaltyInput(cahier, ''), false);
    assert.equal(cahier.meta.absencePenalty, 0.5, 'the last valid deduction stays');
    assert.equal(auto.values.eval_moyenne, '8');
  });

  test('penaltyText', () => {
    assert.equal(penaltyText(0.25), '0.25 نقطة عن كل غياب');
    assert.equal(penaltyText(2), '2 نقطة عن كل غياب');
    assert.equal(penaltyText(0), 'لا يوجد خصم (0)');
    assert.equal(penaltyText(-1), 'لا يوجد خصم (0)');
  });
});

describe('averages tools', () => {
  const { document } = new JSDOM('<!doctype html><html dir="rtl"><body></body></html>').window;

  test('builds the tools with their ids and texts', () => {
    const tools = buildAveragesTools(document);
    document.body.replaceChildren(tools);
    assert.equal(tools.id, 'averagesTools');

    const byId = (id) => document.getElementById(id);
    const button = byId('btnAveragesInfo');
    assert.equal(button.tagName, 'BUTTON');
    assert.equal(button.type, 'button');
    assert.equal(button.textContent, '!');
    assert.equal(button.title, 'كيف تُحسب المعدلات؟');
    assert.equal(button.getAttribute('aria-label'), 'كيف تُحسب المعدلات؟');
    assert.equal(button.getAttribute('aria-expanded'), 'false');

    // A text field for decimals: a number field would empty itself on a comma.
    const input = byId('absencePenaltyInput');
    assert.equal(input.type, 'text');
    assert.equal(input.getAttribute('inputmode'), 'decimal');
    assert.equal(input.value, '0');
    input.value = '0,5';
    assert.equal(input.value, '0,5');
    input.value = '0';

    const info = byId('averagesInfo');
    assert.equal(info.hidden, true);
    assert.equal(info.parentElement, tools);

    const topTexts = [...tools.children].filter((c) => c !== info).map((c) => c.textContent);
    assert.deepEqual(topTexts, ['🧮 المعدلات تُحسب تلقائيًا', '!', '|', 'خصم لكل غياب :', '', 'نقطة']);
    assert.equal(tools.querySelector('label').htmlFor, 'absencePenaltyInput');

    const [title, ol, example, ul] = info.children;
    assert.equal(title.textContent, 'كيف تُحسب المعدلات في التطبيق؟');
    const [evalItem, termItem] = ol.children;
    assert.equal(ol.children.length, 2);
    assert.equal(evalItem.querySelector('strong').textContent, 'معدل التقييم');
    assert.equal(evalItem.textContent,
      'معدل التقييم = (المشاركة + الكراس + السلوك) ÷ 3 − (عدد الغيابات × خصم الغياب)'
      + 'خصم الغياب الحالي : لا يوجد خصم (0) — يُغيَّر من خانة «خصم لكل غياب». لا ينزل المعدل عن 0.');
    assert.equal(termItem.querySelector('strong').textContent, 'المعدل الفصلي للمادة');
    assert.equal(termItem.textContent,
      'المعدل الفصلي للمادة = ((معدل التقييم + الفرض) ÷ 2 + الاختبار × 2) ÷ 3'
      + 'الصيغة الرسمية للتعليم المتوسط لمادة بفرض واحد، والاختبار يُحسب مرتين.');
    assert.equal(example.querySelector('strong').textContent, 'مثال :');
    assert.equal(example.textContent,
      'مثال : المشاركة 12، الكراس 15، السلوك 18 ← معدل التقييم = 15. الفرض 10 والاختبار 14 ← المعدل الفصلي ='
      + ' ((15 + 10) ÷ 2 + 14 × 2) ÷ 3 = 13.5');
    assert.equal(example.querySelector('[dir="ltr"]').textContent, '((15 + 10) ÷ 2 + 14 × 2) ÷ 3 = 13.5');
    assert.equal(ul.tagName, 'UL');
    assert.deepEqual([...ul.children].map((li) => li.textContent.trim()), [
      'لا يظهر المعدل حتى تُملأ كل العلامات التي يحتاجها، وتُقرَّب النتيجة إلى رقمين بعد الفاصلة.',
      'أزرق : محسوب تلقائيًا ويتغيّر مع العلامات.',
      'أصفر : قيمة كتبتها بنفسك ولا يغيّرها التطبيق.',
      'لتغيير معدل اكتب القيمة في خانته، ولإرجاعه إلى الحساب التلقائي امسح الخانة.',
    ]);
    const swatches = [...ul.querySelectorAll('.averages-swatch')].map((s) => s.style.backgroundColor);
    assert.deepEqual(swatches, ['rgb(238, 244, 255)', 'rgb(255, 246, 224)']);
  });

  test('filling and toggling', () => {
    const tools = buildAveragesTools(document);
    fillAveragesTools(tools, { meta: { absencePenalty: 0.25 } });
    assert.equal(tools.querySelector('#absencePenaltyInput').value, '0.25');
    assert.equal(tools.querySelector('#averagesInfoPenalty').textContent, '0.25 نقطة عن كل غياب');
    fillAveragesTools(tools, { meta: {} });
    assert.equal(tools.querySelector('#absencePenaltyInput').value, '0');
    assert.equal(tools.querySelector('#averagesInfoPenalty').textContent, 'لا يوجد خصم (0)');

    const info = tools.querySelector('#averagesInfo');
    const button = tools.querySelector('#btnAveragesInfo');
    assert.equal(setAveragesInfoOpen(tools), true);
    assert.equal(info.hidden, false);
    assert.equal(button.getAttribute('aria-expanded'), 'true');
    assert.equal(setAveragesInfoOpen(tools), false);
    assert.equal(info.hidden, true);
    assert.equal(button.getAttribute('aria-expanded'), 'false');
  });
});
