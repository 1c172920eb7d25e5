// Custom backgrounds, the rules: the three roles and their defaults, which
// role a screen shows, what applying a role changes, the only image
// addresses that may reach a style, and how far a chosen image is scaled
// down before it is stored.
//
// Everything here is pure: no DOM, no store. The shell's backgrounds module
// holds the images and touches the page.

import { declaredImageSize } from '../image-import/image-size.js';

export const BACKGROUND_ROLES = Object.freeze(['cover', 'workspace', 'print']);

export const DEFAULT_BACKGROUNDS = Object.freeze({
  cover: 'assets/samples/AppBackground.png',
  workspace: 'assets/samples/AppBackground.png',
  print: 'assets/samples/1.png',
});

export const PRINT_BG_VARIABLE = '--print-bg-url';

export const LOG = Object.freeze({
  notStored: 'Kovrel: فشل حفظ الخلفية المخصصة',
  notRead: 'Kovrel: فشل قراءة الخلفية المخصصة',
  dropped: 'Kovrel: تُركت الخلفية المخصصة لهذه الجلسة لأن صورتها لا تُقرأ',
});

// The roles as the teacher knows them, for messages.
export const ROLE_NAMES = Object.freeze({ cover: 'شاشة الغلاف', workspace: 'مساحة العمل', print: 'الطباعة' });

export function isBackgroundRole(role) {
  return BACKGROUND_ROLES.includes(role);
}

// The screen role in effect: the workspace's while the workspace is shown,
// else the cover's (the cover and the advanced-options screen).
export function screenRole(workspaceActive) {
  return workspaceActive ? 'workspace' : 'cover';
}

/**
 * What applying `role` changes now, given whether the workspace is shown:
 * 'print-variable' (the print's style variable, always), 'page' (the screen
 * role in effect) or null (the other screen role: it takes effect when the
 * screens switch).
 */
export function applyTarget(role, workspaceActive) {
  if (role === 'print') return 'print-variable';
  if (!isBackgroundRole(role)) return null;
  return role === screenRole(workspaceActive) ? 'page' : null;
}

const IMAGE_DATA_URL_HEAD = /^data:image\/(?:png|jpeg|webp|gif|bmp);base64,/;
const BASE64_BODY = /^[A-Za-z0-9+/]+={0,2}$/;
// An in-memory image reference the page made itself.
const BLOB_URL = /^blob:[A-Za-z0-9+.-]+:(?:\/\/[A-Za-z0-9.:-]*)?\/[0-9a-fA-F-]{36}$/;

// Base64 only (letters, digits, "+", "/", closing "="), so nothing in it can
// end a quoted CSS string. Checked in linear time: photos are megabytes.
export function isSafeImageDataUrl(text) {
  if (typeof text !== 'string') return false;
  const head = IMAGE_DATA_URL_HEAD.exec(text);
  if (!head) return false;
  const body = text.slice(head[0].length);
  return body.length % 4 === 0 && BASE64_BODY.test(body);
}

// Whether an address may be put into a style: a base64 image data URL, a
// blob reference of the page, or one of the default images. Each of them is
// made of characters that cannot end a quoted CSS string or the rule.
export function isSafeBackgroundAddress(text) {
  if (typeof text !== 'string') return false;
  return isSafeImageDataUrl(text) || BLOB_URL.test(text) || Object.values(DEFAULT_BACKGROUNDS).includes(text);
}

/** `url("…")` for a safe address; null for anything else. */
export function cssUrl(address) {
  return isSafeBackgroundAddress(address) ? `url("${address}")` : null;
}

// The value of the print variable for the held print image (a data URL), or
// the default print image when none is held or the held one is not safe.
export function printBackgroundValue(dataUrl) {
  return cssUrl(dataUrl) ?? cssUrl(DEFAULT_BACKGROUNDS.print);
}

// ---------------------------------------------------------------------------
// Scaling a chosen image before it is stored

// The print background is stretched over an A4 page: at 300 dpi that is
// 2480 × 3508 pixels, either way up. The screens need no more than 2560
// pixels on the long side.
export const PRINT_LIMIT = Object.freeze({ long: 3508, short: 2480 });
export const SCREEN_LIMIT = Object.freeze({ long: 2560, short: 2560 });

