// The roster export's rewriting of the source workbook: only the mapped mark
// cells whose value the teacher changed are written; every other cell and
// every other part of the package stays as the file holds it.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { unzipSync } from 'fflate';

import { XLSX } from '../../ui/js/workbook/xlsx-lib.js';
import { markCellChange, patchSheetXml, patchSourceWorkbook, shiftFormula } from '../../ui/js/workbook/roster-patch.js';
import { rosterExportPlan } from '../../ui/js/workbook/roster-export.js';
import { readRosters } from '../../ui/js/workbook/roster-read.js';
import { buildImportedCahiers } from '../../ui/js/workbook/roster-cahiers.js';
import { sheetXml, sourcePackage } from './helpers/formula-roster.mjs';

const decode = (bytes) => new TextDecoder().decode(bytes);

describe('the cell-by-cell rule', () => {
  const date = new Date(Date.UTC(2023, 2, 15));
  // [what the sheet holds, the program's (valid) mark, what happens]
  const cases = [
    ['a formula whose cached value is the mark', { t: 'n', v: 12, f: '2*6', w: '12' }, '12', null],
    ['a formula the teacher changed', { t: 'n', v: 12, f: '2*6', w: '12' }, '13', { number: 13 }],
    ['an error emptied by the teacher', { t: 'e', v: 7, w: '#DIV/0!' }, '', { remove: true }],
    ['a date shown as its day', { t: 'd', v: date, w: '15' }, '15', null],
    ['a boolean changed', { t: 'b', v: true, w: 'TRUE' }, '1', { number: 1 }],
    ['a percentage read as 50%, emptied', { t: 'n', v: 0.5, w: '50%' }, '', { remove: true }],
    ['12.345678 shown "0.0", unchanged', { t: 'n', v: 12.345678, w: '12.3' }, '12.3', null],
    ['12.345678 shown "0.0", changed', { t: 'n', v: 12.345678, w: '12.3' }, '12', { number: 12 }],
    ['"12 abs" replaced by a mark', { t: 's', v: '12 abs', w: '12 abs' }, '12', { number: 12 }],
    ['an unchanged mark', { t: 'n', v: 14, w: '14' }, '14', null],
    ['an unchanged mark written differently', { t: 'n', v: 14.5, w: '14.50' }, '14.5', null],
    ['a changed mark', { t: 'n', v: 14, w: '14' }, '15.5', { number: 15.5 }],
    ['an emptied mark', { t: 'n', v: 14, w: '14' }, '', { remove: true }],
    ['an empty cell left empty', null, '', null],
    ['an empty stub left empty', { t: 'z' }, '', null],
    ['a mark typed into an empty cell', null, '9', { number: 9 }],
  ];
  test('a table of source cells and program marks', () => {
    for (const [why, cell, text, expected] of cases) assert.deepEqual(markCellChange(cell, text), expected, why);
  });
});

function importedCahier(bytes) {
  const { rosters } = readRosters(bytes);
  const [cahier] = buildImportedCahiers(rosters, [], 'wb_1');
  return cahier;
}

