import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import {
  reviewRowsFromRoster,
  rosterFromReview,
  imageCahierFromReview,
  reviewStatusText,
  readingProgressText,
  OCR_STATUS,
  REVIEW_COLUMNS,
} from '../../ui/js/image-import/review.js';
import { parseSheetToCahier } from '../../ui/js/workbook/roster-cahiers.js';
import { runOcr, imageSheetName, ImageImportError } from '../../ui/js/image-import/roster-from-photo.js';

const ROSTER = Object.freeze({
  sheetName: 'قائمة 1م2',
  school: 'متوسطة الشهيد العربي بن مهيدي',
  info: 'السنة الدراسية : 2025-2026 الفوج التربوي : أولى متوسط 2',
  fawj: 'أولى متوسط 2',
  sana: '2025-2026',
  fasl: '',
  columns: { matricule: 1, nom: 3, prenom: 4, date_n: 6, obs: 8, grades: [{ key: 'الترتيب', label: 'الترتيب', colIdx: 0 }] },
  students: [
    { rowIdx: 0, matricule: '1001', nom: 'بن علي', prenom: 'أحمد', date_n: '01/01/2013', obs: '', grades: { الترتيب: '1' }, cellConf: { matricule: 90, nom: 84, prenom: 97 } },
    { rowIdx: 1, matricule: '', nom: 'قاسمي', prenom: 'سارة', date_n: '', obs: '', grades: { الترتيب: '2' }, cellConf: { matricule: null, nom: 91, prenom: 88 } },
    { rowIdx: 3, matricule: '1003', nom: 'يحياوي', prenom: 'ليلى', date_n: '', obs: 'معيدة', grades: { الترتيب: '3' }, cellConf: { matricule: 95, nom: 95, prenom: 95 } },
  ],
  headerRowIdx: 5,
  headerDetected: true,
});

describe('review rows', () => {
  test('one row per student, numbered from 1 in the order read, with its confidences', () => {
    const rows = reviewRowsFromRoster(ROSTER);
    assert.deepEqual(rows.map((r) => [r.id, r.order, r.matricule, r.nom, r.prenom]), [
      [0, 1, '1001', 'بن علي', 'أحمد'],
      [1, 2, '', 'قاسمي', 'سارة'],
      [2, 3, '1003', 'يحياوي', 'ليلى'],
    ]);
    assert.deepEqual(rows[0].cellConf, { matricule: 90, nom: 84, prenom: 97 });
    assert.deepEqual(
      REVIEW_COLUMNS.map((c) => [c.title, c.width, c.editable]),
      [
        ['#', 55, false],
        ['رقم التعريف', 160, true],
        ['اللقب', 160, true],
        ['الاسم', 160, true],
        ['تاريخ الميلاد', 130, true],
        ['ملاحظات', null, true],
      ],
    );
  });

  test('confirming: rows in their current order, emptied rows dropped, texts trimmed, fields taken', () => {
    const rows = reviewRowsFromRoster(ROSTER);
    // The teacher dragged the third row to the top, emptied the names of the
    // second and corrected a surname with stray spaces.
    const reviewed = [{ ...rows[2], nom: '  يحياوي  ' }, rows[0], { ...rows[1], nom: ' ', prenom: '' }];
    const confirmed = rosterFromReview(ROSTER, reviewed, { fawj: ' 1م2 ', sana: '2025-2026 ' });
    assert.deepEqual(
      confirmed.students.map((s) => [s.rowIdx, s.matricule, s.nom, s.prenom, s.obs]),
      [
        [0, '1003', 'يحياوي', 'ليلى', 'معيدة'],
        [1, '1001', 'بن علي', 'أحمد', ''],
      ],
    );
    assert.ok(confirmed.students.every((s) => Object.keys(s.grades).length === 0));
    assert.equal(confirmed.fawj, '1م2');
    assert.equal(confirmed.sana, '2025-2026');
    assert.equal(confirmed.school, ROSTER.school);
    assert.equal(confirmed.sheetName, ROSTER.sheetName);
  });

  test('the grade book: origin image-import, the image named, rows in review order', () => {
    const rows = reviewRowsFromRoster(ROSTER);
    const cahier = imageCahierFromReview(ROSTER, [rows[1], rows[0]], { fawj: '', sana: '2025-2026' }, parseSheetToCahier);
    assert.equal(cahier.meta.origin, 'image-import');
    assert.equal(cahier.meta.sourceImageName, 'قائمة 1م2');
    // No class typed: the cahier takes the image's name.
    assert.equal(cahier.name, 'قائمة 1م2');
    assert.equal(cahier.meta.sana, '2025-2026');
    assert.deepEqual(
      cahier.students.map((s) => [s.id, s.order, s.rowIdx, s.values.nom_complet]),
      [
        ['row_0', 0, 0, 'سارة قاسمي'],
        ['1001', 1, 1, 'أحمد بن علي'],
      ],
    );
    const named = imageCahierFromReview(ROSTER, rows, { fawj: 'أولى متوسط 2' }, parseSheetToCahier);
    assert.equal(named.name, 'أولى متوسط 2');
    const empty = imageCahierFromReview(ROSTER, [], {}, parseSheetToCahier);
    assert.deepEqual(empty.students, []);
  });
});

