// The class seating plan, the general station map, and the station-map
// dialog that chooses the classes.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { installDialogSupport, press } from './helpers/dialog.mjs';

const P = await import('../../ui/js/print.js');
const T = await import('../../ui/js/templates/templates.js');
const SP = await import('../../ui/js/shell/print.js');
const { state, createState, setShellDocument, setShellStore } = await import('../../ui/js/shell/state.js');

// ---------------------------------------------------------------------------
// Fixtures

let seq = 0;
const student = (name, fawj = '', mahatta = '', extra = {}) => ({
  id: `s${++seq}`,
  values: { nom_complet: name, fawj, mahatta },
  ...extra,
});

const evaluation = (students, meta = {}, extra = {}) => ({
  id: `c${++seq}`,
  name: 'إعلام آلي',
  templateId: 'tpl_eval_1',
  meta: { kind: 'evaluation', ...meta },
  students,
  ...extra,
});

function parse(html) {
  const doc = new JSDOM('<!doctype html><body></body>').window.document;
  const holder = doc.createElement('div');
  holder.innerHTML = html;
  return holder;
}

const rowsOf = (table) =>
  [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.innerHTML.replace(/<br>/g, '\n')));

// ---------------------------------------------------------------------------

describe('seating plan', () => {
  test('8 and 7 students: 8 rows, each group numbered from 1, the short column ends empty', () => {
    const rows = [];
    for (let i = 1; i <= 15; i++) rows.push(student(`t${i}`, i % 2 ? 'فوج 1' : 'فوج 2'));
    rows.push(student('بلا فوج'), student('آخر', 'فوج 3'), student('منقطع', 'فوج 1', '', { status: 'left' }));
    const root = parse(P.buildSeatingPlanHtml(evaluation(rows, { qism: '1م3', fawjFilter: 'فوج 1' })));

    assert.equal(root.querySelector('.print-plan-title').textContent, 'مخطط جلوس التلاميذ');
    assert.equal(root.querySelector('.print-plan-subtitle').textContent, 'القسم : 1م3');
    const table = root.querySelector('table.print-table');
    assert.equal(table.getAttribute('dir'), 'rtl');
    assert.equal(table.querySelector('colgroup'), null);
    assert.deepEqual([...table.querySelectorAll('thead th')].map((th) => th.textContent), ['فوج 1', 'فوج 2']);
    const body = rowsOf(table);
    assert.equal(body.length, 8);
    assert.deepEqual(body[0], ['1. t1', '1. t2']);
    assert.deepEqual(body[6], ['7. t13', '7. t14']);
    assert.deepEqual(body[7], ['8. t15', '']);
  });

  test('class name: section, else class, else name; no student gives one empty row', () => {
    const cases = [
      [{ qism: 'ق', fawj: 'ف' }, 'د', 'القسم : ق'],
      [{ fawj: 'ف' }, 'د', 'القسم : ف'],
      [{}, 'د', 'القسم : د'],
      [{}, '', 'القسم : '],
    ];
    for (const [meta, name, expected] of cases) {
      const root = parse(P.buildSeatingPlanHtml({ name, meta, students: [] }));
      assert.equal(root.querySelector('.print-plan-subtitle').textContent, expected);
      assert.deepEqual(rowsOf(root.querySelector('table')), [['', '']]);
    }
  });

  test('names with markup print as text', () => {
    const root = parse(P.buildSeatingPlanHtml(evaluation([student('<img src=x onerror=alert(1)>', 'فوج 2')], { qism: '<b>x</b>' })));
    assert.equal(root.querySelector('img, b'), null);
    assert.equal(root.querySelector('tbody td:nth-child(2)').textContent, '1. <img src=x onerror=alert(1)>');
    assert.equal(root.querySelector('.print-plan-subtitle').textContent, 'القسم : <b>x</b>');
  });
});

// ---------------------------------------------------------------------------

