// The grade-book road measured in the page, shared by bench/gradebook.mjs (WebKitGTK) and
// bench/chromium.mjs (both engines): the workbook of 12 classes, and the bodies run in the page
// through inPage for the import, the cell edit and the evaluation notebook's first render (their
// figures are described in bench/gradebook.mjs).
import { PAGE_TIMING, PAGE_WORKSPACE } from './page-helpers.mjs';

export const CLASS_COUNT = 12;
export const STUDENTS_PER_CLASS = 45;

// A small deterministic generator, so every run reads the same workbook.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

const SURNAMES = [
  'بن علي', 'زروقي', 'حمادي', 'قاسمي', 'بوزيد', 'بلقاسم', 'سعيداني', 'مزيان', 'بن عمر', 'شريف',
  'عثماني', 'بوعلام', 'خليفي', 'مسعودي', 'بلعيد', 'حداد', 'رحماني', 'بوشامة', 'طالبي', 'بن يوسف',
  'دراجي', 'لعمري', 'بوخاري', 'بن سالم', 'عبد اللاوي', 'قادري', 'مختاري', 'بلحاج', 'صالحي', 'يحياوي',
  'بن شيخ', 'تواتي', 'زيتوني', 'بوقرة', 'عمراني', 'بن دحمان', 'لخضاري', 'مهدي', 'فرحات', 'بوراس',
];
const FIRST_NAMES = [
  'محمد', 'فاطمة الزهراء', 'يوسف', 'أمينة', 'رياض', 'إسحاق', 'مريم', 'عبد الرحمن', 'سارة', 'أيوب',
  'خديجة', 'أنس', 'آية', 'ياسين', 'هبة الرحمن', 'إلياس', 'نور الهدى', 'عبد الرؤوف', 'شيماء', 'أسامة',
  'رانية', 'وسيم', 'ملاك', 'زكرياء', 'إكرام', 'عبد القادر', 'منال', 'حمزة', 'لينة', 'صهيب',
  'دعاء', 'محمد الأمين', 'بشرى', 'عبد الحق', 'وئام', 'أمير', 'نسرين', 'عبد المالك', 'رميساء', 'هشام',
];
const LEVELS = ['أولى متوسط', 'ثانية متوسط', 'ثالثة متوسط', 'رابعة متوسط'];

// A mark in quarter points, as teachers give them.
const markFrom = (random) => Math.round((5 + random() * 14.5) * 4) / 4;

export function rosterClasses() {
  const random = mulberry32(2025);
  const pick = (list) => list[Math.floor(random() * list.length)];
  return Array.from({ length: CLASS_COUNT }, (_, k) => {
    const level = Math.floor(k / 3);
    const code = 1000 * (level + 1) + 100 + (k % 3) + 1;
    const fawj = `${LEVELS[level]} ${(k % 3) + 1}`;
    const students = Array.from({ length: STUDENTS_PER_CLASS }, (_, i) => {
      const year = 2014 - level - (random() < 0.15 ? 1 : 0);
      const month = String(1 + Math.floor(random() * 12)).padStart(2, '0');
      const day = String(1 + Math.floor(random() * 28)).padStart(2, '0');
      const student = {
        matricule: `2025${String(code).padStart(4, '0')}${String(i + 1).padStart(8, '0')}`,
        nom: pick(SURNAMES),
        prenom: pick(FIRST_NAMES),
        date_n: `${year}-${month}-${day}`,
      };
      // Some classes already have marks typed on the ministry's platform.
      if (random() < 0.6) student['01'] = markFrom(random);
      if (random() < 0.5) student['04'] = markFrom(random);
      if (random() < 0.3) student['09'] = markFrom(random);
      return student;
    });
    return { code, fawj, matiere: 'المعلوماتية', fasl: 'الفصل الأول', students };
  });
}

// Bodies run in the page (see inPage); the units are reached through the shared namespace, the
// workbook library through the page's own module.

export const PAGE_HELPERS = `${PAGE_TIMING}${PAGE_WORKSPACE}
  const xlsxModule = await import(new URL('js/workbook/xlsx-lib.js', document.baseURI).href);
  const XLSX = xlsxModule.XLSX;
  const bytesOf = (base64) => Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
`;

