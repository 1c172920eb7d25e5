// The workspace: its helpers (titles, counts, columns, visibility), its
// markup, and the running screen against the real page, the real grid widget
// and a working store: entering it from an import and from the library, the
// class list, the header fields, term tabs, pop-over panels, row actions,
// averages tools, export and the flush before quitting.
import { test, describe, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { waitFor as pollUntil } from './helpers/wait.mjs';
import { buildMinistryWorkbook } from './helpers/roster-fixtures.mjs';
import { installRunningPage, PAGE } from './helpers/running-page.mjs';
import { importShell } from './helpers/shell-modules.mjs';

// The page's window is the global one, so the grid widget builds its grids in
// it. jsdom has no layout: elements get a fixed size.
const window = installRunningPage();

const shell = await importShell();
const W = await import('../../ui/js/shell/workspace.js');
const CH = await import('../../ui/js/shell/cahier.js');
const R = await import('../../ui/js/shell/rows.js');
const P = await import('../../ui/js/shell/panels.js');
const T = await import('../../ui/js/templates/templates.js');
const G = await import('../../ui/js/grid/grid.js');
const { storage } = await import('../../ui/js/storage.js');
const { XLSX } = await import('../../ui/js/workbook/xlsx-lib.js');

const doc = window.document;

// Background work (stores, the widget's redraws) gets room on a busy machine.
const waitFor = (predicate, { message } = {}) => pollUntil(predicate, { timeout: 10000, message });
const byId = (id) => doc.getElementById(id);
const text = (id) => byId(id).textContent;
const LRI = '\u2066';
const PDI = '\u2069';

// ---------------------------------------------------------------------------
// Fixtures

let rowSeq = 0;
function row(values = {}, extra = {}) {
  rowSeq += 1;
  return { id: `r${rowSeq}`, order: 0, values, ...extra };
}

function ordered(rows) {
  rows.forEach((r, i) => {
    r.order = i;
  });
  return rows;
}

function gradeBook(id, { rows = [], meta = {}, overrides = {} } = {}) {
  const template = T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE);
  return {
    id,
    templateId: template.id,
    template,
    name: meta.fawj ?? id,
    meta: { origin: 'men-import', sourceSheetName: `ورقة ${id}`, ...meta },
    students: ordered(rows),
    columnOverrides: overrides,
  };
}

function evalNotebook(id, { start = 'sept', end = 'jui', rows = [], meta = {} } = {}) {
  const template = T.buildEvaluationTemplate('رياضيات', start, end);
  return {
    id,
    templateId: template.id,
    template,
    name: 'رياضيات',
    meta: { origin: 'blank', kind: 'evaluation', matiere: 'رياضيات', qism: '1م2', printOrientation: 'landscape', ...meta },
    students: ordered(rows),
    columnOverrides: {},
  };
}

function journal(id, { rows = [], columns } = {}) {
  const template = { ...T.buildJournalTemplate(), ...(columns ? { columns } : {}) };
  return { id, templateId: template.id, template, name: 'دفتر يومي', meta: { origin: 'blank', kind: 'journal' }, students: ordered(rows), columnOverrides: {} };
}

function inventory(id) {
  const template = T.cloneTemplate(T.INVENTORY_BUILTIN_TEMPLATE);
  return { id, templateId: template.id, template, name: 'بطاقة الجرد', meta: { origin: 'blank', kind: 'inventory' }, students: T.buildInventoryStudents(), columnOverrides: {} };
}

function imageImport(id, rows) {
  const c = gradeBook(id, { rows });
  c.templateId = 'tpl_custom';
  c.template = { ...c.template, id: 'tpl_custom', name: 'قائمة' };
  c.meta = { origin: 'image-import' };
  return c;
}

const input = (element, value) => {
  element.value = value;
  element.dispatchEvent(new window.Event('input', { bubbles: true }));
};

const click = (element) => element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));

const liveGrid = () => shell.getLiveGrid();

async function builtGrid() {
  const grid = liveGrid();
  assert.ok(grid, 'a live grid exists');
  assert.equal(await G.gridReady(grid), true);
  return grid;
}

// Leaf fields the grid shows, leading columns left out.
const shownFields = (grid) =>
  grid
    .getColumns()
    .filter((c) => c.isVisible())
    .map((c) => c.getField())
    .filter((f) => f && !f.startsWith('__'));

const classCards = () => [...byId('classList').querySelectorAll('.class-card')];
const tabLabels = () => [...byId('termTabs').querySelectorAll('.tab')].map((t) => t.textContent);
const activeTab = () => byId('termTabs').querySelector('.tab.active')?.textContent ?? null;

// ---------------------------------------------------------------------------

