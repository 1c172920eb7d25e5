import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  fixReadingOrder,
  toOcrItems,
  medianItemHeight,
  clusterRows,
  classifyLabel,
  mergeIntoLabels,
  findHeaderRow,
  deriveColumnsFromHeader,
  fallbackColumns,
  FALLBACK_ROLE_FRACTIONS,
  bucketRowIntoColumns,
  reconstructSheet,
} from '../../ui/js/image-import/table.js';

// One OCR item; `x` is its horizontal extent, `y` the top of its line (17 px high).
const item = (text, [x0, x1], y, conf = 95, height = 17) => ({ text, x0, x1, y0: y, y1: y + height, conf });

// A page 1000 px wide laid out like the ministry's list with five columns
// (right to left): registration number, surname, first name, birth date, notes.
const COLS = { matricule: [860, 990], nom: [700, 840], prenom: [520, 680], date_n: [330, 480], obs: [20, 300] };
const HEADINGS = { matricule: 'رقم التعريف', nom: 'اللقب', prenom: 'الاسم', date_n: 'تاريخ الميلاد', obs: 'التقدير' };
const within = ([x0, x1], width) => {
  const c = (x0 + x1) / 2;
  return [Math.round(c - width / 2), Math.round(c + width / 2)];
};
function studentRow(y, student, conf = {}) {
  return Object.entries(student)
    .filter(([, text]) => text !== '')
    .map(([key, text]) => item(text, within(COLS[key], Math.min(8 * text.length, 120)), y, conf[key] ?? 95));
}
function headerRow(y, keys = Object.keys(HEADINGS)) {
  return keys.map((key) => item(HEADINGS[key], within(COLS[key], 60), y));
}
const STUDENTS = [
  { matricule: '100200300400', nom: 'بن علي', prenom: 'أحمد', date_n: '12/04/2013', obs: '' },
  { matricule: '100200300401', nom: 'قاسمي', prenom: 'سارة', date_n: '03/11/2012', obs: 'معيد' },
  { matricule: '100200300402', nom: 'يحياوي', prenom: 'ليلى', date_n: '21/02/2013', obs: '' },
];
const titleLines = (y) => [
  item('متوسطة الشهيد العربي بن مهيدي', [600, 990], y),
  item('السنة الدراسية : 2025-2026', [700, 990], y + 40),
  item('الفوج التربوي : أولى متوسط 2', [380, 680], y + 40),
];

describe('OCR items', () => {
  test('a visual-order engine has its Arabic items turned back; digits and Latin are left alone', () => {
    assert.equal(fixReadingOrder('مقر'), 'رقم');
    assert.equal(fixReadingOrder('ميلعتلا ةرازو'), 'وزارة التعليم');
    assert.equal(fixReadingOrder('1204311280040010'), '1204311280040010');
    assert.equal(fixReadingOrder('Nom'), 'Nom');
    const engine = [
      { text: ' مقر ', polygon: [[10, 20], [50, 18], [52, 40], [8, 41]], score: 0.846 },
      { text: '2301', polygon: [{ x: 100, y: 20 }, { x: 140, y: 20 }, { x: 140, y: 38 }, { x: 100, y: 38 }] },
      { text: '   ', polygon: [[0, 0], [1, 1]], score: 0.9 },
    ];
    assert.deepEqual(toOcrItems(engine, 'visual'), [
      { text: 'رقم', x0: 8, x1: 52, y0: 18, y1: 41, conf: 85 },
      { text: '2301', x0: 100, x1: 140, y0: 20, y1: 38, conf: 0 },
    ]);
    // An engine that already gives reading order is taken as it is.
    assert.equal(toOcrItems(engine, 'logical')[0].text, 'مقر');
  });

  test('direction marks and the rule strokes a ruled table leaves at an item\'s ends are removed', () => {
    const at = (text) => ({ text, polygon: [[0, 0], [10, 0], [10, 10], [0, 10]], score: 0.9 });
    const texts = toOcrItems(['|1204311280040010 ]|', '\u200F2301\u200E', '| |', 'بن | علي', '[ أحمد', '1204311828420083 =', '— 2548'].map(at)).map((i) => i.text);
    assert.deepEqual(texts, ['1204311280040010', '2301', 'بن | علي', 'أحمد', '1204311828420083', '2548']);
  });

  test('an item with no usable outline is dropped', () => {
    assert.deepEqual(toOcrItems([{ text: 'أحمد', polygon: [] }, { text: 'x', polygon: 'nope' }, null]), []);
  });
});

