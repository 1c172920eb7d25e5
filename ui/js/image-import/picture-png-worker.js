// The picture worker: one picture that is not a PNG in ({file}), the same
// picture as a grey PNG out ({ok: true, pngBase64} or {ok: false, kind,
// detail}). The page ends the worker when the teacher cancels.

import { pictureToGreyPng } from './picture-png.js';

self.onmessage = async (event) => {
  try {
    const pngBase64 = await pictureToGreyPng(event.data?.file);
    self.postMessage({ ok: true, pngBase64 });
  } catch (error) {
    self.postMessage({ ok: false, kind: error?.kind ?? 'decode', detail: String(error?.message ?? error) });
  }
};
