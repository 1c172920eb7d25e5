// Builders of roster workbooks shaped like the ministry's class lists, as
// .xlsx or .xls (BIFF8) bytes, for the import, export and end-to-end tests.
//
//   buildMinistryWorkbook({ classes: [{ code, title?, school?, students }] }, 'xlsx' | 'xls')
//   buildPlainWorkbook({ classes: [{ name, titles?, headers?, students }] }, 'xlsx' | 'xls')
//   workbookFromSheets([{ name, rows, merges? }], 'xlsx' | 'xls')
//
// A student is { matricule, nom, prenom, date_n?, obs?, ...marks }, the marks
// keyed by the sheet's mark header ('01', '04', '09' in the ministry layout,
// 'الفرض', 'الاختبار' in the plain one). A missing value leaves the cell out.
import { XLSX } from '../../../ui/js/workbook/xlsx-lib.js';

// The ministry's header row (codes) and the label row right under it.
export const MINISTRY_HEADER_CODES = Object.freeze(['matricule', 'nom', 'prenom', 'date_n', '01', '04', '09', 'obs']);
export const MINISTRY_LABELS = Object.freeze([
  'رقم التعريف',
  'اللقب',
  'الاسم',
  'تاريخ الميلاد',
  'التقويم /20',
  'الفرض /20',
  'الاختبار /20',
  'التقدير\nات',
]);

// The plain layout: Arabic headings, no label row.
export const PLAIN_HEADERS = Object.freeze(['رقم التعريف', 'اللقب', 'الاسم', 'تاريخ الميلاد', 'الفرض', 'الاختبار', 'التقديرات']);

export const DEFAULT_SCHOOL = 'متوسطة الشهيد العربي بن مهيدي - وهران';

export function ministryInfoLine({
  fasl = 'الفصل الثالث',
  sana = '2025-2026',
  fawj = 'أولى متوسط 1',
  matiere = 'ع الفيزيائية والتكنولوجيا',
} = {}) {
  return `وثيقة حجز النقاط الخاصة بـ:${fasl} السنة الدراسية : ${sana} الفوج التربوي : ${fawj} مادة : ${matiere}`;
}

// Three small classes of the ministry layout, used when a test needs "a real
// class list" and does not care about its content.
export const SAMPLE_MINISTRY_CLASSES = Object.freeze([
  {
    code: 1001,
    fawj: 'أولى متوسط 1',
    students: [
      { matricule: '1234567890123401', nom: 'بن علي', prenom: 'محمد', date_n: '2013-04-12', '01': 14, '04': 12.5, '09': 11 },
      { matricule: '1234567890123402', nom: 'زروقي', prenom: 'فاطمة الزهراء', date_n: '2013-09-30', '04': 16 },
      { matricule: '1234567890123403', nom: 'حمادي', prenom: 'يوسف', date_n: '2012-12-01' },
    ],
  },
  {
    code: 1002,
    fawj: 'أولى متوسط 2',
    students: [
      { matricule: '1234567890123501', nom: 'قاسمي', prenom: 'أمينة', '04': 9, '09': 10.25 },
      { matricule: '1234567890123502', nom: 'بوزيد', prenom: 'رياض' },
    ],
  },
]);

const value = (v) => (v === undefined || v === '' ? null : v);

/** Rows (array of arrays) of one ministry-layout class sheet. */
export function ministrySheetRows(cls) {
  const title = cls.title ?? ministryInfoLine(cls);
  return [
    ['الجمهورية الجزائرية الديمقراطية الشعبية'],
    [cls.school ?? DEFAULT_SCHOOL],
    [title],
    [cls.code],
    [...MINISTRY_HEADER_CODES],
    [...MINISTRY_LABELS],
    ...(cls.students ?? []).map((s) => [
      value(s.matricule),
      value(s.nom),
      value(s.prenom),
      value(s.date_n),
      value(s['01']),
      value(s['04']),
      value(s['09']),
      value(s.obs),
    ]),
  ];
}

/** Rows of one plain-layout class sheet (Arabic headings, no label row). */
export function plainSheetRows(cls) {
  const headers = cls.headers ?? PLAIN_HEADERS;
  const keyOf = {
    'رقم التعريف': 'matricule',
    'اللقب': 'nom',
    'الاسم': 'prenom',
    'تاريخ الميلاد': 'date_n',
    'التقديرات': 'obs',
  };
  const titles = cls.titles ?? [
    DEFAULT_SCHOOL,
    `السنة الدراسية : ${cls.sana ?? '2025-2026'}  الفوج التربوي : ${cls.fawj ?? 'ثانية متوسط 1'} مادة : المعلوماتية`,
  ];
  return [
    ...titles.map((t) => [t]),
    [...headers],
    ...(cls.students ?? []).map((s) => headers.map((h) => value(s[keyOf[h] ?? h]))),
  ];
}

function bookTypeOf(kind) {
  if (kind === 'xls' || kind === 'biff8') return 'biff8';
  if (kind === 'xlsx' || kind === undefined) return 'xlsx';
  throw new Error(`unknown workbook kind ${kind}`);
}

/**
 * A workbook with the given sheets, as bytes of the given kind. Strings go to
 * a shared-string table, as Excel writes them, unless `sharedStrings` is false.
 */
