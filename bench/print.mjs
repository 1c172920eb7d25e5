// Measures the print pipeline: regenerating the print content (descriptor,
// table markup, print area, class header lines) for a 45-student grade book
// and a 45-student full-year evaluation notebook in a jsdom page, and
// building the station map of 8 classes of 45 students (pure markup).
//
//   node bench/print.mjs [--runs N]
//   xvfb-run -a node bench/print.mjs --webview   (also in the built program's web view)
//
// Prints the median and worst time of each against its goal: the markup
// alone (what the program computes) and the whole regeneration in a jsdom
// page. jsdom parses markup many times more slowly than a web view's native
// parser, so the page figures are a generous upper bound, not the goal.
import { parseArgs } from 'node:util';
import { JSDOM } from 'jsdom';

import { applyPrintContent, buildPrintTablesHtml, buildStationMapHtml } from '../ui/js/print.js';
import { getPrintCurrent } from '../ui/js/shell/print.js';
import { state, createState, setShellDocument } from '../ui/js/shell/state.js';
import {
  PINK_CONTINUOUS_TEMPLATE,
  buildEvaluationColumns,
  FAWJ_OPTIONS,
} from '../ui/js/templates/templates.js';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '30' }, webview: { type: 'boolean', default: false } },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 30);

const STUDENTS = 45;
const CLASSES = 8;

// ---------------------------------------------------------------------------
// Data

const names = Array.from({ length: STUDENTS }, (_, i) => `تلميذ رقم ${i + 1} بن عبد الرحمن`);
const mark = (i, k) => String(((i * 7 + k * 3) % 21) + (k % 2 ? 0.5 : 0)).slice(0, 4);

function gradeBook() {
  return {
    id: 'bench_grade',
    templateId: PINK_CONTINUOUS_TEMPLATE.id,
    template: PINK_CONTINUOUS_TEMPLATE,
    name: 'القسم 4م1',
    meta: { fasl: 'الفصل الأول', teacherName: 'الأستاذة' },
    columnOverrides: {},
    students: names.map((name, i) => ({
      id: `g${i}`,
      order: i,
      values: {
        nom_complet: name,
        participation: mark(i, 1),
        cahier_note: mark(i, 2),
        absences: i % 4,
        behavior: mark(i, 3),
        eval_moyenne: mark(i, 4),
        devoir: mark(i, 5),
        examen: mark(i, 6),
        moyenne_matiere: mark(i, 7),
      },
    })),
  };
}

function evaluationNotebook(id = 'bench_eval', qism = 'القسم 1م1') {
  const columns = buildEvaluationColumns('sept', 'jui');
  const leafIds = [];
  const collect = (list) => {
    for (const node of list) {
      if (node.kind === 'group') collect(node.children);
      else leafIds.push(node.id);
    }
  };
  collect(columns);
  return {
    id,
    templateId: 'tpl_eval_bench',
    template: { id: 'tpl_eval_bench', name: 'دفتر تقويم — إعلام آلي', columns },
    name: 'إعلام آلي',
    meta: { kind: 'evaluation', qism, printOrientation: 'landscape' },
    columnOverrides: {},
    students: names.map((name, i) => {
      const values = {};
      leafIds.forEach((leafId, k) => {
        values[leafId] = leafId.startsWith('pacing') ? 'مستمر' : mark(i, k);
      });
      values.nom_complet = `${name} ${qism}`;
      values.fawj = FAWJ_OPTIONS[i % 2];
      values.mahatta = String(Math.floor(i / 4) + 1).padStart(2, '0');
      return { id: `e${i}`, order: i, values };
    }),
  };
}

// ---------------------------------------------------------------------------
// Page and shell

const dom = new JSDOM(
  `<!doctype html><html lang="ar" dir="rtl"><head></head><body>
     <section id="contentPanel"><div id="classView">
       <div class="class-header"><h2 id="classTitle"></h2>
         <input id="faslInput"><div id="printFasl"></div>
         <input id="teacherNameInput"><div id="printTeacherName"></div><div id="printJournalRange"></div>
       </div>
       <div id="gridContainer"></div><div id="printArea"></div>
     </div></section>
   </body></html>`,
  { url: 'http://bench.test/index.html' },
);
const { document } = dom.window;

