// Container and size guards for files chosen by the teacher (workbooks, and
// the size guard for backups). A workbook is checked the way the workbook
// library will read it, so that nothing the library does afterwards can run
// away with time or memory:
//
//   - a zip package (.xlsx): the end-of-directory record's two entry counts
//     agree, every local header agrees with its central entry, and every part
//     is inflated here under a byte budget counted on the real output, never
//     on the sizes the package declares. The checked parts are handed back,
//     so the library reads exactly what was checked;
//   - a compound file (.xls): every chain the library walks (the extension
//     chain of the allocation table, the sector chains it builds up front, the
//     directory, the small-stream table and the chain of every directory entry,
//     used or not) is walked here first, bounded by the sector count, and a
//     loop, an out-of-range sector or a file cut short is refused.
//
// Every check throws a `WorkbookGuardError`; none of them touches the DOM.

import { Inflate, zipSync } from '../../vendor/fflate/fflate.mjs';

// Bounds on what a chosen file may make the program do. A class list is a few
// dozen sheets of a few dozen rows; these leave ample room for real files.
export const WORKBOOK_LIMITS = Object.freeze({
  maxFileBytes: 32 * 1024 * 1024,
  maxZipEntries: 2000,
  maxZipUncompressedBytes: 64 * 1024 * 1024, // every part together, as inflated
  maxZipPartBytes: 48 * 1024 * 1024, // one part, as inflated
  // What the workbook library builds one object for, over the whole package:
  // the class lists of a big school hold a few thousand texts and some tens
  // of thousands of cells with a value; these bounds keep the library's
  // memory within about half the program's own.
  maxSharedStrings: 100000,
  maxCells: 100000, // cells with a value; styled empty cells are not built

});

/** A file refused by a guard; the message is for the log, never shown. */
export class WorkbookGuardError extends Error {
  constructor(message) {
    super(message);
    this.name = 'WorkbookGuardError';
  }
}

function refuse(message) {
  throw new WorkbookGuardError(message);
}

/** The bytes of a Uint8Array, ArrayBuffer or other typed array as a Uint8Array. */
export function asBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  throw new TypeError('not a byte buffer');
}

/** Refuses a file larger than `maxBytes` (the size guard backups share). */
export function checkFileSize(size, maxBytes) {
  if (!(Number.isFinite(size) && size >= 0)) refuse('size unknown');
  if (size > maxBytes) refuse(`file of ${size} bytes is larger than ${maxBytes}`);
}

const ZIP_MAGIC = [0x50, 0x4b, 0x03, 0x04];
const CFB_MAGIC = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1];

function startsWith(bytes, magic) {
  return bytes.length >= magic.length && magic.every((byte, i) => bytes[i] === byte);
}

/** 'zip', 'cfb' or null, from the file's first bytes. */
export function containerKind(bytes) {
  if (startsWith(bytes, ZIP_MAGIC)) return 'zip';
  if (startsWith(bytes, CFB_MAGIC)) return 'cfb';
  return null;
}

// ---------------------------------------------------------------------------
// Zip packages

const EOCD_SIGNATURE = 0x06054b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const INFLATE_CHUNK = 4096; // compressed bytes per step: at most ~4 MB of output each

function findEndOfDirectory(bytes, view) {
  const EOCD_SIZE = 22;
  const lowest = Math.max(0, bytes.length - EOCD_SIZE - 0xffff);
  for (let i = bytes.length - EOCD_SIZE; i >= lowest; i -= 1) {
    if (view.getUint32(i, true) === EOCD_SIGNATURE) return i;
  }
  return refuse('zip: no end of central directory');
}

const decoder = new TextDecoder('utf-8', { fatal: false });

function sameBytes(bytes, a, b, length) {
  for (let i = 0; i < length; i += 1) if (bytes[a + i] !== bytes[b + i]) return false;
  return true;
}

/**
 * The central directory of a zip package, checked against its local headers:
 * [{ name, method, compressedSize, size, dataStart }] in directory order.
 */