export const PAGE_IMPORT = `${PAGE_HELPERS}
  const [base64, fileName, runs, calmMs] = args;
  const bytes = bytesOf(base64);

  // The library's bare parse of the same bytes (a view of its own each time: the library hangs
  // bookkeeping fields on the array it reads).
  const bareParse = () => {
    const view = new Uint8Array(bytes.buffer.slice(0));
    const start = performance.now();
    const workbook = XLSX.read(view, { type: 'array' });
    return { time: performance.now() - start, sheets: workbook.SheetNames.length };
  };
  const importOnce = async () => {
    const file = new File([bytes], fileName, { type: 'application/vnd.ms-excel' });
    const start = performance.now();
    const result = await K.shell.handleWorkbookFile(file);
    const returned = performance.now();
    if (!result) throw new Error('the import failed: ' + document.getElementById('coverError').textContent);
    const { built, painted } = await gridShown();
    return { result, shown: painted - start, returned: returned - start, built: built - start, gridRows: rowCount() };
  };
  // Leaves the page as a teacher finds it on the cover before choosing a file: an empty store, no
  // grid, and time for the garbage of the previous repetition to be collected and the store's
  // writes to settle (otherwise whichever measurement runs next pays for them).
  const calm = async () => {
    await sleep(calmMs);
    await afterPaint();
  };

  // Showing a grade book already in memory, from the cover: what the import pays for drawing the
  // workspace, its grid and the frame, whatever the workbook.
  const displayOnce = async (cahiers) => {
    const start = performance.now();
    K.shell.enterWorkspace(cahiers, cahiers[0].id, fileName);
    const { painted } = await gridShown();
    return painted - start;
  };

  const parseTimes = [];
  const displayTimes = [];
  const importTimes = [];
  const returnedTimes = [];
  const builtTimes = [];
  let sheets = 0;
  let classes = 0;
  let gridRows = 0;
  let lastCahiers = null;
  // The three are measured in turn, in the same conditions, the order swapped every repetition.
  for (let i = 0; i <= runs; i += 1) {
    await K.shell.flushBeforeQuit();
    await K.storage.clearAllCahiers();
    await K.storage.clearAllSourceWorkbooks();
    await backToCover();
    let imported = null;
    const steps = i % 2 === 0 ? ['parse', 'import', 'display'] : ['display', 'import', 'parse'];
    for (const step of steps) {
      await calm();
      if (step === 'parse') {
        const bare = bareParse();
        parseTimes.push(bare.time);
        sheets = bare.sheets;
      } else if (step === 'import') {
        imported = await importOnce();
        await backToCover();
      } else {
        // The grade books of the previous import (the first repetition, which is not counted,
        // shows those of a warm-up import).
        // That warm-up import starts from an empty store too, or it would ask before updating the
        // classes the import just before it stored.
        if (!lastCahiers) {
          await imported?.result.stored;
          await K.storage.clearAllCahiers();
          await K.storage.clearAllSourceWorkbooks();
        }
        const cahiers = lastCahiers ?? (await importOnce()).result.cahiers;
        if (!lastCahiers) await backToCover();
        await calm();
        displayTimes.push(await displayOnce(cahiers));
        await backToCover();
      }
    }
    lastCahiers = imported.result.cahiers;
    importTimes.push(imported.shown);
    returnedTimes.push(imported.returned);
    builtTimes.push(imported.built);
    classes = imported.result.cahiers.length;
    gridRows = imported.gridRows;
    // The background storing of this import is over before the next repetition starts.
    await imported.result.stored;
  }
  // The figures that follow work on the grade books of one more import, left open.
  await K.shell.flushBeforeQuit();
  await K.storage.clearAllCahiers();
  await K.storage.clearAllSourceWorkbooks();
  await backToCover();
  await (await importOnce()).result.stored;
  return {
    parse: summary(parseTimes.slice(1)),
    parseFirst: parseTimes[0],
    display: summary(displayTimes.slice(1)),
    importShown: summary(importTimes.slice(1)),
    importFirst: importTimes[0],
    importReturned: summary(returnedTimes.slice(1)),
    importBuilt: summary(builtTimes.slice(1)),
    sheets,
    classes,
    gridRows,
    stored: (await K.storage.getAllCahiers()).length,
  };
`;