describe('an .xlsx source is patched in place', () => {
  const source = sourcePackage();

  test('what the import reads from the mixed cells', () => {
    const cahier = importedCahier(source);
    assert.deepEqual(
      cahier.students.map((s) => [s.values.devoir, s.values.examen]),
      [['12', '15'], ['#DIV/0!', '15'], ['TRUE', '50%'], ['12.3', '12 abs'], ['10', '11'], ['', '9']],
    );
  });

  test('an export with nothing changed gives the source back part by part, even with invalid marks', () => {
    const cahier = importedCahier(source);
    const { sheets, invalid } = rosterExportPlan([cahier]);
    assert.deepEqual(invalid.map((i) => i.value), ['#DIV/0!', 'TRUE', '50%', '12 abs']);
    const out = patchSourceWorkbook(source, sheets);
    assert.equal(out.changed, 0);
    const before = unzipSync(source);
    const after = unzipSync(Buffer.from(out.base64, 'base64'));
    assert.deepEqual(Object.keys(after), Object.keys(before));
    for (const name of Object.keys(before)) assert.deepEqual(after[name], before[name], name);
  });

  test('only the changed <c> elements differ; protection, validation, formatting, styles survive byte for byte', () => {
    const cahier = importedCahier(source);
    const [, , , , fifth, sixth] = cahier.students;
    fifth.values.devoir = '13'; // changed
    fifth.values.examen = ''; // emptied
    sixth.values.devoir = '14,5'; // typed into a missing cell
    sixth.values.examen = '25'; // invalid: the source's 9 stays
    const { sheets } = rosterExportPlan([cahier]);
    const out = patchSourceWorkbook(source, sheets);
    assert.equal(out.changed, 3);
    const before = unzipSync(source);
    const after = unzipSync(Buffer.from(out.base64, 'base64'));
    for (const name of Object.keys(before)) {
      if (name !== 'xl/worksheets/sheet1.xml') assert.deepEqual(after[name], before[name], name);
    }
    const expected = sheetXml()
      .replace('<c r="D6" s="4"><v>10</v></c>', '<c r="D6" s="4"><v>13</v></c>')
      .replace('<c r="E6" s="4"><v>11</v></c>', '<c r="E6" s="4"/>')
      .replace('<c r="E7" s="4"><v>9</v></c>', '<c r="D7"><v>14.5</v></c><c r="E7" s="4"><v>9</v></c>');
    assert.equal(decode(after['xl/worksheets/sheet1.xml']), expected);

    const back = XLSX.read(Buffer.from(out.base64, 'base64'), { type: 'buffer', cellFormula: true });
    const sheet = back.Sheets['1 & 2'];
    assert.equal(sheet.D2.f, '2*6');
    assert.equal(sheet.E3.v, 45000);
    assert.equal(sheet.D5.v, 12.345678);
    assert.equal(sheet.E7.v, 9);
  });

  test('a changed formula cell becomes its mark and the stale calculation chain goes', () => {
    const cahier = importedCahier(source);
    cahier.students[0].values.devoir = '11';
    const out = patchSourceWorkbook(source, rosterExportPlan([cahier]).sheets);
    const after = unzipSync(Buffer.from(out.base64, 'base64'));
    assert.equal(after['xl/calcChain.xml'], undefined);
    assert.doesNotMatch(decode(after['xl/_rels/workbook.xml.rels']), /calcChain/);
    assert.doesNotMatch(decode(after['[Content_Types].xml']), /calcChain/);
    assert.match(decode(after['xl/worksheets/sheet1.xml']), /<c r="D2" s="4"><v>11<\/v><\/c>/);
    assert.equal(XLSX.read(Buffer.from(out.base64, 'base64'), { type: 'buffer' }).Sheets['1 & 2'].D2.v, 11);
  });
});