export function readZipDirectory(data, limits = WORKBOOK_LIMITS) {
  const bytes = asBytes(data);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  if (bytes.length < 22) refuse('zip: cut short');
  const eocd = findEndOfDirectory(bytes, view);
  const disk = view.getUint16(eocd + 4, true);
  const directoryDisk = view.getUint16(eocd + 6, true);
  const entriesHere = view.getUint16(eocd + 8, true);
  const entries = view.getUint16(eocd + 10, true);
  const directorySize = view.getUint32(eocd + 12, true);
  const directoryOffset = view.getUint32(eocd + 16, true);
  if (disk !== 0 || directoryDisk !== 0) refuse('zip: split archives are not read');
  if (entriesHere !== entries) refuse('zip: the two entry counts disagree');
  if (entries === 0xffff || directoryOffset === 0xffffffff || directorySize === 0xffffffff) {
    refuse('zip: 64-bit archives are not read');
  }
  if (entries > limits.maxZipEntries) refuse(`zip: ${entries} parts`);
  if (directoryOffset + directorySize > eocd) refuse('zip: central directory out of range');

  const parts = [];
  const names = new Set();
  let offset = directoryOffset;
  for (let n = 0; n < entries; n += 1) {
    if (offset + 46 > eocd || view.getUint32(offset, true) !== CENTRAL_SIGNATURE) refuse('zip: bad central directory');
    const flags = view.getUint16(offset + 8, true);
    const method = view.getUint16(offset + 10, true);
    const crc = view.getUint32(offset + 16, true);
    const compressedSize = view.getUint32(offset + 20, true);
    const size = view.getUint32(offset + 24, true);
    const nameLength = view.getUint16(offset + 28, true);
    const extraLength = view.getUint16(offset + 30, true);
    const commentLength = view.getUint16(offset + 32, true);
    const localOffset = view.getUint32(offset + 42, true);
    const nameStart = offset + 46;
    if (nameStart + nameLength > eocd) refuse('zip: bad central directory');
    const name = decoder.decode(bytes.subarray(nameStart, nameStart + nameLength));
    if (flags & 0x1) refuse('zip: encrypted part');
    if (method !== 0 && method !== 8) refuse('zip: unknown compression');
    if (names.has(name)) refuse('zip: a part name appears twice');
    names.add(name);

    // The local header must say what the central entry says.
    if (localOffset + 30 > directoryOffset || view.getUint32(localOffset, true) !== LOCAL_SIGNATURE) {
      refuse('zip: local header missing');
    }
    const localNameLength = view.getUint16(localOffset + 26, true);
    const localExtraLength = view.getUint16(localOffset + 28, true);
    if (view.getUint16(localOffset + 8, true) !== method) refuse('zip: local header disagrees (method)');
    if (localNameLength !== nameLength || !sameBytes(bytes, localOffset + 30, nameStart, nameLength)) {
      refuse('zip: local header disagrees (name)');
    }
    const localFlags = view.getUint16(localOffset + 6, true);
    if (!(localFlags & 0x8)) {
      // Without a trailing data descriptor the local header carries the sizes.
      if (
        view.getUint32(localOffset + 14, true) !== crc ||
        view.getUint32(localOffset + 18, true) !== compressedSize ||
        view.getUint32(localOffset + 22, true) !== size
      ) {
        refuse('zip: local header disagrees (sizes)');
      }
    }
    const dataStart = localOffset + 30 + localNameLength + localExtraLength;
    if (dataStart + compressedSize > directoryOffset) refuse('zip: part data out of range');
    if (method === 0 && compressedSize !== size) refuse('zip: stored part sizes disagree');
    parts.push({ name, method, compressedSize, size, dataStart });
    offset = nameStart + nameLength + extraLength + commentLength;
  }
  return parts;
}

