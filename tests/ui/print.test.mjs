// The print renderer: tables from column trees (visibility, one page per
// top-level group, proportional widths, header spans, cell texts, escaping),
// applying a print descriptor to the page (print area, class header lines,
// body markers, orientation), the shell's descriptor and the preview.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

const P = await import('../../ui/js/print.js');
const T = await import('../../ui/js/templates/templates.js');
const SP = await import('../../ui/js/shell/print.js');
const { state, createState, setShellDocument } = await import('../../ui/js/shell/state.js');
const { native } = await import('../../ui/js/native.js');

// ---------------------------------------------------------------------------
// Fixtures

const leaf = (id, extra = {}) => ({ id, kind: 'leaf', type: 'text', label: id, visible: true, ...extra });
const group = (id, children, extra = {}) => ({ id, kind: 'group', label: id, visible: true, children, ...extra });
const row = (values, extra = {}) => ({ id: `r${Math.random()}`, values, ...extra });

// Parses markup into a fragment of a throwaway document.
function parse(html) {
  const doc = new JSDOM('<!doctype html><body></body>').window.document;
  const holder = doc.createElement('div');
  holder.innerHTML = html;
  return holder;
}

function tablesOf(html) {
  return [...parse(html).querySelectorAll('table.print-table')];
}

const widths = (table) =>
  [...table.querySelectorAll('colgroup col')].map((c) => c.getAttribute('style').replace(/^width:/, ''));
const headRows = (table) => [...table.querySelectorAll('thead tr')];
const headTexts = (table) => headRows(table).map((tr) => [...tr.children].map((th) => th.textContent));
const bodyTexts = (table) => [...table.querySelectorAll('tbody tr')].map((tr) => [...tr.children].map((td) => td.textContent));

function evaluationColumns(overrides) {
  return T.applyColumnOverrides(T.buildEvaluationColumns('sept', 'jui'), overrides);
}

// A page with the workspace's print-related elements.
function makePage() {
  const dom = new JSDOM(
    `<!doctype html><html lang="ar" dir="rtl"><head><style>
       #printArea { display: none; }
       @media print { #printArea { display: block; } .topbar { display: none; } }
     </style></head><body>
       <header class="topbar"></header>
       <section id="contentPanel" class="content-panel"><div id="classView">
         <div class="class-header">
           <input id="faslInput"><div id="printFasl" hidden></div>
           <input id="teacherNameInput"><div id="printTeacherName"></div><div id="printJournalRange" hidden></div>
         </div>
         <div id="gridContainer"></div>
         <div id="printArea"></div>
       </div></section>
     </body></html>`,
    { url: 'http://app.test/index.html', pretendToBeVisual: true },
  );
  const { document } = dom.window;
  return { window: dom.window, document, byId: (id) => document.getElementById(id) };
}

// ---------------------------------------------------------------------------

