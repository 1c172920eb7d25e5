import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { freshStorage } from './helpers/idb.mjs';
import { journalCurriculum } from '../../ui/js/journal/curriculum.js';
import { JOURNAL_LEVELS } from '../../ui/js/journal/levels.js';
import { getJournalMaydanOptions, buildJournalContentGroups } from '../../ui/js/journal/pickers.js';
import { restoreLevelDefaults, isLevelCustomised, applyUnifiedLive } from '../../ui/js/journal/curriculum-model.js';
import { renderCurriculumManager } from '../../ui/js/journal/curriculum-editor.js';

const [L1, L2, L3] = JOURNAL_LEVELS;

let page;

function setup({ answers = [] } = {}) {
  const dom = new JSDOM('<!doctype html><html lang="ar"><body><div id="curriculumManagerBody"></div></body></html>');
  const { document } = dom.window;
  const container = document.getElementById('curriculumManagerBody');
  const asked = [];
  const alerts = [];
  const saved = [];
  return {
    dom,
    document,
    container,
    asked,
    alerts,
    saved,
    answers,
    async open(store) {
      this.store = store;
      this.editor = renderCurriculumManager(container, {
        store,
        confirm: async (text) => {
          asked.push(text);
          return answers.length > 0 ? answers.shift() : true;
        },
        alert: async (text, options) => alerts.push([options?.kind, text]),
        saveTextFile: async (...args) => saved.push(args),
      });
      return this.editor;
    },
    $: (selector) => container.querySelector(selector),
    $$: (selector) => [...container.querySelectorAll(selector)],
    click(target) {
      const element = typeof target === 'string' ? container.querySelector(target) : target;
      element.dispatchEvent(new dom.window.MouseEvent('click', { bubbles: true }));
    },
    type(input, text) {
      input.value = text;
      input.dispatchEvent(new dom.window.Event('input', { bubbles: true }));
    },
    async choose(text, name = 'level.json') {
      const input = container.querySelector('.cm-import input[type=file]');
      const file = new dom.window.File([text], name, { type: 'application/json' });
      Object.defineProperty(input, 'files', { value: [file], configurable: true });
      input.dispatchEvent(new dom.window.Event('change', { bubbles: true }));
      await this.editor.settled();
    },
    issues() {
      const box = container.querySelector('.cm-issues');
      return box.hidden ? [] : [...box.children].map((li) => li.textContent);
    },
    levelLabels() {
      return [...container.querySelectorAll('#curriculumLevelSelect option')].map((o) => o.textContent);
    },
  };
}

beforeEach(() => {
  page = setup();
});

afterEach(() => {
  for (const level of JOURNAL_LEVELS) restoreLevelDefaults(level);
});