describe('workspace helpers', () => {
  test('rowCountText and rowCountNoun', () => {
    const many = gradeBook('g', {
      rows: [
        ...Array.from({ length: 28 }, () => row()),
        row({}, { status: 'transferred' }),
        row({}, { status: 'left' }),
      ],
    });
    const cases = [
      [many, 'تلميذ', '28 تلميذ · 1 محوَّل · 1 منقطع'],
      [gradeBook('g2', { rows: [row({}, { status: 'transferred' }), row({}, { status: 'transferred' })] }), 'تلميذ', '0 تلميذ · 2 محوَّل'],
      [gradeBook('g3', { rows: [row({}, { status: 'left' }), row()] }), 'تلميذ', '1 تلميذ · 1 منقطع'],
      [journal('j', { rows: [row(), row(), row()] }), 'حصة', '3 حصة'],
      [inventory('i'), 'عتاد', '14 عتاد'],
      [evalNotebook('e'), 'تلميذ', '0 تلميذ'],
      // A status the program does not know leaves the row active.
      [gradeBook('g4', { rows: [row({}, { status: 'gone' })] }), 'تلميذ', '1 تلميذ'],
    ];
    for (const [cahier, noun, expected] of cases) {
      assert.equal(shell.rowCountNoun(cahier), noun, cahier.id);
      assert.equal(shell.rowCountText(cahier), expected, cahier.id);
    }
  });

  test('titles, school-year subtitle and class-card sub-lines', () => {
    assert.equal(shell.cahierTitle(evalNotebook('e', { meta: { qism: '' } })), 'رياضيات');
    const years = [
      ['2025-2026', `السنة الدراسية : ${LRI}2025-2026${PDI}`],
      ['', ''],
      ['   ', ''],
      [undefined, ''],
    ];
    for (const [sana, expected] of years) assert.equal(CH.yearSubtitle({ meta: { sana } }), expected, String(sana));

    const sublines = [
      [gradeBook('g', { rows: [row(), row()] }), 'دفتر التنقيط'],
      [imageImport('img', [row(), row({}, { status: 'left' }), row()]), '2 تلميذ · 📷 من صورة'],
      [evalNotebook('e', { rows: [row()] }), '1 تلميذ · دفتر فارغ'],
      [journal('j', { rows: [row(), row()] }), '2 حصة · دفتر فارغ'],
      [inventory('i'), '14 عتاد · دفتر فارغ'],
    ];
    for (const [cahier, expected] of sublines) assert.equal(CH.classCardSubline(cahier), expected, cahier.id);
  });

  test('effectiveColumns and workspaceColumns', () => {
    const book = gradeBook('g', { overrides: { examen: { visible: false, width: 60 }, devoir: { width: 'wide' } } });
    const leaves = T.flattenLeaves(shell.effectiveColumns(book));
    const examen = leaves.find((l) => l.id === 'examen');
    assert.equal(examen.visible, false);
    assert.equal(examen.width, 60);
    assert.equal(leaves.find((l) => l.id === 'devoir').width, 42, 'a width that is not a number is ignored');
    assert.notEqual(T.findNode(book.template.columns, 'examen').visible, false, 'the template itself is untouched');

    // A journal follows the current layout, whatever its template holds.
    const old = journal('j', { columns: [{ id: 'old', kind: 'leaf', type: 'text', label: 'قديم' }] });
    old.columnOverrides = { notes: { visible: false } };
    const journalLeaves = T.flattenLeaves(shell.effectiveColumns(old));
    assert.deepEqual(journalLeaves.map((l) => l.id), T.flattenLeaves(T.buildJournalColumns()).map((l) => l.id));
    assert.equal(journalLeaves.find((l) => l.id === 'notes').visible, false);

    const notebook = evalNotebook('e');
    const topIds = (cahier) => shell.workspaceColumns(cahier).map((n) => n.id);
    const cases = [
      [null, ['nom_complet', 'fawj', 'mahatta', 'grp_fasl1', 'grp_fasl2', 'grp_fasl3']],
      ['grp_fasl2', ['nom_complet', 'fawj', 'mahatta', 'grp_fasl2']],
      ['grp_gone', ['nom_complet', 'fawj', 'mahatta', 'grp_fasl1', 'grp_fasl2', 'grp_fasl3']],
    ];
    for (const [selected, ids] of cases) {
      notebook.meta.selectedTermId = selected;
      assert.deepEqual(topIds(notebook), ids, String(selected));
    }
    assert.deepEqual(shell.effectiveColumns({}), []);
  });

  test('getPrintOrientation', () => {
    const cases = [
      [{ meta: { printOrientation: 'landscape' } }, 'landscape'],
      [{ meta: { printOrientation: 'portrait' } }, 'portrait'],
      [{ meta: { printOrientation: 'LANDSCAPE' } }, 'portrait'],
      [{ meta: {} }, 'portrait'],
      [{}, 'portrait'],
      [null, 'portrait'],
    ];
    for (const [cahier, expected] of cases) assert.equal(shell.getPrintOrientation(cahier), expected, JSON.stringify(cahier));
  });

  test('which conditional actions each kind of cahier shows', () => {
    const none = { btnStationMap: false, btnAnalysis: false, btnAddStudent: false, btnBulkAddStudents: false, btnAddSession: false, btnAddInventoryItem: false, btnReadiness: false, btnSuggestAppreciations: false, btnAppreciationScale: false };
    const blankBook = gradeBook('b', { meta: { origin: 'blank' } });
    const cases = [
      [null, {}],
      // The readiness summary serves a roster import; every grade book can have appreciations.
      [gradeBook('g'), { btnAnalysis: true, btnReadiness: true, btnSuggestAppreciations: true, btnAppreciationScale: true }],
      [blankBook, { btnAnalysis: true, btnAddStudent: true, btnBulkAddStudents: true, btnSuggestAppreciations: true, btnAppreciationScale: true }],
      [imageImport('img', []), { btnSuggestAppreciations: true, btnAppreciationScale: true }],
      [evalNotebook('e'), { btnStationMap: true, btnAddStudent: true, btnBulkAddStudents: true }],
      [journal('j'), { btnAddSession: true }],
      [inventory('i'), { btnAddInventoryItem: true }],
    ];
    // The analysis says itself which cahiers it serves.
    const isAvailable = (cahier) => T.isGradeBook(cahier);
    for (const [cahier, shown] of cases) {
      assert.deepEqual(W.actionVisibility(cahier, { isAvailable }), { ...none, ...shown }, cahier?.id ?? 'none');
    }
    const warn = console.warn;
    console.warn = () => {};
    try {
      const broken = () => { throw new Error('broken'); };
      assert.equal(W.actionVisibility(gradeBook('g'), { isAvailable: broken }).btnAnalysis, false);
    } finally {
      console.warn = warn;
    }
  });

  test('row menu actions and the delete question, by kind', () => {
    const cases = [
      [gradeBook('g'), true, 'حذف التلميذ'],
      [evalNotebook('e'), true, 'حذف التلميذ'],
      [journal('j'), false, 'حذف الحصة'],
      [inventory('i'), false, 'حذف هذا السطر'],
    ];
    for (const [cahier, statuses, deleteLabel] of cases) {
      const actions = R.rowActionsFor(cahier);
      assert.equal(actions.statuses, statuses, cahier.id);
      assert.equal(actions.deleteLabel, deleteLabel, cahier.id);
    }

    const questions = [
      [journal('j'), { date: '2025-10-02' }, 'حذف حصة 2025-10-02 نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [journal('j'), { date: '' }, 'حذف حصة نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [journal('j'), {}, 'حذف حصة نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [inventory('i'), { designation: 'فأرة' }, 'حذف هذا السطر نهائيًا؟ لا يمكن التراجع عن ذلك.'],
      [gradeBook('g'), { nom_complet: 'محمد بن علي' }, 'حذف التلميذ «محمد بن علي» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.'],
      [gradeBook('g'), { nom_complet: '' }, 'حذف التلميذ «بدون اسم» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.'],
      [evalNotebook('e'), {}, 'حذف التلميذ «بدون اسم» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.'],
    ];
    for (const [cahier, values, expected] of questions) {
      assert.equal(R.deleteConfirmText(cahier, { values }), expected);
    }
  });

  test('the deduction field steps by a quarter point and never goes below 0', () => {
    const cases = [
      ['0', 0, 1, 0.25],
      ['0.25', 0, 1, 0.5],
      ['0,3', 0, 1, 0.5],
      ['0.3', 0, -1, 0.25],
      ['0.25', 0, -1, 0],
      ['0', 0, -1, 0],
      ['', 0.75, 1, 1],
      ['abc', 0.5, -1, 0.25],
    ];
    for (const [field, stored, direction, expected] of cases) {
      assert.equal(W.steppedPenalty(field, stored, direction), expected, `${field} ${direction}`);
    }
  });
});

// ---------------------------------------------------------------------------

describe('the workspace markup', () => {
  test('top bar: file label, save status, actions in order with their rules', () => {
    const page = new JSDOM(PAGE).window.document;
    const get = (id) => page.getElementById(id);
    assert.equal(get('fileNameLabel').textContent, '—');
    assert.equal(get('saveStatus').textContent, 'تم الحفظ');
    const actions = [...page.querySelectorAll('.topbar-actions > button, .topbar-actions > .popover-anchor > button')];
    assert.deepEqual(
      actions.map((b) => [b.id, b.textContent, b.hidden]),
      [
        ['btnLibrary', '📚 المكتبة', false],
        ['btnStationMap', '🏫 المخطط العام للتجليس', true],
        ['btnAnalysis', '📈 تحليل النتائج', true],
        ['btnAddStudent', '➕ إضافة تلميذ', true],
        ['btnBulkAddStudents', '📋 استيراد قائمة', true],
        ['btnAddSession', '➕ إضافة حصة', true],
        ['btnAddInventoryItem', '➕ إضافة عتاد', true],
        ['btnReadiness', '📋 جاهزية الرفع', true],
        ['btnSuggestAppreciations', '✍️ اقتراح التقديرات', true],
        ['btnAppreciationScale', '🎚️ سلّم التقديرات', true],
        ['btnColumns', '👁 الأعمدة', false],
        ['btnPrintBgToggle', '🖼️ خلفية الطباعة', false],
        ['btnPrintOrientation', '🧭 اتجاه الصفحة', false],
        ['btnPrint', '🖨️ طباعة', false],
        ['btnExport', '⬇️ تصدير Excel', false],
      ],
    );
    assert.ok(get('btnExport').classList.contains('btn-primary'));
    assert.equal(get('btnExport').disabled, true);
    assert.equal(get('btnExport').title, 'افتح دفترًا أولاً لتصدير Excel.');

    // The three panels hang under their buttons, hidden.
    for (const [button, panel] of [['btnColumns', 'columnPanel'], ['btnPrintBgToggle', 'printBgPanel'], ['btnPrintOrientation', 'printOrientationPanel']]) {
      assert.equal(get(button).nextElementSibling, get(panel), panel);
      assert.equal(get(panel).hidden, true, panel);
    }
    assert.deepEqual(
      [...get('printBgPanel').querySelectorAll('button')].map((b) => [b.id, b.textContent, b.getAttribute('title')]),
      [['btnPrintBg', 'اختيار صورة', null], ['btnPrintBgReset', '↺', 'الرجوع إلى خلفية الطباعة الافتراضية']],
    );
    assert.deepEqual(
      [...get('printOrientationPanel').querySelectorAll('label')].map((l) => [l.querySelector('input').value, l.textContent]),
      [['portrait', 'عمودي'], ['landscape', 'أفقي']],
    );
  });

  test('content panel: empty-state line, class header, tool rows, grid and print area', () => {
    const page = new JSDOM(PAGE).window.document;
    const get = (id) => page.getElementById(id);
    assert.equal(get('emptyState').textContent, '👈 اختر قسمًا لعرض قائمة التلاميذ.');
    assert.equal(get('classView').hidden, true);
    assert.equal(page.querySelector('label[for="faslInput"]').textContent, 'الفصل :');
    assert.equal(get('faslInput').placeholder, 'اسم الفصل');
    assert.equal(page.querySelector('label[for="teacherNameInput"]').textContent, 'الأستاذ(ة) :');
    assert.equal(get('teacherNameInput').placeholder, 'اسم الأستاذ');
    assert.ok(get('faslWrap').contains(get('printFasl')));
    // From top to bottom inside the class view.
    assert.deepEqual(
      [...get('classView').children].map((el) => el.id || el.className),
      ['class-header', 'termTabs', 'fawjTools', 'journalDateTools', 'gridContainer', 'printArea'],
    );
    for (const id of ['termTabs', 'fawjTools', 'journalDateTools', 'studentCount']) {
      assert.ok(get(id).classList.contains('screen-only'), id);
    }
  });
});

// ---------------------------------------------------------------------------

describe('the running workspace', () => {
  let host;

  before(async () => {
    await shell.startShell(doc);
  });

  beforeEach(async () => {
    await shell.flushBeforeQuit();
    await storage.clearAllCahiers();
    await storage.clearAllSourceWorkbooks();
    host = installFakeHost({ messageAnswer: true });
  });

  function enter(cahiers, currentId = cahiers[0]?.id ?? null, label = 'ملف') {
    shell.enterWorkspace(cahiers, currentId, label);
  }

  async function chooseWorkbook(bytes, name = 'قائمة 2025.xlsx') {
    const chooser = byId('xlsxInput');
    const file = new window.File([bytes], name);
    Object.defineProperty(chooser, 'files', { configurable: true, value: [file] });
    chooser.dispatchEvent(new window.Event('change', { bubbles: true }));
  }

  test('a workbook chosen on the cover opens every class sheet in the workspace', async () => {
    shell.showCover();
    const bytes = buildMinistryWorkbook();
    await chooseWorkbook(bytes);
    await waitFor(() => !byId('screen-workspace').hidden, { message: 'workspace entered' });

    assert.equal(byId('screen-cover').hidden, true);
    assert.ok(doc.body.classList.contains('workspace-active'));
    assert.equal(text('fileNameLabel'), 'قائمة 2025.xlsx');
    assert.deepEqual(
      classCards().map((c) => [c.querySelector('.class-card-title').textContent, c.querySelector('.class-card-sub').textContent, c.classList.contains('active')]),
      [['أولى متوسط 1', 'دفتر التنقيط', true], ['أولى متوسط 2', 'دفتر التنقيط', false]],
    );
    assert.equal(text('classTitle'), 'أولى متوسط 1');
    assert.equal(text('classSubtitle'), `السنة الدراسية : ${LRI}2025-2026${PDI}`);
    assert.equal(text('studentCount'), '3 تلميذ');
    assert.equal(byId('faslWrap').hidden, false);
    assert.equal(byId('faslInput').value, 'الفصل الثالث');
    assert.equal(byId('teacherNameInput').value, '');
    assert.equal(byId('termTabs').hidden, true, 'a grade book has no term tabs');
    assert.equal(byId('averagesTools').hidden, false);
    assert.equal(byId('emptyState').hidden, true);
    assert.equal(byId('btnExport').disabled, false);
    assert.equal(byId('btnExport').hasAttribute('title'), false);
    assert.equal(byId('btnAddStudent').hidden, true, 'an imported roster adds no student by hand');

    const grid = await builtGrid();
    assert.deepEqual(grid.getData().map((r) => r.nom_complet), ['محمد بن علي', 'فاطمة الزهراء زروقي', 'يوسف حمادي']);

    // Another card changes the view without reading the store.
    const reads = [];
    const read = (name) => async (...args) => {
      reads.push(args);
      return storage[name](...args);
    };
    shell.setShellStore({ ...storage, getCahier: read('getCahier'), getAllCahiers: read('getAllCahiers'), openCahier: read('openCahier') });
    try {
      click(classCards()[1]);
    } finally {
      shell.setShellStore(storage);
    }
    assert.deepEqual(reads, []);
    assert.equal(shell.currentCahier().name, 'أولى متوسط 2');
    assert.equal(text('classTitle'), 'أولى متوسط 2');
    assert.equal(text('studentCount'), '2 تلميذ');
    assert.deepEqual(classCards().map((c) => c.classList.contains('active')), [false, true]);
    assert.deepEqual((await builtGrid()).getData().map((r) => r.nom_complet), ['أمينة قاسمي', 'رياض بوزيد']);

    // Stored in the background; the cahiers' averages filled on drawing are saved too.
    await waitFor(async () => (await storage.getAllCahiers()).length === 2, { message: 'cahiers stored' });
    assert.equal((await storage.getAllSourceWorkbooks()).length, 1);
  });

  test('choosing the same workbook twice imports it twice; failures stay on the cover', async () => {
    const bytes = buildMinistryWorkbook();
    shell.showCover();
    await chooseWorkbook(bytes, 'a.xlsx');
    await waitFor(() => !byId('screen-workspace').hidden);
    const first = shell.state.cahiers;
    shell.showCover();
    await chooseWorkbook(bytes, 'a.xlsx');
    await waitFor(() => shell.state.cahiers !== first && !byId('screen-workspace').hidden, { message: 'second import' });
    assert.deepEqual(shell.state.cahiers.map((c) => c.name), first.map((c) => c.name));

    const errors = console.error;
    console.error = () => {};
    try {
      shell.showCover();
      const before = shell.state.cahiers;
      const cases = [
        [new Uint8Array([1, 2, 3, 4]), 'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).'],
        [XLSX.write({ SheetNames: ['x'], Sheets: { x: XLSX.utils.aoa_to_sheet([['لا شيء هنا']]) } }, { type: 'array', bookType: 'xlsx' }),
          'لم يتم التعرف على أي ورقة قسم (لم يتم العثور على أعمدة رقم التسجيل/اللقب/الاسم).'],
      ];
      for (const [data, message] of cases) {
        const result = await shell.handleWorkbookFile(new window.File([data], 'x.xlsx'));
        assert.equal(result, null);
        assert.equal(text('coverError'), message);
        assert.equal(byId('coverError').hidden, false);
        assert.equal(byId('screen-cover').hidden, false);
        assert.equal(shell.state.cahiers, before);
      }
      // A workbook library that cannot be loaded (a damaged install) says so too.
      shell.showCover();
      const broken = await shell.handleWorkbookFile(new window.File([bytes], 'a.xlsx'), {
        loadUnits: () => Promise.reject(new Error('damaged')),
      });
      assert.equal(broken, null);
      assert.equal(text('coverError'), 'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).');
      assert.equal(shell.state.cahiers, before);
    } finally {
      console.error = errors;
    }
  });

  test('the teacher and term fields store trimmed text in the cahier shown, and only there', async () => {
    const a = gradeBook('a', { meta: { fawj: 'أ', fasl: 'الفصل الأول' }, rows: [row({ nom_complet: 'س' })] });
    const b = gradeBook('b', { meta: { fawj: 'ب', teacherName: 'قديم' } });
    enter([a, b]);
    const teacher = byId('teacherNameInput');
    const fasl = byId('faslInput');
    assert.equal(fasl.value, 'الفصل الأول');

    input(teacher, '  أ. محمد  ');
    input(fasl, ' الفصل الثاني ');
    assert.equal(a.meta.teacherName, 'أ. محمد');
    assert.equal(a.meta.fasl, 'الفصل الثاني');
    assert.equal(teacher.value, '  أ. محمد  ', 'the field keeps what was typed');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');

    shell.selectCahier('b');
    assert.equal(teacher.value, 'قديم');
    assert.equal(fasl.value, '');
    input(teacher, 'ب');
    assert.equal(b.meta.teacherName, 'ب');
    assert.equal(a.meta.teacherName, 'أ. محمد', 'the earlier cahier is no longer bound');

    shell.selectCahier('a');
    assert.equal(teacher.value, 'أ. محمد');

    // A notebook has no term field: typing there reaches no cahier.
    const e = evalNotebook('e');
    enter([e]);
    assert.equal(byId('faslWrap').hidden, true);
    input(fasl, 'x');
    assert.equal(e.meta.fasl, undefined);
    assert.equal(a.meta.fasl, 'الفصل الثاني');

    assert.equal(await shell.flushBeforeQuit(), true);
    assert.equal((await storage.getCahier('a')).meta.teacherName, 'أ. محمد');
    assert.equal((await storage.getCahier('b')).meta.teacherName, 'ب');
    assert.equal(byId('saveStatus').textContent, 'تم الحفظ');
  });

  test('term tabs: hidden with one group or none; a tab narrows the grid and is remembered', async () => {
    enter([gradeBook('g')]);
    assert.equal(byId('termTabs').hidden, true);
    enter([evalNotebook('short', { start: 'sept', end: 'dec' })]);
    assert.equal(byId('termTabs').hidden, true);
    assert.equal(byId('termTabs').children.length, 0);

    const e = evalNotebook('e3', { rows: [row({ nom_complet: 'أ', h1_jan: '12' })] });
    await storage.putTemplate(e.template);
    enter([e]);
    assert.deepEqual(tabLabels(), ['الكل', 'الفصل الأول', 'الفصل الثاني', 'الفصل الثالث']);
    assert.equal(activeTab(), 'الكل');
    let grid = await builtGrid();
    assert.ok(shownFields(grid).includes('h1_sept'));

    click(byId('termTabs').querySelectorAll('.tab')[2]);
    assert.equal(e.meta.selectedTermId, 'grp_fasl2');
    assert.equal(activeTab(), 'الفصل الثاني');
    assert.equal(liveGrid(), grid, 'the grid is not rebuilt');
    let fields = shownFields(grid);
    assert.ok(fields.includes('h1_jan'));
    assert.ok(!fields.includes('h1_sept'));
    assert.deepEqual(grid.getData().map((r) => r.h1_jan), ['12'], 'rows untouched');

    // Hiding a column keeps the grid narrowed to the term.
    click(byId('btnColumns'));
    const box = byId('columnPanel').querySelector('input[data-leaf-id="h2_jan"]');
    box.checked = false;
    box.dispatchEvent(new window.Event('change', { bubbles: true }));
    fields = shownFields(grid);
    assert.ok(!fields.includes('h2_jan'));
    assert.ok(fields.includes('h1_jan'));
    assert.ok(!fields.includes('h1_sept'));
    assert.deepEqual(e.columnOverrides, { h2_jan: { visible: false } });
    click(doc.body);

    // Leaving for the library and reopening: same tab, same columns.
    await shell.flushBeforeQuit();
    click(byId('btnLibrary'));
    assert.equal(byId('screen-cover').hidden, false);
    await shell.openSavedCahier('e3');
    assert.notEqual(shell.currentCahier(), e, 'read afresh from the store');
    assert.equal(activeTab(), 'الفصل الثاني');
    grid = await builtGrid();
    fields = shownFields(grid);
    assert.ok(fields.includes('h1_jan') && !fields.includes('h2_jan') && !fields.includes('h1_sept'));

    click(byId('termTabs').querySelectorAll('.tab')[0]);
    assert.equal(shell.currentCahier().meta.selectedTermId, null);
    assert.ok(shownFields(grid).includes('h1_sept'));
  });

  test('column panel: a box per leaf, ticked by the override first, then by the leaf', async () => {
    shell.enterWorkspace([], null, 'x');
    click(byId('btnColumns'));
    assert.equal(byId('columnPanel').hidden, false);
    assert.equal(byId('columnPanel').textContent, 'اختر دفترًا أولاً.');
    click(byId('btnColumns'));
    assert.equal(byId('columnPanel').hidden, true, 'the button toggles it');

    const book = gradeBook('g', {
      overrides: { participation: { visible: false }, devoir: { width: 50 }, examen: { visible: true, width: 70 } },
    });
    book.template.columns.find((n) => n.id === 'examen').visible = false;
    book.template.columns.find((n) => n.id === 'moyenne_matiere').visible = false;
    enter([book]);
    click(byId('btnColumns'));
    const boxes = [...byId('columnPanel').querySelectorAll('input[type="checkbox"]')];
    assert.deepEqual(
      boxes.map((b) => [b.dataset.leafId, b.checked]),
      [
        ['nom_complet', true],
        ['participation', false], // override false
        ['cahier_note', true],
        ['absences', true],
        ['behavior', true],
        ['eval_moyenne', true],
        ['devoir', true], // override without visible: the leaf decides
        ['examen', true], // override true beats the hidden leaf
        ['moyenne_matiere', false], // the leaf is hidden
        ['appreciation', false], // shown on demand only
      ],
    );
    assert.equal(boxes[1].closest('label').querySelector('.column-row-label').textContent, 'المشاركة');
    assert.equal(boxes[1].closest('label').querySelector('.column-row-group').textContent, 'التقويم المستمر');

    const grid = await builtGrid();
    assert.ok(!shownFields(grid).includes('moyenne_matiere'));
    boxes[8].checked = true;
    boxes[8].dispatchEvent(new window.Event('change', { bubbles: true }));
    boxes[6].checked = false;
    boxes[6].dispatchEvent(new window.Event('change', { bubbles: true }));
    assert.deepEqual(book.columnOverrides.devoir, { width: 50, visible: false }, 'other fields kept');
    assert.deepEqual(book.columnOverrides.moyenne_matiere, { visible: true });
    const fields = shownFields(grid);
    assert.ok(fields.includes('moyenne_matiere') && !fields.includes('devoir'));
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');

    // A leaf id that names the record's prototype stays an ordinary entry.
    P.setColumnVisible(book, '__proto__', false);
    assert.equal(Object.getPrototypeOf(book.columnOverrides), Object.prototype);
    assert.deepEqual(Object.getOwnPropertyDescriptor(book.columnOverrides, '__proto__').value, { visible: false });
    click(doc.body);
  });

  test('column panel of a journal made with older columns: the boxes are the columns the grid shows', async () => {
    const template = T.buildJournalTemplate();
    template.columns = [template.columns[0], { id: 'ancien', kind: 'leaf', type: 'text', label: 'عمود قديم' }];
    const journal = { id: 'j_old', templateId: template.id, template, name: 'دفتر يومي', meta: { kind: 'journal' }, students: [], columnOverrides: { notes: { visible: false } } };
    enter([journal]);
    const grid = await builtGrid();
    click(byId('btnColumns'));
    const boxes = [...byId('columnPanel').querySelectorAll('input[type="checkbox"]')];
    const current = T.buildJournalColumns().map((leaf) => leaf.id);
    assert.deepEqual(boxes.map((b) => b.dataset.leafId), current);
    assert.deepEqual(boxes.filter((b) => b.checked).map((b) => b.dataset.leafId), shownFields(grid));
    assert.ok(!shownFields(grid).includes('notes'));

    // Ticking a box shows that very column.
    const notes = boxes.find((b) => b.dataset.leafId === 'notes');
    notes.checked = true;
    notes.dispatchEvent(new window.Event('change', { bubbles: true }));
    assert.deepEqual(shownFields(grid), current);
    click(doc.body);
  });

  test('pop-over panels: outside clicks close them, their own clicks do not', () => {
    const c = gradeBook('g');
    enter([c]);
    const panel = byId('printOrientationPanel');
    click(byId('btnPrintOrientation'));
    assert.equal(panel.hidden, false);
    assert.equal(byId('btnPrintOrientation').getAttribute('aria-expanded'), 'true');
    const [portrait, landscape] = panel.querySelectorAll('input');
    assert.equal(portrait.checked, true, 'a cahier without a choice prints in portrait');

    landscape.click();
    assert.equal(c.meta.printOrientation, 'landscape');
    assert.equal(panel.hidden, false, 'a click inside keeps it open');

    click(byId('btnColumns'));
    assert.equal(panel.hidden, true, 'another button is outside');
    assert.equal(byId('columnPanel').hidden, false);
    click(byId('classTitle'));
    assert.equal(byId('columnPanel').hidden, true);

    click(byId('btnPrintOrientation'));
    assert.equal(landscape.checked, true, 'opening ticks the stored choice');
    click(byId('btnPrintOrientation'));
    assert.equal(panel.hidden, true);
    click(byId('btnPrintBgToggle'));
    assert.equal(byId('printBgPanel').hidden, false);
    doc.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(byId('printBgPanel').hidden, true);
  });

  test('row status and deletion through the row menu', async () => {
    const rows = [row({ nom_complet: 'أحمد', devoir: '12' }), row({ nom_complet: 'بشرى' }), row({ nom_complet: 'جميلة' })];
    const [first, second, third] = rows;
    const e = evalNotebook('e', { rows });
    const other = evalNotebook('e2', { rows: [row()] });
    enter([e, other]);
    let grid = await builtGrid();

    // The menu glyph of the second row offers the statuses.
    grid.getRow(second.id).getCell('__actions').getElement().click();
    const items = [...doc.querySelectorAll('.kv-row-menu .kv-row-menu-item')];
    assert.equal(items.at(-1).textContent, '🗑️ حذف التلميذ');
    items[0].click();
    assert.equal(second.status, 'transferred');
    assert.equal(text('studentCount'), '2 تلميذ · 1 محوَّل');
    assert.equal(classCards()[0].querySelector('.class-card-sub').textContent, '2 تلميذ · دفتر فارغ');
    await waitFor(() => grid.getRow(second.id).getData().__status === 'transferred', { message: 'grid rows replaced' });
    assert.equal(liveGrid(), grid, 'the grid is not rebuilt');

    assert.equal(shell.setRowStatus(e, second.id, null), true);
    assert.equal('status' in second, false);
    assert.deepEqual(second.values, { nom_complet: 'بشرى' });
    assert.equal(shell.setRowStatus(e, 'gone', 'left'), false);
    assert.equal(shell.setRowStatus(e, first.id, 'expelled'), false);
    assert.equal('status' in first, false);

    // Declined: nothing changes.
    host.messageAnswer = false;
    await shell.flushBeforeQuit();
    assert.equal(await shell.deleteRow(e, second.id), false);
    assert.equal(e.students.length, 3);
    assert.equal(byId('saveStatus').textContent, 'تم الحفظ');
    assert.deepEqual(host.calls.message.at(-1), {
      message: 'حذف التلميذ «بشرى» نهائيًا مع كل علاماته؟ لا يمكن التراجع عن ذلك.',
      title: 'Kovrel',
      kind: 'warning',
      buttons: 'okcancel',
    });

    // Confirmed: removed, order rewritten, counts and rows redrawn, saved.
    host.messageAnswer = true;
    assert.equal(await shell.deleteRow(e, second.id), true);
    assert.deepEqual(e.students.map((r) => [r.id, r.order]), [[first.id, 0], [third.id, 1]]);
    assert.equal(text('studentCount'), '2 تلميذ');
    await waitFor(() => grid.getData().length === 2, { message: 'grid rows replaced' });
    assert.equal(await shell.deleteRow(e, second.id), false, 'a row already gone');
    await shell.flushBeforeQuit();
    assert.deepEqual((await storage.getCahier('e')).students.map((r) => r.order), [0, 1]);

    // The row menu of a journal offers only the delete entry.
    const j = journal('j', { rows: [row({ date: '2025-10-02' })] });
    enter([j]);
    grid = await builtGrid();
    grid.getRow(j.students[0].id).getCell('__actions').getElement().click();
    assert.deepEqual([...doc.querySelectorAll('.kv-row-menu .kv-row-menu-item')].map((i) => i.textContent), ['🗑️ حذف الحصة']);
    doc.querySelector('.kv-row-menu .kv-row-menu-item').click();
    await waitFor(() => j.students.length === 0, { message: 'session deleted' });
    assert.equal(host.calls.message.at(-1).message, 'حذف حصة 2025-10-02 نهائيًا؟ لا يمكن التراجع عن ذلك.');
    assert.equal(text('studentCount'), '0 حصة');
  });

  test('averages: filled and saved when drawn; the deduction field and the explanation panel', async () => {
    const student = row({ nom_complet: 'أ', participation: '10', cahier_note: '10', behavior: '10', absences: '4', devoir: '9', examen: '12' });
    const book = gradeBook('g', { rows: [student] });
    enter([book]);
    assert.equal(student.values.eval_moyenne, '10', 'recomputed when drawn');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…', 'and a save scheduled');
    await shell.flushBeforeQuit();
    assert.equal((await storage.getCahier('g')).students[0].values.eval_moyenne, '10');

    const tools = byId('averagesTools');
    const field = byId('absencePenaltyInput');
    assert.equal(tools.hidden, false);
    assert.equal(field.type, 'text');
    assert.equal(field.getAttribute('inputmode'), 'decimal');
    assert.equal(field.value, '0');
    assert.equal(text('averagesInfoPenalty'), 'لا يوجد خصم (0)');

    const grid = await builtGrid();
    input(field, '0,5');
    assert.equal(book.meta.absencePenalty, 0.5);
    assert.equal(student.values.eval_moyenne, '8');
    assert.equal(student.values.moyenne_matiere, '10.83');
    assert.equal(text('averagesInfoPenalty'), '0.5 نقطة عن كل غياب');
    await waitFor(() => grid.getRow(student.id).getData().eval_moyenne === '8', { message: 'grid rows updated' });
    assert.equal(liveGrid(), grid);

    for (const ignored of ['-1', 'abc', '']) {
      input(field, ignored);
      assert.equal(book.meta.absencePenalty, 0.5, ignored);
    }
    field.value = '0.5';
    field.dispatchEvent(new window.KeyboardEvent('keydown', { key: 'ArrowUp', bubbles: true }));
    assert.equal(field.value, '0.75');
    assert.equal(book.meta.absencePenalty, 0.75);
    assert.equal(student.values.eval_moyenne, '7');

    const info = byId('btnAveragesInfo');
    assert.equal(byId('averagesInfo').hidden, true);
    click(info);
    assert.equal(byId('averagesInfo').hidden, false);
    assert.equal(info.getAttribute('aria-expanded'), 'true');
    click(info);
    assert.equal(byId('averagesInfo').hidden, true);
    assert.equal(info.getAttribute('aria-expanded'), 'false');

    // Drawing another cahier refills the field; cahiers without averages hide the tools.
    enter([gradeBook('g2'), journal('j'), inventory('i'), evalNotebook('e')]);
    assert.equal(field.value, '0');
    for (const id of ['j', 'i', 'e']) {
      shell.selectCahier(id);
      assert.equal(tools.hidden, true, id);
      input(field, '2');
      assert.equal(shell.currentCahier().meta.absencePenalty, undefined, id);
    }
  });

  test('no cahier: empty lines, no actions, export disabled with its tooltip', () => {
    enter([gradeBook('g')]);
    shell.enterWorkspace([], null, 'فارغ.xlsx');
    assert.equal(byId('classList').textContent, 'لم يتم التعرف على أي ورقة قسم في هذا الملف.');
    assert.equal(byId('emptyState').hidden, false);
    assert.equal(byId('classView').hidden, true);
    assert.equal(liveGrid(), null);
    for (const id of W.CONDITIONAL_ACTIONS) assert.equal(byId(id).hidden, true, id);
    assert.equal(byId('btnExport').disabled, true);
    assert.equal(byId('btnExport').title, 'افتح دفترًا أولاً لتصدير Excel.');
    assert.equal(text('fileNameLabel'), 'فارغ.xlsx');
  });

  test('export: a new workbook for a notebook; a roster import carries an edit made just before', async () => {
    const e = evalNotebook('e', { rows: [row({ nom_complet: 'أ', h1_sept: '12,5' })] });
    enter([e]);
    host.savePath = '/tmp/out.xlsx';
    click(byId('btnExport'));
    await waitFor(() => host.calls.invoke.length === 1, { message: 'file written' });
    assert.equal(host.calls.save[0].defaultPath, '1م2.xlsx');
    const sheet = XLSX.read(host.calls.invoke[0].args.dataBase64, { type: 'base64' });
    const rows = XLSX.utils.sheet_to_json(sheet.Sheets[sheet.SheetNames[0]], { header: 1, defval: '' });
    assert.equal(rows.at(-1)[1], 'أ');
    assert.ok(rows.at(-1).includes(12.5));

    // A ministry roster: the export reads the stored cahiers, so the mark
    // typed a moment ago must be written first.
    shell.showCover();
    const imported = await shell.handleWorkbookFile(new window.File([buildMinistryWorkbook()], 'قائمة.xlsx'));
    await imported.stored;
    await shell.flushBeforeQuit();
    const grid = await builtGrid();
    const first = shell.currentCahier().students[0];
    grid.getRow(first.id).getCell('devoir').setValue('17');
    assert.equal(first.values.devoir, '17');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');
    click(byId('btnExport'));
    // The readiness summary comes first; "⬇️ تصدير" goes on.
    await waitFor(() => doc.querySelector('#readinessDialog [data-choice="export"]'), { message: 'readiness summary' });
    click(doc.querySelector('#readinessDialog [data-choice="export"]'));
    await waitFor(() => host.calls.invoke.length === 2, { message: 'roster written' });
    assert.equal(host.calls.save[1].defaultPath, 'قائمة - notes.xlsx');
    const book = XLSX.read(host.calls.invoke[1].args.dataBase64, { type: 'base64' });
    const ws = book.Sheets[book.SheetNames[0]];
    const column = shell.currentCahier().meta.sheetLayout.colIndexByLeafId.devoir;
    const cell = ws[XLSX.utils.encode_cell({ r: first.rowIdx, c: column })];
    assert.equal(cell?.v, 17);
  });

  test('the host can write pending edits before quitting; reopening reads them', async () => {
    const { Kovrel } = globalThis;
    const book = gradeBook('g', { rows: [row({ nom_complet: 'أ' })] });
    await storage.putTemplate(book.template);
    await storage.putCahier(book);
    enter([book]);

    input(byId('teacherNameInput'), 'أستاذة');
    assert.equal((await storage.getCahier('g')).meta.teacherName, undefined, 'not written yet');
    assert.equal(await Kovrel.shell.flushBeforeQuit(), true);
    assert.equal((await storage.getCahier('g')).meta.teacherName, 'أستاذة');

    // An edit still waiting for its write is in the copy reopened from the library.
    input(byId('teacherNameInput'), 'أستاذة مريم');
    click(byId('btnLibrary'));
    await shell.openSavedCahier('g');
    assert.notEqual(shell.currentCahier(), book);
    assert.equal(shell.currentCahier().meta.teacherName, 'أستاذة مريم');
    assert.equal(byId('teacherNameInput').value, 'أستاذة مريم');
    assert.equal(text('fileNameLabel'), 'g');
  });

  test('a summary line of a class not open yet opens it from the store, its template read with it', async () => {
    const first = gradeBook('k1', { rows: [row({ nom_complet: 'أ' })], meta: { sourceWorkbookId: 'wb_k' } });
    const second = gradeBook('k2', { rows: [row({ nom_complet: 'ب' })], meta: { sourceWorkbookId: 'wb_k' } });
    const orphan = { ...gradeBook('k3', { rows: [row({ nom_complet: 'ج' })] }), templateId: 'tpl_gone' };
    await storage.putTemplate(first.template);
    for (const book of [first, second, orphan]) await storage.putCahier(book);
    enter([first]);

    assert.equal(await shell.openClassAt({ cahierId: 'k3', rowId: orphan.students[0].id, leafId: 'devoir' }), false);
    assert.deepEqual(shell.state.cahiers.map((cahier) => cahier.id), ['k1'], 'a class without its template stays closed');

    assert.equal(await shell.openClassAt({ cahierId: 'k2', rowId: second.students[0].id, leafId: 'devoir' }), true);
    assert.deepEqual(shell.state.cahiers.map((cahier) => cahier.id), ['k1', 'k2']);
    assert.equal(shell.currentCahier().id, 'k2');
    assert.deepEqual(shell.currentCahier().template.columns, first.template.columns, 'laid out by the stored template');
  });

  test('printing is wired at start-up: the preview prints the term shown, without marked students', async () => {
    const rows = [row({ nom_complet: 'أحمد' }), row({ nom_complet: 'بشرى' }, { status: 'transferred' }), row({ nom_complet: 'جميلة' }, { status: 'left' }), row({ nom_complet: 'دنيا' })];
    const e = evalNotebook('e', { rows, meta: { selectedTermId: 'grp_fasl2' } });
    enter([e]);
    assert.ok(doc.querySelector('link[rel="stylesheet"][href="print.css"]'));
    assert.equal(doc.querySelectorAll('link[href="print.css"]').length, 1, 'linked once');

    click(byId('btnPrint'));
    const overlay = byId('printPreviewOverlay');
    assert.equal(overlay.hidden, false);
    const tables = byId('printArea').querySelectorAll('table.print-table');
    assert.equal(tables.length, 1, 'only the selected term');
    assert.match(tables[0].textContent, /الفصل الثاني/);
    assert.doesNotMatch(tables[0].textContent, /الفصل الأول/);
    const names = [...tables[0].querySelectorAll('td.col-student-name')].map((td) => td.textContent);
    assert.deepEqual(names, ['أحمد', 'دنيا']);
    assert.equal(doc.getElementById('printOrientationOverride').textContent.includes('landscape'), true);

    // Closing the preview; the seating plan of the tool row previews its own layout.
    click(byId('printPreviewClose'));
    assert.equal(overlay.hidden, true);
    click(byId('btnPrintSeatingPlan'));
    assert.equal(shell.state.printMode, 'seating');
    assert.match(byId('printArea').textContent, /مخطط جلوس التلاميذ/);
    click(byId('printPreviewClose'));
    assert.equal(shell.state.printMode, null);
  });

  test('leaving for the library keeps the open cahiers and the grid; clear-all does not redraw', async () => {
    const book = gradeBook('g');
    await storage.putCahier(book);
    enter([book]);
    const grid = await builtGrid();
    click(byId('btnLibrary'));
    assert.equal(byId('screen-workspace').hidden, true);
    assert.equal(shell.currentCahier(), book);
    assert.equal(liveGrid(), grid);

    host.messageAnswer = true;
    await shell.clearAllCahiers();
    assert.deepEqual(shell.state.cahiers, []);
    assert.equal(text('classTitle'), 'g', 'the hidden workspace is not redrawn');
    removeFakeHost();
  });
});