describe('print tables', () => {
  test('grade book: one table, proportional widths, two header rows with spans', () => {
    const students = [row({ nom_complet: 'أحمد', devoir: '12', absences: 0 })];
    const [table, ...rest] = tablesOf(P.buildPrintTablesHtml(T.PINK_CONTINUOUS_TEMPLATE.columns, students));
    assert.equal(rest.length, 0);
    // The two vertical mark columns of width 42 count 52, room for "16.75".
    assert.deepEqual(widths(table), [
      '4.673%', '25.701%', '9.112%', '9.112%', '9.112%', '9.112%', '9.346%', '6.075%', '6.075%', '11.682%',
    ]);

    const [top, second] = headRows(table);
    assert.equal(headRows(table).length, 2);
    const cells = [...top.children].map((th) => [th.className, th.textContent, th.colSpan, th.rowSpan]);
    assert.deepEqual(cells, [
      ['th-rank', '', 1, 2],
      ['th-student-name', 'الإسم واللقب', 1, 2],
      ['th-group', 'التقويم المستمر', 4, 1],
      ['', 'معدل التقييم', 1, 2],
      ['th-vertical', 'الفرض', 1, 2],
      ['th-vertical', 'اختبار', 1, 2],
      ['', 'المعدل الفصلي للمادة', 1, 2],
    ]);
    assert.deepEqual([...top.querySelectorAll('.print-vertical')].map((s) => s.textContent), ['الفرض', 'اختبار']);
    assert.deepEqual([...second.children].map((th) => [th.textContent, th.rowSpan]), [
      ['المشاركة', 1], ['الكراس', 1], ['الغيابات', 1], ['السلوك', 1],
    ]);

    const [body] = table.querySelectorAll('tbody tr');
    assert.equal(body.children[0].className, 'rank-badge');
    assert.equal(body.children[0].textContent, '1');
    assert.equal(body.children[1].className, 'col-student-name');
    assert.deepEqual(bodyTexts(table)[0], ['1', 'أحمد', '', '', '0', '', '', '12', '', '']);
  });

  test('three-term evaluation notebook: one table per term, each repeating the name, group and station columns', () => {
    const tables = tablesOf(P.buildPrintTablesHtml(evaluationColumns({}), [row({ nom_complet: 'س', h1_oct: '15' })]));
    assert.equal(tables.length, 3);
    assert.deepEqual(tables.map((t) => headTexts(t)[0].slice(0, 5)), [
      ['', 'الإسم واللقب', 'الفوج', 'المحطة', 'الفصل الأول'],
      ['', 'الإسم واللقب', 'الفوج', 'المحطة', 'الفصل الثاني'],
      ['', 'الإسم واللقب', 'الفوج', 'المحطة', 'الفصل الثالث'],
    ]);
    // Three header rows; leaf counts 3 + 5 per month; the prefix reaches the last row.
    assert.deepEqual(tables.map((t) => headRows(t).length), [3, 3, 3]);
    assert.deepEqual(tables.map((t) => widths(t).length), [1 + 3 + 20, 1 + 3 + 15, 1 + 3 + 15]);
    assert.equal(headRows(tables[0])[0].children[1].rowSpan, 3);
    assert.equal(headRows(tables[0])[0].children[4].colSpan, 20);
    assert.deepEqual(bodyTexts(tables[0])[0].slice(0, 10), ['1', 'س', '', '', '', '', '', '', '', '15']);
  });

  test('hidden nodes are left out at every depth; a hidden term makes no page', () => {
    const oneTermHidden = tablesOf(P.buildPrintTablesHtml(evaluationColumns({ grp_fasl2: { visible: false } }), []));
    assert.deepEqual(oneTermHidden.map((t) => headTexts(t)[0][4]), ['الفصل الأول', 'الفصل الثالث']);

    // Every leaf of the second and third terms hidden: their groups vanish
    // and the notebook prints as a single table.
    const overrides = {};
    T.walk(T.buildEvaluationColumns('jan', 'jui').slice(3), (node) => {
      if (node.kind === 'leaf') overrides[node.id] = { visible: false };
    });
    const single = tablesOf(P.buildPrintTablesHtml(evaluationColumns(overrides), []));
    assert.equal(single.length, 1);
    assert.equal(headTexts(single[0])[0][4], 'الفصل الأول');

    // A hidden leaf inside a month: the month keeps its four other leaves.
    const [first] = tablesOf(P.buildPrintTablesHtml(evaluationColumns({ pacing_sept: { visible: false } }), []));
    assert.equal(headRows(first)[1].children[0].colSpan, 4);
  });

  test('leaves between two top-level groups print on no page', () => {
    const columns = [leaf('A'), group('G1', [leaf('g1')]), leaf('B'), group('G2', [leaf('g2')]), leaf('C')];
    const tables = tablesOf(P.buildPrintTablesHtml(columns, []));
    assert.deepEqual(tables.map((t) => headTexts(t).flat()), [
      ['', 'A', 'G1', 'C', 'g1'],
      ['', 'A', 'G2', 'C', 'g2'],
    ]);
  });

  test('widths: a leaf without a width, or with 0, counts 80', () => {
    const [table] = tablesOf(P.buildPrintTablesHtml([leaf('a', { width: 0 }), leaf('b'), leaf('c', { width: 40 })], []));
    assert.deepEqual(widths(table), ['16.667%', '33.333%', '33.333%', '16.667%']);
  });

  test('cell texts: dates, zero, missing values, lists, check boxes; print labels', () => {
    const columns = [
      leaf('date', { type: 'date' }),
      leaf('count', { type: 'number', printLabel: 'عدد' }),
      leaf('notes'),
      leaf('content', { type: 'select', meta: { multiselect: true } }),
      leaf('niveau', { type: 'select' }),
      leaf('done', { type: 'checkbox' }),
    ];
    const rows = [
      row({ date: '2026-09-18', count: 0, content: ['أ', '', 'ب'], done: true }),
      row({ date: '18/09/2026', count: 3, notes: null, done: false }),
    ];
    const [table] = tablesOf(P.buildPrintTablesHtml(columns, rows));
    assert.deepEqual(headTexts(table)[0], ['', 'date', 'عدد', 'notes', 'content', 'niveau', 'done']);
    assert.deepEqual(bodyTexts(table), [
      ['1', '26-09-18', '0', '', 'أ، ب', '', '✓'],
      ['2', '18/09/2026', '3', '', '', '', ''],
    ]);
    const classes = [...table.querySelector('tbody tr').children].map((td) => td.className);
    assert.deepEqual(classes, ['rank-badge', '', '', '', 'td-wrap', 'td-wrap', '']);
  });

  test('teacher texts in labels and cells print as text', () => {
    const columns = [leaf('nom_complet', { label: '<img src=x onerror=alert(1)>' }), group('<g>', [leaf('x', { label: 'a&b' })])];
    const html = P.buildPrintTablesHtml(columns, [row({ nom_complet: '<script>alert(1)</script>', x: '"&<>' })]);
    const holder = parse(html);
    assert.equal(holder.querySelector('img, script'), null);
    const [table] = tablesOf(html);
    assert.deepEqual(headTexts(table), [['', '<img src=x onerror=alert(1)>', '<g>'], ['a&b']]);
    assert.deepEqual(bodyTexts(table), [['1', '<script>alert(1)</script>', '"&<>']]);
  });

  test('templateToPrintTable renders into the container; an empty tree prints the rank column only', () => {
    const { byId } = makePage();
    P.templateToPrintTable([], [row({})], { containerEl: byId('printArea') });
    const tables = byId('printArea').querySelectorAll('table.print-table');
    assert.equal(tables.length, 1);
    assert.deepEqual(widths(tables[0]), ['100.000%']);
  });
});

