// Broken and hostile workbooks, made byte by byte for the guard, import,
// export and end-to-end tests:
//
//   rawZip(entries, { entriesHere })     a zip written exactly as told, lies included
//   zipBombWorkbook({ declared, real })  a roster .xlsx with an extra part that declares
//                                        `declared` bytes and inflates to `real`
//   xlsWithFatLoop()                     a roster .xls whose unused directory entry starts
//                                        a sector chain that loops on itself
//   xlsWithDifatLoop(count)              a roster .xls whose allocation-table extension
//                                        sector points at itself, with the given count
//   xlsWithBackwardChains(n)             a compound file whose sectors form one chain that
//                                        runs backwards (quadratic for a naive reader)
import { deflateSync, unzipSync } from 'fflate';
import { buildMinistryWorkbook } from './roster-fixtures.mjs';

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes) {
  let c = 0xffffffff;
  for (let i = 0; i < bytes.length; i += 1) c = CRC_TABLE[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

const encoder = new TextEncoder();

/**
 * A zip package written exactly as described. Each entry: { name, data }
 * (the content, deflated unless `method` is 0) and optional lies:
 * `size`/`compressedSize`/`crc` (central and local), `localSize`,
 * `localName`. `entriesHere` overrides the end record's count of this disk.
 */
export function rawZip(entries, { entriesHere } = {}) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const content = typeof entry.data === 'string' ? encoder.encode(entry.data) : entry.data;
    const method = entry.method ?? 8;
    const payload = entry.payload ?? (method === 8 ? deflateSync(content) : content);
    const name = encoder.encode(entry.name);
    const localName = encoder.encode(entry.localName ?? entry.name);
    const crc = entry.crc ?? crc32(content);
    const size = entry.size ?? content.length;
    const compressedSize = entry.compressedSize ?? payload.length;
    const local = new Uint8Array(30 + localName.length);
    const lv = new DataView(local.buffer);
    lv.setUint32(0, 0x04034b50, true);
    lv.setUint16(4, 20, true);
    lv.setUint16(8, method, true);
    lv.setUint32(14, crc, true);
    lv.setUint32(18, compressedSize, true);
    lv.setUint32(22, entry.localSize ?? size, true);
    lv.setUint16(26, localName.length, true);
    local.set(localName, 30);
    locals.push(local, payload);
    const central = new Uint8Array(46 + name.length);
    const cv = new DataView(central.buffer);
    cv.setUint32(0, 0x02014b50, true);
    cv.setUint16(4, 20, true);
    cv.setUint16(6, 20, true);
    cv.setUint16(10, method, true);
    cv.setUint32(16, crc, true);
    cv.setUint32(20, compressedSize, true);
    cv.setUint32(24, size, true);
    cv.setUint16(28, name.length, true);
    cv.setUint32(42, offset, true);
    central.set(name, 46);
    centrals.push(central);
    offset += local.length + payload.length;
  }
  const directorySize = centrals.reduce((sum, c) => sum + c.length, 0);
  const end = new Uint8Array(22);
  const ev = new DataView(end.buffer);
  ev.setUint32(0, 0x06054b50, true);
  ev.setUint16(8, entriesHere ?? entries.length, true);
  ev.setUint16(10, entries.length, true);
  ev.setUint32(12, directorySize, true);
  ev.setUint32(16, offset, true);
  const parts = [...locals, ...centrals, end];
  const out = new Uint8Array(parts.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** The parts of a small real roster .xlsx, as { name, data } entries. */
export function rosterParts(classes) {
  const files = unzipSync(buildMinistryWorkbook({ classes: classes ?? [smallClass()] }, 'xlsx'));
  return Object.entries(files).map(([name, data]) => ({ name, data }));
}

export function smallClass() {
  return {
    code: 3001,
    fawj: 'أولى متوسط 3',
    students: [
      { matricule: '3000000000000001', nom: 'بن علي', prenom: 'محمد' },
      { matricule: '3000000000000002', nom: 'زروقي', prenom: 'فاطمة' },
    ],
  };
}

/**
 * A roster .xlsx plus one part that declares `declared` bytes (in its local
 * header and its central entry alike) and inflates to `real` zero bytes.
 */
export function zipBombWorkbook({ declared = 1024, real = 80 * 1024 * 1024 } = {}) {
  const zeros = new Uint8Array(real);
  const payload = deflateSync(zeros, { level: 9 });
  return rawZip([
    ...rosterParts(),
    { name: 'xl/media/image1.bin', data: new Uint8Array(0), payload, size: declared, crc: 0 },
  ]);
}

// ---------------------------------------------------------------------------
// Compound files

function cfbView(bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function cfbLayout(bytes) {
  const view = cfbView(bytes);
  const size = 1 << view.getUint16(0x1e, true);
  const fatSectors = [];
  for (let i = 0; i < 109; i += 1) {
    const id = view.getInt32(0x4c + 4 * i, true);
    if (id < 0) break;
    fatSectors.push(id);
  }
  const fatEntry = (id) => (fatSectors[Math.floor((id * 4) / size)] + 1) * size + ((id * 4) % size);
  const chain = (start) => {
    const ids = [];
    for (let id = start; id >= 0 && ids.length < 10000; id = view.getInt32(fatEntry(id), true)) ids.push(id);
    return ids;
  };
  return { view, size, fatSectors, fatEntry, chain, dirStart: view.getInt32(0x30, true) };
}

/** A roster .xls with room to spare: the bytes grown by `extra` free sectors. */
function roomyXls(extra) {
  const original = buildMinistryWorkbook({ classes: [smallClass()] }, 'xls');
  const { size } = cfbLayout(original);
  const bytes = new Uint8Array(original.length + extra * size);
  bytes.set(original);
  return bytes;
}

/**
 * A roster .xls whose unused directory slot claims a large stream starting in
 * the middle of a chain that loops: free sectors a → b → b. A reader that
 * follows every directory entry's chain without a bound never stops.
 */
export function xlsWithFatLoop() {
  const bytes = roomyXls(2);
  const { view, size, fatEntry, chain, dirStart } = cfbLayout(bytes);
  const sectorCount = bytes.length / size - 1;
  const a = sectorCount - 2;
  const b = sectorCount - 1;
  view.setInt32(fatEntry(a), b, true);
  view.setInt32(fatEntry(b), b, true);
  // an unused slot (type 0) of the directory
  for (const id of chain(dirStart)) {
    for (let entry = (id + 1) * size; entry < (id + 2) * size; entry += 128) {
      if (view.getUint8(entry + 0x42) === 0) {
        view.setInt32(entry + 0x74, b, true);
        view.setInt32(entry + 0x78, 8192, true);
        return bytes;
      }
    }
  }
  throw new Error('no unused directory slot');
}

/**
 * A roster .xls whose header lists an allocation-table extension sector that
 * points at itself, with the given extension count (0xFFFFFFFF or a huge one).
 */
export function xlsWithDifatLoop(count = 0xffffffff) {
  const bytes = roomyXls(1);
  const { view, size } = cfbLayout(bytes);
  const sector = bytes.length / size - 2;
  const base = (sector + 1) * size;
  for (let i = 0; i < size / 4 - 1; i += 1) view.setInt32(base + 4 * i, -1, true);
  view.setInt32(base + size - 4, sector, true);
  view.setInt32(0x44, sector, true);
  view.setUint32(0x48, count >>> 0, true);
  return bytes;
}

/**
 * A roster .xls grown by `n` free sectors chained backwards (k → k−1 → …):
 * a reader that walks a chain from every sector not yet reached walks
 * n²/2 steps.
 */
export function xlsWithBackwardChain(n = 90) {
  const bytes = roomyXls(n);
  const { view, size, fatSectors, fatEntry } = cfbLayout(bytes);
  const sectorCount = bytes.length / size - 1;
  if (sectorCount > fatSectors.length * (size / 4)) throw new Error('the allocation table has no room');
  const first = sectorCount - n;
  view.setInt32(fatEntry(first), -2, true);
  for (let k = 1; k < n; k += 1) view.setInt32(fatEntry(first + k), first + k - 1, true);
  return bytes;
}
