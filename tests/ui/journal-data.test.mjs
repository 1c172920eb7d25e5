import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { journalCurriculum } from '../../ui/js/journal/curriculum.js';
import { journalContent } from '../../ui/js/journal/content.js';
import { JOURNAL_LEVELS } from '../../ui/js/journal/levels.js';

const [L1, L2, L3, L4] = JOURNAL_LEVELS;

// The shipped curriculum tree: level → [domain, its sequences].
const TREE = {
  [L1]: [
    ['استخدام الحاسوب', ['بيئة التعامل مع الحاسوب', 'نظام التشغيل', 'تنظيم المعلومات في الحاسوب']],
    ['معالج النصوص', ['تقديم معالج النصوص', 'عمليات على الوثيقة', 'تنسيق الخط والفقرة', 'إعداد وطباعة وثيقة']],
  ],
  [L2]: [
    ['معالج النصوص', ['الجداول', 'الأشكال والصور', 'الرموز والعبارات الرياضية', 'تنظيم الوثيقة']],
    ['بناء المشاريع', ['تقديم سكراتش', 'التحكم', 'الحركة', 'المظاهر']],
    ['الشبكات', ['مفهوم الشبكة وأنواعها', 'شبكة الأنترنت']],
  ],
  [L3]: [
    ['بناء المشاريع', ['استخدام الأصوات', 'خاصية الرسم بالقلم', 'خاصية التحسس']],
    ['المجدول', ['تقديم المجدول', 'الصيغ']],
    ['العروض التقديمية', ['تصميم عرض تقديمي']],
    ['الشبكات', ['التواصل باستعمال شبكة الإنترنت']],
  ],
  [L4]: [
    ['بناء المشاريع', ['المتغيرات', 'العمليات']],
    ['المجدول', ['الدوال', 'التخطيطات']],
    ['العروض التقديمية', ['الحركة', 'الارتباط التشعبي']],
    ['الشبكات', ['البحث باستعمال شبكة الإنترنت']],
  ],
};