describe('rows', () => {
  test('the median height: middle value, mean of the two middle ones, 20 when it is 0', () => {
    assert.equal(medianItemHeight([item('a', [0, 1], 0, 90, 10), item('b', [0, 1], 0, 90, 30), item('c', [0, 1], 0, 90, 12)]), 12);
    assert.equal(medianItemHeight([item('a', [0, 1], 0, 90, 10), item('b', [0, 1], 0, 90, 14)]), 12);
    assert.equal(medianItemHeight([item('a', [0, 1], 5, 90, 0), item('b', [0, 1], 9, 90, 0)]), 20);
  });

  test('items join the row whose running centre is within 0.65 of the median height', () => {
    // h = 20: 13 px below the row's centre still joins, 14 px starts a new row.
    const items = [
      item('a', [0, 10], 100, 90, 20),
      item('b', [20, 30], 113, 90, 20), // centre 123, row centre 110 → joins; centre becomes 116.5
      item('c', [40, 50], 129, 90, 20), // centre 139 − 116.5 = 22.5 > 13 → new row
      item('d', [60, 70], 142, 90, 20), // centre 152 − 139 = 13, not above 13 → joins
    ];
    const rows = clusterRows(items.slice().reverse());
    assert.deepEqual(rows.map((row) => row.items.map((i) => i.text).sort()), [['a', 'b'], ['c', 'd']]);
    assert.equal(rows[0].yc, 116.5);
  });
});

describe('header labels', () => {
  test('roles after stripping punctuation, in the order of the tests', () => {
    const cases = [
      ['| رقم التعريف :', 'matricule'],
      ['Matricule', 'matricule'],
      ['اللقب.', 'nom'],
      ['الاسم', 'prenom'],
      ['تاريخ الميلاد', 'date_n'],
      ['التقدير', 'obs'],
      ['الترتيب', 'order'],
      ['رقم  التسجيل', 'reg_no'],
      ['الجنس', 'gender'],
      ['الجنس:', 'gender'],
      ['القسم', 'section'],
      ['السن', 'section'],
      // the first word of a blurred heading damaged
      ['«قمالتعريف', 'matricule'],
      ['تريخ الميلاد', 'date_n'],
      ['ملاحظات', 'extra'],
      ['"_،|.', null],
      ['', null],
    ];
    for (const [text, role] of cases) assert.equal(classifyLabel(text), role, text);
  });

  test('a heading wrapped onto two lines is one label; neighbouring headings stay apart', () => {
    const labels = mergeIntoLabels([
      item('التسجيل', [520, 580], 108),
      item('رقم', [535, 565], 90),
      item('اللقب', [420, 470], 99),
      item('الاسم', [300, 350], 99),
    ]);
    assert.deepEqual(
      labels.map((label) => [label.text, label.x0, label.x1, classifyLabel(label.text)]),
      [
        ['الاسم', 300, 350, 'prenom'],
        ['اللقب', 420, 470, 'nom'],
        ['رقم التسجيل', 520, 580, 'reg_no'],
      ],
    );
  });
});

describe('the header row', () => {
  test('found by its labels: the best of the first rows with at least two', () => {
    const rows = clusterRows([...titleLines(0), ...headerRow(100), ...studentRow(140, STUDENTS[0])]);
    const header = findHeaderRow(rows);
    assert.equal(header.idx, 2);
    assert.equal(header.byLabels, true);
  });

  test('found by the school-year line when the header shows only one label', () => {
    const rows = clusterRows([
      ...titleLines(0),
      ...headerRow(100, ['nom']),
      item('xx', [20, 60], 100),
      ...studentRow(140, STUDENTS[0]),
    ]);
    assert.deepEqual({ ...findHeaderRow(rows), labels: undefined }, { idx: 2, byLabels: false, labels: undefined });
  });

  test('not found with one label and no school-year line', () => {
    const rows = clusterRows([item('متوسطة', [600, 990], 0), ...headerRow(100, ['nom']), ...studentRow(140, STUDENTS[0])]);
    assert.equal(findHeaderRow(rows), null);
  });
});

