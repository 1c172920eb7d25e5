// The only door to the native host: Save-As, the two file commands, the
// native confirmation and message boxes, and printing. The host's bridge is
// the global `kovrelHost`. The WebKitGTK host installs it itself before the
// page's scripts run; under a Chromium web view (WebView2 on Windows) this
// unit builds it at start-up over `window.chrome.webview`, which carries the
// same messages as JSON web messages with an id. An installed `kovrelHost`
// always wins. It is looked up at call time.

import { TEXT_PART_LENGTH, splitText, textParts } from './text/text-parts.js';

const DEFAULT_TITLE = 'Kovrel';
const KINDS = new Set(['info', 'warning', 'error']);

function errorText(error) {
  if (typeof error === 'string') return error;
  if (error && typeof error.message === 'string') return error.message;
  return String(error);
}

/**
 * The bridge over a Chromium web view's message channel: each call posts
 * `{id, message}` (the message the WebKitGTK bridge hands its host) and
 * settles when the host answers `{id, ok: true, value}` or `{id, ok: false,
 * error}`; the host's events `{event, detail}` become CustomEvents on
 * `events`. Promises reject with the host's error text, as under WebKitGTK.
 */
export function webViewBridge(webview, events = globalThis) {
  const pending = new Map();
  let lastId = 0;
  webview.addEventListener('message', (event) => {
    const data = event?.data;
    if (data === null || typeof data !== 'object') return;
    if (typeof data.event === 'string') {
      events.dispatchEvent(new CustomEvent(data.event, { detail: data.detail ?? null }));
      return;
    }
    const call = pending.get(data.id);
    if (call === undefined) return;
    pending.delete(data.id);
    if (data.ok === true) call.resolve(data.value ?? null);
    else call.reject(typeof data.error === 'string' ? data.error : 'the host gave no reply');
  });
  const call = (message) =>
    new Promise((resolve, reject) => {
      lastId += 1;
      const id = lastId;
      pending.set(id, { resolve, reject });
      try {
        webview.postMessage({ id, message });
      } catch (error) {
        pending.delete(id);
        reject(errorText(error));
      }
    });
  const freeze = Object.freeze;
  return freeze({
    invoke: (command, args) => call({ op: 'invoke', command, args }),
    dialog: freeze({
      save: (options) => call({ op: 'dialog.save', options }),
      message: (options) => call({ op: 'dialog.message', options }),
    }),
    print: (options) => call({ op: 'print', options }),
    path: freeze({
      appDataDir: () => call({ op: 'path.appDataDir' }),
      join: (dir, name) => call({ op: 'path.join', dir, name }),
    }),
  });
}

// Chosen once, when the page starts.
const webview = globalThis.chrome?.webview;
if (globalThis.kovrelHost == null && webview && typeof webview.postMessage === 'function') {
  Object.defineProperty(globalThis, 'kovrelHost', {
    value: webViewBridge(webview),
    writable: false,
    enumerable: true,
    configurable: false,
  });
}

function bridge() {
  return globalThis.kovrelHost ?? null;
}

export function isNativeHost() {
  return bridge() !== null;
}

function requireBridge() {
  const host = bridge();
  if (host === null) throw new Error('Kovrel: no native host to save files through');
  return host;
}

// Shows Save-As, then writes through the host command. Completes with the
// chosen path, or null when the teacher cancelled (nothing is written). A
// failing command rejects with the host's own error string.
async function saveThroughHost(command, suggestedName, payload, filters) {
  const host = requireBridge();
  const path = await host.dialog.save({
    defaultPath: suggestedName,
    filters: Array.isArray(filters) ? filters : [],
  });
  if (path == null || path === '') return null;
  await host.invoke(command, { path, ...payload });
  return path;
}

export function saveTextFile(suggestedName, contents, filters) {
  return saveThroughHost('write_text_file', suggestedName, { contents }, filters);
}

export function saveBase64File(suggestedName, base64Data, filters) {
  return saveThroughHost('write_base64_file', suggestedName, { dataBase64: base64Data }, filters);
}

function boxOptions(options, defaultKind) {
  const title = options?.title || DEFAULT_TITLE;
  const kind = KINDS.has(options?.kind) ? options.kind : defaultKind;
  return { title, kind };
}