// Inflates one part, counting the real output against the budgets; stops as
// soon as either is passed.
function inflatePart(bytes, part, budget, limits) {
  const input = bytes.subarray(part.dataStart, part.dataStart + part.compressedSize);
  if (part.method === 0) {
    budget.used += input.length;
    if (budget.used > limits.maxZipUncompressedBytes) refuse('zip: content too large');
    return input.slice();
  }
  const chunks = [];
  let produced = 0;
  let ended = false;
  const inflater = new Inflate((chunk, final) => {
    produced += chunk.length;
    budget.used += chunk.length;
    if (produced > part.size || produced > limits.maxZipPartBytes) refuse('zip: a part inflates past its size');
    if (budget.used > limits.maxZipUncompressedBytes) refuse('zip: content too large');
    chunks.push(chunk);
    if (final) ended = true;
  });
  try {
    for (let at = 0; at < input.length; at += INFLATE_CHUNK) {
      const end = Math.min(at + INFLATE_CHUNK, input.length);
      inflater.push(input.subarray(at, end), end === input.length);
    }
    if (input.length === 0) inflater.push(new Uint8Array(0), true);
  } catch (error) {
    if (error instanceof WorkbookGuardError) throw error;
    refuse('zip: a part does not inflate');
  }
  if (!ended && produced > 0) refuse('zip: a part is cut short');
  if (produced !== part.size) refuse('zip: a part inflates to another size than declared');
  if (chunks.length === 1) return chunks[0];
  const out = new Uint8Array(produced);
  let at = 0;
  for (const chunk of chunks) {
    out.set(chunk, at);
    at += chunk.length;
  }
  return out;
}

/**
 * Every part of a zip package, inflated under the byte budgets, as a map of
 * part name → bytes (in directory order). Refuses what the guards refuse.
 */
export function unpackZip(data, limits = WORKBOOK_LIMITS) {
  const bytes = asBytes(data);
  const parts = readZipDirectory(bytes, limits);
  const budget = { used: 0 };
  const files = new Map();
  for (const part of parts) files.set(part.name, inflatePart(bytes, part, budget, limits));
  return files;
}

// How many elements of the given local name (without any namespace prefix)
// the markup holds, counted on the bytes: the tag names are ASCII. With
// `withContent`, empty elements (<c r="B2" s="1"/>, a cell with a style and
// no value, which the library does not build) are not counted.
function countElements(bytes, localName, withContent = false) {
  const name = Array.from(localName, (ch) => ch.charCodeAt(0));
  const isNameByte = (b) => (b >= 0x61 && b <= 0x7a) || (b >= 0x41 && b <= 0x5a) || (b >= 0x30 && b <= 0x39) || b === 0x5f || b === 0x2d || b === 0x2e;
  let count = 0;
  for (let i = bytes.indexOf(0x3c); i >= 0; i = bytes.indexOf(0x3c, i + 1)) {
    // the tag name runs to the first byte that cannot be in it; its local part follows the last ':'
    let j = i + 1;
    let local = j;
    while (j < bytes.length && (isNameByte(bytes[j]) || bytes[j] === 0x3a)) {
      if (bytes[j] === 0x3a) local = j + 1;
      j += 1;
    }
    if (j - local !== name.length) continue;
    let same = true;
    for (let k = 0; k < name.length && same; k += 1) same = bytes[local + k] === name[k];
    if (!same) continue;
    if (withContent) {
      const end = bytes.indexOf(0x3e, j);
      if (end > 0 && bytes[end - 1] === 0x2f) continue;
    }
    count += 1;
  }
  return count;
}

/**
 * Refuses a package whose shared-string table or sheets hold more elements
 * than the limits: the library builds an object for each, so their number,
 * not the bytes, is what its memory grows with.
 */
export function checkPackageCounts(parts, limits = WORKBOOK_LIMITS) {
  let strings = 0;
  let cells = 0;
  for (const [name, content] of parts) {
    if (/^xl\/sharedStrings[^/]*\.xml$/i.test(name)) strings += countElements(content, 'si');
    else if (/^xl\/worksheets\/[^/]+\.xml$/i.test(name)) cells += countElements(content, 'c', true);
    if (strings > limits.maxSharedStrings) refuse(`zip: more than ${limits.maxSharedStrings} shared strings`);
    if (cells > limits.maxCells) refuse(`zip: more than ${limits.maxCells} cells`);
  }
}

/** A zip package of the given parts (map of name → bytes), deflated or stored. */
export function packZip(files, { store = false } = {}) {
  const tree = Object.create(null);
  for (const [name, content] of files) tree[name] = store ? [content, { level: 0 }] : content;
  return zipSync(tree, { level: store ? 0 : 6 });
}


