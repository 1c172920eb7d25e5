// The only door to the native host: Save-As, the two file commands, and the
// native confirmation and message boxes. The host installs its bridge as
// `globalThis.kovrelHost` before the page's scripts run; it is looked up at
// call time.

import { register } from './namespace.js';

const DEFAULT_TITLE = 'Kovrel';
const KINDS = new Set(['info', 'warning', 'error']);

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

export const native = register('native', {
  isNativeHost,
  saveTextFile,
  saveBase64File,
  confirmDialog,
  alertDialog,
});