describe('station map', () => {
  const stationsOf = (root) => [...root.querySelectorAll('tbody tr td.rank-badge')].map((td) => td.textContent);

  test('stations in numeric order across classes: 01 … 10, and 2 before 10', () => {
    const padded = evaluation(['10', '02', '01', '09'].map((s, i) => student(`p${i}`, 'فوج 1', s)));
    const bare = evaluation([student('x', 'فوج 2', '10'), student('y', 'فوج 2', '2')]);
    assert.deepEqual(stationsOf(parse(P.buildStationMapHtml([padded]))), ['01', '02', '09', '10']);
    assert.deepEqual(stationsOf(parse(P.buildStationMapHtml([bare]))), ['2', '10']);
    assert.deepEqual(P.sortStations(['ب10', 'ب2', 'أ']), ['أ', 'ب2', 'ب10']);
  });

  test('two classes: 1 + 4 columns, 6% and 23.500% each; students grouped by station and group', () => {
    const first = evaluation(
      [
        student('a', 'فوج 1', '01'),
        student('b', 'فوج 1', '01'),
        student('c', 'فوج 2', '01'),
        student('no group', '', '02'),
        student('no station', 'فوج 1', ''),
        student('gone', 'فوج 1', '01', { status: 'transferred' }),
        student('other group', 'فوج 9', '03'),
      ],
      { qism: 'أولى 1' },
    );
    const second = evaluation([student('d', 'فوج 2', '02')], {}, { name: '' });
    const root = parse(P.buildStationMapHtml([first, second]));

    assert.equal(root.querySelector('.print-plan-title').textContent, 'المخطط العام للتجليس');
    const table = root.querySelector('table.print-table');
    assert.deepEqual(
      [...table.querySelectorAll('col')].map((c) => c.getAttribute('style')),
      ['width:6%', 'width:23.500%', 'width:23.500%', 'width:23.500%', 'width:23.500%'],
    );
    const [head1, head2] = table.querySelectorAll('thead tr');
    assert.deepEqual(
      [...head1.children].map((th) => [th.className, th.textContent, th.colSpan, th.rowSpan]),
      [['th-rank', 'المحطة', 1, 2], ['th-group', 'أولى 1', 2, 1], ['th-group', 'قسم', 2, 1]],
    );
    assert.equal(head1.children[1].getAttribute('dir'), 'auto');
    assert.deepEqual([...head2.children].map((th) => th.textContent), ['فوج 1', 'فوج 2', 'فوج 1', 'فوج 2']);

    // Station 02 comes from the second class only; 03 holds a group that is
    // never shown.
    assert.deepEqual(rowsOf(table), [
      ['01', '1. a\n2. b', '1. c', '', ''],
      ['02', '', '', '', '1. d'],
      ['03', '', '', '', ''],
    ]);
    assert.ok([...table.querySelectorAll('tbody td:not(.rank-badge)')].every((td) => td.className === 'td-wrap'));
  });

  test('no station at all: one empty row under the class headers; no class: one 94% share', () => {
    const root = parse(P.buildStationMapHtml([evaluation([student('a', 'فوج 1')])]));
    assert.deepEqual(rowsOf(root.querySelector('table')), [['', '', '']]);
    const none = parse(P.buildStationMapHtml([]));
    assert.deepEqual(
      [...none.querySelectorAll('col')].map((c) => c.getAttribute('style')),
      ['width:6%', 'width:94.000%'],
    );
    assert.deepEqual(rowsOf(none.querySelector('table')), [['']]);
  });

  test('names, labels and stations with markup print as text', () => {
    const root = parse(
      P.buildStationMapHtml([evaluation([student('<script>1</script>', 'فوج 1', '<b>1</b>')], { qism: '<i>x</i>' })]),
    );
    assert.equal(root.querySelector('script, b, i'), null);
    assert.equal(root.querySelector('tbody td.rank-badge').textContent, '<b>1</b>');
    assert.equal(root.querySelector('th.th-group').textContent, '<i>x</i>');
    assert.equal(root.querySelector('tbody td.td-wrap').textContent, '1. <script>1</script>');
  });
});

// ---------------------------------------------------------------------------

