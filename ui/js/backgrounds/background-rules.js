// Custom backgrounds, the rules: the three roles and their defaults, which
// role a screen shows, what applying a role changes, the only image
// addresses that may reach a style, and how far a chosen image is scaled
// down before it is stored.
//
// Everything here is pure: no DOM, no store. The shell's backgrounds module
// holds the images and touches the page.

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
});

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