describe('patching sheet XML', () => {
  test('rows and cells are inserted in order where they are missing', () => {
    const xml = '<worksheet><sheetData><row r="2"><c r="B2"><v>1</v></c></row><row r="5"/></sheetData></worksheet>';
    const { xml: out } = patchSheetXml(xml, [
      { r: 0, c: 0, number: 1 },
      { r: 1, c: 0, number: 2 },
      { r: 1, c: 3, number: 3 },
      { r: 4, c: 1, number: 4 },
      { r: 9, c: 2, number: 5 },
    ]);
    assert.equal(
      out,
      '<worksheet><sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c><c r="B2"><v>1</v></c><c r="D2"><v>3</v></c></row>' +
        '<row r="5"><c r="B5"><v>4</v></c></row><row r="10"><c r="C10"><v>5</v></c></row></sheetData></worksheet>',
    );
    assert.equal(patchSheetXml('<worksheet><sheetData/></worksheet>', [{ r: 0, c: 27, number: 7 }]).xml, '<worksheet><sheetData><row r="1"><c r="AB1"><v>7</v></c></row></sheetData></worksheet>');
  });

  test('a mark over the first cell of a shared formula: every other cell of the group keeps its own formula', () => {
    const xml =
      '<worksheet><sheetData>' +
      '<row r="2"><c r="A2"><v>1</v></c><c r="D2" s="4"><f t="shared" ref="D2:D4" si="0">A2*2+$A$1&amp;"A2"</f><v>2</v></c></row>' +
      '<row r="3"><c r="A3"><v>2</v></c><c r="D3" s="4"><f t="shared" si="0"/><v>4</v></c></row>' +
      '<row r="4"><c r="A4"><v>3</v></c><c r="D4" s="4"><f t="shared" si="0"/><v>6</v></c><c r="E4"><f t="shared" ref="E4" si="1">D4</f><v>6</v></c></row>' +
      '</sheetData></worksheet>';
    const out = patchSheetXml(xml, [{ r: 1, c: 3, number: 15 }]);
    assert.equal(
      out.xml,
      '<worksheet><sheetData>' +
        '<row r="2"><c r="A2"><v>1</v></c><c r="D2" s="4"><v>15</v></c></row>' +
        '<row r="3"><c r="A3"><v>2</v></c><c r="D3" s="4"><f>A3*2+$A$1&amp;"A2"</f><v>4</v></c></row>' +
        '<row r="4"><c r="A4"><v>3</v></c><c r="D4" s="4"><f>A4*2+$A$1&amp;"A2"</f><v>6</v></c><c r="E4"><f t="shared" ref="E4" si="1">D4</f><v>6</v></c></row>' +
        '</sheetData></worksheet>',
    );
    assert.equal(out.formulaReplaced, true);
  });

  test('formulas move as a spreadsheet program moves them', () => {
    const cases = [
      ['A1+$B$2+B$3+$C4', 1, 1, 'B2+$B$2+C$3+$C5'],
      ['SUM(A1:A3)/LOG10(A1)', 2, 0, 'SUM(A3:A5)/LOG10(A3)'],
      ['"A1"&A1&"x""B2"', 0, 2, '"A1"&C1&"x""B2"'],
      ["Feuil1!A1+'ورقة 2'!B2", 1, 0, "Feuil1!A2+'ورقة 2'!B3"],
      ['A2-1', -2, 0, '#REF!-1'],
    ];
    for (const [formula, dr, dc, expected] of cases) assert.equal(shiftFormula(formula, dr, dc), expected, formula);
  });

  test('a sheet that names its namespace with a prefix keeps it', () => {
    const xml = '<x:worksheet><x:cols><x:col min="1"/></x:cols><x:sheetData><x:row r="1"><x:c r="A1" s="1"><x:f>B1</x:f><x:v>3</x:v></x:c><x:c r="C1"><x:v>4</x:v></x:c></x:row></x:sheetData></x:worksheet>';
    const out = patchSheetXml(xml, [{ r: 0, c: 0, number: 5 }, { r: 0, c: 1, number: 6 }, { r: 2, c: 0, number: 7 }]);
    assert.equal(
      out.xml,
      '<x:worksheet><x:cols><x:col min="1"/></x:cols><x:sheetData><x:row r="1"><x:c r="A1" s="1"><x:v>5</x:v></x:c><x:c r="B1"><x:v>6</x:v></x:c><x:c r="C1"><x:v>4</x:v></x:c></x:row>' +
        '<x:row r="3"><x:c r="A3"><x:v>7</x:v></x:c></x:row></x:sheetData></x:worksheet>',
    );
    assert.equal(out.formulaReplaced, true);
  });
});

describe('an .xls source becomes .xlsx, every cell kept', () => {
  test('values, types, number formats and formulas come through; only the changed mark differs', () => {
    const rows = [
      ['رقم التعريف', 'اللقب', 'الاسم', 'الفرض', 'الاختبار'],
      ['1000001', 'أ', 'ب', 12, 0.5],
      ['1000002', 'ج', 'د', 12.345678, 'غ'],
    ];
    const ws = XLSX.utils.aoa_to_sheet(rows);
    ws.E2.z = '0%';
    ws.D3.z = '0.0';
    ws.F2 = { t: 'n', v: 45000, z: 'dd/mm/yyyy' };
    ws.G2 = { t: 'n', v: 24, f: 'D2*2' };
    ws['!ref'] = 'A1:IV65536'; // claims the whole old grid
    const wb = XLSX.utils.book_new();
    XLSX.utils.book_append_sheet(wb, ws, 'S');
    const source = new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'biff8' }));
    const cahier = importedCahier(source);
    cahier.students[0].values.devoir = '13';
    const out = patchSourceWorkbook(source, rosterExportPlan([cahier]).sheets);
    assert.equal(out.kind, 'xls');
    assert.equal(out.changed, 1);
    const back = XLSX.read(Buffer.from(out.base64, 'base64'), { type: 'buffer', cellNF: true, cellFormula: true });
    const s = back.Sheets.S;
    assert.equal(s['!ref'], 'A1:G3');
    assert.deepEqual([s.D2.t, s.D2.v], ['n', 13]);
    assert.deepEqual([s.E2.v, s.E2.z, s.E2.w], [0.5, '0%', '50%']);
    assert.deepEqual([s.D3.v, s.D3.z], [12.345678, '0.0']);
    assert.deepEqual([s.E3.t, s.E3.v], ['s', 'غ']);
    assert.deepEqual([s.F2.v, s.F2.z], [45000, 'dd/mm/yyyy']);
    assert.equal(s.G2.v, 24, 'the library writes no .xls formulas, so the fixture holds the value only');
    assert.equal(s.A2.v, '1000001');
  });
});
