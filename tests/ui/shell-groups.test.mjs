// The group and station tools: the random split and its question, station
// numbering, the group-size reading, and the tool row running on the real
// page with the real grid widget and a working store (filter tabs saved and
// restored, moving the selection, the print following the filter).
import { test, describe, before, beforeEach } from 'node:test';
import assert from 'node:assert/strict';

import { installRunningPage } from './helpers/running-page.mjs';
import { installFakeHost } from './helpers/host.mjs';
import { waitFor as pollUntil } from './helpers/wait.mjs';
import { importShell } from './helpers/shell-modules.mjs';

const window = installRunningPage();
const shell = await importShell();
const GR = await import('../../ui/js/shell/groups.js');
const T = await import('../../ui/js/templates/templates.js');
const G = await import('../../ui/js/grid/grid.js');
const { storage } = await import('../../ui/js/storage.js');

const doc = window.document;
const byId = (id) => doc.getElementById(id);
const click = (element) => element.dispatchEvent(new window.MouseEvent('click', { bubbles: true }));
const waitFor = (predicate, { message } = {}) => pollUntil(predicate, { timeout: 10000, message });
const F1 = 'فوج 1';
const F2 = 'فوج 2';

// ---------------------------------------------------------------------------
// Fixtures

let seq = 0;
function row(values = {}, extra = {}) {
  seq += 1;
  return { id: `r${seq}`, order: 0, values: { nom_complet: `تلميذ ${seq}`, fawj: '', mahatta: '', ...values }, ...extra };
}

function notebook(id, rows = [], meta = {}) {
  const template = T.buildEvaluationTemplate('إعلام آلي', 'sept', 'dec');
  rows.forEach((r, i) => {
    r.order = i;
  });
  return {
    id,
    templateId: template.id,
    template,
    name: 'إعلام آلي',
    meta: { origin: 'blank', kind: 'evaluation', qism: '1م2', ...meta },
    students: rows,
    columnOverrides: {},
  };
}

const groups = (cahier) => cahier.students.map((r) => r.values.fawj);
const stations = (cahier) => cahier.students.map((r) => r.values.mahatta);

// ---------------------------------------------------------------------------

describe('the random split', () => {
  test('balanced, the first group gets the extra student, marked students keep theirs', () => {
    const cases = [
      [0, 0, [0, 0]],
      [1, 0, [1, 0]],
      [2, 1, [1, 1]],
      [7, 0, [4, 3]],
      [7, 2, [4, 3]],
      [30, 3, [15, 15]],
    ];
    for (const [active, marked, [first, second]] of cases) {
      const rows = [
        ...Array.from({ length: active }, () => row()),
        ...Array.from({ length: marked }, (_, i) => row({ fawj: i % 2 ? F1 : '' }, { status: i % 2 ? 'left' : 'transferred' })),
      ];
      const cahier = notebook('n', rows);
      const markedBefore = rows.filter((r) => r.status).map((r) => r.values.fawj);
      const order = rows.map((r) => r.id);
      assert.equal(GR.splitIntoGroups(cahier), active);
      const activeGroups = rows.filter((r) => !r.status).map((r) => r.values.fawj);
      const label = `${active} active, ${marked} marked`;
      assert.equal(activeGroups.filter((g) => g === F1).length, first, label);
      assert.equal(activeGroups.filter((g) => g === F2).length, second, label);
      assert.deepEqual(rows.filter((r) => r.status).map((r) => r.values.fawj), markedBefore, label);
      assert.deepEqual(cahier.students.map((r) => r.id), order, 'the row order does not change');
    }
  });

  test('the order is drawn at random: every student can land in either group', () => {
    const cahier = notebook('n', Array.from({ length: 6 }, () => row()));
    const seen = new Map(cahier.students.map((r) => [r.id, new Set()]));
    for (let run = 0; run < 200; run += 1) {
      GR.splitIntoGroups(cahier);
      for (const r of cahier.students) seen.get(r.id).add(r.values.fawj);
    }
    for (const [id, landed] of seen) assert.deepEqual([...landed].sort(), [F1, F2], id);
    // A fixed draw gives a fixed split: the shuffle uses only the draw given.
    const draw = () => 0;
    GR.splitIntoGroups(cahier, draw);
    const first = groups(cahier);
    GR.splitIntoGroups(cahier, draw);
    assert.deepEqual(groups(cahier), first);
  });
});