export function workbookFromSheets(sheets, kind = 'xlsx', { sharedStrings = true } = {}) {
  const wb = XLSX.utils.book_new();
  for (const { name, rows, merges, cells } of sheets) {
    const ws = XLSX.utils.aoa_to_sheet(rows, { cellDates: true });
    if (merges) ws['!merges'] = merges.map((m) => (typeof m === 'string' ? XLSX.utils.decode_range(m) : m));
    if (cells) {
      // Extra raw cells, e.g. formula cells: { A7: { t: 's', v: 'x', f: '...' } }
      for (const [address, cell] of Object.entries(cells)) ws[address] = cell;
      const range = XLSX.utils.decode_range(ws['!ref'] ?? 'A1');
      for (const address of Object.keys(cells)) {
        const { r, c } = XLSX.utils.decode_cell(address);
        range.e.r = Math.max(range.e.r, r);
        range.e.c = Math.max(range.e.c, c);
      }
      ws['!ref'] = XLSX.utils.encode_range(range);
    }
    XLSX.utils.book_append_sheet(wb, ws, name);
  }
  // (The library reads its own inline .xlsx strings back with entities
  // decoded twice, another reason to default to the shared table.)
  const out = XLSX.write(wb, { bookType: bookTypeOf(kind), type: 'array', bookSST: sharedStrings });
  return out instanceof Uint8Array ? out : new Uint8Array(out);
}

/** The ministry's export: one sheet per class, named by the class code. */
export function buildMinistryWorkbook({ classes = SAMPLE_MINISTRY_CLASSES } = {}, kind = 'xlsx') {
  return workbookFromSheets(
    classes.map((cls) => ({
      name: String(cls.name ?? cls.code),
      rows: ministrySheetRows(cls),
      merges: ['A1:H1', 'A2:H2', 'A3:H3', 'A4:H4'],
    })),
    kind,
  );
}

/** A plain class list: Arabic headings and students right under them. */
export function buildPlainWorkbook({ classes }, kind = 'xlsx') {
  return workbookFromSheets(
    classes.map((cls, i) => ({ name: String(cls.name ?? `Sheet${i + 1}`), rows: plainSheetRows(cls) })),
    kind,
  );
}

// ---------------------------------------------------------------------------
// Raw zip packages (stored, uncompressed), for containers the library's own
// writer would take too long to produce, such as thousands of sheets.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

/** A zip archive of the given entries ({ name, data: string | Uint8Array }). */
export function zipStore(entries) {
  const encoder = new TextEncoder();
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const entry of entries) {
    const name = encoder.encode(entry.name);
    const data = typeof entry.data === 'string' ? encoder.encode(entry.data) : entry.data;
    const crc = crc32(data);
    const local = new DataView(new ArrayBuffer(30));
    local.setUint32(0, 0x04034b50, true);
    local.setUint16(4, 20, true);
    local.setUint32(14, crc, true);
    local.setUint32(18, data.length, true);
    local.setUint32(22, data.length, true);
    local.setUint16(26, name.length, true);
    locals.push(new Uint8Array(local.buffer), name, data);
    const central = new DataView(new ArrayBuffer(46));
    central.setUint32(0, 0x02014b50, true);
    central.setUint16(4, 20, true);
    central.setUint16(6, 20, true);
    central.setUint32(16, crc, true);
    central.setUint32(20, data.length, true);
    central.setUint32(24, data.length, true);
    central.setUint16(28, name.length, true);
    central.setUint32(42, offset, true);
    centrals.push(new Uint8Array(central.buffer), name);
    offset += 30 + name.length + data.length;
  }
  const directorySize = centrals.reduce((sum, part) => sum + part.length, 0);
  const end = new DataView(new ArrayBuffer(22));
  end.setUint32(0, 0x06054b50, true);
  end.setUint16(8, entries.length, true);
  end.setUint16(10, entries.length, true);
  end.setUint32(12, directorySize, true);
  end.setUint32(16, offset, true);
  const parts = [...locals, ...centrals, new Uint8Array(end.buffer)];
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

/** A minimal .xlsx package with `count` empty sheets. */
export function buildManyEmptySheetsXlsx(count) {
  const sheets = Array.from({ length: count }, (_, i) => i + 1);
  return zipStore([
    {
      name: '[Content_Types].xml',
      data:
        '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
        '<Default Extension="xml" ContentType="application/xml"/>' +
        '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
        sheets
          .map(
            (n) =>
              `<Override PartName="/xl/worksheets/sheet${n}.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>`,
          )
          .join('') +
        '</Types>',
    },
    {
      name: '_rels/.rels',
      data:
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>' +
        '</Relationships>',
    },
    {
      name: 'xl/workbook.xml',
      data:
        '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>' +
        sheets.map((n) => `<sheet name="S${n}" sheetId="${n}" r:id="rId${n}"/>`).join('') +
        '</sheets></workbook>',
    },
    {
      name: 'xl/_rels/workbook.xml.rels',
      data:
        '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
        sheets
          .map(
            (n) =>
              `<Relationship Id="rId${n}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet${n}.xml"/>`,
          )
          .join('') +
        '</Relationships>',
    },
    ...sheets.map((n) => ({
      name: `xl/worksheets/sheet${n}.xml`,
      data: '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData/></worksheet>',
    })),
  ]);
}
