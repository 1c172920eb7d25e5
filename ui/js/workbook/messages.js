// Texts of the cover error line for workbook imports. Kept apart from the
// importer so the shell can show them even when the workbook library failed
// to load.
export const COVER_MESSAGES = Object.freeze({
  readFailed: 'تعذّر قراءة هذا الملف. تأكد من أنه فعلاً ملف Excel (.xlsx).',
  noClassSheet: 'لم يتم التعرف على أي ورقة قسم (لم يتم العثور على أعمدة رقم التسجيل/اللقب/الاسم).',
});
