// Parsed rosters become grade books: a new cahier per class sheet, matched
// against the classes an earlier import left in the store, whose students,
// marks and groups the re-import keeps (the merge), and the question asked
// before classes the program holds are updated.
//
// Pure: no DOM, no store.

import { APPRECIATION_LEAF_ID, cloneTemplate, flattenLeaves, genId, PINK_CONTINUOUS_TEMPLATE } from '../templates/templates.js';
import { autoSnapshot, isAutoValue, recalcStudent } from '../averages.js';
import { parseGradeValue } from '../grades.js';
import { COUNT_NOUNS, countText } from '../text/arabic-counts.js';
import { matchPinkGradeField, squeeze, toText } from './roster-read.js';
import { ROW_LIMIT } from './import-limits.js';
import { matchRows } from './row-matching.js';

export const MEN_ORIGIN = 'men-import';


// ---------------------------------------------------------------------------
// Parsed roster → cahier

/** A new grade book (not stored) from a parsed roster. */
export function parseSheetToCahier(roster) {
  const template = cloneTemplate(PINK_CONTINUOUS_TEMPLATE);

  // The first mark column matching a leaf keeps it; later ones are not used.
  const mapped = [];
  const colIndexByLeafId = {};
  for (const col of roster.columns?.grades ?? []) {
    const leafId = matchPinkGradeField(col.label || col.key);
    if (leafId === null || Object.hasOwn(colIndexByLeafId, leafId)) continue;
    colIndexByLeafId[leafId] = col.colIdx;
    mapped.push({ leafId, key: col.key });
  }

  const obsColIdx = roster.columns?.obs;
  const hasObservations = Number.isInteger(obsColIdx) && obsColIdx >= 0;
  const students = (roster.students ?? []).map((student, order) => {
    const matricule = toText(student.matricule);
    const values = {
      nom_complet: squeeze(`${toText(student.prenom)} ${toText(student.nom)}`),
    };
    const grades = student.grades ?? {};
    for (const { leafId, key } of mapped) values[leafId] = Object.hasOwn(grades, key) ? toText(grades[key]) : '';
    // The observation column's text is the student's appreciation.
    if (hasObservations) values[APPRECIATION_LEAF_ID] = toText(student.obs);
    return {
      id: matricule !== '' ? matricule : `row_${student.rowIdx}`,
      order,
      rowIdx: student.rowIdx,
      values,
    };
  });
  makeRowIdsUnique(students);

  return {
    id: genId('cahier'),
    templateId: template.id,
    template,
    name: roster.fawj || roster.sheetName,
    meta: {
      school: roster.school ?? '',
      sana: roster.sana ?? '',
      fawj: roster.fawj ?? '',
      fasl: roster.fasl ?? '',
      origin: MEN_ORIGIN,
      sourceSheetName: roster.sheetName,
      sheetLayout: hasObservations
        ? { headerRowIdx: roster.headerRowIdx, colIndexByLeafId, obsColIdx }
        : { headerRowIdx: roster.headerRowIdx, colIndexByLeafId },
    },
    students,
    // A sheet with an observation column shows the appreciation column.
    columnOverrides: hasObservations ? { [APPRECIATION_LEAF_ID]: { visible: true } } : {},
  };
}

/**
 * Gives every row an id no earlier row has: the second row wanting an id gets
 * "<id>_2", the third "<id>_3", skipping any taken. Rows are taken in order, so
 * reading the same sheet again gives the same ids. Changes the rows in place.
 */