describe('station numbering', () => {
  // Each case: group size, rows as [group, status, station before], the stations after.
  const cases = [
    [1, [[F1], [F1], [F1], [F2], [F2]], ['01', '02', '03', '01', '02']],
    [2, [[F1], [F1], [F1], [F1], [F1], [F2]], ['01', '01', '02', '02', '03', '01']],
    [3, [[F1], [F2], [F1], [F1], [F2], [F1]], ['01', '01', '01', '01', '01', '02']],
    // Without a group, or marked: the station stays as it was.
    [2, [[F1], ['', '', '7'], [F1, 'transferred', '09'], [F1], [F1], ['', '', '']], ['01', '7', '09', '01', '02', '']],
    // A group value other than the two is no group.
    [2, [['فوج 3', '', 'x'], [F2]], ['x', '01']],
  ];
  for (const [size, layout, expected] of cases) {
    test(`group size ${size}: ${expected.join(' ')}`, () => {
      const cahier = notebook(
        'n',
        layout.map(([fawj, status, mahatta = '']) => row({ fawj, mahatta }, status ? { status } : {})),
      );
      GR.assignStations(cahier, size);
      assert.deepEqual(stations(cahier), expected);
    });
  }

  test('three digits from 100 on', () => {
    const cahier = notebook('n', Array.from({ length: 101 }, () => row({ fawj: F1 })));
    GR.assignStations(cahier, 1);
    assert.deepEqual(stations(cahier).slice(98), ['99', '100', '101']);
  });

  test('the group-size field is read as a whole number from 1', () => {
    const cases = [['', 2], ['0', 2], ['abc', 2], ['-3', 1], ['1', 1], ['3', 3], [' 4 ', 4], ['2.7', 2], [5, 5]];
    for (const [text, size] of cases) assert.equal(GR.readStationGroupSize(text), size, JSON.stringify(text));
  });
});

// ---------------------------------------------------------------------------

