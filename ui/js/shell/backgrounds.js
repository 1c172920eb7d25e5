// Custom backgrounds on the page: the images held for the run in
// `state.customBg`, applying them (the page's image for the screen shown,
// the print's style variable), the six buttons and the shared image chooser,
// storing, loading and resetting. The rules are in js/backgrounds.js.

import * as native from '../native.js';
import { state, byId, getShellDocument, shellStore } from './state.js';
import {
  BACKGROUND_ROLES,
  IMAGE_HEAD_BYTES,
  LOG,
  PICTURE_TEXTS,
  PRINT_BG_VARIABLE,
  applyTarget,
  checkPictureHead,
  cssUrl,
  isBackgroundRole,
  pictureRefusalText,
  printBackgroundValue,
  scaledMediaType,
  scaledSize,
  screenRole,
} from '../backgrounds/background-rules.js';
import { IMAGE_MEDIA_TYPES, backgroundMediaType } from '../backup/backup-format.js';
import { readAsDataUrlPayload } from '../backup/backup.js';

const WORKSPACE_MARKER = 'workspace-active';

function workspaceActive() {
  return getShellDocument()?.body?.classList.contains(WORKSPACE_MARKER) ?? false;
}

function isBlobUrl(value) {
  return typeof value === 'string' && value.startsWith('blob:');
}

function release(role) {
  const held = state.customBg[role];
  if (isBlobUrl(held)) URL.revokeObjectURL(held);
  state.customBg[role] = null;
}

// ---------------------------------------------------------------------------
// Applying

export function applyBackground(role) {
  const doc = getShellDocument();
  if (!doc) return;
  const target = applyTarget(role, workspaceActive());
  if (target === 'print-variable') {
    doc.documentElement.style.setProperty(PRINT_BG_VARIABLE, printBackgroundValue(state.customBg.print));
  } else if (target === 'page') {
    const value = cssUrl(state.customBg[role]);
    if (value) doc.body.style.backgroundImage = value;
    else doc.body.style.removeProperty('background-image');
  }
}

export function refreshBackgroundForCurrentScreen() {
  applyBackground(screenRole(workspaceActive()));
}

// ---------------------------------------------------------------------------
// Reading images

// A base64 data URL of the image, under an allowed image media type.
async function imageDataUrl(blob, mimeType) {
  const head = new Uint8Array(await blob.slice(0, 16).arrayBuffer());
  const type = backgroundMediaType(mimeType || blob.type, head);
  return `data:${type};base64,${await readAsDataUrlPayload(blob)}`;
}

// What the role holds for an image: the data URL for the print, an in-memory
// reference for the screens. Nothing is held when `stillWanted` says a later
// action took the role over while the image was being read.
async function holdImage(role, blob, mimeType, stillWanted = () => true) {
  const held = role === 'print' ? await imageDataUrl(blob, mimeType) : URL.createObjectURL(blob);
  if (!stillWanted()) {
    if (isBlobUrl(held)) URL.revokeObjectURL(held);
    return false;
  }
  release(role);
  state.customBg[role] = held;
  return true;
}

// Each role's last action: a choice or a reset takes a new number, and a
// choice still being prepared gives way when its number is no longer the
// role's (the later action wins).
const lastAction = Object.fromEntries(BACKGROUND_ROLES.map((role) => [role, 0]));

function newAction(role) {
  lastAction[role] += 1;
  return lastAction[role];
}

function decodeImage(blob) {
  if (typeof createImageBitmap === 'function') return createImageBitmap(blob);
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(blob);
    const image = new Image();
    image.onload = () => {
      URL.revokeObjectURL(url);
      resolve(image);
    };
    image.onerror = () => {
      URL.revokeObjectURL(url);
      reject(new Error('not an image the page can show'));
    };
    image.src = url;
  });
}

function canvasBlob(canvas, type) {
  return new Promise((resolve, reject) => {
    canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('cannot encode the image'))), type, 0.9);
  });
}

/** A picture that cannot be used as a background; `message` is for the teacher. */
export class PictureRefusedError extends Error {
  constructor(message, detail) {
    super(message);
    this.name = 'PictureRefusedError';
    if (detail !== undefined) this.detail = detail;
  }
}

// What the first bytes of a picture say (see checkPictureHead).
async function pictureHead(blob) {
  if (!blob || typeof blob.slice !== 'function') return checkPictureHead(new Uint8Array(0));
  return checkPictureHead(new Uint8Array(await blob.slice(0, IMAGE_HEAD_BYTES).arrayBuffer()));
}

/**
 * The image as it is stored for `role`: the chosen file when it fits and is
 * of an allowed type; else drawn at the role's size (never larger than it
 * was) and encoded in its own type when the page can write it, else PNG.
 * Its header is read first: an empty file, one that is no picture of the
 * five kinds, or one over the pixel limit is refused before anything is
 * decoded. Fails with a PictureRefusedError whose message is for the teacher.
 */
