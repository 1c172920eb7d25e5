// A hand-made roster package whose mark cells hold formulas, errors, dates,
// booleans, percentages, formatted numbers and text, with what a spreadsheet
// program keeps beside the cells: protection, validation, conditional
// formatting, styles, widths and a calculation chain. Its sheet claims the
// whole grid as its dimension. Used by the export tests and end to end.
import { rawZip } from './hostile-files.mjs';


const SHEET_PARTS = {
  '[Content_Types].xml':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>',
  '_rels/.rels':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>',
  'xl/workbook.xml':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><workbookProtection lockStructure="1"/><sheets><sheet name="1 &amp; 2" sheetId="1" r:id="rId1"/></sheets></workbook>',
  'xl/_rels/workbook.xml.rels':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/><Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/></Relationships>',
  'xl/styles.xml':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="2"><numFmt numFmtId="164" formatCode="0.0"/><numFmt numFmtId="165" formatCode="d"/></numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts><fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills><borders count="1"><border/></borders><cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs><cellXfs count="5"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/><xf numFmtId="9" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0" applyProtection="1"><protection locked="0"/></xf></cellXfs></styleSheet>',
  'xl/calcChain.xml':
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><c r="D2" i="1"/></calcChain>',
};

const is = (text) => `t="inlineStr"><is><t>${text}</t></is>`;
const SHEET_CELLS = {
  header: `<row r="1"><c r="A1" ${is('رقم التعريف')}</c><c r="B1" ${is('اللقب')}</c><c r="C1" ${is('الاسم')}</c><c r="D1" ${is('الفرض')}</c><c r="E1" ${is('الاختبار')}</c></row>`,
  rows: [
    // formula | plain mark
    `<row r="2"><c r="A2" ${is('1000001')}</c><c r="B2" ${is('أ')}</c><c r="C2" ${is('ب')}</c><c r="D2" s="4"><f>2*6</f><v>12</v></c><c r="E2" s="4"><v>15</v></c></row>`,
    // error | date shown as its day
    `<row r="3"><c r="A3" ${is('1000002')}</c><c r="B3" ${is('ج')}</c><c r="C3" ${is('د')}</c><c r="D3" s="4" t="e"><v>#DIV/0!</v></c><c r="E3" s="3"><v>45000</v></c></row>`,
    // boolean | percentage
    `<row r="4"><c r="A4" ${is('1000003')}</c><c r="B4" ${is('ه')}</c><c r="C4" ${is('و')}</c><c r="D4" s="4" t="b"><v>1</v></c><c r="E4" s="1"><v>0.5</v></c></row>`,
    // 12.345678 shown "0.0" | "12 abs"
    `<row r="5"><c r="A5" ${is('1000004')}</c><c r="B5" ${is('ز')}</c><c r="C5" ${is('ح')}</c><c r="D5" s="2"><v>12.345678</v></c><c r="E5" s="4" ${is('12 abs')}</c></row>`,
    // the marks the teacher changes and empties
    `<row r="6"><c r="A6" ${is('1000005')}</c><c r="B6" ${is('ط')}</c><c r="C6" ${is('ي')}</c><c r="D6" s="4"><v>10</v></c><c r="E6" s="4"><v>11</v></c></row>`,
    // no cell under the first mark (typed into), an invalid mark typed over the second
    `<row r="7" spans="1:5"><c r="A7" ${is('1000006')}</c><c r="B7" ${is('ك')}</c><c r="C7" ${is('ل')}</c><c r="E7" s="4"><v>9</v></c></row>`,
  ],
};

export function sheetXml() {
  return (
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">' +
    '<dimension ref="A1:XFD1048576"/><sheetViews><sheetView rightToLeft="1" workbookViewId="0"/></sheetViews><cols><col min="1" max="1" width="22" customWidth="1"/></cols>' +
    `<sheetData>${SHEET_CELLS.header}${SHEET_CELLS.rows.join('')}</sheetData>` +
    '<sheetProtection sheet="1" objects="1" scenarios="1"/>' +
    '<conditionalFormatting sqref="D2:E7"><cfRule type="cellIs" dxfId="0" priority="1" operator="lessThan"><formula>10</formula></cfRule></conditionalFormatting>' +
    '<dataValidations count="1"><dataValidation type="decimal" allowBlank="1" showErrorMessage="1" sqref="D2:E7"><formula1>0</formula1><formula2>20</formula2></dataValidation></dataValidations>' +
    '<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>'
  );
}

export function sourcePackage() {
  const parts = { ...SHEET_PARTS, 'xl/worksheets/sheet1.xml': sheetXml() };
  return rawZip(Object.entries(parts).map(([name, data]) => ({ name, data })));
}

