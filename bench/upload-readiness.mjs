// The readiness summary before the roster export: 12 classes of 45 students,
// a third of the marks missing and a few invalid, from the stored cahiers to
// the dialog on screen (built in jsdom). Prints the median and worst time of
// the page's share of the click (the store read is timed by bench/library.mjs).
//
//   node bench/upload-readiness.mjs [--runs N]

import { performance } from 'node:perf_hooks';
import { JSDOM } from 'jsdom';
import { cloneTemplate, PINK_CONTINUOUS_TEMPLATE } from '../ui/js/templates/templates.js';
import { readinessView, workbookReadiness } from '../ui/js/workbook/upload-readiness.js';
import { openReadinessDialog } from '../ui/js/workbook/readiness-dialog.js';
import { installDialogSupport } from '../tests/ui/helpers/dialog.mjs';

const runsArg = process.argv.indexOf('--runs');
const RUNS = runsArg > 0 ? Number(process.argv[runsArg + 1]) : 30;
const template = cloneTemplate(PINK_CONTINUOUS_TEMPLATE);

function classOf(k) {
  const students = Array.from({ length: 45 }, (_, i) => ({
    id: `${k}_${i}`,
    rowIdx: 6 + i,
    values: {
      nom_complet: `تلميذ ${i} من القسم ${k}`,
      eval_moyenne: i % 3 === 0 ? '' : '12',
      devoir: i % 4 === 0 ? '' : i % 17 === 0 ? '25' : '13,5',
      examen: i % 5 === 0 ? '' : '11',
      moyenne_matiere: i % 3 === 0 ? '' : '12.25',
    },
    ...(i === 44 ? { status: 'left' } : {}),
  }));
  return {
    id: `cahier_${k}`,
    template,
    name: `أولى متوسط ${k}`,
    meta: { origin: 'men-import', fawj: `أولى متوسط ${k}`, sheetLayout: { headerRowIdx: 4, colIndexByLeafId: { eval_moyenne: 4, devoir: 5, examen: 6, moyenne_matiere: 7 } } },
    students,
  };
}

const cahiers = Array.from({ length: 12 }, (_, k) => classOf(k + 1));
const { document } = installDialogSupport(new JSDOM('<!doctype html><html dir="rtl"><body></body></html>').window);
const pure = [];
for (let run = 0; run < RUNS; run += 1) {
  const start = performance.now();
  readinessView(workbookReadiness(cahiers));
  pure.push(performance.now() - start);
}
pure.sort((a, b) => a - b);
console.log(`summary computed (pure): median ${pure[Math.floor(pure.length / 2)].toFixed(2)} ms`);
const times = [];
let lines = 0;
for (let run = 0; run < RUNS; run += 1) {
  const start = performance.now();
  const view = readinessView(workbookReadiness(cahiers));
  const shown = openReadinessDialog(view, { document });
  lines = document.querySelectorAll('.readiness-link').length;
  times.push(performance.now() - start);
  shown.close();
}
times.sort((a, b) => a - b);
console.log(`readiness summary, 12 classes × 45 students (${lines} lines): median ${times[Math.floor(times.length / 2)].toFixed(1)} ms, worst ${times.at(-1).toFixed(1)} ms over ${RUNS} runs (jsdom, slower than the web view; goal: within 100 ms of the click)`);
