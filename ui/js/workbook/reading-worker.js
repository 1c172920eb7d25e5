// The workbook worker: runs one job per message and answers with its result
// or its error. The page ends this worker when a job takes too long.
import { runWorkbookJob } from './reading.js';

self.onmessage = async (event) => {
  const { id, op, payload } = event.data ?? {};
  try {
    const result = await runWorkbookJob(op, payload);
    self.postMessage({ id, ok: true, result });
  } catch (error) {
    self.postMessage({ id, ok: false, error: `${error?.name ?? 'Error'}: ${error?.message ?? error}` });
  }
};
