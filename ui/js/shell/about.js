// The advanced-options screen's "about" section: the program's version, the
// web view's engine and the OCR engine's libraries as the host tells them,
// and the third-party notices the package carries, read from the program's
// own files. Drawn at every opening of the screen; the notices are read once.

import * as native from '../native.js';
import { byId, getShellDocument } from './state.js';

export const ABOUT_VERSIONS_ID = 'aboutVersions';
export const ABOUT_NOTICES_ID = 'aboutNotices';

// Where the build puts the notices among the program's files.
export const NOTICES_PATH = 'THIRD-PARTY-NOTICES.txt';

export const ABOUT_TEXTS = Object.freeze({
  program: 'البرنامج',
  webView: 'محرّك العرض',
  ocr: 'التعرّف على النصوص في الصور',
  noOcr: 'غير مضمَّن في هذه النسخة',
  versionsUnavailable: 'تعذّرت معرفة الإصدارات.',
  noticesLoading: 'جارٍ تحميل نص التراخيص…',
  noticesUnavailable: 'تعذّر عرض نص التراخيص.',
});

// "Tesseract 5.3.0", or the name alone when the version is unknown.
function partText(part) {
  const name = typeof part?.name === 'string' ? part.name : '';
  const version = typeof part?.version === 'string' ? part.version : '';
  return [name, version].filter(Boolean).join(' ');
}

/**
 * The section's rows from the host's `about` answer: [{label, value}], each
 * value plain text. Parts the answer leaves out or gives in the wrong shape
 * read as empty, never as markup.
 */
export function aboutRows(answer) {
  const ocr = Array.isArray(answer?.ocr) ? answer.ocr.map(partText).filter(Boolean) : [];
  return [
    { label: ABOUT_TEXTS.program, value: partText(answer?.program) },
    { label: ABOUT_TEXTS.webView, value: partText(answer?.webView) },
    { label: ABOUT_TEXTS.ocr, value: ocr.length > 0 ? ocr.join(' · ') : ABOUT_TEXTS.noOcr },
  ];
}

function drawRows(list, rows) {
  const doc = list.ownerDocument;
  list.replaceChildren(
    ...rows.map(({ label, value }) => {
      const row = doc.createElement('div');
      row.className = 'about-row';
      const term = doc.createElement('dt');
      term.textContent = label;
      const detail = doc.createElement('dd');
      // Names and version numbers read left to right inside the Arabic line.
      const isolate = doc.createElement('bdi');
      isolate.dir = 'ltr';
      isolate.textContent = value;
      detail.append(isolate);
      row.append(term, detail);
      return row;
    }),
  );
}

function drawNote(list, text) {
  const note = list.ownerDocument.createElement('p');
  note.className = 'about-note';
  note.textContent = text;
  list.replaceChildren(note);
}

async function drawVersions(list) {
  if (!native.isNativeHost()) {
    drawNote(list, ABOUT_TEXTS.versionsUnavailable);
    return;
  }
  try {
    drawRows(list, aboutRows(await native.hostAbout()));
  } catch (error) {
    console.warn('Kovrel: تعذّرت معرفة الإصدارات', error);
    drawNote(list, ABOUT_TEXTS.versionsUnavailable);
  }
}

// The notices' text, read once per run (a failed read is tried again at the
// next opening).
let noticesText = null;

export function forgetNoticesText() {
  noticesText = null;
}

async function readNotices(view) {
  if (typeof view?.fetch !== 'function') throw new Error('no fetch in this page');
  const response = await view.fetch(NOTICES_PATH);
  if (!response.ok) throw new Error(`${NOTICES_PATH}: ${response.status}`);
  return response.text();
}

async function drawNotices(area) {
  if (noticesText === null) {
    area.textContent = ABOUT_TEXTS.noticesLoading;
    try {
      noticesText = await readNotices(getShellDocument().defaultView);
    } catch (error) {
      console.warn('Kovrel: تعذّر عرض نص التراخيص', error);
      area.textContent = ABOUT_TEXTS.noticesUnavailable;
      return;
    }
  }
  area.textContent = noticesText;
}

/** Draws the section afresh. Never fails. */
export async function renderAboutSection() {
  const list = byId(ABOUT_VERSIONS_ID);
  const area = byId(ABOUT_NOTICES_ID);
  await Promise.all([list ? drawVersions(list) : null, area ? drawNotices(area) : null]);
}