export function makeRowIdsUnique(rows) {
  const taken = new Set();
  for (const row of rows) {
    const wanted = toText(row.id);
    let id = wanted;
    for (let n = 2; taken.has(id); n += 1) id = `${wanted}_${n}`;
    row.id = id;
    taken.add(id);
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Re-import matching

const metaText = (cahier, field) => toText(cahier?.meta?.[field]);

/**
 * The stored cahier an earlier import made from the same sheet: the first, in
 * the given (store key) order, with the same origin, sheet name, class and
 * school year. Null when there is none.
 */
export function findEarlierImport(roster, storedCahiers) {
  for (const stored of storedCahiers ?? []) {
    if (
      metaText(stored, 'origin') === MEN_ORIGIN &&
      metaText(stored, 'sourceSheetName') === toText(roster.sheetName) &&
      metaText(stored, 'fawj') === toText(roster.fawj) &&
      metaText(stored, 'sana') === toText(roster.sana)
    ) {
      return stored;
    }
  }
  return null;
}

const LEFT_STATUS = 'left';

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function isBlank(value) {
  return value === null || value === undefined || (typeof value === 'string' && value.trim() === '');
}

function nameKey(row) {
  return squeeze(toText(row?.values?.nom_complet));
}

// The registration number a row's id was made from: an import gives a row
// its number as id, with "_2", "_3"… added where the number repeats in the
// class. Rows without a number ("row_…") have none.
function numberKey(row) {
  const id = toText(row?.id);
  if (id === '' || id.startsWith('row_')) return '';
  return id.replace(/_[0-9]+$/u, '');
}

/** An import that would change a class it cannot change safely; `message` says why, in the program's words. */
export class ReimportRefusal extends Error {
  constructor(message) {
    super(message);
    this.name = 'ReimportRefusal';
  }
}

function ambiguityText(cahier, row, earlierRow) {
  const className = classNameOf(cahier);
  const name = nameKey(row);
  const number = numberKey(row);
  const who =
    name !== '' && name === nameKey(earlierRow)
      ? `أكثر من تلميذ بالاسم «${name}»${number !== '' ? ` ورقم التعريف ${number}` : ''}`
      : `أكثر من تلميذ برقم التعريف ${number} ولا تكفي أسماؤهم للتمييز بينهم`;
  return `تعذّر تحديث القسم «${className}»: في الملف وفي البرنامج ${who}، وعلاماتهم في الملف تختلف عن علامات البرنامج، فلا يُعرف لمن كل علامة. لم يتغيّر شيء؛ صحّح الملف ثم أعد الاستيراد.`;
}

function rowLimitText(cahier, count, limit) {
  return `تعذّر تحديث القسم «${classNameOf(cahier)}»: سيصير فيه ${countText(count, COUNT_NOUNS.line)} مع التلاميذ غير الموجودين في الملف، وأقصى ما يتّسع له الدفتر ${countText(limit, COUNT_NOUNS.line)}. لم يتغيّر شيء.`;
}

// Two mark texts that read as the same mark ("12,5" and "12.50").
function sameMark(a, b) {
  const first = parseGradeValue(a);
  const second = parseGradeValue(b);
  if (first.normalized === second.normalized) return true;
  return first.valid && second.valid && first.num === second.num;
}

function leafLabels(cahier) {
  const labels = new Map();
  for (const leaf of flattenLeaves(cahier?.template?.columns ?? [])) {
    if (leaf?.id != null) labels.set(leaf.id, toText(leaf.label));
  }
  return labels;
}

/**
 * Merges the rows of a sheet read again into the rows the program holds for
 * it. Students are found again by registration number, by name where the
 * number is not unique in the class, and by place only as the last resort
 * (row-matching.js). A student found again keeps the id, every value the
 * sheet does not supply (program-only marks, group, station), the averages
 * it overrode and the status. An average the program computes stays the
 * program's: the sheet's is not taken and not listed, and it is computed
 * again from the merged marks (the sheet's fills it only when the program
 * has nothing to compute it from, as on a first import). A mark cell of the
 * sheet that is not empty fills the program's cell when that one is empty;
 * when the program holds another mark there, the sheet's mark is taken, or
 * with `keepProgramMarks` the program's stays, or, with `takeFileMark`, the
 * sheet's only where `takeFileMark(difference)` says so; either way the
 * difference is added to `differences` when that list is given ({ cahierId,
 * className, rowId, student, leafId, column, program, file }). New students
 * come in sheet order. A student no longer in the sheet is kept after them,
 * marked as having left and without a sheet row, so the export leaves it out.
 *
 * Throws a `ReimportRefusal`, changing nothing, when two students paired only
 * by their place have marks that differ (the pairing could be wrong), or when
 * the merged class would hold more than `rowLimit` rows and more than before.
 */
export function mergeReimportedRows(
  cahier,
  earlier,
  { keepProgramMarks = false, takeFileMark = null, differences = null, rowLimit = ROW_LIMIT } = {},
) {
  const rows = Array.isArray(cahier.students) ? cahier.students : [];
  const earlierRows = (Array.isArray(earlier?.students) ? earlier.students : []).filter(isRecord);
  const sheetLeaves = Object.keys(cahier.meta?.sheetLayout?.colIndexByLeafId ?? {});
  const { matches, guessed, unmatched } = matchRows(rows, earlierRows, { numberOf: numberKey, nameOf: nameKey });
  const labels = leafLabels(cahier);
  const averages = new Set(Object.keys(autoSnapshot(cahier, null)));
  const className = classNameOf(cahier);

  const merged = rows.map((row) => {
    const before = matches.get(row);
    if (!before) return row;
    const values = isRecord(before.values) ? { ...before.values } : {};
    values.nom_complet = row.values.nom_complet;
    const autoValues = isRecord(before.autoValues) ? { ...before.autoValues } : {};
    const computed = [];
    for (const leafId of sheetLeaves) {
      const file = row.values[leafId];
      if (averages.has(leafId)) {
        // The program's to compute: left to the formula below.
        if (isAutoValue(values[leafId], autoValues[leafId])) {
          computed.push(leafId);
          continue;
        }
        // One the teacher overrode stays the teacher's.
        if (Object.hasOwn(autoValues, leafId)) continue;
      }
      if (isBlank(file)) continue;
      const program = values[leafId];
      if (!isBlank(program) && !sameMark(program, file)) {
        if (guessed.has(row)) throw new ReimportRefusal(ambiguityText(cahier, row, before));
        const difference = {
          cahierId: cahier.id,
          className,
          rowId: before.id,
          student: toText(row.values.nom_complet),
          leafId,
          column: labels.get(leafId) || leafId,
          program: toText(program),
          file: toText(file),
        };
        differences?.push(difference);
        if (keepProgramMarks || (takeFileMark !== null && !takeFileMark(difference))) continue;
      }
      values[leafId] = file;
    }
    // An appreciation the program holds stays; the sheet's fills an empty one.
    if (Object.hasOwn(row.values, APPRECIATION_LEAF_ID) && isBlank(values[APPRECIATION_LEAF_ID])) {
      values[APPRECIATION_LEAF_ID] = row.values[APPRECIATION_LEAF_ID];
    }
    const mergedRow = { ...before, rowIdx: row.rowIdx, values, autoValues };
    if (computed.length > 0) {
      recalcStudent(cahier, mergedRow);
      for (const leafId of computed) {
        if (isBlank(values[leafId]) && !isBlank(row.values[leafId])) values[leafId] = row.values[leafId];
      }
    }
    if (Object.keys(autoValues).length === 0 && !isRecord(before.autoValues)) delete mergedRow.autoValues;
    return mergedRow;
  });
  for (const before of unmatched) {
    const kept = { ...before, status: LEFT_STATUS };
    delete kept.rowIdx;
    merged.push(kept);
  }
  if (merged.length > rowLimit && merged.length > earlierRows.length) {
    throw new ReimportRefusal(rowLimitText(cahier, merged.length, rowLimit));
  }
  makeRowIdsUnique(merged);
  merged.forEach((row, order) => {
    row.order = order;
  });
  cahier.students = merged;
  return cahier;
}

// What survives a re-import of the same sheet: the cahier's id (so the library
// shows the class once), its column visibility, the teacher's name, when the
// sheet names no term the term the teacher typed, every setting of the
// program the sheet knows nothing of, and the rows merged as above.
function carryOver(cahier, earlier, options) {
  cahier.id = earlier.id;
  const overrides = earlier.columnOverrides;
  const shown = cahier.columnOverrides;
  cahier.columnOverrides = overrides && typeof overrides === 'object' && !Array.isArray(overrides) ? overrides : {};
  // A class that gains an observation column shows it unless the teacher chose otherwise.
  if (Object.hasOwn(shown, APPRECIATION_LEAF_ID) && !Object.hasOwn(cahier.columnOverrides, APPRECIATION_LEAF_ID)) {
    cahier.columnOverrides = { ...cahier.columnOverrides, [APPRECIATION_LEAF_ID]: shown[APPRECIATION_LEAF_ID] };
  }
  const teacherName = metaText(earlier, 'teacherName');
  if (teacherName !== '') cahier.meta.teacherName = teacherName;
  if (cahier.meta.fasl === '') cahier.meta.fasl = metaText(earlier, 'fasl');
  if (isRecord(earlier.meta)) {
    for (const [key, value] of Object.entries(earlier.meta)) {
      if (!Object.hasOwn(cahier.meta, key)) cahier.meta[key] = value;
    }
  }
  mergeReimportedRows(cahier, earlier, options);
}

/**
 * The grade books of one import, in sheet order: each converted, matched
 * against the stored cahiers, and pointed at the workbook just read.
 * `options` go to the merge of each matched sheet (`keepProgramMarks`,
 * `differences`).
 */
export function buildImportedCahiers(rosters, storedCahiers, sourceWorkbookId, options = {}) {
  return rosters.map((roster) => {
    const cahier = parseSheetToCahier(roster);
    const earlier = findEarlierImport(roster, storedCahiers);
    if (earlier) carryOver(cahier, earlier, options);
    cahier.meta.sourceWorkbookId = sourceWorkbookId;
    return cahier;
  });
}

// ---------------------------------------------------------------------------
// Storing

/** Shallow copy without the attached template: the form first written. */
export function stripTemplateForStorage(cahier) {
  const { template, ...rest } = cahier;
  return rest;
}

function classNameOf(cahier) {
  for (const value of [cahier?.meta?.fawj, cahier?.name, cahier?.meta?.sourceSheetName]) {
    const text = toText(value).trim();
    if (text !== '') return text;
  }
  return '';
}

/** The question asked before a re-import updates classes the program holds. */
export function reimportConfirmText(cahiers) {
  const names = cahiers.map(classNameOf).filter((name) => name !== '');
  return [
    `سيتم تحديث الأقسام الموجودة: ${names.join('، ')}.`,
    '',
    '• تُؤخذ العلامات غير الفارغة من الملف.',
    '• تبقى العلامات التي أدخلتها في البرنامج والأفواج والمحطات والحالات.',
    '• يبقى التلميذ غير الموجود في الملف في الدفتر بحالة «منقطع».',
    '',
    'متابعة الاستيراد؟',
  ].join('\n');
}

// ---------------------------------------------------------------------------
// The question when the file's marks differ from the program's

export const MARK_CHOICES = Object.freeze({ program: 'program', file: 'file' });

export const REIMPORT_TEXTS = Object.freeze({
  title: 'علامات في الملف تختلف عن علامات البرنامج',
  columns: Object.freeze(['التلميذ', 'العمود', 'في البرنامج', 'في الملف']),
  keepProgram: 'الإبقاء على علامات البرنامج',
  takeFile: 'أخذ علامات الملف',
  cancel: 'إلغاء الاستيراد',
  notes: Object.freeze([
    '• في الحالتين تُملأ الخانات الفارغة في البرنامج من الملف.',
    '• تبقى الأفواج والمحطات والحالات، ويبقى التلميذ غير الموجود في الملف في الدفتر بحالة «منقطع».',
  ]),
});

/** How many differing marks the question lists; the rest are counted. */
export const MARK_DIFFERENCES_LISTED = 8;

/**
 * What the question shows: the classes updated, how many marks differ, the
 * first few (class, student, column, program's mark, file's mark), a line
 * counting the rest, and the notes.
 */
export function markDifferencesQuestion(updatedCahiers, differences) {
  const names = updatedCahiers.map(classNameOf).filter((name) => name !== '');
  const listed = differences.slice(0, MARK_DIFFERENCES_LISTED);
  const rest = differences.length - listed.length;
  return {
    title: REIMPORT_TEXTS.title,
    updated: `سيتم تحديث الأقسام الموجودة: ${names.join('، ')}.`,
    lead: `تختلف ${countText(differences.length, COUNT_NOUNS.mark)} في الملف عن علامات البرنامج:`,
    columns: REIMPORT_TEXTS.columns,
    rows: listed.map(({ className, student, column, program, file }) => ({ className, cells: [student, column, program, file] })),
    more: rest > 0 ? `… و${countText(rest, COUNT_NOUNS.mark)} غيرها.` : '',
    notes: REIMPORT_TEXTS.notes,
    choices: [
      { choice: MARK_CHOICES.program, label: REIMPORT_TEXTS.keepProgram, primary: true },
      { choice: MARK_CHOICES.file, label: REIMPORT_TEXTS.takeFile },
      { choice: null, label: REIMPORT_TEXTS.cancel },
    ],
  };
}