// The shipped content bank: "level|sequence" → titles with their sub-item counts, in order.
const BANK = {
  [`${L1}|بيئة التعامل مع الحاسوب`]: [['مفهوم المعلوماتية والحاسوب', 4], ['مكونات الحاسوب الأساسية والثانوية', 2], ['وسائط التخزين', 3]],
  [`${L1}|نظام التشغيل`]: [['مفهوم نظام التشغيل', 3], ['واجهة نظام التشغيل', 5], ['البرامج الملحقة', 4]],
  [`${L1}|تنظيم المعلومات في الحاسوب`]: [['الملف والمجلد', 2], ['عمليات على الملف والمجلد', 6]],
  [`${L1}|تقديم معالج النصوص`]: [['تقديم معالج النصوص Word', 3]],
  [`${L1}|عمليات على الوثيقة`]: [['عمليات عامة على الوثيقة', 4], ['كتابة نص مع توظيف المدقق الإملائي', 2], ['البحث عن كلمة وتعويضها', 0]],
  [`${L1}|تنسيق الخط والفقرة`]: [['تنسيق الخط والفقرة، التعداد الرقمي والنقطي', 5]],
  [`${L1}|إعداد وطباعة وثيقة`]: [['إعداد صفحة', 3], ['كتابة نص على شكل أعمدة', 0], ['طباعة صفحة', 2]],
  [`${L2}|الجداول`]: [['إدراج الجداول', 2], ['تغيير عرض عمود وارتفاع سطر', 2], ['التحديد والتنسيق في الجدول', 2], ['إضافة وحذف أسطر وأعمدة', 2], ['دمج وتقسيم خلايا', 2], ['الحدود والتضليل', 2]],
  [`${L2}|الأشكال والصور`]: [['إدراج الأشكال', 7], ['التجميع وفك التجميع', 3], ['إدراج صورة ونص فني', 3]],
  [`${L2}|الرموز والعبارات الرياضية`]: [['إدراج الرموز والعبارات الرياضية', 2]],
  [`${L2}|تنظيم الوثيقة`]: [['إدراج فاصل صفحة وأرقام صفحة', 2], ['إدراج رأس صفحة وتذييل صفحة', 2]],
  [`${L2}|تقديم سكراتش`]: [['مدخل إلى سكراتش', 3], ['عمليات على مشروع سكراتش', 5]],
  [`${L2}|التحكم`]: [['خاصية التحكم في سكراتش', 7]],
  [`${L2}|الحركة`]: [['خاصية الحركة في سكراتش', 5]],
  [`${L2}|المظاهر`]: [['خاصية المظاهر في سكراتش', 8]],
  [`${L2}|مفهوم الشبكة وأنواعها`]: [['الشبكة', 3]],
  [`${L2}|شبكة الأنترنت`]: [['مفهوم شبكة الأنترنت', 3], ['الملاحة', 3], ['التصفح في الأنترنت', 3]],
  [`${L3}|استخدام الأصوات`]: [['استخدام الأصوات', 5]],
  [`${L3}|خاصية الرسم بالقلم`]: [['خاصية الرسم بالقلم', 2]],
  [`${L3}|خاصية التحسس`]: [['خاصية التحسس', 5]],
  [`${L3}|تقديم المجدول`]: [['تقديم المجدول', 3], ['التعليمة Format وتنسيق الكتابة', 3], ['المصنف وورقة العمل', 4], ['نقل ونسخ الخلايا', 2]],
  [`${L3}|الصيغ`]: [['إدراج الصيغة', 4], ['نسخ الصيغ وأولويات العمليات الحسابية', 2]],
  [`${L3}|تصميم عرض تقديمي`]: [['تقديم برنامج العروض التقديمية', 3], ['عمليات على الشرائح', 4], ['إدراج مربعات النص والصور والصوت والفيديو', 4], ['مراحل الانتقال بين الشرائح وطرق الحفظ', 3]],
  [`${L3}|التواصل باستعمال شبكة الإنترنت`]: [['مفهوم شبكة الإنترنت وشروط الاتصال بها', 0], ['تشغيل برمجية الملاحة', 0], ['البريد الإلكتروني', 2], ['إنشاء حساب بريد إلكتروني', 2], ['إرسال واستقبال الرسائل', 2], ['الملف المرفق', 2], ['الرسائل المتعددة الوجهات', 3]],
  [`${L4}|المتغيرات`]: [['إنشاء متغير', 3], ['إنجاز مشروع متعدد الوسائط يوظف فيه المتغيرات', 0]],
  [`${L4}|العمليات`]: [['العمليات الحسابية والمنطقية', 3], ['إنجاز مشروع متعدد الوسائط يوظف فيه العمليات', 0]],
  [`${L4}|الدوال`]: [['الجمع التلقائي', 2], ['إدراج الدوال وبعض الدوال الشهيرة', 9], ['نسخ الدوال ونسخ الخلايا بارتباط', 2], ['برمجة القاسم المشترك الأكبر', 2], ['إنجاز جدول إحصائي باستعمال الدوال الجاهزة', 0]],
  [`${L4}|التخطيطات`]: [['المخطط البياني', 4], ['تغيير بيانات وإضافة معطيات للتخطيط', 2]],
  [`${L4}|الحركة`]: [['تصميم عرض تقديمي', 0], ['الحركة في العروض التقديمية', 6]],
  [`${L4}|الارتباط التشعبي`]: [['الارتباط التشعبي', 3], ['تصميم مشروع شامل يدمج الموارد المرساة لدى المتعلم', 0]],
  [`${L4}|البحث باستعمال شبكة الإنترنت`]: [['محركات البحث في الإنترنت', 3], ['طرق البحث في الإنترنت', 2], ['حفظ الصور وصفحات الويب', 3], ['تحميل الملفات', 2]],
};