// ---------------------------------------------------------------------------

describe('applying a descriptor to the page', () => {
  const tableDescriptor = (extra = {}) => ({
    columns: [leaf('nom_complet')],
    students: [row({ nom_complet: 'أ' })],
    teacherName: '',
    fasl: '',
    isGradeBookCahier: false,
    isCahierDeJournal: false,
    isEvaluation: false,
    journalDateFrom: '',
    journalDateTo: '',
    orientation: 'portrait',
    ...extra,
  });

  test('term line: grade books only, the term as given or after "الفصل : "', () => {
    const cases = [
      // [descriptor fasl, term field, grade book, expected line]
      ['الفصل الثاني', '', true, 'الفصل الثاني'],
      ['2', '', true, 'الفصل : 2'],
      ['', '  الفصل الأول ', true, 'الفصل الأول'],
      ['', '', true, ''],
      ['الفصل الثاني', '', false, ''],
    ];
    for (const [fasl, field, gradeBook, expected] of cases) {
      const { document, byId } = makePage();
      byId('faslInput').value = field;
      P.applyPrintContent(tableDescriptor({ fasl, isGradeBookCahier: gradeBook }), document);
      assert.equal(byId('printFasl').textContent, expected, `${fasl}|${field}|${gradeBook}`);
      assert.equal(byId('printFasl').hidden, expected === '');
    }
  });

  test('teacher line from the descriptor, else from the teacher field', () => {
    const { document, byId } = makePage();
    byId('teacherNameInput').value = ' سمير ';
    P.applyPrintContent(tableDescriptor({ teacherName: 'ليلى' }), document);
    assert.equal(byId('printTeacherName').textContent, 'الأستاذ(ة) : ليلى');
    P.applyPrintContent(tableDescriptor(), document);
    assert.equal(byId('printTeacherName').textContent, 'الأستاذ(ة) : سمير');
    byId('teacherNameInput').value = '';
    P.applyPrintContent(tableDescriptor(), document);
    assert.equal(byId('printTeacherName').textContent, '');
  });

  test('journal range line', () => {
    const cases = [
      ['2025-09-01', '2025-09-30', true, 'من 2025-09-01 إلى 2025-09-30'],
      ['2025-09-01', '', true, 'من 2025-09-01'],
      ['', '2025-09-30', true, 'إلى 2025-09-30'],
      ['', '', true, ''],
      ['2025-09-01', '2025-09-30', false, ''],
    ];
    for (const [from, to, journal, expected] of cases) {
      const { document, byId } = makePage();
      P.applyPrintContent(tableDescriptor({ journalDateFrom: from, journalDateTo: to, isCahierDeJournal: journal }), document);
      assert.equal(byId('printJournalRange').textContent, expected);
      assert.equal(byId('printJournalRange').hidden, expected === '');
    }
  });

  test('markers and orientation follow the last descriptor; nothing empties the area in portrait', () => {
    const { document, byId } = makePage();
    const override = () => document.getElementById(P.ORIENTATION_STYLE_ID);

    P.applyPrintContent(tableDescriptor({ isEvaluation: true, orientation: 'landscape' }), document);
    assert.ok(document.body.classList.contains('print-eval'));
    assert.ok(!document.body.classList.contains('print-hide-meta'));
    assert.equal(override().textContent, '@media print { @page { size: A4 landscape; margin: 0; } }');
    assert.equal(document.head.lastElementChild, override());
    assert.ok(document.documentElement.classList.contains('print-landscape'));
    assert.equal(byId('printArea').querySelectorAll('table').length, 1);

    // A style sheet added later does not get after the override.
    document.head.appendChild(document.createElement('style'));
    P.applyPrintContent({ customHtml: '<p class="x">خريطة</p>', hideStandardHeader: true, orientation: 'portrait' }, document);
    assert.ok(document.body.classList.contains('print-hide-meta'));
    assert.ok(!document.body.classList.contains('print-eval'));
    assert.equal(override().textContent, '');
    assert.ok(!document.documentElement.classList.contains('print-landscape'));
    assert.equal(document.head.lastElementChild, override());
    assert.equal(byId('printArea').innerHTML, '<p class="x">خريطة</p>');
    assert.equal(document.querySelectorAll(`#${P.ORIENTATION_STYLE_ID}`).length, 1);

    P.applyPrintContent(tableDescriptor({ orientation: 'landscape' }), document);
    P.applyPrintContent(null, document);
    assert.equal(byId('printArea').innerHTML, '');
    assert.equal(override().textContent, '');
    assert.ok(!document.body.classList.contains('print-hide-meta'));
  });

  test('a custom layout with the class header shown fills the header lines', () => {
    const { document, byId } = makePage();
    P.applyPrintContent(
      { customHtml: '<div></div>', hideStandardHeader: false, orientation: 'portrait', teacherName: 'ليلى', fasl: '3', isGradeBookCahier: true },
      document,
    );
    assert.equal(byId('printTeacherName').textContent, 'الأستاذ(ة) : ليلى');
    assert.equal(byId('printFasl').textContent, 'الفصل : 3');
  });
});