describe('station-map dialog', () => {
  const withStations = { columns: T.buildEvaluationColumns('sept', 'dec') };

  function setup(stored) {
    const dom = new JSDOM(
      `<!doctype html><html lang="ar" dir="rtl"><head></head><body>
         <section id="contentPanel"><div id="classView"><div id="printArea"></div></div></section>
         <button id="btnStationMap">🏫 المخطط العام للتجليس</button>
       </body></html>`,
      { url: 'http://app.test/index.html', pretendToBeVisual: true },
    );
    installDialogSupport(dom.window);
    const records = new Map(stored.map((c) => [c.id, c]));
    const store = {
      reads: 0,
      async getAllCahiers() {
        return [...records.values()];
      },
      async getCahier(id) {
        store.reads += 1;
        return records.get(id) ?? null;
      },
    };
    Object.assign(state, createState());
    setShellDocument(dom.window.document);
    setShellStore(store);
    SP.wirePrinting();
    const shell = { state };
    const byId = (id) => dom.window.document.getElementById(id);
    return { dom, byId, shell, state, store, records };
  }

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  const optionTexts = (byId) => [...byId('stationMapModalList').querySelectorAll('label')].map((l) => l.textContent);

  test('candidates: saved evaluation notebooks with a station column, with assigned/total', async () => {
    const { byId } = setup([
      evaluation([student('a', 'فوج 1', '01'), student('b', '', ''), student('c', 'فوج 2', '02', { status: 'left' })], { qism: 'ق1' }, { id: 'k1', template: withStations }),
      evaluation([], {}, { id: 'k2', name: 'never edited' }),
      { id: 'k3', name: 'grade book', meta: {}, template: { columns: [{ id: 'mahatta', kind: 'leaf' }] }, students: [] },
      evaluation([student('d')], {}, { id: 'k4', name: '', template: withStations }),
      evaluation([], {}, { id: 'k5', name: 'بلا محطة', template: { columns: [{ id: 'nom_complet', kind: 'leaf' }] } }),
    ]);
    byId('btnStationMap').click();
    await settle();
    const modal = byId('stationMapModal');
    assert.equal(modal.hidden, false);
    assert.equal(modal.querySelector('.modal-title').textContent, '🏫 المخطط العام للتجليس');
    assert.equal(
      modal.querySelector('.station-map-hint').textContent,
      'اختر الأقسام التي تريد تضمينها (تُقرأ محطات كل تلميذ من عمود "المحطة" في كل قسم).',
    );
    assert.deepEqual(optionTexts(byId), ['ق1(2/3)', 'دفتر(0/1)']);
    assert.ok([...modal.querySelectorAll('input[type=checkbox]')].every((box) => box.checked));
    assert.ok(byId('stationMapModalError').hidden);
  });

  test('nothing ticked: the choose-one error, the dialog stays open', async () => {
    const { byId, state } = setup([]);
    byId('btnStationMap').click();
    await settle();
    assert.equal(byId('stationMapModalList').textContent, 'لا يوجد أي دفتر تقويم محفوظ بعمود "المحطة" بعد.');
    byId('stationMapModalPrint').click();
    await settle();
    assert.equal(byId('stationMapModalError').textContent, 'الرجاء اختيار قسم واحد على الأقل.');
    assert.equal(byId('stationMapModalError').hidden, false);
    assert.equal(byId('stationMapModal').hidden, false);
    assert.equal(state.printMode, null);
    // Reopening hides the old error.
    byId('stationMapModalCancel').click();
    assert.equal(byId('stationMapModal').hidden, true);
    byId('btnStationMap').click();
    await settle();
    assert.equal(byId('stationMapModalError').hidden, true);
  });

  test('printing reads the ticked classes afresh, in list order, and previews the map', async () => {
    const { byId, state, store, records } = setup([
      evaluation([student('a', 'فوج 1', '01')], { qism: 'A' }, { id: 'k1', template: withStations }),
      evaluation([student('b', 'فوج 1', '01')], { qism: 'B' }, { id: 'k2', template: withStations }),
      evaluation([student('c', 'فوج 1', '01')], { qism: 'C' }, { id: 'k3', template: withStations }),
    ]);
    byId('btnStationMap').click();
    await settle();
    byId('stationMapModalList').querySelectorAll('input')[1].checked = false;
    records.get('k3').students[0].values.nom_complet = 'c (محدَّث)';
    records.delete('k1');
    byId('stationMapModalPrint').click();
    await settle();

    assert.equal(store.reads, 2);
    assert.equal(byId('stationMapModal').hidden, true);
    assert.equal(state.printMode, 'stationmap');
    assert.deepEqual(state.stationMapCahiers.map((c) => c.id), ['k3']);
    assert.equal(byId('printPreviewOverlay').hidden, false);
    assert.match(byId('printArea').textContent, /c \(محدَّث\)/);
    assert.ok(byId('printArea').ownerDocument.body.classList.contains('print-hide-meta'));
    assert.match(byId('printOrientationOverride').textContent, /landscape/);
  });

  test('a press on the backdrop closes the dialog, a press inside the card does not; so does Escape', async () => {
    const { dom, byId } = setup([]);
    byId('btnStationMap').click();
    await settle();
    press(byId('stationMapModal').querySelector('.modal'));
    assert.equal(byId('stationMapModal').hidden, false);
    press(byId('stationMapModal'));
    assert.equal(byId('stationMapModal').hidden, true);
    byId('btnStationMap').click();
    await settle();
    byId('stationMapModalPrint').dispatchEvent(new dom.window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    assert.equal(byId('stationMapModal').open, false);
  });
});
