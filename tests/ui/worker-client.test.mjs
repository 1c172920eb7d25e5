// The watchdog of the workbook worker, driven with real threads: a job that
// never answers is ended at the time limit (and its thread with it), a job
// that fails ends its thread, and the next job starts a fresh one.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { Worker as ThreadWorker } from 'node:worker_threads';

import { runWorkbookJob, WorkbookJobError, endWorkbookWorker, startWorkbookWorker } from '../../ui/js/workbook/worker-client.js';

after(() => endWorkbookWorker());

// A thread speaking the page's worker interface. Its job: 'echo' answers,
// 'hang' spins for ever, 'fail' reports an error, 'crash' throws outside
// any handler.
const SCRIPT = `
const { parentPort } = require('node:worker_threads');
parentPort.on('message', ({ id, op, payload }) => {
  if (op === 'echo') parentPort.postMessage({ id, ok: true, result: payload });
  else if (op === 'hang') { for (;;) {} }
  else if (op === 'fail') parentPort.postMessage({ id, ok: false, error: 'Error: refused' });
  else throw new Error('crash');
});`;

function threadFactory(log, script = SCRIPT) {
  return () => {
    const thread = new ThreadWorker(script, { eval: true });
    const worker = {
      onmessage: null,
      onerror: null,
      postMessage: (message) => thread.postMessage(message),
      terminate: () => {
        log.push('terminated');
        thread.terminate();
      },
    };
    thread.on('message', (data) => worker.onmessage?.({ data }));
    thread.on('error', (error) => worker.onerror?.({ message: error.message, preventDefault() {} }));
    log.push('started');
    return worker;
  };
}

test('answers come back; a hung job is ended at the limit and the next job gets a fresh worker', async () => {
  const log = [];
  const createWorker = threadFactory(log);
  assert.deepEqual(await runWorkbookJob('echo', { a: 1 }, { createWorker }), { a: 1 });
  assert.deepEqual(await runWorkbookJob('echo', { a: 2 }, { createWorker }), { a: 2 });
  assert.deepEqual(log, ['started'], 'one worker serves job after job');

  await assert.rejects(runWorkbookJob('hang', {}, { createWorker, timeoutMs: 300 }), (error) => error instanceof WorkbookJobError && /no answer within 300 ms/.test(error.message));
  assert.deepEqual(log, ['started', 'terminated']);
  assert.deepEqual(await runWorkbookJob('echo', { a: 3 }, { createWorker }), { a: 3 });
  assert.deepEqual(log, ['started', 'terminated', 'started']);
});

test('a failing job or a crashing worker rejects and ends the worker', async () => {
  const log = [];
  const createWorker = threadFactory(log);
  await assert.rejects(runWorkbookJob('fail', {}, { createWorker }), /refused/);
  assert.deepEqual(log, ['started', 'terminated']);
  await assert.rejects(runWorkbookJob('crash', {}, { createWorker }), /worker failed: crash/);
  assert.deepEqual(log, ['started', 'terminated', 'started', 'terminated']);
  assert.deepEqual(await runWorkbookJob('echo', 'ok', { createWorker }), 'ok');
});

test('jobs queue one after another', async () => {
  const createWorker = threadFactory([]);
  const results = await Promise.all([1, 2, 3].map((n) => runWorkbookJob('echo', n, { createWorker })));
  assert.deepEqual(results, [1, 2, 3]);
});

test('a worker started ahead serves the first job; one that fails while loading is ended and the next job starts afresh', async () => {
  endWorkbookWorker();
  const log = [];
  const createWorker = threadFactory(log);
  startWorkbookWorker({ createWorker });
  startWorkbookWorker({ createWorker });
  assert.deepEqual(log, ['started'], 'started once');
  assert.deepEqual(await runWorkbookJob('echo', 1, { createWorker }), 1);
  assert.deepEqual(log, ['started'], 'the job ran in the worker started ahead');
  endWorkbookWorker();

  const broken = [];
  startWorkbookWorker({ createWorker: threadFactory(broken, 'throw new Error("damaged install");') });
  for (let i = 0; i < 100 && !broken.includes('terminated'); i += 1) await new Promise((resolve) => setTimeout(resolve, 20));
  assert.deepEqual(broken, ['started', 'terminated']);
  assert.deepEqual(await runWorkbookJob('echo', 2, { createWorker }), 2);
  assert.deepEqual(log, ['started', 'terminated', 'started']);
});