// ---------------------------------------------------------------------------

describe('the print descriptor of the open cahier', () => {
  // Opens the cahier in the shell's state; gives the shell's state holder.
  function shellFor(cahier) {
    Object.assign(state, createState(), { cahiers: cahier ? [cahier] : [], currentCahierId: cahier?.id ?? null });
    return { state };
  }

  const names = (descriptor) => descriptor.students.map((r) => r.values.nom_complet);

  test('a grade book with the group filter prints that group\'s active students only, numbered from 1', () => {
    const cahier = {
      id: 'c1',
      templateId: 'pink-continuous-v1',
      template: T.PINK_CONTINUOUS_TEMPLATE,
      meta: { fawjFilter: 'فوج 2', fasl: 'الفصل الأول', teacherName: 'ليلى' },
      students: [
        row({ nom_complet: 'a', fawj: 'فوج 1' }),
        row({ nom_complet: 'b', fawj: 'فوج 2' }),
        row({ nom_complet: 'c', fawj: 'فوج 2' }, { status: 'left' }),
        row({ nom_complet: 'd', fawj: 'فوج 2' }, { status: 'unknown' }),
      ],
    };
    shellFor(cahier);
    const descriptor = SP.getPrintCurrent();
    assert.deepEqual(names(descriptor), ['b', 'd']);
    assert.equal(descriptor.isGradeBookCahier, true);
    assert.equal(descriptor.fasl, 'الفصل الأول');
    assert.equal(descriptor.teacherName, 'ليلى');
    assert.equal(descriptor.orientation, 'portrait');
    const [table] = tablesOf(P.buildPrintTablesHtml(descriptor.columns, descriptor.students));
    assert.deepEqual(bodyTexts(table).map((r) => r.slice(0, 2)), [['1', 'b'], ['2', 'd']]);
  });

  test('a grade book prints its appreciation column after the term average when shown, and not while hidden', () => {
    const gradeBook = (overrides) => ({
      id: 'c1',
      templateId: 'pink-continuous-v1',
      template: T.PINK_CONTINUOUS_TEMPLATE,
      meta: {},
      columnOverrides: overrides,
      students: [
        row({ nom_complet: 'أمين', moyenne_matiere: '15.5', appreciation: 'نتائج جيدة، واصل على هذا المنوال' }),
        row({ nom_complet: 'سارة', moyenne_matiere: '', appreciation: '<b>حسن</b>' }),
      ],
    });
    shellFor(gradeBook({ appreciation: { visible: true } }));
    let [table] = tablesOf(P.buildPrintTablesHtml(SP.getPrintCurrent().columns, SP.getPrintCurrent().students));
    assert.deepEqual(headTexts(table)[0].slice(-2), ['المعدل الفصلي للمادة', 'التقدير']);
    assert.deepEqual(bodyTexts(table).map((r) => r.slice(-2)), [
      ['15.5', 'نتائج جيدة، واصل على هذا المنوال'],
      ['', '<b>حسن</b>'],
    ]);
    assert.equal(table.querySelector('tbody b'), null, 'a phrase prints as text');
    assert.equal(widths(table).length, 11);
    // The phrase wraps in a column no wider than the term average's, so the marks keep their room.
    assert.ok(table.querySelector('tbody td:last-child').classList.contains('td-wrap'));
    const [average, appreciation] = widths(table).slice(-2).map(Number.parseFloat);
    assert.ok(appreciation <= average, `${appreciation} % beside ${average} %`);

    shellFor(gradeBook({}));
    [table] = tablesOf(P.buildPrintTablesHtml(SP.getPrintCurrent().columns, SP.getPrintCurrent().students));
    assert.equal(headTexts(table)[0].at(-1), 'المعدل الفصلي للمادة');
    assert.ok(!table.textContent.includes('نتائج جيدة'));
  });

  test('an evaluation notebook prints the selected term only, landscape, with the evaluation marker', () => {
    const cahier = {
      id: 'e1',
      templateId: 'tpl_eval_x',
      template: { id: 'tpl_eval_x', name: 'دفتر تقويم — إعلام آلي', columns: T.buildEvaluationColumns('sept', 'jui') },
      meta: { kind: 'evaluation', selectedTermId: 'grp_fasl2', printOrientation: 'landscape', fasl: 'x' },
      columnOverrides: {},
      students: [],
    };
    shellFor(cahier);
    const descriptor = SP.getPrintCurrent();
    assert.equal(descriptor.isEvaluation, true);
    assert.equal(descriptor.fasl, '');
    assert.equal(descriptor.orientation, 'landscape');
    const tables = tablesOf(P.buildPrintTablesHtml(descriptor.columns, descriptor.students));
    assert.deepEqual(tables.map((t) => headTexts(t)[0][4]), ['الفصل الثاني']);
  });

  test('a journal cahier prints the rows of its date range', () => {
    const journal = (meta) => ({
      id: 'j1',
      template: { id: 'tpl_journal_1', columns: T.buildJournalColumns() },
      meta: { kind: 'journal', ...meta },
      students: [
        row({ date: '2025-09-10', notes: 'a' }),
        row({ date: '', notes: 'b' }),
        row({ date: '2025-10-02', notes: 'c' }),
        row({ date: '2025-11-20', notes: 'd' }),
      ],
    });
    const notes = (d) => d.students.map((r) => r.values.notes);

    shellFor(journal({ journalDateFrom: '2025-09-01', journalDateTo: '2025-10-31' }));
    const set = SP.getPrintCurrent();
    assert.deepEqual(notes(set), ['a', 'c']);
    assert.equal(set.isCahierDeJournal, true);
    assert.deepEqual([set.journalDateFrom, set.journalDateTo], ['2025-09-01', '2025-10-31']);

    shellFor(journal({ journalDateFrom: null, journalDateTo: null }));
    const open = SP.getPrintCurrent();
    assert.deepEqual(notes(open), ['a', 'b', 'c', 'd']);

    // Never set: the last session's day (it lies in the past).
    shellFor(journal({}));
    const unset = SP.getPrintCurrent();
    assert.deepEqual(notes(unset), ['d']);
    assert.deepEqual([unset.journalDateFrom, unset.journalDateTo], ['2025-11-20', '2025-11-20']);
  });

  test('special modes: seating, analysis and the station map; nothing without an open cahier', () => {
    const cahier = {
      id: 'e1',
      template: { columns: T.buildEvaluationColumns('sept', 'dec') },
      meta: { kind: 'evaluation', qism: '1م2', printOrientation: 'landscape', teacherName: 'ليلى' },
      students: [row({ nom_complet: 'a', fawj: 'فوج 1' })],
    };
    const shell = shellFor(cahier);
    shell.state.printMode = 'seating';
    const seating = SP.getPrintCurrent();
    assert.equal(seating.orientation, 'portrait');
    assert.equal(seating.hideStandardHeader, false);
    assert.equal(seating.teacherName, 'ليلى');
    assert.match(seating.customHtml, /مخطط جلوس التلاميذ/);

    shell.state.printMode = 'analysis';
    assert.deepEqual(
      [SP.getPrintCurrent().hideStandardHeader, SP.getPrintCurrent().orientation],
      [true, 'portrait'],
    );

    shell.state.printMode = 'stationmap';
    shell.state.stationMapCahiers = null;
    const map = SP.getPrintCurrent();
    assert.deepEqual([map.hideStandardHeader, map.orientation], [true, 'landscape']);
    assert.match(map.customHtml, /المخطط العام للتجليس/);

    const empty = shellFor(null);
    for (const mode of [null, 'seating', 'analysis']) {
      empty.state.printMode = mode;
      assert.equal(SP.getPrintCurrent(), null, String(mode));
    }
    empty.state.printMode = 'stationmap';
    assert.ok(SP.getPrintCurrent().customHtml);
  });
});

