// The results analysis: which cahiers can be analysed, the figures, the
// grade bands, the top students and the remediation list, and the report's
// markup.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const A = await import('../../ui/js/analysis.js');
const T = await import('../../ui/js/templates/templates.js');

// ---------------------------------------------------------------------------
// Fixtures

let seq = 0;
const student = (name, values = {}, extra = {}) => ({ id: `s${++seq}`, values: { nom_complet: name, ...values }, ...extra });

function gradeBook(students, meta = {}) {
  return {
    id: 'g1',
    templateId: 'pink-continuous-v1',
    template: T.PINK_CONTINUOUS_TEMPLATE,
    name: 'الورقة 1',
    meta,
    students,
  };
}

function render(cahier) {
  const doc = new JSDOM('<!doctype html><body></body>').window.document;
  const holder = doc.createElement('div');
  holder.innerHTML = A.buildAnalysisHtml(cahier);
  return holder;
}

const texts = (root, selector) => [...root.querySelectorAll(selector)].map((n) => n.textContent);
const tableRows = (table) => [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));

// ---------------------------------------------------------------------------

describe('components and availability', () => {
  test('the analysable leaves present, in the fixed order, found at any depth', () => {
    const cases = [
      [T.PINK_CONTINUOUS_TEMPLATE.columns, ['eval_moyenne', 'devoir', 'examen', 'moyenne_matiere']],
      [
        [
          { id: 'g', kind: 'group', children: [{ id: 'examen', kind: 'leaf', label: 'ا' }] },
          { id: 'devoir', kind: 'leaf', label: 'ف' },
        ],
        ['devoir', 'examen'],
      ],
      [[{ id: 'moyenne_matiere', kind: 'group', children: [] }], []],
      [T.buildEvaluationColumns('sept', 'jui'), []],
    ];
    for (const [columns, expected] of cases) {
      const cahier = { template: { columns } };
      assert.deepEqual(A.analysisComponents(cahier).map((c) => c.id), expected);
      assert.equal(A.isAvailable(cahier), expected.length > 0);
    }
    assert.equal(A.isAvailable(null), false);
    assert.equal(A.isAvailable({ templateId: 'pink-continuous-v1' }), false, 'no template attached');
  });
});

describe('figures', () => {
  test('10, 12, 14: mean 12, deviation 1.63, one pass in three gives 33.33%', () => {
    const stats = A.componentStats([10, 12, 14]);
    assert.deepEqual(
      [stats.n, stats.highest, stats.lowest, A.formatFigure(stats.mean), A.formatFigure(stats.deviation)],
      [3, 14, 10, '12', '1.63'],
    );
    assert.equal(A.formatPercent(1, 3), '33.33%');
    assert.equal(A.formatPercent(2, 3), '66.67%');
    assert.equal(A.formatPercent(0, 0), '—');
    assert.equal(A.componentStats([]), null);
  });

  test('marks: valid 0–20 values only, comma accepted', () => {
    const cases = [['12', 12], ['12,5', 12.5], [' 7.25 ', 7.25], [15, 15], ['0', 0], ['20', 20],
      ['21', null], ['abc', null], ['', null], [undefined, null], ['-1', null], ['12a', null]];
    for (const [value, expected] of cases) {
      assert.equal(A.markOf({ values: { devoir: value } }, 'devoir'), expected, String(value));
    }
  });

  test('bands: lower bound inclusive, upper exclusive, 20 in the last', () => {
    const cases = [[0, 0], [7.99, 0], [8, 1], [9.99, 1], [10, 2], [11.5, 2], [12, 3], [14, 4], [15.99, 4], [16, 5], [20, 5]];
    for (const [mark, band] of cases) assert.equal(A.bandIndex(mark), band, String(mark));
    assert.deepEqual(A.bandCounts([0, 10, 20, 10.5]), [1, 0, 2, 0, 0, 1]);
  });

  test('ranking: at most five, highest first, ties keep roster order; remediation lowest first', () => {
    const rows = ['a', 'b', 'c', 'd', 'e', 'f'].map((name) => student(name, { moyenne_matiere: '15' }));
    rows.push(student('g', { moyenne_matiere: '9' }), student('h', { moyenne_matiere: '4' }), student('i', { moyenne_matiere: '9,0' }));
    rows.push(student('j', { moyenne_matiere: '16' }), student('k', { moyenne_matiere: 'غ' }));
    const { top, remediation } = A.rankStudents(rows, 'moyenne_matiere');
    assert.deepEqual(top.map((r) => r.values.nom_complet), ['j', 'a', 'b', 'c', 'd']);
    assert.deepEqual(remediation.map((r) => r.values.nom_complet), ['h', 'g', 'i']);
  });
});

// ---------------------------------------------------------------------------

