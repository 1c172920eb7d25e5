// Re-import matching benchmark: how long the merge of a class read again takes when the sheet has
// no registration numbers and the students are found by name. A measurement, never a test: it
// exits 0 once it has measured, whatever the figures.
//
//   node bench/reimport-matching.mjs [--runs N] [--root DIR]
//
// For 3000 and 10 000 students, three sheets read again against the class the program holds:
//   - renamed: every name changed (nobody is found again; with 10 000 the merged class would pass
//     the row limit, so the re-import is refused: the time is that of finding it out);
//   - shuffled: the same names in the reverse order (everybody found again by name);
//   - half renamed: every other student renamed.
// Each figure is the median time of `buildImportedCahiers` (matching, merging, the differences
// listed) on Node's thread, the same code the page runs, with the process's CPU time beside it
// (steadier than the wall-clock time on a busy machine). `--root` runs the units of another
// checkout of the program (to compare with an earlier version).
import { parseArgs } from 'node:util';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const { values: options } = parseArgs({
  options: { runs: { type: 'string', default: '5' }, root: { type: 'string', default: '' } },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 5);
const root = options.root ? resolve(options.root) : resolve(import.meta.dirname, '..');
const { buildImportedCahiers } = await import(pathToFileURL(resolve(root, 'ui/js/workbook/roster-cahiers.js')).href);

const FAWJ = 'أولى متوسط 1';
const HEADER_ROW = 5;

function roster(names) {
  return {
    sheetName: '1001',
    school: '',
    info: '',
    fawj: FAWJ,
    sana: '2025-2026',
    fasl: '',
    headerRowIdx: HEADER_ROW,
    columns: { matricule: 0, nom: 1, prenom: 2, grades: [{ key: 'الفرض', colIdx: 3, label: 'الفرض' }] },
    students: names.map((name, i) => ({
      rowIdx: HEADER_ROW + 1 + i,
      matricule: '',
      nom: name,
      prenom: 'تلميذ',
      date_n: '',
      obs: '',
      grades: { الفرض: String(10 + (i % 10)) },
    })),
  };
}

// The class as the program holds it after the first import and some typing.
function storedClass(names) {
  const [cahier] = buildImportedCahiers([roster(names)], [], 'wb_0');
  delete cahier.template;
  cahier.id = 'cahier_held';
  for (const [i, row] of cahier.students.entries()) row.values.participation = String(i % 20);
  return cahier;
}

const nameOf = (i) => `لقب ${i}`;
const sheets = {
  renamed: (n) => Array.from({ length: n }, (_, i) => `${nameOf(i)} ب`),
  shuffled: (n) => Array.from({ length: n }, (_, i) => nameOf(n - 1 - i)),
  'half renamed': (n) => Array.from({ length: n }, (_, i) => (i % 2 ? `${nameOf(i)} ب` : nameOf(i))),
};

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

console.log(`re-import matching (${root}), median of ${runs} runs`);
for (const n of [3000, 10000]) {
  const held = storedClass(Array.from({ length: n }, (_, i) => nameOf(i)));
  for (const [kind, names] of Object.entries(sheets)) {
    const read = roster(names(n));
    const times = [];
    const cpu = [];
    let outcome = '';
    for (let run = 0; run < runs; run += 1) {
      const stored = [structuredClone(held)];
      const start = performance.now();
      const startCpu = process.cpuUsage();
      try {
        const [merged] = buildImportedCahiers([read], stored, 'wb_1', { differences: [] });
        outcome = `${merged.students.length} rows`;
      } catch (error) {
        outcome = `refused (${error.name})`;
      }
      times.push(performance.now() - start);
      const used = process.cpuUsage(startCpu);
      cpu.push((used.user + used.system) / 1000);
    }
    console.log(
      `  ${String(n).padStart(5)} students, ${kind.padEnd(12)} ${median(times).toFixed(1).padStart(9)} ms (CPU ${median(cpu).toFixed(1)} ms)   ${outcome}`,
    );
  }
}
