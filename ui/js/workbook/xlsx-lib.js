// The workbook library, loaded once for the whole page. Every unit that reads
// or writes workbooks imports `XLSX` from here, so the code pages are set up
// before the first file is read: old .xls files store their text in the
// Windows code page of the machine that wrote them (1256 for Arabic), and
// without the tables the library would decode those strings as Latin-1.
import * as XLSX from '../../vendor/xlsx/xlsx.mjs';
import * as cptable from '../../vendor/xlsx/cpexcel.full.mjs';

XLSX.set_cptable(cptable);

export { XLSX };