// ---------------------------------------------------------------------------
// Compound files

const ENDOFCHAIN = -2;
const FREESECT = -1;

/**
 * Checks an .xls compound file the way the workbook library will read it.
 * The library builds a sector chain from every sector up front, walks the
 * chain of every directory entry whose size calls for ordinary sectors and the
 * small-stream chain of the others; a chain that loops or runs off the file
 * would keep it going until memory runs out. A file cut short is refused too:
 * the library would find an empty or partial class list in it.
 */
export function checkCompoundFile(data) {
  const bytes = asBytes(data);
  if (bytes.length < 512) refuse('xls: header cut short');
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const major = view.getUint16(0x1a, true);
  const shift = view.getUint16(0x1e, true);
  if (!((major === 3 && shift === 9) || (major === 4 && shift === 12))) refuse('xls: bad version or sector size');
  const size = 1 << shift;
  if (bytes.length < size) refuse('xls: header cut short');
  const sectorCount = Math.ceil(bytes.length / size) - 1;
  const int32 = (offset) => (offset + 4 <= bytes.length ? view.getInt32(offset, true) : 0);
  const sectorOffset = (id) => (id + 1) * size;
  const whole = (id) => id >= 0 && id < sectorCount && sectorOffset(id) + size <= bytes.length;

  // Allocation table sectors: the header's list up to its first free entry,
  // then the extension chain, as many hops as the header says.
  const fatAddrs = [];
  for (let i = 0; i < 109; i += 1) {
    const id = int32(0x4c + 4 * i);
    if (id < 0) break;
    fatAddrs.push(id);
  }
  let extension = int32(0x44);
  let hops = int32(0x48);
  if (hops < 0 || hops > sectorCount) refuse('xls: extension count out of range');
  const seenExtension = new Set();
  while (extension !== FREESECT) {
    if (extension === ENDOFCHAIN) {
      if (hops !== 0) refuse('xls: extension chain shorter than declared');
      break;
    }
    if (extension < 0 || extension >= sectorCount) refuse('xls: extension sector out of range');
    if (seenExtension.has(extension) || seenExtension.size > sectorCount) refuse('xls: extension chain loops');
    seenExtension.add(extension);
    if (!whole(extension)) refuse('xls: allocation table cut short');
    const base = sectorOffset(extension);
    for (let i = 0; i < size / 4 - 1; i += 1) {
      const id = int32(base + 4 * i);
      if (id === ENDOFCHAIN) break;
      fatAddrs.push(id);
    }
    if (hops < 1) break;
    hops -= 1;
    extension = int32(base + size - 4);
  }
  // Unused slots of an extension sector are listed as free; the library keeps
  // them, and only ever looks one up for a sector past the end of the file.
  const listed = fatAddrs.filter((id) => id !== FREESECT);
  if (listed.length > sectorCount) refuse('xls: allocation table larger than the file');
  for (const id of listed) if (!whole(id)) refuse('xls: allocation table cut short');

  // The next sector of a chain as the library reads it; -1 when the
  // allocation table has no sector for it (the library stops there).
  const next = (id) => {
    const addr = fatAddrs[Math.floor((id * 4) / size)];
    if (addr === undefined || addr < 0 || addr >= sectorCount) return FREESECT;
    return int32(sectorOffset(addr) + ((id * 4) & (size - 1)));
  };

  // The library's up-front pass: a chain from every sector not yet reached,
  // starting at the directory and wrapping round; each walk stops where it
  // meets itself. The total length of these chains is what it costs, in time
  // and in memory, so it is held to a few times the sector count.
  const dirStart = int32(0x30);
  const budget = 4 * sectorCount + 1024;
  let steps = 0;
  const reached = new Uint8Array(sectorCount);
  const chainStarts = new Set();
  for (let i = 0; i < sectorCount; i += 1) {
    let k = i + dirStart;
    if (k >= sectorCount) k -= sectorCount;
    if (k < 0 || k >= sectorCount || reached[k]) continue;
    chainStarts.add(k);
    const seen = new Set();
    for (let j = k; j >= 0; ) {
      seen.add(j);
      if (j < sectorCount) reached[j] = 1;
      steps += 1;
      if (steps > budget) refuse('xls: sector chains too long');
      j = next(j);
      if (seen.has(j)) break;
    }
  }

  // A chain the library follows from a directory entry: refused when it loops,
  // leaves the file or is longer than the file.
  let entrySteps = 0;
  const chain = (start) => {
    const ids = [];
    const seen = new Set();
    for (let id = start; id >= 0; id = next(id)) {
      if (id >= sectorCount) refuse('xls: sector out of range');
      if (seen.has(id)) refuse('xls: sector chain loops');
      seen.add(id);
      ids.push(id);
      entrySteps += 1;
      if (entrySteps > budget) refuse('xls: sector chains too long');
    }
    return ids;
  };
  const requireStream = (ids, length) => {
    if (ids.length * size < length) refuse('xls: stream longer than its sectors');
    if (ids.length === 0) return;
    for (const id of ids.slice(0, -1)) if (!whole(id)) refuse('xls: file cut short');
    const last = ids[ids.length - 1];
    if (sectorOffset(last) + (length - (ids.length - 1) * size) > bytes.length) refuse('xls: file cut short');
  };

  if (dirStart < 0 || dirStart >= sectorCount) refuse('xls: directory out of range');
  const directory = chain(dirStart);
  for (const id of directory) if (!whole(id)) refuse('xls: directory cut short');
  const miniFatStart = int32(0x3c);
  const miniFatCount = int32(0x40);
  const miniFat = miniFatCount > 0 && miniFatStart >= 0 ? chain(miniFatStart) : [];
  for (const id of miniFat) if (!whole(id)) refuse('xls: small-stream table cut short');
  const miniNext = (id) => {
    const at = id * 4;
    const sector = miniFat[Math.floor(at / size)];
    return sector === undefined ? FREESECT : int32(sectorOffset(sector) + (at % size));
  };

  const cutoff = 4096;
  let miniStore = ENDOFCHAIN;
  for (const id of directory) {
    for (let entry = sectorOffset(id); entry < sectorOffset(id) + size; entry += 128) {
      const type = view.getUint8(entry + 0x42);
      const start = int32(entry + 0x74);
      const length = int32(entry + 0x78);
      if (length < 0 && start < 0) continue; // an empty slot
      if (type === 5) {
        miniStore = start;
        if (start >= 0) requireStream(chain(start), length);
      } else if (length >= cutoff) {
        // Ordinary sectors, whatever the entry's type: the library reads them all.
        const ids = chain(start);
        if (type === 2 || type === 5) requireStream(ids, length);
      } else if (length > 0 && start >= 0 && miniStore >= 0) {
        // The small-stream table: bounded by the length, but a loop is still refused.
        const seen = new Set();
        for (let m = start, left = length; left > 0 && m >= 0; m = miniNext(m), left -= 64) {
          if (seen.has(m)) refuse('xls: small-stream chain loops');
          seen.add(m);
        }
      }
    }
  }
  return { sectorCount, chainStarts: chainStarts.size };
}

// ---------------------------------------------------------------------------
// The whole check of a chosen workbook

/**
 * Checks workbook bytes and gives back what the workbook library is to read:
 * for a zip package, a stored (uncompressed) package of exactly the parts
 * checked and inflated here; for a compound file, the bytes themselves.
 * `parts` (zip only) is the map of part name → bytes. Throws a
 * `WorkbookGuardError` for anything refused, including files that are no
 * workbook container at all.
 */
export function guardWorkbook(data, limits = WORKBOOK_LIMITS) {
  const bytes = asBytes(data);
  checkFileSize(bytes.length, limits.maxFileBytes);
  const kind = containerKind(bytes);
  if (kind === 'zip') {
    const parts = unpackZip(bytes, limits);
    checkPackageCounts(parts, limits);
    return { kind, parts };
  }
  if (kind === 'cfb') {
    checkCompoundFile(bytes);
    return { kind, bytes };
  }
  return refuse('not an Excel workbook');
}
