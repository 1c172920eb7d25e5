// The full backup's object built from the store's records: the background
// images and the source workbooks encoded, everything in the store's key
// order. No store, no host: the page reads the records, and this runs on the
// page or in the backup worker.

import {
  LOG,
  backgroundMediaType,
  bytesToBase64,
  fullBackupObject,
  sourceWorkbookEntry,
  toBytes,
} from './backup-format.js';

/** The base64 payload of a blob, read as a data URL (fast in the web view). */
export function readAsDataUrlPayload(blob) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => {
      const text = String(reader.result ?? '');
      resolve(text.slice(text.indexOf(',') + 1));
    };
    reader.onerror = () => reject(reader.error ?? new Error('cannot read the image'));
    reader.readAsDataURL(blob);
  });
}

// A stored background as {role, mimeType, dataUrl}, or null when it holds no
// image. The page's own reader encodes a Blob away from the script.
export async function backgroundEntry(record) {
  const image = record?.blob;
  let base64;
  let head;
  if (typeof Blob !== 'undefined' && image instanceof Blob) {
    if (image.size === 0) return null;
    head = new Uint8Array(await image.slice(0, 16).arrayBuffer());
    base64 = typeof FileReader === 'function' ? await readAsDataUrlPayload(image) : bytesToBase64(new Uint8Array(await image.arrayBuffer()));
  } else {
    const bytes = toBytes(image);
    if (!bytes || bytes.length === 0) return null;
    head = bytes.subarray(0, 16);
    base64 = bytesToBase64(bytes);
  }
  const mimeType = typeof record.mimeType === 'string' ? record.mimeType : '';
  return { role: record.role, mimeType, dataUrl: `data:${backgroundMediaType(mimeType, head)};base64,${base64}` };
}

function pause() {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/**
 * The full-backup object of the records read from the store (see
 * `readFullBackupRecords`): the images and workbooks encoded. With `pauses`,
 * other tasks may run between two encoded workbooks.
 */
export async function fullBackupFromRecords(
  { cahiers, templates, backgroundRecords, workbookRecords, curriculumOverrides, appreciationScale = null },
  { now = new Date(), pauses = false } = {},
) {
  const backgrounds = [];
  for (const record of backgroundRecords) {
    try {
      const entry = await backgroundEntry(record);
      if (entry) backgrounds.push(entry);
    } catch (error) {
      console.warn(LOG.backgroundNotConverted, record?.role, error);
    }
  }
  const sourceWorkbooks = [];
  for (const record of workbookRecords) {
    sourceWorkbooks.push(sourceWorkbookEntry(record));
    // Encoding a workbook takes a few milliseconds; let typing go on between.
    if (pauses) await pause();
  }
  return fullBackupObject({ cahiers, templates, backgrounds, sourceWorkbooks, curriculumOverrides, appreciationScale }, now);
}