export function sizeLimit(role) {
  return role === 'print' ? PRINT_LIMIT : SCREEN_LIMIT;
}

/**
 * The size to scale an image of `width` × `height` to for `role`, keeping
 * its proportions, or null when it fits as it is.
 */
export function scaledSize(width, height, role) {
  if (!(width > 0 && height > 0)) return null;
  const limit = sizeLimit(role);
  const long = Math.max(width, height);
  const short = Math.min(width, height);
  const factor = Math.min(limit.long / long, limit.short / short);
  if (factor >= 1) return null;
  return {
    width: Math.max(1, Math.round(width * factor)),
    height: Math.max(1, Math.round(height * factor)),
  };
}

// The media type a scaled image is encoded in: its own when the web view can
// write it (JPEG, WebP, PNG), else PNG.
export function scaledMediaType(mimeType) {
  return ['image/jpeg', 'image/webp', 'image/png'].includes(mimeType) ? mimeType : 'image/png';
}

// ---------------------------------------------------------------------------
// What may be decoded at all

// The most pixels (width × height) a background picture may declare: a
// photo of a 40-megapixel camera passes; anything larger is refused before
// it is decoded, since decoding takes four bytes a pixel.
export const MAX_BACKGROUND_PIXELS = 40_000_000;

// How much of a file is read to find its size: a JPEG's size can sit behind
// a few hundred kilobytes of metadata.
export const IMAGE_HEAD_BYTES = 512 * 1024;

// Why a picture cannot be used, in the teacher's words.
export const PICTURE_TEXTS = Object.freeze({
  empty: 'الملف المختار فارغ ولا يحتوي على أي صورة.',
  notPicture: 'لا يمكن استعمال هذا الملف خلفيةً: اختر صورة من نوع PNG أو JPEG أو WebP أو GIF أو BMP.',
  tooLarge: (width, height) =>
    `هذه الصورة كبيرة جدًا (${width} × ${height} بكسل)، ولا يمكن استعمالها خلفيةً. اختر صورة لا تتجاوز 40 مليون بكسل.`,
  unreadable: 'تعذّرت قراءة هذه الصورة: قد يكون الملف تالفًا. جرّب صورة أخرى.',
});

// The first bytes of a PNG, JPEG, GIF, BMP or WebP file.
function hasPictureSignature(b) {
  const starts = (...magic) => magic.every((value, i) => value === null || b[i] === value);
  return (
    starts(0x89, 0x50, 0x4e, 0x47) ||
    starts(0xff, 0xd8, 0xff) ||
    starts(0x47, 0x49, 0x46, 0x38) ||
    starts(0x42, 0x4d) ||
    starts(0x52, 0x49, 0x46, 0x46, null, null, null, null, 0x57, 0x45, 0x42, 0x50)
  );
}

/**
 * Whether the first bytes of a picture (at least IMAGE_HEAD_BYTES of them,
 * or the whole file) show an image of a known kind whose size is within
 * the limit: { ok: true, width, height }, or { ok: false, reason } with
 * reason 'empty', 'notPicture', 'unreadable' (a known kind whose size cannot
 * be read) or 'tooLarge' (then with its width and
 * height). Nothing is decoded.
 */
export function checkPictureHead(head) {
  const bytes = head instanceof Uint8Array ? head : new Uint8Array(head ?? 0);
  if (bytes.length === 0) return { ok: false, reason: 'empty' };
  const size = declaredImageSize(bytes);
  if (!size || !(size.width > 0 && size.height > 0)) {
    return { ok: false, reason: hasPictureSignature(bytes) ? 'unreadable' : 'notPicture' };
  }
  const { width, height } = size;
  if (width * height > MAX_BACKGROUND_PIXELS) return { ok: false, reason: 'tooLarge', width, height };
  return { ok: true, width, height };
}

/** The teacher's text for a refused picture (see checkPictureHead). */
export function pictureRefusalText(check) {
  if (check.reason === 'tooLarge') return PICTURE_TEXTS.tooLarge(check.width, check.height);
  return PICTURE_TEXTS[check.reason] ?? PICTURE_TEXTS.unreadable;
}
