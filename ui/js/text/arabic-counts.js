// A number followed by the noun it counts, read as Arabic reads it.
//
// The noun's form follows the number:
//   1            the noun with "واحد" or "واحدة"          سطر واحد
//   2            the dual, without the digit               سطران
//   3–10         the broken or sound plural               5 أسطر
//   11–99        the singular in the accusative           25 سطرًا
//   100, 200 …   the singular (as after "مئة")            100 سطر
// Above 100 the last two digits decide the same way: 103 أسطر, 125 سطرًا, 101 سطر.
// Zero takes the plural: 0 أسطر.
//
// A noun is a record of those five forms: { one, two, few, many, other }. Only the
// dual changes with the noun's place in the sentence ("سطران" as the subject,
// "سطرين" after a preposition or as the object), so a noun can name the second
// form `twoOblique`, and a caller asks for it with { oblique: true }.
// Pure: no DOM, no store; runs under Node.

/** The form a count takes: 'zero', 'one', 'two', 'few', 'many' or 'other'. */
export function countForm(count) {
  const n = Math.abs(count);
  if (!Number.isInteger(n)) return 'other';
  if (n === 0) return 'zero';
  if (n === 1) return 'one';
  if (n === 2) return 'two';
  const lastTwo = n % 100;
  if (lastTwo >= 3 && lastTwo <= 10) return 'few';
  if (lastTwo >= 11) return 'many';
  return 'other';
}

/**
 * "لم تُقرأ " + countText(25, COUNT_NOUNS.line) → "لم تُقرأ 25 سطرًا".
 * `options.oblique` picks the dual's oblique form when the noun has one.
 */
export function countText(count, noun, options = {}) {
  switch (countForm(count)) {
    case 'one':
      return noun.one;
    case 'two':
      return options.oblique && noun.twoOblique ? noun.twoOblique : noun.two;
    case 'zero':
    case 'few':
      return `${count} ${noun.few}`;
    case 'many':
      return `${count} ${noun.many}`;
    default:
      return `${count} ${noun.other}`;
  }
}

function noun(one, two, twoOblique, few, many, other) {
  return Object.freeze({ one, two, twoOblique, few, many, other });
}

/** The nouns the program counts in its messages. */
export const COUNT_NOUNS = Object.freeze({
  cahier: noun('دفتر واحد', 'دفتران', 'دفترين', 'دفاتر', 'دفترًا', 'دفتر'),
  line: noun('سطر واحد', 'سطران', 'سطرين', 'أسطر', 'سطرًا', 'سطر'),
  student: noun('تلميذ واحد', 'تلميذان', 'تلميذين', 'تلاميذ', 'تلميذًا', 'تلميذ'),
  mark: noun('علامة واحدة', 'علامتان', 'علامتين', 'علامات', 'علامةً', 'علامة'),
  cell: noun('خانة واحدة', 'خانتان', 'خانتين', 'خانات', 'خانةً', 'خانة'),
  sheetCell: noun('خلية واحدة', 'خليتان', 'خليتين', 'خلايا', 'خليةً', 'خلية'),
  character: noun('حرف واحد', 'حرفان', 'حرفين', 'أحرف', 'حرفًا', 'حرف'),
  level: noun('مستوى واحد', 'مستويان', 'مستويين', 'مستويات', 'مستوًى', 'مستوى'),
  domain: noun('ميدان واحد', 'ميدانان', 'ميدانين', 'ميادين', 'ميدانًا', 'ميدان'),
  sequence: noun('مقطع واحد', 'مقطعان', 'مقطعين', 'مقاطع', 'مقطعًا', 'مقطع'),
  content: noun('محتوى واحد', 'محتويان', 'محتويين', 'محتويات', 'محتوًى', 'محتوى'),
  template: noun('نموذج واحد', 'نموذجان', 'نموذجين', 'نماذج', 'نموذجًا', 'نموذج'),
  background: noun('خلفية واحدة', 'خلفيتان', 'خلفيتين', 'خلفيات', 'خلفيةً', 'خلفية'),
  workbook: noun('ملف واحد', 'ملفان', 'ملفين', 'ملفات', 'ملفًا', 'ملف'),
  record: noun('سجل واحد', 'سجلان', 'سجلين', 'سجلات', 'سجلًا', 'سجل'),
  item: noun('عنصر واحد', 'عنصران', 'عنصرين', 'عناصر', 'عنصرًا', 'عنصر'),
  sheet: noun('ورقة واحدة', 'ورقتان', 'ورقتين', 'أوراق', 'ورقةً', 'ورقة'),
  // A mark with its adjective, as a line of the readiness summary says it.
  missingMark: noun('علامة واحدة ناقصة', 'علامتان ناقصتان', 'علامتين ناقصتين', 'علامات ناقصة', 'علامة ناقصة', 'علامة ناقصة'),
  invalidMark: noun('علامة غير صالحة', 'علامتان غير صالحتين', 'علامتين غير صالحتين', 'علامات غير صالحة', 'علامة غير صالحة', 'علامة غير صالحة'),
  appreciation: noun('تقدير واحد', 'تقديران', 'تقديرين', 'تقديرات', 'تقديرًا', 'تقدير'),
});