// Sub-items the programme names word for word: "level|sequence|title" → sub-items.
const NAMED_SUBITEMS = {
  [`${L1}|بيئة التعامل مع الحاسوب|مفهوم المعلوماتية والحاسوب`]: ['مفهوم المعلوماتية', 'العتاد والبرمجيات', 'تعريف الحاسوب', 'كيفية عمل الحاسوب'],
  [`${L1}|تنظيم المعلومات في الحاسوب|عمليات على الملف والمجلد`]: ['إنشاء مجلد جديد', 'إنشاء مجلد داخل مجلد', 'تغيير الاسم', 'النسخ والنقل', 'الحذف والاسترجاع', 'طرق العرض والترتيب'],
  [`${L2}|الحركة|خاصية الحركة في سكراتش`]: ['تعريف الخاصية', 'لبنات التحريك', 'لبنات الاتجاه', 'لبنات الموضع', 'لبنات الارتداد'],
  [`${L4}|الحركة|الحركة في العروض التقديمية`]: ['إضافة حركة لعنصر', 'تأثيرات الظهور', 'تأثيرات التأكيد', 'تأثيرات الاختفاء', 'تأثيرات المسارات', 'تنسيقات الحركة'],
  [`${L4}|الدوال|إدراج الدوال وبعض الدوال الشهيرة`]: ['إدراج دالة', 'SOMME', 'MOYENNE', 'MAX', 'MIN', 'NB', 'NB.SI', 'MOD', 'SI'],
  [`${L3}|تصميم عرض تقديمي|مراحل الانتقال بين الشرائح وطرق الحفظ`]: ['الانتقال بين الشرائح', 'الحفظ كعرض تقديمي Présentation', 'الحفظ كعرض شرائح Diaporama'],
  [`${L2}|شبكة الأنترنت|مفهوم شبكة الأنترنت`]: ['تعريف الأنترنت', 'شروط الاتصال ADSL', 'شروط الاتصال 4G LTE'],
};

describe('built-in curriculum data', () => {
  test('the tree: four levels, 13 domains, 31 sequences, as shipped', () => {
    assert.deepEqual(Object.keys(journalCurriculum), [...JOURNAL_LEVELS]);
    for (const level of JOURNAL_LEVELS) {
      assert.deepEqual(
        journalCurriculum[level].map((d) => [d.maydan, d.maquta3]),
        TREE[level],
        level,
      );
    }
    const domains = Object.values(journalCurriculum).flat();
    assert.equal(domains.length, 13);
    assert.equal(domains.flatMap((d) => d.maquta3).length, 31);
  });

  test('the content bank: titles in order with their sub-item counts; 76 titles, 220 sub-items, 9 without', () => {
    const actual = {};
    let titles = 0;
    let subitems = 0;
    let bare = 0;
    for (const level of Object.keys(journalContent)) {
      for (const [sequence, list] of Object.entries(journalContent[level])) {
        actual[`${level}|${sequence}`] = list.map((entry) => [entry.title, entry.subtitles?.length ?? 0]);
        for (const entry of list) {
          titles += 1;
          subitems += entry.subtitles?.length ?? 0;
          if (!entry.subtitles) bare += 1;
        }
      }
    }
    assert.deepEqual(actual, BANK);
    assert.deepEqual({ titles, subitems, bare }, { titles: 76, subitems: 220, bare: 9 });
    for (const [key, expected] of Object.entries(NAMED_SUBITEMS)) {
      const [level, sequence, title] = key.split('|');
      assert.deepEqual(journalContent[level][sequence].find((e) => e.title === title).subtitles, expected, key);
    }
  });

  test('invariants: unique sequences per level, one content list per sequence, no joining or splitting text inside', () => {
    for (const level of JOURNAL_LEVELS) {
      const names = journalCurriculum[level].flatMap((d) => d.maquta3);
      assert.equal(new Set(names).size, names.length, `${level}: a sequence name repeats`);
      assert.deepEqual(Object.keys(journalContent[level]), names, `${level}: lists and sequences differ`);
      for (const list of Object.values(journalContent[level])) {
        for (const entry of list) {
          assert.ok(entry.title.trim() !== '' && !entry.title.includes(' — '), entry.title);
          // A title without sub-items has no `subtitles` member at all.
          assert.ok(!('subtitles' in entry) || entry.subtitles.length > 0, entry.title);
          for (const sub of entry.subtitles ?? []) {
            assert.ok(sub.trim() === sub && sub !== '', `${entry.title}: "${sub}"`);
            assert.ok(!sub.includes(' — ') && !/[،,]/.test(sub), `${entry.title}: "${sub}"`);
          }
        }
      }
    }
    // Spelling variants are different names.
    assert.ok(journalCurriculum[L2].some((d) => d.maquta3.includes('شبكة الأنترنت')));
    assert.ok(journalCurriculum[L3].some((d) => d.maquta3.includes('التواصل باستعمال شبكة الإنترنت')));
  });
});