// ---------------------------------------------------------------------------

describe('preview and print', () => {
  function setup(cahier) {
    const page = makePage();
    Object.assign(state, createState(), { cahiers: cahier ? [cahier] : [], currentCahierId: cahier?.id ?? null });
    setShellDocument(page.document);
    const printed = [];
    page.window.print = () => {
      printed.push(page.byId('printArea').innerHTML);
      page.window.dispatchEvent(new page.window.Event('beforeprint'));
      page.window.dispatchEvent(new page.window.Event('afterprint'));
    };
    const shell = { state };
    SP.wirePrinting();
    return { ...page, shell, state, printed };
  }

  const gradeBook = () => ({
    id: 'g1',
    templateId: 'pink-continuous-v1',
    template: T.PINK_CONTINUOUS_TEMPLATE,
    meta: { printOrientation: 'landscape' },
    students: [row({ nom_complet: 'أحمد', fawj: 'فوج 1' })],
  });

  test('the print button opens the preview with a copy of the content panel at A4 width', () => {
    const { byId, document, shell } = setup(gradeBook());
    assert.ok(document.querySelector('link[href="print.css"]'));
    assert.ok(byId('printPreviewOverlay').hidden);

    const button = document.createElement('button');
    button.id = 'btnPrint';
    document.body.appendChild(button);
    button.click();

    assert.equal(byId('printPreviewOverlay').hidden, false);
    assert.equal(byId('printPreviewConfirm').textContent, '🖨️ طباعة');
    assert.equal(byId('printPreviewClose').textContent, '✕ إغلاق');
    assert.equal(byId('printPreviewFrame').title, 'معاينة الطباعة');
    const frameDoc = byId('printPreviewFrame').contentDocument;
    assert.equal(frameDoc.documentElement.dir, 'rtl');
    const page = frameDoc.querySelector('.print-preview-page');
    assert.ok(page.querySelector('#printArea table.print-table'), 'the rendered table is in the copy');
    assert.ok(page.querySelector('.class-header'));
    const css = [...frameDoc.querySelectorAll('style')].map((s) => s.textContent).join('\n');
    assert.match(css, /width: 297mm; min-height: 210mm/);
    assert.match(css, /#printArea \{\s*display: block;?\s*\}/, 'print rules applied unconditionally');
    assert.match(css, /border-top: 2px dashed #94a3b8/);
    assert.match(css, /#printPreviewPage > \* \{[^}]*width: 297mm !important;/);
    assert.equal(SP.getPrintCurrent().orientation, 'landscape');
  });

  test('Ctrl+P is the key at P whatever the layout, and nothing else', () => {
    const cases = [
      [{ ctrlKey: true, key: 'p', code: 'KeyP' }, true],
      [{ ctrlKey: true, key: 'P', code: 'KeyP' }, true, 'caps lock'],
      [{ ctrlKey: true, key: 'ح', code: 'KeyP' }, true, 'the Arabic layout'],
      [{ ctrlKey: true, key: 'p', code: 'KeyR' }, true, 'a layout with P elsewhere'],
      [{ ctrlKey: true, key: 'l', code: 'KeyP' }, false, 'another Latin letter at P'],
      [{ ctrlKey: true, shiftKey: true, key: 'P', code: 'KeyP' }, false],
      [{ ctrlKey: true, altKey: true, key: 'p', code: 'KeyP' }, false, 'AltGr'],
      [{ ctrlKey: true, metaKey: true, key: 'p', code: 'KeyP' }, false],
      [{ key: 'p', code: 'KeyP' }, false],
      [{ ctrlKey: true, key: 'r', code: 'KeyR' }, false],
    ];
    for (const [event, expected, name] of cases) {
      assert.equal(SP.isPrintShortcut(event), expected, name ?? JSON.stringify(event));
    }
  });

  test('Ctrl+P opens the print button\'s preview in the workspace, prints from the preview, and elsewhere does nothing; never the browser\'s print', () => {
    const { byId, document, window, state, printed } = setup(gradeBook());
    const workspace = document.createElement('section');
    workspace.id = 'screen-workspace';
    workspace.hidden = true;
    const button = document.createElement('button');
    button.id = 'btnPrint';
    const editor = document.createElement('input');
    workspace.append(button, editor);
    document.body.appendChild(workspace);
    const ctrlP = (extra = {}) => {
      const event = new window.KeyboardEvent('keydown', { key: 'p', code: 'KeyP', ctrlKey: true, bubbles: true, cancelable: true, ...extra });
      let seenBelow = false;
      const below = () => (seenBelow = true);
      document.addEventListener('keydown', below);
      (document.activeElement ?? document.body).dispatchEvent(event);
      document.removeEventListener('keydown', below);
      return { prevented: event.defaultPrevented, seenBelow };
    };
    const overlayOpen = () => byId('printPreviewOverlay').hidden === false;

    // The cover (the workspace hidden): nothing, and the browser's print is kept off too.
    assert.deepEqual(ctrlP(), { prevented: true, seenBelow: false });
    assert.equal(overlayOpen(), false);

    // In the workspace, with a cell being edited: it gives up the keyboard, the preview opens.
    workspace.hidden = false;
    editor.focus();
    let blurred = false;
    editor.addEventListener('blur', () => (blurred = true));
    assert.deepEqual(ctrlP(), { prevented: true, seenBelow: false });
    assert.ok(blurred, 'the editor commits first, as a click on the button would');
    assert.equal(overlayOpen(), true);
    assert.match(byId('printArea').innerHTML, /أحمد/);

    // A held key does not print; Ctrl+P again, in the preview, prints what the preview shows.
    ctrlP({ repeat: true });
    assert.equal(printed.length, 0);
    ctrlP();
    assert.equal(printed.length, 1);
    assert.match(printed[0], /أحمد/);
    assert.equal(overlayOpen(), false, 'the preview closes after the print');

    // An in-page dialog holds the page; an empty workspace has nothing to print.
    const dialog = document.createElement('dialog');
    dialog.setAttribute('open', '');
    document.body.appendChild(dialog);
    ctrlP();
    assert.equal(overlayOpen(), false);
    dialog.remove();
    state.currentCahierId = null;
    assert.equal(ctrlP().prevented, true);
    assert.equal(overlayOpen(), false);
    assert.equal(printed.length, 1);
  });

  test('a three-term notebook previews three tables with a separator between each two', () => {
    const { byId, document, shell } = setup({
      id: 'e1',
      template: { columns: T.buildEvaluationColumns('sept', 'jui') },
      meta: { kind: 'evaluation' },
      students: [],
    });
    SP.openPrintPreview();
    assert.ok(document.body.classList.contains('print-eval'));
    const frameArea = byId('printPreviewFrame').contentDocument.getElementById('printArea');
    assert.deepEqual(
      [...frameArea.children].map((el) => el.className),
      ['print-table', 'print-preview-break', 'print-table', 'print-preview-break', 'print-table'],
    );
    // The page itself keeps its tables adjacent, so real printing breaks pages between them.
    assert.equal(byId('printArea').querySelectorAll('.print-table + .print-table').length, 2);
  });

  test('nothing open: the preview stays closed', () => {
    const { byId, shell } = setup(null);
    assert.equal(SP.openPrintPreview(), false);
    assert.ok(byId('printPreviewOverlay').hidden);
  });

  test('closing the seating-plan preview brings back the cahier\'s own table', () => {
    const { byId, shell, state } = setup(gradeBook());
    assert.equal(SP.printSeatingPlan(), false, 'a grade book has no student groups');
    state.cahiers[0].template = { columns: T.buildEvaluationColumns('sept', 'dec') };
    assert.equal(SP.printSeatingPlan(), true);
    assert.equal(state.printMode, 'seating');
    assert.match(byId('printArea').innerHTML, /مخطط جلوس التلاميذ/);
    byId('printPreviewClose').click();
    assert.equal(state.printMode, null);
    assert.ok(byId('printPreviewOverlay').hidden);
    SP.openPrintPreview();
    assert.doesNotMatch(byId('printArea').innerHTML, /مخطط جلوس التلاميذ/);
  });

  test('every print regenerates from the current state; after it the special mode is dropped', () => {
    const { byId, shell, state, window } = setup(gradeBook());
    state.cahiers[0].template = { columns: T.buildEvaluationColumns('sept', 'dec') };
    state.cahiers[0].meta.printOrientation = 'landscape';
    state.printMode = 'stationmap';
    state.stationMapCahiers = [];
    SP.openPrintPreview();
    // An edit made while the preview is open reaches the print.
    state.stationMapCahiers = [{ meta: { qism: 'قسم التجربة' }, students: [] }];
    byId('printPreviewConfirm').click();
    assert.match(byId('printArea').innerHTML, /قسم التجربة/);
    assert.equal(state.printMode, null);
    assert.equal(state.stationMapCahiers, null);
    assert.ok(byId('printPreviewOverlay').hidden);

    // The web view's own print command, later: the cahier's table, its own orientation.
    window.dispatchEvent(new window.Event('beforeprint'));
    assert.ok(byId('printArea').querySelector('table.print-table thead'));
    assert.match(window.document.getElementById('printOrientationOverride').textContent, /landscape/);
    state.cahiers[0].meta.printOrientation = 'portrait';
    window.dispatchEvent(new window.Event('beforeprint'));
    assert.equal(window.document.getElementById('printOrientationOverride').textContent, '');
  });

  test('under the native host the host prints, with the orientation; then the special layout is dropped', async () => {
    const { byId, shell, state, printed } = setup(gradeBook());
    state.cahiers[0].template = { columns: T.buildEvaluationColumns('sept', 'dec') };
    const calls = [];
    let finish;
    const hadPrintPage = Object.prototype.hasOwnProperty.call(native, 'printPage');
    const realPrintPage = native.printPage;
    globalThis.kovrelHost = { dialog: {}, path: {} };
    native.printPage = (options) => {
      calls.push({ options, area: byId('printArea').innerHTML });
      return new Promise((resolve) => {
        finish = resolve;
      });
    };
    try {
      assert.equal(SP.printSeatingPlan(), true);
      const done = SP.printFromPreview();
      assert.deepEqual(calls.map((c) => c.options), [{ orientation: 'portrait' }], 'the seating plan is portrait');
      assert.match(calls[0].area, /مخطط جلوس التلاميذ/, 'regenerated before the host prints');
      assert.deepEqual(printed, [], 'not the web view\'s own print');
      SP.printFromPreview();
      assert.equal(calls.length, 1, 'one print at a time');
      assert.equal(state.printMode, 'seating', 'kept while the print dialog is up');
      finish(true);
      await done;
      assert.equal(state.printMode, null);
      assert.ok(byId('printPreviewOverlay').hidden);

      // A landscape cahier's own table; a failing print only logs.
      const warnings = [];
      const warn = console.warn;
      console.warn = (...args) => warnings.push(args);
      native.printPage = async (options) => {
        calls.push({ options });
        throw 'no printer';
      };
      try {
        await SP.printFromPreview();
      } finally {
        console.warn = warn;
      }
      assert.deepEqual(calls.at(-1).options, { orientation: 'landscape' });
      assert.equal(warnings[0][0], 'Kovrel: تعذّرت الطباعة');
    } finally {
      if (hadPrintPage) native.printPage = realPrintPage;
      else delete native.printPage;
      delete globalThis.kovrelHost;
    }
  });

  test('the analysis button previews the report with the class header hidden', () => {
    const { byId, document, shell, state } = setup(gradeBook());
    state.cahiers[0].students[0].values.moyenne_matiere = '12';
    assert.equal(SP.openAnalysisPreview(), true);
    assert.equal(state.printMode, 'analysis');
    assert.ok(document.body.classList.contains('print-hide-meta'));
    assert.ok(byId('printPreviewFrame').contentDocument.body.classList.contains('print-hide-meta'));
    assert.match(byId('printArea').innerHTML, /تحليل النتائج/);

    state.cahiers[0].template = { columns: [leaf('nom_complet')] };
    byId('printPreviewClose').click();
    assert.equal(SP.openAnalysisPreview(), false);
    assert.equal(state.printMode, null);
  });
});

describe('collecting print rules', () => {
  test('rules inside print blocks, in order, unconditionally; others left out', () => {
    const dom = new JSDOM(
      `<!doctype html><head>
        <style>a { color: red; } @media print { .x { color: blue; } } @media screen { .y { color: green; } }</style>
        <style media="print">.z { color: black; }</style>
        <style>@media only print and (orientation: landscape) { .w { color: white; } } @media not print { .n { color: red; } }</style>
      </head>`,
    );
    const rules = P.collectPrintRules(dom.window.document).map((r) => r.replace(/\s+/g, ' '));
    assert.deepEqual(rules, ['.x { color: blue; }', '.z { color: black; }', '.w { color: white; }']);
  });
});