describe('the tool row on the page', () => {
  let host;

  before(async () => {
    await shell.startShell(doc);
  });

  beforeEach(async () => {
    await shell.flushBeforeQuit();
    await storage.clearAllCahiers();
    host = installFakeHost({ messageAnswer: true });
  });

  async function builtGrid() {
    const grid = shell.getLiveGrid();
    assert.ok(grid, 'a live grid exists');
    assert.equal(await G.gridReady(grid), true);
    return grid;
  }

  const shownIds = (grid) => grid.getRows('active').map((r) => r.getData().id);
  const tabs = () => [...byId('fawjFilterTabs').querySelectorAll('.tab')];
  const activeTab = () => tabs().find((t) => t.classList.contains('active'))?.textContent ?? null;

  test('markup: the controls in order with their texts', () => {
    const tools = byId('fawjTools');
    const texts = [...tools.querySelectorAll('.tool-label, .tab, .tool-sep, button, input')].map((el) =>
      el.tagName === 'INPUT' ? `[${el.type} ${el.min} ${el.value}]` : el.textContent,
    );
    assert.deepEqual(texts, [
      'عرض :', 'الكل', 'فوج 1', 'فوج 2', '|', '🎲 توزيع عشوائي للمجموعات', 'تحريك المحدد إلى :', 'فوج 1', 'فوج 2', '|',
      'عدد التلاميذ في المحطة :', '[number 1 2]', '🔢 تعيين المحطات تلقائياً', '🖨️ مخطط جلوس القسم',
    ]);
    assert.ok(tools.classList.contains('screen-only'));
    assert.deepEqual(
      ['btnRandomFawj', 'btnMoveFawj1', 'btnMoveFawj2', 'stationGroupSizeInput', 'btnAutoAssignMahatta', 'btnPrintSeatingPlan'].map((id) => tools.contains(byId(id))),
      [true, true, true, true, true, true],
    );
  });

  test('shown exactly for a template with a group column', () => {
    const book = { id: 'g', templateId: 'pink-continuous-v1', template: T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE), name: 'g', meta: { origin: 'men-import' }, students: [], columnOverrides: {} };
    const journal = { id: 'j', templateId: 'tj', template: T.buildJournalTemplate(), name: 'j', meta: { origin: 'blank', kind: 'journal' }, students: [], columnOverrides: {} };
    const inventory = { id: 'i', templateId: 'inventory-v1', template: T.cloneTemplate(T.INVENTORY_BUILTIN_TEMPLATE), name: 'i', meta: { origin: 'blank', kind: 'inventory' }, students: [], columnOverrides: {} };
    const own = { ...book, id: 'c', template: { id: 't', columns: [{ id: 'nom_complet', kind: 'leaf', type: 'text' }, { id: 'fawj', kind: 'leaf', type: 'select' }] } };
    const e = notebook('e', [], { stationGroupSize: 3, fawjFilter: F2 });
    shell.enterWorkspace([book, journal, inventory, own, e], 'g', 'x');
    const cases = [['g', true], ['j', true], ['i', true], ['c', false], ['e', false]];
    for (const [id, hidden] of cases) {
      shell.selectCahier(id);
      assert.equal(byId('fawjTools').hidden, hidden, id);
    }
    assert.equal(byId('stationGroupSizeInput').value, '3');
    assert.equal(activeTab(), F2);
    shell.selectCahier('c');
    assert.equal(byId('stationGroupSizeInput').value, '2', 'absent means 2');
    assert.equal(activeTab(), 'الكل');
  });

  test('a filter tab narrows the grid, is saved, survives reopening, and the print follows it', async () => {
    const rows = [row({ fawj: F1 }), row({ fawj: F2 }), row({ fawj: F2 }, { status: 'transferred' }), row({ fawj: F2 }), row()];
    const e = notebook('e', rows);
    await storage.putTemplate(e.template);
    await storage.putCahier(e);
    shell.enterWorkspace([e], 'e', 'x');
    let grid = await builtGrid();
    assert.equal(shownIds(grid).length, 5);

    click(tabs()[2]);
    assert.equal(e.meta.fawjFilter, F2);
    assert.equal(activeTab(), F2);
    assert.equal(tabs()[2].getAttribute('aria-selected'), 'true');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');
    await waitFor(() => shownIds(grid).length === 3, { message: 'filtered' });
    assert.deepEqual(shownIds(grid), [rows[1].id, rows[2].id, rows[3].id], 'a marked student stays on screen');
    assert.deepEqual(e.students.length, 5, 'the rows themselves are untouched');

    // The print holds only that group's active students.
    const printed = shell.getPrintCurrent();
    assert.deepEqual(printed.students.map((r) => r.id), [rows[1].id, rows[3].id]);

    // Reopened from the library: the same filter, applied to the new grid.
    await shell.flushBeforeQuit();
    click(byId('btnLibrary'));
    await shell.openSavedCahier('e');
    assert.notEqual(shell.currentCahier(), e);
    assert.equal(activeTab(), F2);
    grid = await builtGrid();
    await waitFor(() => shownIds(grid).length === 3, { message: 'filter restored' });

    click(tabs()[0]);
    assert.equal(shell.currentCahier().meta.fawjFilter, null);
    assert.equal(activeTab(), 'الكل');
    await waitFor(() => shownIds(grid).length === 5, { message: 'all rows' });
  });

  test('the random split asks only when some row, marked or not, already has a group', async () => {
    const e = notebook('e', [row(), row(), row(), row({}, { status: 'left' })]);
    shell.enterWorkspace([e], 'e', 'x');
    const grid = await builtGrid();

    click(byId('btnRandomFawj'));
    await waitFor(() => groups(e).filter(Boolean).length === 3, { message: 'split' });
    assert.equal(host.calls.message.length, 0, 'nothing to overwrite: no question');
    assert.deepEqual(groups(e).slice(0, 3).sort(), [F1, F1, F2]);
    assert.equal(groups(e)[3], '', 'the marked student keeps no group');
    await waitFor(() => grid.getData().filter((d) => d.fawj === F1).length === 2, { message: 'grid rows replaced' });
    assert.equal(shell.getLiveGrid(), grid, 'the grid is not rebuilt');

    // Declined: nothing changes.
    const marked = notebook('m', [row(), row({ fawj: F2 }, { status: 'left' })]);
    shell.enterWorkspace([marked], 'm', 'x');
    host.messageAnswer = false;
    assert.equal(await GR.randomlyAssignFawj(marked), false);
    assert.deepEqual(groups(marked), ['', F2]);
    assert.deepEqual(host.calls.message.at(-1), {
      message: 'سيؤدي هذا إلى إعادة توزيع جميع التلاميذ على الأفواج من جديد. متابعة؟',
      title: 'Kovrel',
      kind: 'warning',
      buttons: 'okcancel',
    });
    host.messageAnswer = true;
    assert.equal(await GR.randomlyAssignFawj(marked), true);
    assert.deepEqual(groups(marked), [F1, F2]);
  });

  test('moving the selection: every selected row, then nothing stays selected', async () => {
    const rows = [row({ fawj: F1 }), row({ fawj: F1 }, { status: 'transferred' }), row({ fawj: F1 }), row()];
    const e = notebook('e', rows);
    shell.enterWorkspace([e], 'e', 'x');
    const grid = await builtGrid();

    // Nothing selected: nothing changes, nothing is asked.
    await shell.flushBeforeQuit();
    click(byId('btnMoveFawj2'));
    assert.deepEqual(groups(e), [F1, F1, F1, '']);
    assert.equal(byId('saveStatus').textContent, 'تم الحفظ');
    assert.equal(host.calls.message.length, 0);

    grid.selectRow([rows[1].id, rows[3].id]);
    assert.equal(G.getSelectedRowData(grid).length, 2);
    click(byId('btnMoveFawj2'));
    assert.deepEqual(groups(e), [F1, F2, F1, F2], 'a selected marked student moves too');
    assert.equal(byId('saveStatus').textContent, 'تعديلات غير محفوظة…');
    await waitFor(() => grid.getRow(rows[3].id)?.getData().fawj === F2, { message: 'grid rows replaced' });
    assert.deepEqual(G.getSelectedRowData(grid), []);
    await shell.flushBeforeQuit();
    assert.deepEqual(groups(await storage.getCahier('e')), [F1, F2, F1, F2]);
  });

  test('the group-size field and station numbering through the page', async () => {
    const rows = [row({ fawj: F1 }), row({ fawj: F1 }), row({ fawj: F1 }), row({ fawj: F2 }), row({ fawj: '', mahatta: '' })];
    const e = notebook('e', rows);
    shell.enterWorkspace([e], 'e', 'x');
    const grid = await builtGrid();
    const field = byId('stationGroupSizeInput');
    const change = (value) => {
      field.value = value;
      field.dispatchEvent(new window.Event('change', { bubbles: true }));
    };

    change('0');
    assert.equal(e.meta.stationGroupSize, 2);
    change('-3');
    assert.equal(e.meta.stationGroupSize, 1);
    assert.equal(field.value, '-3', 'the field keeps what was typed');
    change('3');
    assert.equal(e.meta.stationGroupSize, 3);

    click(byId('btnAutoAssignMahatta'));
    await waitFor(() => rows[0].values.mahatta !== '', { message: 'numbered' });
    assert.equal(host.calls.message.length, 0, 'no station yet: no question');
    assert.deepEqual(stations(e), ['01', '01', '01', '01', '']);
    await waitFor(() => grid.getRow(rows[3].id).getData().mahatta === '01', { message: 'grid rows replaced' });

    // Numbered again with another size: asked first; declined changes nothing.
    change('1');
    host.messageAnswer = false;
    click(byId('btnAutoAssignMahatta'));
    await waitFor(() => host.calls.message.length === 1, { message: 'asked' });
    assert.equal(host.calls.message[0].message, 'سيؤدي هذا إلى إعادة تعيين أرقام المحطات الموزَّعة مسبقاً. متابعة؟');
    assert.deepEqual(stations(e), ['01', '01', '01', '01', '']);
    host.messageAnswer = true;
    assert.equal(await GR.autoAssignMahatta(e, field.value), true);
    assert.deepEqual(stations(e), ['01', '02', '03', '01', '']);
    assert.equal(e.meta.stationGroupSize, 1);
  });
});
