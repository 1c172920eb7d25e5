import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { unzipSync } from 'fflate';

import {
  WorkbookGuardError,
  guardWorkbook,
  checkCompoundFile,
  checkFileSize,
  unpackZip,
  WORKBOOK_LIMITS,
} from '../../ui/js/workbook/guards.js';
import { readWorkbookBytes } from '../../ui/js/workbook/roster-read.js';
import { buildMinistryWorkbook } from './helpers/roster-fixtures.mjs';
import {
  rawZip,
  rosterParts,
  smallClass,
  zipBombWorkbook,
  xlsWithFatLoop,
  xlsWithDifatLoop,
  xlsWithBackwardChain,
} from './helpers/hostile-files.mjs';

const refused = (fn, pattern) => assert.throws(fn, (error) => error instanceof WorkbookGuardError && pattern.test(error.message));

describe('zip packages are read the way the workbook library reads them', () => {
  test('real packages pass, and the parts handed on are the package\'s own', () => {
    const bytes = buildMinistryWorkbook({ classes: [smallClass()] }, 'xlsx');
    const { kind, parts } = guardWorkbook(bytes);
    assert.equal(kind, 'zip');
    const expected = unzipSync(bytes);
    assert.deepEqual([...parts.keys()].sort(), Object.keys(expected).sort());
    for (const [name, content] of parts) assert.deepEqual(content, expected[name], name);
    assert.ok(readWorkbookBytes(rawZip(rosterParts())).SheetNames.length > 0, 'a package written part by part reads');
  });

  test('a part whose real output passes its declared size is refused as it inflates (lying sizes)', () => {
    // 1 KB or 0 bytes declared in the central entry and the local header alike; 80 MB inside.
    refused(() => guardWorkbook(zipBombWorkbook({ declared: 1024 })), /inflates past its size/);
    refused(() => guardWorkbook(zipBombWorkbook({ declared: 0 })), /inflates past its size/);
  });

  test('honest sizes past the budgets are refused on the real output too', () => {
    const limits = { ...WORKBOOK_LIMITS, maxZipUncompressedBytes: 200_000, maxZipPartBytes: 150_000 };
    const big = (name, n) => ({ name, data: new Uint8Array(n) });
    refused(() => unpackZip(rawZip([big('a.xml', 160_000)]), limits), /inflates past its size/);
    refused(() => unpackZip(rawZip([big('a.xml', 120_000), big('b.xml', 120_000)]), limits), /too large/);
    assert.equal(unpackZip(rawZip([big('a.xml', 120_000)]), limits).get('a.xml').length, 120_000);
  });

  test('a package that says one thing in one place and another elsewhere is refused', () => {
    const parts = rosterParts();
    const cases = [
      ['the end record\'s two counts disagree', rawZip(parts, { entriesHere: 60000 }), /counts disagree/],
      ['a local header gives another size', rawZip([...parts, { name: 'x.xml', data: 'abc', localSize: 1 }]), /local header disagrees/],
      ['a local header gives another name', rawZip([...parts, { name: 'x.xml', data: 'abc', localName: 'y.xml' }]), /local header disagrees/],
      ['a part appears twice', rawZip([...parts, { name: 'x.xml', data: 'a' }, { name: 'x.xml', data: 'b' }]), /twice/],
      ['a part shorter than declared', rawZip([...parts, { name: 'x.xml', data: 'abc', size: 10 }]), /another size/],
      ['a stored part whose sizes disagree', rawZip([...parts, { name: 'x.xml', data: 'abc', method: 0, size: 2 }]), /disagree/],
      ['an unknown compression', rawZip([...parts, { name: 'x.xml', data: 'abc', method: 12, payload: new Uint8Array(3) }]), /compression/],
    ];
    for (const [why, bytes, pattern] of cases) refused(() => guardWorkbook(bytes), pattern, why);
  });

  test('more shared strings or cells than a class list holds are refused before the library builds them', () => {
    const strings = { ...WORKBOOK_LIMITS, maxSharedStrings: 10 };
    const cells = { ...WORKBOOK_LIMITS, maxCells: 40 };
    const withPart = (name, data) => rosterParts().map((p) => (p.name === name ? { name, data } : p));
    const sst = (n) => `<sst xmlns="x">${'<si><t>a</t></si>'.repeat(n)}</sst>`;
    const sheet = (n) =>
      `<worksheet><cols><col min="1"/></cols><sheetData><row r="1">${'<c r="A1"><v>1</v></c>'.repeat(n)}${'<c r="B1" s="2"/>'.repeat(100)}</row></sheetData><conditionalFormatting><cfRule/></conditionalFormatting></worksheet>`;
    assert.equal(guardWorkbook(rawZip(withPart('xl/sharedStrings.xml', sst(10))), strings).kind, 'zip');
    refused(() => guardWorkbook(rawZip(withPart('xl/sharedStrings.xml', sst(11))), strings), /shared strings/);
    assert.equal(guardWorkbook(rawZip(withPart('xl/worksheets/sheet1.xml', sheet(40))), cells).kind, 'zip');
    refused(() => guardWorkbook(rawZip(withPart('xl/worksheets/sheet1.xml', sheet(41))), cells), /cells/);
  });

  test('the file size guard (shared with backups)', () => {
    checkFileSize(10, 10);
    refused(() => checkFileSize(11, 10), /larger/);
    refused(() => checkFileSize(Number.NaN, 10), /unknown/);
    refused(() => guardWorkbook(new Uint8Array(WORKBOOK_LIMITS.maxFileBytes + 1)), /larger/);
    refused(() => guardWorkbook(new TextEncoder().encode('plain text')), /not an Excel workbook/);
  });
});

describe('compound files: every chain the library walks is bounded', () => {
  test('a real .xls passes', () => {
    const info = checkCompoundFile(buildMinistryWorkbook({ classes: [smallClass()] }, 'xls'));
    assert.ok(info.sectorCount > 0);
  });

  test('hostile chains are refused before the library sees them', () => {
    const cases = [
      ['a loop on an unused directory entry', xlsWithFatLoop(), /loops/],
      ['an extension sector pointing at itself, count 0xFFFFFFFF', xlsWithDifatLoop(0xffffffff), /extension count/],
      ['an extension sector pointing at itself, count 3', xlsWithDifatLoop(3), /extension chain loops/],
      ['chains that cost the library quadratic time and memory', xlsWithBackwardChain(), /too long/],
    ];
    for (const [why, bytes, pattern] of cases) {
      assert.throws(() => readWorkbookBytes(bytes), (error) => error instanceof WorkbookGuardError && pattern.test(error.message), why);
    }
  });

  test('a directory entry pointing past the file is refused', () => {
    const bytes = xlsWithFatLoop();
    const view = new DataView(bytes.buffer);
    // the slot the loop was hung on now points far past the end
    const size = 1 << view.getUint16(0x1e, true);
    for (let at = size; at < bytes.length; at += 128) {
      if (view.getInt32(at + 0x78, true) === 8192) view.setInt32(at + 0x74, 1_000_000, true);
    }
    refused(() => checkCompoundFile(bytes), /out of range/);
  });
});