export async function prepareBackgroundImage(file, role) {
  const head = await pictureHead(file);
  if (!head.ok) throw new PictureRefusedError(pictureRefusalText(head), head.reason);
  let image;
  try {
    image = await decodeImage(file);
  } catch (error) {
    throw new PictureRefusedError(PICTURE_TEXTS.unreadable, String(error?.message ?? error));
  }
  const width = image.width;
  const height = image.height;
  const target = scaledSize(width, height, role);
  if (!target && IMAGE_MEDIA_TYPES.includes(file.type)) {
    image.close?.();
    return { blob: file, mimeType: file.type };
  }
  const size = target ?? { width, height };
  const canvas = getShellDocument().createElement('canvas');
  canvas.width = size.width;
  canvas.height = size.height;
  canvas.getContext('2d').drawImage(image, 0, 0, size.width, size.height);
  image.close?.();
  const wanted = scaledMediaType(file.type);
  let blob = await canvasBlob(canvas, wanted);
  if (blob.type !== wanted && !IMAGE_MEDIA_TYPES.includes(blob.type)) blob = await canvasBlob(canvas, 'image/png');
  return { blob, mimeType: blob.type || 'image/png' };
}

// ---------------------------------------------------------------------------
// Choosing, resetting, loading

let pendingRole = null;
let choosing = Promise.resolve();

/**
 * A chosen file for the pending role: held, applied, stored in the
 * background. `action` is the role's action number taken when the file was
 * chosen; a reset or another choice made while the image is prepared wins,
 * and this one is then dropped (false).
 */
export async function useChosenImage(file, role = pendingRole, action = isBackgroundRole(role) ? newAction(role) : 0) {
  if (!file || !isBackgroundRole(role)) return false;
  const stillWanted = () => lastAction[role] === action;
  const { blob, mimeType } = await prepareBackgroundImage(file, role);
  if (!stillWanted() || !(await holdImage(role, blob, mimeType, stillWanted))) return false;
  applyBackground(role);
  shellStore().putBackground(role, blob, mimeType).catch((error) => console.warn(LOG.notStored, role, error));
  return true;
}

export function resetBackground(role) {
  if (!isBackgroundRole(role)) return;
  newAction(role);
  release(role);
  shellStore().deleteBackground(role).catch(() => {});
  applyBackground(role);
}

/**
 * Reads the three stored roles in parallel; never fails. A stored picture
 * whose header does not show a picture within the pixel limit is left for
 * this session with a warning: it is never decoded, so it cannot take the
 * page down at every start.
 */
export async function loadCustomBackgrounds() {
  await Promise.allSettled(
    BACKGROUND_ROLES.map(async (role) => {
      try {
        const record = await shellStore().getBackground(role);
        const blob = record?.blob;
        if (typeof Blob === 'undefined' || !(blob instanceof Blob) || blob.size === 0) return;
        const head = await pictureHead(blob);
        if (!head.ok) {
          console.warn(LOG.dropped, role, head.reason, head.width ?? '', head.height ?? '');
          return;
        }
        await holdImage(role, blob, record.mimeType);
      } catch (error) {
        console.warn(LOG.notRead, role, error);
      }
    }),
  );
}

/** Loads the stored backgrounds, then applies the current screen's and the print's. */
export async function reloadBackgrounds() {
  await loadCustomBackgrounds();
  refreshBackgroundForCurrentScreen();
  applyBackground('print');
}

// The six buttons and the shared image chooser.
export function wireBackgrounds() {
  const input = byId('bgInput');
  const choose = (role) => () => {
    pendingRole = role;
    input.click();
  };
  byId('btnCoverBg').addEventListener('click', choose('cover'));
  byId('btnWorkspaceBg').addEventListener('click', choose('workspace'));
  byId('btnPrintBg').addEventListener('click', choose('print'));
  byId('btnCoverBgReset').addEventListener('click', () => resetBackground('cover'));
  byId('btnWorkspaceBgReset').addEventListener('click', () => resetBackground('workspace'));
  byId('btnPrintBgReset').addEventListener('click', () => resetBackground('print'));
  input.addEventListener('change', () => {
    const file = input.files?.[0] ?? null;
    // Reset at once, so the same file can be chosen again.
    input.value = '';
    if (!file || pendingRole === null) return;
    const role = pendingRole;
    const action = newAction(role);
    // One choice at a time, in the order they were made.
    choosing = choosing.then(() => useChosenImage(file, role, action)).catch((error) => {
      console.warn('Kovrel: تعذّر استعمال الصورة المختارة', role, error);
      // The teacher chose it: say why nothing changed.
      const message = error instanceof PictureRefusedError ? error.message : PICTURE_TEXTS.unreadable;
      return native.alertDialog(message, { kind: 'error' }).catch(() => {});
    });
  });
}

// For tests: the choice still being prepared, if any.
export function backgroundChoiceSettled() {
  return choosing;
}