describe('curriculum editor', () => {
  test('first drawing: the hint, the four levels, the first level closed with its counts', async () => {
    await page.open(await freshStorage());
    assert.deepEqual(page.$$('.cm-hint b').map((b) => b.textContent), ['ميدان', 'مقاطع', 'محتوى']);
    assert.equal(
      page.$('.cm-hint').textContent,
      'هذا هو ترتيب "دفتر اليومي": كل ميدان يحتوي عدة مقاطع، وكل مقطع يحتوي عدة عناصر محتوى.',
    );
    assert.deepEqual(page.levelLabels(), [...JOURNAL_LEVELS]);
    assert.deepEqual(page.$$('.cm-domain > .cm-row > .cm-name').map((i) => i.value), ['استخدام الحاسوب', 'معالج النصوص']);
    assert.deepEqual(page.$$('.cm-domain .cm-count').map((c) => c.textContent), ['3 مقاطع', '4 مقاطع']);
    assert.equal(page.$$('.cm-sequence').length, 0, 'domains start closed');
    assert.deepEqual(page.$$('.cm-toggle').map((b) => [b.textContent, b.title]), [['▸', 'فتح'], ['▸', 'فتح']]);
    assert.equal(page.issues().length, 0);
    assert.ok(page.$$('input').every((i) => i.type === 'file' || i.dir === 'auto'));
  });

  test('adding a domain, a sequence and content, then saving: live at once, stored, marked', async () => {
    const store = await freshStorage();
    await page.open(store);
    page.$('#curriculumLevelSelect').value = L3;
    page.$('#curriculumLevelSelect').dispatchEvent(new page.dom.window.Event('change'));
    page.click('.cm-add-domain');
    const domainName = page.$$('.cm-domain').at(-1).querySelector('.cm-name');
    assert.equal(page.document.activeElement, domainName);
    page.type(domainName, 'الخوارزميات');
    page.click(page.$$('.cm-domain').at(-1).querySelector('.cm-add-sequence'));
    const sequenceName = page.$$('.cm-domain').at(-1).querySelector('.cm-sequence .cm-name');
    assert.equal(page.document.activeElement, sequenceName);
    page.type(sequenceName, 'المخططات التدفقية');
    page.click(page.$$('.cm-domain').at(-1).querySelector('.cm-add-content'));
    const card = page.$$('.cm-domain').at(-1).querySelector('.cm-content');
    assert.equal(page.document.activeElement, card.querySelector('.cm-title'));
    page.type(card.querySelector('.cm-title'), 'الرموز');
    page.type(card.querySelector('.cm-subtitles'), ' البداية ،القرار,, النهاية ');

    page.click('.cm-save');
    await page.editor.settled();
    assert.deepEqual(getJournalMaydanOptions('3AM1').at(-1), 'الخوارزميات');
    assert.deepEqual(
      buildJournalContentGroups('المخططات التدفقية', '3AM1')[0].items.map((i) => i.value),
      ['الرموز — البداية', 'الرموز — القرار', 'الرموز — النهاية'],
    );
    const records = await store.getAllCurriculumOverrides();
    assert.deepEqual(records.map((r) => r.level), [L3]);
    assert.deepEqual(records[0].data.at(-1).maquta3[0].mohtawa, [{ title: 'الرموز', subtitles: ['البداية', 'القرار', 'النهاية'] }]);
    assert.deepEqual(page.levelLabels(), [L1, L2, `${L3} (مخصَّص)`, JOURNAL_LEVELS[3]]);
    assert.equal(page.$('#curriculumLevelSelect').value, L3);
  });

  test('an error blocks the save and is listed with its place; nothing stored', async () => {
    const store = await freshStorage();
    await page.open(store);
    page.click('.cm-add-domain');
    page.click('.cm-save');
    await page.editor.settled();
    assert.deepEqual(page.issues(), ['⛔ الميدان رقم 3: يجب أن يحتوي على حقل "maydan" نصي غير فارغ.']);
    assert.deepEqual(await store.getAllCurriculumOverrides(), []);
    assert.equal(isLevelCustomised(L1), false);
  });

  test('deleting: a domain with sequences asks, one without does not, content never does', async () => {
    page = setup({ answers: [false, true] });
    await page.open(await freshStorage());
    page.click('.cm-domain .cm-remove');
    await page.editor.settled();
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.deepEqual(page.asked, ['سيُحذف الميدان "استخدام الحاسوب" مع مقاطعه الـ3 وكل محتواها. متابعة؟']);
    assert.equal(page.$$('.cm-domain').length, 2, 'kept on no');

    // The second domain open, then the first deleted on yes: the open state moves up with it.
    page.click(page.$$('.cm-toggle')[1]);
    page.click('.cm-domain .cm-remove');
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(page.$$('.cm-domain').length, 1);
    assert.equal(page.$('.cm-domain .cm-toggle').textContent, '▾');

    page.click('.cm-add-domain');
    page.click(page.$$('.cm-domain').at(-1).querySelector('.cm-remove'));
    await new Promise((resolve) => setTimeout(resolve, 0));
    assert.equal(page.asked.length, 2, 'an empty domain goes at once');
    assert.equal(page.$$('.cm-domain').length, 1);

    const contents = page.$$('.cm-content').length;
    page.click('.cm-content .cm-remove');
    assert.equal(page.$$('.cm-content').length, contents - 1);
    assert.equal(page.asked.length, 2);
  });

  test('restoring the defaults asks, deletes the record and puts the built-in data back', async () => {
    const store = await freshStorage();
    await page.open(store);
    page.type(page.$('.cm-domain .cm-name'), 'اسم آخر');
    page.click('.cm-save');
    await page.editor.settled();
    assert.equal(page.levelLabels()[0], `${L1} (مخصَّص)`);
    page.click('.cm-restore');
    await page.editor.settled();
    assert.deepEqual(page.asked, [
      'سيتم التراجع عن كل تعديلاتك على "السنة الأولى متوسط" والعودة إلى المنهاج الافتراضي المدمج في التطبيق. متابعة؟',
    ]);
    assert.deepEqual(await store.getAllCurriculumOverrides(), []);
    assert.equal(journalCurriculum[L1][0].maydan, 'استخدام الحاسوب');
    assert.equal(page.$('.cm-domain .cm-name').value, 'استخدام الحاسوب');
    assert.equal(page.levelLabels()[0], L1);
  });

  test('importing: not JSON, structural errors, then a valid file with a warning', async () => {
    await page.open(await freshStorage());
    const before = JSON.stringify(page.editor.tree);

    await page.choose('[{');
    assert.equal(page.alerts[0][0], 'error');
    assert.ok(page.alerts[0][1].startsWith('الملف المختار ليس JSON صالحاً: '));

    await page.choose('{"maydan": "x"}');
    assert.deepEqual(page.alerts[1], ['error', 'هذا الملف يحتوي أخطاءً هيكلية ولم يُحمَّل — راجع التنبيهات بالأسفل وصحّح الملف ثم أعد المحاولة.']);
    assert.deepEqual(page.issues(), ['⛔ يجب أن يكون الملف قائمة (array) من الميادين — راجع "📖 شكل الملف المطلوب" بالأسفل.']);
    assert.equal(JSON.stringify(page.editor.tree), before);

    const file = [
      { maydan: 'أ', maquta3: [{ name: 'س', mohtawa: [{ title: 'ت' }] }] },
      { maydan: 'ب', maquta3: [{ name: 'س', note: 'kept' }] },
    ];
    await page.choose(JSON.stringify(file));
    assert.deepEqual(page.alerts[2], ['info', 'تم تحميل الملف في المحرر أدناه — راجعه ثم اضغط "💾 حفظ" لاعتماده.']);
    assert.equal(page.issues().length, 1);
    assert.match(page.issues()[0], /^⚠️ المقطع "س" مكرر/);
    assert.deepEqual(page.$$('.cm-domain > .cm-row > .cm-name').map((i) => i.value), ['أ', 'ب']);
    assert.equal(page.$$('.cm-domain.cm-open').length, 2, 'every domain opens');
    // Nothing applied until saved.
    assert.equal(isLevelCustomised(L1), false);
    assert.deepEqual(page.editor.tree[1].maquta3[0].note, 'kept');
  });

  test('downloading saves the working tree as it stands under the level name', async () => {
    await page.open(await freshStorage());
    page.type(page.$('.cm-domain .cm-name'), '  غير محفوظ ');
    page.click('.cm-download');
    assert.equal(page.saved.length, 1);
    const [name, text, filters] = page.saved[0];
    assert.equal(name, 'منهاج-السنة الأولى متوسط.json');
    assert.deepEqual(filters, [{ name: 'JSON', extensions: ['json'] }]);
    assert.equal(JSON.parse(text)[0].maydan, '  غير محفوظ ');
    assert.match(text, /^\[\n {2}\{/);
  });

  test('after a restore: the level shown follows the restored data; unsaved changes are dropped only when the teacher agrees', async () => {
    page = setup({ answers: [false, true] });
    await page.open(await freshStorage());
    const restored = (name) => applyUnifiedLive(L1, [{ maydan: name, maquta3: [] }]);
    const firstDomain = () => page.$('.cm-domain .cm-name').value;

    // Nothing typed: redrawn without a question.
    restored('الميدان المسترجع');
    assert.equal(await page.editor.reloadAfterRestore(), 'reloaded');
    assert.equal(firstDomain(), 'الميدان المسترجع');

    // Typed, and the restore left this level alone: kept, nothing asked.
    page.type(page.$('.cm-domain .cm-name'), 'ما كتبته');
    applyUnifiedLive(L2, [{ maydan: 'مستوى آخر', maquta3: [] }]);
    assert.equal(await page.editor.reloadAfterRestore(), 'kept');
    assert.equal(page.asked.length, 0);

    // Typed, and the restore changed this level: asked; declining keeps the typing.
    restored('نسخة ثانية');
    assert.equal(await page.editor.reloadAfterRestore(), 'kept');
    assert.equal(firstDomain(), 'ما كتبته');
    assert.match(page.asked[0], /تعديلات لم تُحفظ/);
    assert.equal(await page.editor.reloadAfterRestore(), 'reloaded');
    assert.equal(firstDomain(), 'نسخة ثانية');
    assert.equal(page.editor.hasUnsavedChanges(), false);
  });
});
