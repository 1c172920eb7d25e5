// The curriculum tree of the subject informatics for the four years of middle
// school: for each level its domains (ميدان) in teaching order, and for each
// domain its learning sequences (مقطع تعلمي) in teaching order.
//
// This is the live table: the curriculum editor replaces a level's entry when
// the teacher saves a level of their own, and every reader looks a level up
// at the moment it needs it. A sequence name is unique within its level; it
// joins the sequence to its lessons in js/journal/content.js.


export const journalCurriculum = {
  'السنة الأولى متوسط': [
    {
      maydan: 'استخدام الحاسوب',
      maquta3: ['بيئة التعامل مع الحاسوب', 'نظام التشغيل', 'تنظيم المعلومات في الحاسوب'],
    },
    {
      maydan: 'معالج النصوص',
      maquta3: ['تقديم معالج النصوص', 'عمليات على الوثيقة', 'تنسيق الخط والفقرة', 'إعداد وطباعة وثيقة'],
    },
  ],
  'السنة الثانية متوسط': [
    {
      maydan: 'معالج النصوص',
      maquta3: ['الجداول', 'الأشكال والصور', 'الرموز والعبارات الرياضية', 'تنظيم الوثيقة'],
    },
    {
      maydan: 'بناء المشاريع',
      maquta3: ['تقديم سكراتش', 'التحكم', 'الحركة', 'المظاهر'],
    },
    {
      maydan: 'الشبكات',
      maquta3: ['مفهوم الشبكة وأنواعها', 'شبكة الأنترنت'],
    },
  ],
  'السنة الثالثة متوسط': [
    {
      maydan: 'بناء المشاريع',
      maquta3: ['استخدام الأصوات', 'خاصية الرسم بالقلم', 'خاصية التحسس'],
    },
    {
      maydan: 'المجدول',
      maquta3: ['تقديم المجدول', 'الصيغ'],
    },
    {
      maydan: 'العروض التقديمية',
      maquta3: ['تصميم عرض تقديمي'],
    },
    {
      maydan: 'الشبكات',
      maquta3: ['التواصل باستعمال شبكة الإنترنت'],
    },
  ],
  'السنة الرابعة متوسط': [
    {
      maydan: 'بناء المشاريع',
      maquta3: ['المتغيرات', 'العمليات'],
    },
    {
      maydan: 'المجدول',
      maquta3: ['الدوال', 'التخطيطات'],
    },
    {
      maydan: 'العروض التقديمية',
      maquta3: ['الحركة', 'الارتباط التشعبي'],
    },
    {
      maydan: 'الشبكات',
      maquta3: ['البحث باستعمال شبكة الإنترنت'],
    },
  ],
};