describe('column bands', () => {
  const labels = [
    { x0: 900, x1: 960, text: 'رقم التعريف' },
    { x0: 740, x1: 800, text: 'اللقب' },
    { x0: 570, x1: 630, text: 'الاسم' },
  ];

  test('from the widest gaps between the data centres, right to left', () => {
    // Data centres: 925 and 935 (numbers), 760 and 780 (surnames), 600 (first name), 610.
    const data = [
      item('1', [915, 935], 0),
      item('2', [925, 945], 30),
      item('بن', [740, 780], 0),
      item('قا', [760, 800], 30),
      item('أحمد', [580, 620], 0),
      item('سارة', [590, 630], 30),
    ];
    const bands = deriveColumnsFromHeader(labels.slice().reverse(), data, 1000);
    assert.deepEqual(
      bands.map((b) => [b.idx, b.role, b.xMin, b.xMax]),
      [
        [0, 'matricule', 853, 1000],
        [1, 'nom', 685, 853],
        [2, 'prenom', 0, 685],
      ],
    );
  });

  test('from the labels when the data hold fewer than two items per label', () => {
    const bands = deriveColumnsFromHeader(labels, [item('1', [915, 935], 0)], 1000);
    assert.deepEqual(bands.map((b) => [b.xMin, b.xMax]), [[850, 1000], [685, 850], [0, 685]]);
  });

  test('a column whose heading was not read does not shift the bands of the others', () => {
    // Headings read: registration number, enrolment number, surname; the row
    // number column (x ≈ 1257) has data but its heading was missed. The two
    // widest data gaps would put the surname heading in the enrolment band,
    // so each boundary is sought between its two headings instead.
    const headings = [
      { x0: 1090, x1: 1178, text: 'رقم التعريف' },
      { x0: 975, x1: 1030, text: 'رقم التسجيل' },
      { x0: 843, x1: 890, text: 'اللقب' },
    ];
    const data = [0, 40].flatMap((y) => [
      item(String(y), [1252, 1262], y),
      item('1204311280040010', [1040, 1212], y),
      item('2301', [986, 1020], y),
      item('بن علي', [846, 892], y),
    ]);
    const bands = deriveColumnsFromHeader(headings, data, 1360);
    // The row numbers, wholly right of the first heading and apart from its
    // column's data, are a column of their own.
    assert.deepEqual(bands.map((b) => [b.idx, b.role, b.xMin, b.xMax]), [
      [0, 'order', 1232, 1360],
      [1, 'matricule', 1065, 1232],
      [2, 'reg_no', 936, 1065],
      [3, 'nom', 0, 936],
    ]);
    const cells = bucketRowIntoColumns(data.slice(4), bands);
    assert.deepEqual(cells.map((c) => c.text), ['40', '1204311280040010', '2301', 'بن علي']);
  });

  test('texts right-aligned under a centred first heading stay in its column', () => {
    const headings = [{ x0: 843, x1: 890, text: 'اللقب' }, { x0: 640, x1: 690, text: 'الاسم' }];
    const data = [
      item('عمر', [925, 955], 0),
      item('بن عبد الرحمن', [850, 955], 40),
      item('علي', [700, 730], 0),
      item('فاطمة', [660, 730], 40),
    ];
    const bands = deriveColumnsFromHeader(headings, data, 1000);
    assert.deepEqual(bands.map((b) => b.role), ['nom', 'prenom']);
  });

  test('the fallback: nine bands by their shares from the right edge, the last reaching 0', () => {
    const total = FALLBACK_ROLE_FRACTIONS.reduce((sum, { share }) => sum + share, 0);
    assert.ok(Math.abs(total - 1) < 1e-9);
    const bands = fallbackColumns(1000);
    assert.deepEqual(
      bands.map((b) => [b.role, b.xMin, b.xMax]),
      [
        ['order', 942, 1000],
        ['matricule', 800, 942],
        ['reg_no', 729, 800],
        ['nom', 579, 729],
        ['prenom', 406, 579],
        ['gender', 344, 406],
        ['date_n', 205, 344],
        ['section', 110, 205],
        ['obs', 0, 110],
      ],
    );
    assert.ok(bands.every((b) => b.label === b.role));
  });

  test('cells: by the band holding the centre, else the nearest middle; texts right to left; lowest confidence', () => {
    const bands = [
      { idx: 0, xMin: 600, xMax: 1000 },
      { idx: 1, xMin: 300, xMax: 500 }, // a hole from 500 to 600
      { idx: 2, xMin: 0, xMax: 300 },
    ];
    const cells = bucketRowIntoColumns(
      [
        item('علي', [700, 740], 0, 70),
        item('بن', [760, 790], 0, 92),
        item('أحمد', [520, 560], 0, 88), // centre 540: in no band, nearest middle is band 1 (400)
        item('عبد', [380, 420], 0, 90),
      ],
      bands,
    );
    assert.deepEqual(cells, [
      { text: 'بن علي', conf: 70 },
      { text: 'أحمد عبد', conf: 88 },
      { text: '', conf: null },
    ]);
  });
});