export const PAGE_EDIT = `${PAGE_HELPERS}
  const [runs] = args;
  const grid = K.shell.getLiveGrid();
  const cahier = K.shell.currentCahier();
  if (!grid || !cahier) throw new Error('no open grade book');
  await K.grid.gridReady(grid);
  const rows = grid.getRows('visible');
  if (rows.length < 3) throw new Error('too few rows on screen: ' + rows.length);
  const recordOf = (row) => cahier.students.find((s) => s.id === row.getData().id);

  // Untimed: every row on screen gets the marks both averages need, and hands its averages back
  // to the formulas, so that each timed edit changes both average cells.
  for (const row of rows) {
    for (const [field, value] of [['cahier_note', '14'], ['behavior', '16'], ['devoir', '11.5'], ['examen', '12']]) {
      row.getCell(field).setValue(value);
    }
    row.getCell('participation').setValue('10');
    row.getCell('eval_moyenne').setValue('');
    row.getCell('moyenne_matiere').setValue('');
  }
  await afterPaint();

  const times = [];
  let bothChanged = 0;
  let redrawn = 0;
  for (let i = 0; i <= runs; i += 1) {
    const row = rows[i % rows.length];
    const record = recordOf(row);
    const cell = row.getCell('participation');
    const before = [record.values.eval_moyenne, record.values.moyenne_matiere];
    // A new mark each time, written with a decimal comma as teachers often type it.
    let typed = (5 + (i % 14)) + ',' + ['25', '5', '75'][i % 3];
    if (row.getData().participation === typed.replace(',', '.')) typed = '19,5';
    const start = performance.now();
    cell.setValue(typed);
    row.getElement().offsetHeight;
    times.push(performance.now() - start);
    if (record.values.eval_moyenne !== before[0] && record.values.moyenne_matiere !== before[1]) bothChanged += 1;
    const shown = (field) => row.getCell(field).getElement().textContent;
    if (shown('participation') === typed.replace(',', '.') && shown('eval_moyenne') === record.values.eval_moyenne
        && shown('moyenne_matiere') === record.values.moyenne_matiere) redrawn += 1;
    await afterPaint();
  }

  // The page's clock counts whole milliseconds: the same edits back to back, one per row on
  // screen, each with its layout forced, give the mean cost of one edit below that step.
  const batchMeans = [];
  for (let b = 0; b <= Math.ceil(runs / 3); b += 1) {
    const start = performance.now();
    rows.forEach((row, k) => {
      const cell = row.getCell('participation');
      let typed = (5 + ((b + k) % 14)) + ',' + ['25', '5', '75'][(b + k) % 3];
      if (row.getData().participation === typed.replace(',', '.')) typed = '19,5';
      cell.setValue(typed);
      row.getElement().offsetHeight;
    });
    batchMeans.push((performance.now() - start) / rows.length);
    await afterPaint();
  }
  await K.shell.flushBeforeQuit();
  return {
    edit: summary(times.slice(1)),
    first: times[0],
    batch: summary(batchMeans.slice(1)),
    batchFirst: batchMeans[0],
    batchSize: rows.length,
    edits: runs + 1,
    bothChanged,
    redrawn,
  };
`;

export const PAGE_EVALUATION = `${PAGE_HELPERS}
  const [rowsWanted, runs] = args;
  // The namespace gives the column builder alone: the template around it is the one the
  // program makes for a new evaluation notebook over the year.
  const columns = K.templates.buildEvaluationColumns('sept', 'jui');
  const template = { id: 'tpl_eval_bench_' + Date.now(), name: 'دفتر تقويم — المعلوماتية', builtin: false, origin: 'blank', direction: 'rtl', columns };
  const leaves = [];
  const collect = (nodes) => nodes.forEach((node) => (node.kind === 'group' ? collect(node.children) : leaves.push(node)));
  collect(columns);
  const FAWJ = ['فوج 1', 'فوج 2'];
  let serial = 0;
  const newId = (prefix) => prefix + '_' + Date.now() + '_' + (serial += 1);
  await K.storage.putTemplate(template);

  // A notebook at the end of the year: every lesson mark and monthly remark filled for most rows.
  const notebook = (n) => {
    const students = [];
    for (let i = 0; i < rowsWanted; i += 1) {
      const values = {};
      leaves.forEach((leaf, k) => {
        if (leaf.id === 'nom_complet') values.nom_complet = 'تلميذ ' + (i + 1) + ' بن عبد الرحمن';
        else if (leaf.id === 'fawj') values.fawj = FAWJ[i % 2];
        else if (leaf.id === 'mahatta') values.mahatta = String(Math.floor(i / 4) + 1).padStart(2, '0');
        else if (leaf.type === 'grade') { if ((i + k) % 7 !== 0) values[leaf.id] = String(((i * 7 + k * 3) % 21)); }
        else values[leaf.id] = ['مستمر', 'متوسط', 'جيد'][(i + k) % 3];
      });
      students.push({ id: newId('std'), order: i, values });
    }
    return {
      id: newId('cahier'),
      templateId: template.id,
      template,
      name: 'المعلوماتية',
      meta: { kind: 'evaluation', origin: 'blank', qism: 'رابعة متوسط ' + n, matiere: 'المعلوماتية' },
      columnOverrides: {},
      students,
    };
  };

  const times = [];
  const returnedTimes = [];
  const builtTimes = [];
  let cells = 0;
  let shownRows = 0;
  for (let i = 0; i <= runs; i += 1) {
    await K.shell.flushBeforeQuit();
    await backToCover();
    const cahier = notebook(i + 1);
    const start = performance.now();
    K.shell.enterWorkspace([cahier], cahier.id, cahier.name);
    const returned = performance.now();
    const { built, painted } = await gridShown();
    times.push(painted - start);
    returnedTimes.push(returned - start);
    builtTimes.push(built - start);
    shownRows = rowCount();
    cells = document.querySelectorAll('#gridContainer .tabulator-row .tabulator-cell').length;
  }
  return {
    render: summary(times.slice(1)),
    first: times[0],
    returned: summary(returnedTimes.slice(1)),
    built: summary(builtTimes.slice(1)),
    leaves: leaves.length,
    rows: rowsWanted,
    shownRows,
    cells,
  };
`;