export async function confirmDialog(message, options) {
  const host = bridge();
  const text = String(message ?? '');
  if (host === null) {
    return typeof globalThis.confirm === 'function' ? Boolean(globalThis.confirm(text)) : false;
  }
  const answer = await host.dialog.message({ message: text, ...boxOptions(options, 'warning'), buttons: 'okcancel' });
  return answer === true;
}

export async function alertDialog(message, options) {
  const host = bridge();
  const text = String(message ?? '');
  if (host === null) {
    if (typeof globalThis.alert === 'function') globalThis.alert(text);
    return;
  }
  await host.dialog.message({ message: text, ...boxOptions(options, 'info'), buttons: 'ok' });
}

// Prints the page. With the host, its print dialog proposes A4 paper in the
// given orientation (the web view takes the paper from the print settings,
// not from the page's @page rule) and the call completes once the print is
// over: true when printed, false when the teacher cancelled; a failing print
// rejects with the host's error string. The host's print fires beforeprint
// only after the teacher has confirmed the dialog, and fires nothing when the
// dialog is cancelled, so callers build the print content before calling and
// tidy up after the call completes. Without the host: the web view's own
// print, completing with null (it does not say whether anything printed).
export async function printPage(options) {
  const orientation = options?.orientation === 'landscape' ? 'landscape' : 'portrait';
  const host = bridge();
  if (host === null) {
    if (typeof globalThis.print === 'function') globalThis.print();
    return null;
  }
  return (await host.print({ orientation })) === true;
}

// The per-user data folder, reached only by the automatic backup's file names
// ("Kovrel-auto-backup….kovrel"; the host refuses any other): the host joins
// them to the folder itself. `readAppDataFileHead` completes with the first
// bytes of the file as text (at most `maxBytes`), or null when there is no
// such file. `writeAppDataFile` replaces the file atomically, first keeping
// the one it replaces under `keepPreviousAs` when that is given.
export async function readAppDataFileHead(name, maxBytes) {
  const base64 = await requireBridge().invoke('read_app_data_file_head', { name, maxBytes });
  if (base64 == null) return null;
  const binary = atob(base64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new TextDecoder().decode(bytes);
}

export { TEXT_PART_LENGTH, splitText, textParts };

// A data-folder file written part by part: `write(text)` hands on one part
// (at most TEXT_PART_LENGTH), `close(keepPreviousAs)` writes the file whole.
// Nothing reaches the disk before close.
export function appDataFileStream(name) {
  const host = requireBridge();
  let started = false;
  return {
    async write(text) {
      for (const part of splitText(String(text))) {
        await host.invoke('write_app_data_file', { name, contents: part, part: started ? 'more' : 'first' });
        started = true;
      }
    },
    async close(keepPreviousAs) {
      const args = { name, contents: '', part: started ? 'last' : undefined };
      if (!started) delete args.part;
      if (keepPreviousAs) args.keepPreviousAs = keepPreviousAs;
      await host.invoke('write_app_data_file', args);
    },
  };
}

// `contents`: a text, or a list of pieces of one text.
export async function writeAppDataFile(name, contents, keepPreviousAs) {
  const host = requireBridge();
  const parts = Array.isArray(contents) ? textParts(contents) : splitText(String(contents));
  const last = { name, contents: parts[parts.length - 1] };
  if (keepPreviousAs) last.keepPreviousAs = keepPreviousAs;
  if (parts.length === 1) {
    await host.invoke('write_app_data_file', last);
    return;
  }
  await host.invoke('write_app_data_file', { name, contents: parts[0], part: 'first' });
  for (let i = 1; i < parts.length - 1; i += 1) {
    await host.invoke('write_app_data_file', { name, contents: parts[i], part: 'more' });
  }
  await host.invoke('write_app_data_file', { ...last, part: 'last' });
}

// The automatic backup's two delays, as the host was started with them:
// {firstMs, everyMs}.
export function autoBackupTimers() {
  return requireBridge().invoke('auto_backup_timers', {});
}

// What the program is made of, as the host tells it: {program, webView, ocr:
// [...], notices}, each part {name, version} (the version null when the host
// cannot tell it).
export function hostAbout() {
  return requireBridge().invoke('about', {});
}

export const native = {
  isNativeHost,
  saveTextFile,
  saveBase64File,
  confirmDialog,
  alertDialog,
  printPage,
  readAppDataFileHead,
  writeAppDataFile,
  autoBackupTimers,
  hostAbout,
};
