// The page's side of the workbook worker. Reading a chosen workbook, and the
// export's reading and rewriting of the stored source workbook, run in a
// module worker so the page stays responsive whatever the file holds. A job
// that has not answered within the time limit, or that fails, ends the
// worker (which frees every byte it held); the next job starts a fresh one.
//
// Where no worker can be made (the unit tests under Node), the same jobs run
// in the calling thread.

/** The longest a workbook job may take; a real class list reads in well under a second. */
export const WORKBOOK_JOB_TIME_LIMIT_MS = 10000;

/** A job the watchdog ended, or that the worker could not run. */
export class WorkbookJobError extends Error {
  constructor(message, cause) {
    super(message);
    this.name = 'WorkbookJobError';
    if (cause !== undefined) this.cause = cause;
  }
}

const WORKER_URL = new URL('./reading-worker.js', import.meta.url);

function defaultCreateWorker() {
  return new Worker(WORKER_URL, { type: 'module', name: 'kovrel-workbook' });
}

let current = null; // the worker kept between jobs
let queue = Promise.resolve();
let nextId = 1;

function endWorker(entry) {
  if (entry == null) return;
  try {
    entry.worker.terminate();
  } catch {
    // already gone
  }
  if (current === entry) current = null;
}

/**
 * Starts the worker ahead of its first job, so that it has loaded the
 * workbook library by the time the teacher has chosen a file. Does nothing
 * where no worker can be made or when one is kept already; a worker that
 * fails while loading is ended, and the next job starts a fresh one.
 */
export function startWorkbookWorker({ createWorker } = {}) {
  const make = createWorker ?? (typeof Worker === 'function' ? defaultCreateWorker : null);
  if (current !== null || make === null) return;
  let entry;
  try {
    entry = { worker: make(), make: createWorker };
  } catch (error) {
    console.warn('Kovrel: تعذّر تشغيل قارئ ملفات Excel', error);
    return;
  }
  entry.worker.onerror = (event) => {
    event?.preventDefault?.();
    endWorker(entry);
  };
  current = entry;
}

/** Ends the kept worker, if any (the benchmark uses it to measure a cold start). */
export function endWorkbookWorker() {
  endWorker(current);
}

function runOne(entry, op, payload, timeoutMs) {
  return new Promise((resolve, reject) => {
    const id = nextId++;
    const { worker } = entry;
    let timer = null;
    const finish = (fn, value, fatal) => {
      clearTimeout(timer);
      worker.onmessage = null;
      worker.onerror = null;
      worker.onmessageerror = null;
      if (fatal) endWorker(entry);
      fn(value);
    };
    timer = setTimeout(() => finish(reject, new WorkbookJobError(`no answer within ${timeoutMs} ms`), true), timeoutMs);
    worker.onmessage = (event) => {
      const reply = event.data;
      if (reply == null || reply.id !== id) return;
      if (reply.ok) finish(resolve, reply.result, false);
      else finish(reject, new WorkbookJobError(String(reply.error ?? 'the job failed')), true);
    };
    worker.onerror = (event) => {
      event?.preventDefault?.();
      finish(reject, new WorkbookJobError(`the worker failed: ${event?.message ?? 'unknown error'}`), true);
    };
    worker.onmessageerror = () => finish(reject, new WorkbookJobError('the answer could not be read'), true);
    try {
      worker.postMessage({ id, op, payload });
    } catch (error) {
      finish(reject, new WorkbookJobError('the job could not be sent', error), true);
    }
  });
}

async function runInThread(op, payload) {
  const { runWorkbookJob } = await import('./reading.js');
  return runWorkbookJob(op, payload);
}

/**
 * Runs one workbook job ('readRosters', 'patchRoster') and completes with its
 * plain-data result. Jobs run one after another. Fails with a
 * `WorkbookJobError` when the job failed, the worker could not run, or the
 * time limit passed (the worker is then ended).
 */
export function runWorkbookJob(op, payload, { timeoutMs = WORKBOOK_JOB_TIME_LIMIT_MS, createWorker } = {}) {
  const make = createWorker ?? (typeof Worker === 'function' ? defaultCreateWorker : null);
  const job = queue.then(() => {
    if (make === null) return runInThread(op, payload);
    if (current === null || (createWorker && current.make !== createWorker)) {
      endWorker(current);
      let worker;
      try {
        worker = make();
      } catch (error) {
        throw new WorkbookJobError('no worker', error);
      }
      current = { worker, make: createWorker };
    }
    return runOne(current, op, payload, timeoutMs);
  });
  queue = job.catch(() => undefined);
  return job;
}

/** Reads a chosen workbook's rosters in the worker: { rosters, report }. */
export function readInWorker(bytes, options) {
  return runWorkbookJob('readRosters', { bytes }, options);
}