describe('status texts', () => {
  test('after rebuilding: the header warning first, then no student, then the count', () => {
    assert.equal(reviewStatusText({ headerDetected: false, students: [{}] }), OCR_STATUS.noHeader);
    assert.equal(reviewStatusText({ headerDetected: true, students: [] }), OCR_STATUS.noStudent);
    assert.equal(reviewStatusText(ROSTER), 'تم استخراج 3 تلميذاً. راجع القائمة أدناه قبل التأكيد.');
  });

  test('the reading progress', () => {
    assert.equal(readingProgressText(40), 'جارٍ تحليل الصورة… 40٪');
    assert.equal(readingProgressText(99.6), 'جارٍ تحليل الصورة… 100٪');
    assert.equal(readingProgressText(-3), 'جارٍ تحليل الصورة… 0٪');
  });

  test('the image\'s name without its last extension', () => {
    const cases = [
      ['قائمة 1م2.jpg', 'قائمة 1م2'],
      ['scan.2025.png', 'scan.2025'],
      ['photo', 'photo'],
      ['.png', '.png'],
      ['', 'صورة'],
    ];
    for (const [name, expected] of cases) assert.equal(imageSheetName({ name }), expected, name);
    assert.equal(imageSheetName(null), 'صورة');
  });
});

describe('reading through the host', () => {
  afterEach(() => {
    delete globalThis.kovrelHost;
  });

  const page = { width: 800, height: 1000, pngBase64: 'iVBORw0KGgo=' };

  const window = new EventTarget();
  const progress = (detail) => window.dispatchEvent(new CustomEvent('kovrel-ocr-progress', { detail }));

  function bridge(reply, events = []) {
    const calls = [];
    globalThis.kovrelHost = {
      async invoke(command, args) {
        calls.push({ command, args });
        for (const detail of events) progress(detail);
        if (reply instanceof Error || typeof reply === 'string') throw reply;
        return reply;
      },
    };
    return calls;
  }

  test('the page goes out as PNG; progress reaches the status line; items come back in reading order', async () => {
    const calls = bridge(
      {
        items: [{ text: 'مقر', polygon: [[10, 10], [40, 10], [40, 30], [10, 30]], score: 0.9 }],
        order: 'visual',
        width: 800,
        height: 1000,
      },
      [{ phase: 'loading' }, { phase: 'cleaning' }, { phase: 'reading', percent: 40 }, { phase: 'other' }],
    );
    const statuses = [];
    const result = await runOcr(page, { onProgress: (text) => statuses.push(text), events: window });
    assert.deepEqual(calls, [{ command: 'ocr_page', args: { png_base64: page.pngBase64 } }]);
    assert.deepEqual(statuses, [OCR_STATUS.loadingEngine, OCR_STATUS.preprocessing, 'جارٍ تحليل الصورة… 40٪']);
    assert.deepEqual(result, { words: [{ text: 'رقم', x0: 10, x1: 40, y0: 10, y1: 30, conf: 90 }], width: 800, height: 1000 });
  });

  test('a cancelled or failed reading rejects with its kind; progress stops reaching the page', async () => {
    bridge('cancelled');
    await assert.rejects(runOcr(page, { events: window }), (error) => error instanceof ImageImportError && error.kind === 'cancelled');
    bridge(new Error('the image is too large'));
    const statuses = [];
    await assert.rejects(runOcr(page, { onProgress: (t) => statuses.push(t), events: window }), (error) => error.kind === 'engine');
    progress({ phase: 'reading', percent: 80 });
    assert.deepEqual(statuses, []);
    bridge({ nothing: true });
    await assert.rejects(runOcr(page), (error) => error.kind === 'engine');
    // The items lie on the page the host cleaned: without its size they cannot be placed.
    bridge({ items: [], order: 'logical' });
    await assert.rejects(runOcr(page), (error) => error.kind === 'engine');
    delete globalThis.kovrelHost;
    await assert.rejects(runOcr(page), (error) => error.kind === 'engine');
  });
});
