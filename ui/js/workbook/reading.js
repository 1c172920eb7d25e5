// The jobs of the workbook worker, by name. Each takes plain data and gives
// plain data back, so it runs the same in the worker and, where there is no
// worker, in the calling thread.
import { readRosters } from './roster-read.js';
import { patchSourceWorkbook } from './roster-patch.js';

const JOBS = Object.freeze({
  readRosters: ({ bytes }) => readRosters(bytes),
  patchRoster: ({ bytes, sheets }) => patchSourceWorkbook(bytes, sheets),
});

export function runWorkbookJob(op, payload) {
  if (!Object.hasOwn(JOBS, op)) throw new Error(`unknown workbook job ${String(op)}`);
  return JOBS[op](payload ?? {});
}