describe('the report', () => {
  test('statistics, bands, top students and remediation for a small class', () => {
    const cahier = gradeBook(
      [
        student('أ', { devoir: '10', moyenne_matiere: '10' }),
        student('ب', { devoir: '12', moyenne_matiere: '12,5' }),
        student('ج', { devoir: '14', moyenne_matiere: '8' }),
        student('د', { devoir: '21', moyenne_matiere: 'غائب' }),
        student('هـ', { devoir: '20', moyenne_matiere: '19' }, { status: 'transferred' }),
      ],
      { qism: '1م2', fasl: 'الفصل الأول', sana: '2025-2026', teacherName: 'ليلى' },
    );
    const root = render(cahier);
    assert.equal(root.querySelector('.print-plan-title').textContent, 'تحليل النتائج');
    assert.deepEqual(texts(root, '.print-plan-subtitle'), [
      'القسم : 1م2 · الفصل : الفصل الأول · السنة الدراسية : 2025-2026 · عدد التلاميذ : 4 · محوَّل : 1',
      'الأستاذ(ة) : ليلى',
    ]);
    assert.equal(root.querySelector('.print-plan-subtitle bdi').getAttribute('dir'), 'ltr');
    assert.deepEqual(texts(root, '.analysis-section-title'), [
      '1. الإحصائيات العامة',
      '2. توزيع التلاميذ حسب الفئات',
      '3. الأوائل (حسب المعدل الفصلي للمادة)',
      '4. التلاميذ المعنيون بالمعالجة (المعدل الفصلي للمادة أقل من 10) : 1',
      '5. ملاحظات واقتراحات الأستاذ(ة)',
    ]);

    // A chart per component that has marks, after the bands table.
    assert.deepEqual(texts(root, '.analysis-charts figcaption'), ['الفرض', 'المعدل الفصلي للمادة']);
    assert.equal(root.querySelectorAll('.analysis-charts svg rect').length, 12);

    const [stats, bands, top, remediation] = root.querySelectorAll('table.print-table');
    assert.deepEqual(texts(stats, 'thead th'), ['المؤشر', 'معدل التقييم', 'الفرض', 'اختبار', 'المعدل الفصلي للمادة']);
    assert.deepEqual(
      [...stats.querySelectorAll('col')].map((c) => c.getAttribute('style')),
      ['width:34%', 'width:16.500%', 'width:16.500%', 'width:16.500%', 'width:16.500%'],
    );
    // The transferred student and the invalid 21 are left out of the figures.
    assert.deepEqual(tableRows(stats), [
      ['عدد التلاميذ المُقيَّمين', '—', '3', '—', '3'],
      ['أعلى علامة', '—', '14', '—', '12.5'],
      ['أدنى علامة', '—', '10', '—', '8'],
      ['معدل القسم', '—', '12', '—', '10.17'],
      ['الانحراف المعياري', '—', '1.63', '—', '1.84'],
      ['عدد المتحصلين على 10 فما فوق', '—', '3', '—', '2'],
      ['نسبة النجاح', '—', '100%', '—', '66.67%'],
      ['عدد المتحصلين على أقل من 10', '—', '0', '—', '1'],
      ['نسبة الإخفاق', '—', '0%', '—', '33.33%'],
    ]);
    assert.ok(stats.querySelector('tbody tr:nth-child(4) strong'), 'the class mean is bold');

    assert.deepEqual(tableRows(bands).map((r) => [r[0], r[2], r[4]]), [
      ['أقل من 8', '0 (0%)', '0 (0%)'],
      ['من 8 إلى أقل من 10', '0 (0%)', '1 (33.33%)'],
      ['من 10 إلى أقل من 12', '1 (33.33%)', '1 (33.33%)'],
      ['من 12 إلى أقل من 14', '1 (33.33%)', '1 (33.33%)'],
      ['من 14 إلى أقل من 16', '1 (33.33%)', '0 (0%)'],
      ['16 فما فوق', '0 (0%)', '0 (0%)'],
    ]);
    assert.equal(tableRows(bands)[0][1], '—');

    // Stored values print as stored, valid or not.
    assert.deepEqual(texts(top, 'thead th'), ['', 'الإسم واللقب', 'معدل التقييم', 'الفرض', 'اختبار', 'المعدل الفصلي للمادة']);
    assert.deepEqual(tableRows(top), [
      ['1', 'ب', '', '12', '', '12,5'],
      ['2', 'أ', '', '10', '', '10'],
      ['3', 'ج', '', '14', '', '8'],
    ]);
    assert.deepEqual(tableRows(remediation), [['1', 'ج', '', '14', '', '8']]);
    assert.deepEqual(
      [...top.querySelector('tbody tr').children].slice(0, 2).map((td) => td.className),
      ['rank-badge', 'col-student-name'],
    );
    assert.equal(root.querySelectorAll('.analysis-notes > *').length, 4);
    assert.equal(root.querySelector('.analysis-signature').textContent, 'إمضاء الأستاذ(ة) :');
  });

  test('no valid mark anywhere: title, subtitle and the no-marks line only', () => {
    const root = render(gradeBook([student('أ', { devoir: '25' }), student('ب')], { fawj: '2م1' }));
    assert.deepEqual(texts(root, '.print-plan-subtitle'), ['القسم : 2م1 · عدد التلاميذ : 2']);
    assert.deepEqual(texts(root, '.analysis-empty'), ['لا توجد علامات في هذا الدفتر بعد.']);
    assert.equal(root.querySelectorAll('table, .analysis-section-title').length, 0);
  });

  test('key component without marks: top table with its head only, no one to remediate', () => {
    const root = render(gradeBook([student('أ', { devoir: '9' })]));
    const tables = root.querySelectorAll('table.print-table');
    assert.equal(tables.length, 3);
    assert.equal(tables[2].querySelectorAll('tbody tr').length, 0);
    assert.equal(
      texts(root, '.analysis-section-title')[3],
      '4. التلاميذ المعنيون بالمعالجة (المعدل الفصلي للمادة أقل من 10) : 0',
    );
    assert.deepEqual(texts(root, '.analysis-empty'), ['لا يوجد — جميع التلاميذ متحصلون على 10 فما فوق.']);
  });

  test('six tied at the top: the first five in roster order', () => {
    const rows = ['1', '2', '3', '4', '5', '6'].map((n) => student(`t${n}`, { moyenne_matiere: '18' }));
    const root = render(gradeBook([student('x', { moyenne_matiere: '11' }), ...rows]));
    const top = root.querySelectorAll('table.print-table')[2];
    assert.deepEqual(tableRows(top).map((r) => r[1]), ['t1', 't2', 't3', 't4', 't5']);
  });

  test('counts over the active students only, one item per status present', () => {
    const rows = Array.from({ length: 28 }, (_, i) => student(`s${i}`));
    rows[0].values.moyenne_matiere = '12';
    rows[1].values.moyenne_matiere = '6';
    rows.push(student('غادر', { moyenne_matiere: '20' }, { status: 'left' }));
    const root = render(gradeBook(rows, { qism: 'ق' }));
    assert.equal(texts(root, '.print-plan-subtitle')[0], 'القسم : ق · عدد التلاميذ : 28 · منقطع : 1');
    const stats = root.querySelector('table.print-table');
    assert.equal(tableRows(stats)[0][4], '2');
    assert.equal(tableRows(stats)[1][4], '12');
  });

  test('a template with only the test and the exam: two columns, ranked by the exam', () => {
    const cahier = {
      name: 'ن',
      meta: {},
      template: {
        columns: [
          { id: 'nom_complet', kind: 'leaf', label: 'الاسم' },
          { id: 'devoir', kind: 'leaf', label: 'الفرض' },
          { id: 'examen', kind: 'leaf', label: 'اختبار' },
        ],
      },
      students: [student('أ', { devoir: '18', examen: '9' }), student('ب', { devoir: '5', examen: '15' })],
    };
    const root = render(cahier);
    assert.deepEqual(texts(root.querySelector('table'), 'thead th'), ['المؤشر', 'الفرض', 'اختبار']);
    assert.equal(texts(root, '.analysis-section-title')[2], '3. الأوائل (حسب اختبار)');
    assert.deepEqual(tableRows(root.querySelectorAll('table')[2]).map((r) => r[1]), ['ب', 'أ']);
    assert.equal(root.querySelector('table').querySelectorAll('col')[1].getAttribute('style'), 'width:33.000%');
  });

  test('names and labels from the cahier print as text', () => {
    const cahier = gradeBook([student('<img src=x onerror=alert(1)>', { moyenne_matiere: '5' })], {
      qism: '<b>ق</b>',
      teacherName: '<i>&</i>',
    });
    cahier.template = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE);
    cahier.template.columns.find((c) => c.id === 'moyenne_matiere').label = '<script>x</script>';
    const root = render(cahier);
    assert.equal(root.querySelector('img, b, i, script'), null);
    assert.match(root.textContent, /<img src=x onerror=alert\(1\)>/);
    assert.equal(texts(root, '.print-plan-subtitle')[1], 'الأستاذ(ة) : <i>&</i>');
    assert.equal(texts(root, '.analysis-section-title')[2], '3. الأوائل (حسب <script>x</script>)');
  });
});

test('the band chart: one bar per band, right to left, the count on each, the label escaped', async () => {
  const { bandChartSvg, buildAnalysisHtml } = await import('../../ui/js/analysis.js');
  const svg = bandChartSvg('<b>الفرض</b>', [0, 1, 2, 3, 0, 5]);
  const bars = [...svg.matchAll(/<rect x="([\d.]+)"[^>]*height="([\d.]+)"/g)].map((m) => [Number(m[1]), Number(m[2])]);
  assert.equal(bars.length, 6);
  assert.ok(bars.every(([x], i) => i === 0 || x < bars[i - 1][0]), 'the first band is on the right');
  assert.equal(bars[0][1], 0, 'an empty band has no bar');
  assert.ok(bars[5][1] > bars[3][1] && bars[3][1] > bars[1][1], 'bars grow with their count');
  const counts = [...svg.matchAll(/class="analysis-chart-count"[^>]*>(\d+)</g)].map((m) => Number(m[1]));
  assert.deepEqual(counts, [0, 1, 2, 3, 0, 5]);
  assert.ok(svg.includes('&lt;b&gt;الفرض&lt;/b&gt;') && !svg.includes('<b>'));
  assert.equal(typeof buildAnalysisHtml, 'function');
});