// Opens the cahier in the shell's state, on the bench's page.
function shellFor(cahier) {
  setShellDocument(document);
  return () => Object.assign(state, createState(), { cahiers: [cahier], currentCahierId: cahier.id });
}

// ---------------------------------------------------------------------------
// Timing

function measure(task) {
  for (let i = 0; i < 3; i++) task();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const start = process.hrtime.bigint();
    task();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], worst: times[times.length - 1] };
}

// A goal of null prints the figures alone (jsdom's parser is no measure of
// the program's speed).
function report(label, goalMs, { median, worst }) {
  const figures = `${label.padEnd(50)} median ${median.toFixed(2).padStart(7)} ms   worst ${worst.toFixed(2).padStart(7)} ms`;
  if (goalMs == null) console.log(`${figures}   (upper bound)`);
  else console.log(`${figures}   goal ≤ ${goalMs} ms   ${median <= goalMs ? 'ok' : 'OVER GOAL'}`);
}

const regenerate = (open) => {
  open();
  return () => applyPrintContent(getPrintCurrent(), document);
};
const markupOnly = (open) => {
  open();
  return () => {
    const descriptor = getPrintCurrent();
    return buildPrintTablesHtml(descriptor.columns, descriptor.students);
  };
};

const gradeShell = shellFor(gradeBook());
report('grade book, 45 students (markup)', 50, measure(markupOnly(gradeShell)));
report('grade book, 45 students (jsdom page)', null, measure(regenerate(gradeShell)));

const evalShell = shellFor(evaluationNotebook());
report('evaluation, 45 students, full year (markup)', 50, measure(markupOnly(evalShell)));
report('evaluation, 45 students, full year (jsdom page)', null, measure(regenerate(evalShell)));
console.log(`  (${document.querySelectorAll('#printArea table').length} tables, ${document.querySelectorAll('#printArea td').length} cells)`);

const classes = Array.from({ length: CLASSES }, (_, k) => evaluationNotebook(`c${k}`, `القسم ${k + 1}`));
report(`station map, ${CLASSES} classes × ${STUDENTS} students (markup)`, 30, measure(() => buildStationMapHtml(classes)));

// ---------------------------------------------------------------------------
// The same three in the built program's web view (WebKitWebDriver, a display
// and build/host/kovrel needed): what the teacher's machine actually does.

const IN_PAGE = `
  const P = await import('./js/print.js');
  const SP = await import('./js/shell/print.js');
  const [grade, evaluation, classes, runs] = args;
  const sh = window.Kovrel.shell;
  sh.enterWorkspace([grade, evaluation], grade.id, 'bench');
  sh.renderClassList?.();
  sh.renderCahierView?.();
  const time = (task) => {
    for (let i = 0; i < 3; i++) task();
    const times = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      task();
      document.body.offsetHeight;
      times.push(performance.now() - start);
    }
    times.sort((a, b) => a - b);
    return { median: times[Math.floor(times.length / 2)], worst: times[times.length - 1] };
  };
  const out = { grade: time(() => SP.regeneratePrintContent()) };
  sh.state.currentCahierId = evaluation.id;
  out.evaluation = time(() => SP.regeneratePrintContent());
  out.stationMap = time(() => P.buildStationMapHtml(classes));
  return out;
`;

if (options.webview) {
  const { makeWorkspace, startProgram, waitForCover, inPage } = await import('../tests/e2e/harness.mjs');
  const workspace = makeWorkspace('kovrel-bench-print-');
  const app = await startProgram(workspace);
  try {
    await waitForCover(app.driver);
    const result = await inPage(app.driver, IN_PAGE, gradeBook(), evaluationNotebook(), classes, runs);
    if (!result.ok) throw new Error(result.error);
    console.log('in the web view (layout included):');
    report('grade book, 45 students', 50, result.value.grade);
    report('evaluation, 45 students, full year', 50, result.value.evaluation);
    report(`station map, ${CLASSES} classes × ${STUDENTS} students`, 30, result.value.stationMap);
  } finally {
    await app.quit();
    workspace.remove();
  }
}
