// The cleaning worker: one chosen picture in ({file}), the cleaned page out
// ({ok: true, page} or {ok: false, kind, detail}). The page ends the worker
// when the teacher cancels.

import { cleanPage } from './clean-page.js';

self.onmessage = async (event) => {
  try {
    const page = await cleanPage(event.data?.file);
    self.postMessage({ ok: true, page });
  } catch (error) {
    self.postMessage({ ok: false, kind: error?.kind ?? 'decode', detail: String(error?.message ?? error) });
  }
};
