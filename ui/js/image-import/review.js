// The review of a class list read from an image: the rows the review grid
// shows, and the parsed roster built back from them when the teacher
// confirms. Pure: no DOM, no store.

/** Origin of a grade book made from an image. */
export const IMAGE_IMPORT_ORIGIN = 'image-import';

/** Texts of the review's status line. */
export const OCR_STATUS = Object.freeze({
  opening: 'جارٍ تجهيز الصورة...',
  preprocessing: 'جارٍ تجهيز الصورة (تصحيح الميلان والتباين)...',
  loadingEngine: 'جارٍ تحميل محرك القراءة (أول استخدام فقط، قد يستغرق بضع ثوانٍ)...',
  rebuilding: 'جارٍ إعادة بناء الجدول...',
  failed: '❌ تعذّرت قراءة الصورة. تأكد من أنها صورة واضحة لقائمة تلاميذ، ثم أعد المحاولة.',
  noHeader:
    '⚠️ تعذّر التعرف على صف العناوين بثقة — تم استعمال ترتيب الأعمدة الافتراضي لهذا النموذج. تأكد من صحة كل خانة.',
  noStudent:
    '⚠️ لم يتم استخراج أي تلميذ من الصورة. تحقق من جودة الصورة أو أضف التلاميذ يدوياً بعد الاستيراد.',
});

/** "جارٍ تحليل الصورة… 40٪" while the engine reads. */
export function readingProgressText(percent) {
  const value = Math.max(0, Math.min(100, Math.round(Number(percent) || 0)));
  return `جارٍ تحليل الصورة… ${value}٪`;
}

/** The status after the rebuilding, from the roster found. */
export function reviewStatusText(roster) {
  if (!roster.headerDetected) return OCR_STATUS.noHeader;
  if (roster.students.length === 0) return OCR_STATUS.noStudent;
  return `تم استخراج ${roster.students.length} تلميذاً. راجع القائمة أدناه قبل التأكيد.`;
}

/** The review grid's columns: field, title, width (px, none = the rest), editable. */
export const REVIEW_COLUMNS = Object.freeze(
  [
    ['order', '#', 55, false],
    ['matricule', 'رقم التعريف', 160, true],
    ['nom', 'اللقب', 160, true],
    ['prenom', 'الاسم', 160, true],
    ['date_n', 'تاريخ الميلاد', 130, true],
    ['obs', 'ملاحظات', null, true],
  ].map(([field, title, width, editable]) => Object.freeze({ field, title, width, editable })),
);

/** The review's fields whose reading confidence is shown. */
export const CONFIDENCE_FIELDS = Object.freeze(['matricule', 'nom', 'prenom']);

const text = (value) => (value == null ? '' : String(value));

/** One review row per student of the reconstructed roster. */
export function reviewRowsFromRoster(roster) {
  return (roster?.students ?? []).map((student, id) => ({
    id,
    order: id + 1,
    matricule: text(student.matricule),
    nom: text(student.nom),
    prenom: text(student.prenom),
    date_n: text(student.date_n),
    obs: text(student.obs),
    cellConf: { ...(student.cellConf ?? {}) },
  }));
}

/**
 * The roster to convert, from the review rows in their current order and the
 * two fields: rows whose registration number, surname and first name are all
 * empty are dropped; the others are numbered from 0 in that order, with
 * their texts trimmed and no marks.
 */
export function rosterFromReview(roster, rows, { fawj = '', sana = '' } = {}) {
  const students = [];
  for (const row of rows ?? []) {
    const student = {
      matricule: text(row?.matricule).trim(),
      nom: text(row?.nom).trim(),
      prenom: text(row?.prenom).trim(),
      date_n: text(row?.date_n).trim(),
      obs: text(row?.obs).trim(),
    };
    if (student.matricule === '' && student.nom === '' && student.prenom === '') continue;
    students.push({ rowIdx: students.length, ...student, grades: {} });
  }
  return {
    ...roster,
    fawj: text(fawj).trim(),
    sana: text(sana).trim(),
    students,
  };
}

/**
 * The grade book of a confirmed review, converted by the roster import's own
 * `parseSheetToCahier`, marked as made from the image.
 */
export function imageCahierFromReview(roster, rows, fields, parseSheetToCahier) {
  const confirmed = rosterFromReview(roster, rows, fields);
  const cahier = parseSheetToCahier(confirmed);
  cahier.meta.origin = IMAGE_IMPORT_ORIGIN;
  cahier.meta.sourceImageName = confirmed.sheetName;
  return cahier;
}