describe('reconstructSheet', () => {
  test('students, their confidences and the title lines of a page with a header row', () => {
    const items = [
      ...titleLines(0),
      ...headerRow(100),
      ...studentRow(140, STUDENTS[0], { nom: 84 }),
      ...studentRow(180, { ...STUDENTS[1], matricule: '' }),
      item('.', [40, 44], 220), // a speck in the notes column: an empty student row
      ...studentRow(260, STUDENTS[2]),
    ];
    const roster = reconstructSheet(items, 1000, 1400, 'قائمة 1م2');
    assert.equal(roster.headerDetected, true);
    assert.equal(roster.headerRowIdx, 2);
    assert.equal(roster.sheetName, 'قائمة 1م2');
    assert.deepEqual(roster.titles, ['متوسطة الشهيد العربي بن مهيدي', 'السنة الدراسية : 2025-2026 الفوج التربوي : أولى متوسط 2']);
    assert.equal(roster.school, 'متوسطة الشهيد العربي بن مهيدي');
    assert.equal(roster.sana, '2025-2026');
    assert.equal(roster.fawj, 'أولى متوسط 2');
    assert.deepEqual(
      roster.students.map((s) => [s.rowIdx, s.matricule, s.nom, s.prenom, s.date_n, s.obs]),
      [
        [0, '100200300400', 'بن علي', 'أحمد', '12/04/2013', ''],
        [1, '', 'قاسمي', 'سارة', '03/11/2012', 'معيد'],
        [3, '100200300402', 'يحياوي', 'ليلى', '21/02/2013', ''],
      ],
    );
    assert.deepEqual(roster.students[0].cellConf, { matricule: 95, nom: 84, prenom: 95 });
    assert.deepEqual(roster.students[1].cellConf, { matricule: null, nom: 95, prenom: 95 });
    assert.deepEqual(
      Object.fromEntries(Object.entries(roster.columns).filter(([key]) => key !== 'grades')),
      { matricule: 0, nom: 1, prenom: 2, date_n: 3, obs: 4 },
    );
    assert.deepEqual(roster.columns.grades, []);
  });

  test('other headings become mark columns keyed by their text', () => {
    const items = [
      ...headerRow(100, ['matricule', 'nom', 'prenom']),
      item('الجنس', [400, 440], 100),
      item('ملاحظات', [100, 160], 100),
      ...studentRow(140, { matricule: '1', nom: 'بن علي', prenom: 'أحمد' }),
      item('ذكر', [405, 435], 140),
      item('جيد', [110, 150], 140),
      ...studentRow(180, { matricule: '2', nom: 'قاسمي', prenom: 'سارة' }),
      item('أنثى', [400, 440], 180),
    ];
    const roster = reconstructSheet(items, 1000, 1400, 'x');
    assert.deepEqual(roster.columns.grades, [
      { key: 'الجنس', label: 'الجنس', colIdx: 3 },
      { key: 'ملاحظات', label: 'ملاحظات', colIdx: 4 },
    ]);
    assert.deepEqual(roster.students.map((s) => s.grades), [{ الجنس: 'ذكر', ملاحظات: 'جيد' }, { الجنس: 'أنثى', ملاحظات: '' }]);
  });

  test('without a header: the school-year line marks the titles, the row after it is skipped', () => {
    const W = 1000;
    const band = (role) => fallbackColumns(W).find((b) => b.role === role);
    const inBand = (role, text, y) => item(text, within([band(role).xMin, band(role).xMax], 40), y);
    const items = [
      ...titleLines(0),
      item('غير مقروء', [700, 800], 100), // the header, unreadable
      inBand('matricule', '100200300400', 140),
      inBand('nom', 'بن علي', 140),
      inBand('prenom', 'أحمد', 140),
      inBand('order', '1', 140),
    ];
    const roster = reconstructSheet(items, W, 1400, 'x');
    assert.equal(roster.headerDetected, false);
    assert.equal(roster.headerRowIdx, 2);
    assert.equal(roster.titles.length, 2);
    assert.equal(roster.bands.length, 9);
    assert.deepEqual(roster.students.map((s) => [s.rowIdx, s.matricule, s.nom, s.prenom, s.grades.order]), [
      [0, '100200300400', 'بن علي', 'أحمد', '1'],
    ]);
  });

  test('without a header or school-year line every row is a data row and there are no titles', () => {
    const W = 1000;
    const band = (role) => fallbackColumns(W).find((b) => b.role === role);
    const inBand = (role, text, y) => item(text, within([band(role).xMin, band(role).xMax], 40), y);
    const roster = reconstructSheet(
      [inBand('nom', 'اللقب', 60), inBand('nom', 'بن علي', 100), inBand('prenom', 'أحمد', 100)],
      W,
      1400,
      'x',
    );
    assert.equal(roster.headerDetected, false);
    assert.equal(roster.headerRowIdx, 0);
    assert.deepEqual(roster.titles, []);
    assert.deepEqual(roster.students.map((s) => [s.rowIdx, s.nom, s.prenom]), [
      [0, 'اللقب', ''],
      [1, 'بن علي', 'أحمد'],
    ]);
  });

  test('an empty page gives an empty roster', () => {
    const roster = reconstructSheet([], 800, 1000, 'صورة');
    assert.deepEqual(roster.students, []);
    assert.equal(roster.headerDetected, false);
  });
});
