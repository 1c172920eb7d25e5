// The teacher's appreciation scale: its checks, its editor, the question
// before written appreciations are replaced, and the suggestion of the open
// class through the stored scale.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { installFreshIndexedDB } from './helpers/idb.mjs';
import { installDialogSupport } from './helpers/dialog.mjs';
import {
  DEFAULT_APPRECIATION_SCALE,
  replaceableCount,
  scaleFromFields,
  scaleInUse,
  suggestAppreciations,
} from '../../ui/js/templates/appreciation-scale.js';
import { openScaleEditor } from '../../ui/js/shell/scale-editor.js';
import { askReplaceWritten } from '../../ui/js/shell/appreciation-question.js';

installFreshIndexedDB();
const { storage } = await import('../../ui/js/storage.js');
const { state, setShellDocument } = await import('../../ui/js/shell/state.js');
const { suggestForOpenClass, editScale } = await import('../../ui/js/shell/appreciations.js');

const SCALE = [
  { from: 0, phrase: 'يحتاج إلى متابعة' },
  { from: 10, phrase: 'مقبول' },
  { from: 15.5, phrase: 'ممتاز' },
];

function row(id, values, status) {
  const record = { id, order: 0, values: { nom_complet: id, ...values } };
  if (status) record.status = status;
  return record;
}

function page() {
  const { document } = installDialogSupport(new JSDOM('<!doctype html><body></body>').window);
  return document;
}

describe('the scale the teacher writes', () => {
  test('checked field by field, with the messages the editor shows', () => {
    const band = (from, phrase = 'عبارة') => ({ from, phrase });
    const cases = [
      ['a comma is a decimal point, phrases trimmed', [band('0', ' ضعيف '), band('9,5', 'مقبول')], [], [{ from: 0, phrase: 'ضعيف' }, { from: 9.5, phrase: 'مقبول' }]],
      ['no band', [], ['يجب أن يحتوي السلّم على مستوى واحد على الأقل.']],
      ['not a number', [band('ثمانية')], ['المستوى 1: الحد الأدنى يجب أن يكون عددًا بين 0 و20.']],
      ['empty edge', [band('')], ['المستوى 1: الحد الأدنى يجب أن يكون عددًا بين 0 و20.']],
      ['above 20', [band('0'), band('20.5')], ['المستوى 2: الحد الأدنى يجب أن يكون عددًا بين 0 و20.']],
      ['negative', [band('-1')], ['المستوى 1: الحد الأدنى يجب أن يكون عددًا بين 0 و20.']],
      ['out of order', [band('0'), band('12'), band('10')], ['المستوى 3: الحد الأدنى يجب أن يكون أكبر من حد المستوى الذي قبله.']],
      ['the same edge twice', [band('0'), band('0')], ['المستوى 2: الحد الأدنى يجب أن يكون أكبر من حد المستوى الذي قبله.']],
      ['empty phrase', [band('0', '   ')], ['المستوى 1: اكتب عبارة التقدير.']],
      ['two lines', [band('0', 'سطر\nآخر')], ['المستوى 1: العبارة سطر واحد.']],
      ['too long', [band('0', 'ن'.repeat(121))], ['المستوى 1: العبارة أطول من 120 حرفًا.']],
      ['too many bands', Array.from({ length: 13 }, (_, i) => band(String(i))), ['لا يتجاوز السلّم 12 مستوى.']],
    ];
    for (const [name, fields, issues, scale = null] of cases) {
      assert.deepEqual(scaleFromFields(fields), { scale, issues }, name);
    }
  });

  test('the scale in use: the stored one when usable, else the default', () => {
    assert.deepEqual(scaleInUse(SCALE), SCALE);
    assert.equal(scaleInUse(null), DEFAULT_APPRECIATION_SCALE);
    assert.equal(scaleInUse([{ from: 5, phrase: 'a' }, { from: 2, phrase: 'b' }]), DEFAULT_APPRECIATION_SCALE);
    assert.equal(scaleInUse('x'), DEFAULT_APPRECIATION_SCALE);
  });

  test('replacing: written appreciations are left unless asked; one already the phrase is not counted', () => {
    const cahier = {
      students: [
        row('a', { moyenne_matiere: '16', appreciation: 'كتبتها' }),
        row('b', { moyenne_matiere: '11', appreciation: 'مقبول' }),
        row('c', { moyenne_matiere: '4' }),
        row('d', { moyenne_matiere: '', appreciation: 'بلا معدل' }),
        row('e', { moyenne_matiere: '19', appreciation: 'غادر' }, 'left'),
      ],
    };
    assert.deepEqual(suggestAppreciations(cahier, SCALE).map(({ row: r, text }) => [r.id, text]), [['c', 'يحتاج إلى متابعة']]);
    assert.deepEqual(suggestAppreciations(cahier, SCALE, { replace: true }).map(({ row: r, text }) => [r.id, text]), [
      ['a', 'ممتاز'],
      ['c', 'يحتاج إلى متابعة'],
    ]);
    assert.equal(replaceableCount(cahier, SCALE), 1);
  });
});

describe('the editor and the question', () => {
  test('the editor: the bands with their upper edges, problems listed and the dialog kept, lines added and removed', async () => {
    const document = page();
    const shown = openScaleEditor([...SCALE, { from: 18, phrase: '<b>x</b>' }], { document });
    const dialog = document.getElementById('appreciationScaleDialog');
    const lines = () => [...dialog.querySelectorAll('.scale-band')];
    assert.deepEqual(lines().map((l) => [l.querySelector('.scale-from').value, l.querySelector('.scale-upper').textContent, l.querySelector('.scale-phrase').value]), [
      ['0', 'إلى أقل من 10', 'يحتاج إلى متابعة'],
      ['10', 'إلى أقل من 15.5', 'مقبول'],
      ['15.5', 'إلى أقل من 18', 'ممتاز'],
      ['18', 'إلى 20', '<b>x</b>'],
    ]);
    assert.equal(dialog.querySelector('b'), null, 'a phrase is text');
    // A wrong edge: listed, nothing answered, the dialog stays.
    lines()[1].querySelector('.scale-from').value = '25';
    dialog.querySelector('[data-choice="save"]').click();
    assert.equal(dialog.open, true);
    assert.deepEqual([...dialog.querySelectorAll('.scale-errors li')].map((li) => li.textContent), [
      'المستوى 2: الحد الأدنى يجب أن يكون عددًا بين 0 و20.',
    ]);
    // The last line removed, one added at the end, the wrong edge fixed.
    lines()[3].querySelector('.scale-remove').click();
    lines()[1].querySelector('.scale-from').value = '9';
    [...dialog.querySelectorAll('.scale-tools .btn')][0].click();
    const added = lines()[3];
    added.querySelector('.scale-from').value = '17,5';
    added.querySelector('.scale-phrase').value = 'متميز';
    added.querySelector('.scale-from').dispatchEvent(new document.defaultView.Event('input'));
    assert.equal(lines()[2].querySelector('.scale-upper').textContent, 'إلى أقل من 17.5');
    dialog.querySelector('[data-choice="save"]').click();
    assert.deepEqual(await shown.answer, [
      { from: 0, phrase: 'يحتاج إلى متابعة' },
      { from: 9, phrase: 'مقبول' },
      { from: 15.5, phrase: 'ممتاز' },
      { from: 17.5, phrase: 'متميز' },
    ]);
    assert.equal(document.getElementById('appreciationScaleDialog'), null);

    // The default brought back; Escape answers nothing.
    const again = openScaleEditor(SCALE, { document });
    [...document.querySelectorAll('.scale-tools .btn')][1].click();
    assert.equal(document.querySelectorAll('.scale-band').length, DEFAULT_APPRECIATION_SCALE.length);
    document.getElementById('appreciationScaleDialog').dispatchEvent(new document.defaultView.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(await again.answer, null);
  });

  test('the question: keeping is the focused default; each button answers, Escape stops', async () => {
    const document = page();
    for (const [count, text] of [[1, 'سبق أن كتبتَ تقديرًا واحدًا'], [2, 'سبق أن كتبتَ تقديرين'], [3, 'سبق أن كتبتَ 3 تقديرات'], [11, 'سبق أن كتبتَ 11 تقديرًا']]) {
      const shown = askReplaceWritten(count, { document });
      const dialog = document.getElementById('appreciationReplaceDialog');
      assert.ok(dialog.textContent.includes(text), `${count}: ${dialog.textContent}`);
      assert.equal(document.activeElement.dataset.choice, 'keep');
      dialog.querySelector('[data-choice="keep"]').click();
      assert.equal(await shown.answer, 'keep');
    }
    let shown = askReplaceWritten(4, { document });
    document.querySelector('[data-choice="replace"]').click();
    assert.equal(await shown.answer, 'replace');
    shown = askReplaceWritten(4, { document });
    document.getElementById('appreciationReplaceDialog').dispatchEvent(new document.defaultView.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(await shown.answer, null);
  });
});

describe('suggesting for the open class', () => {
  function openClass() {
    const cahier = {
      id: 'c1',
      templateId: 'pink-continuous-v1',
      columnOverrides: { appreciation: { visible: true } },
      meta: {},
      students: [
        row('a', { moyenne_matiere: '16', appreciation: 'كتبتها بنفسي' }),
        row('b', { moyenne_matiere: '9.5' }),
        row('c', { moyenne_matiere: '' }),
      ],
    };
    state.cahiers = [cahier];
    state.currentCahierId = cahier.id;
    return cahier;
  }
  const texts = (cahier) => cahier.students.map((r) => r.values.appreciation);

  test('through the stored scale; written ones kept, replaced or left alone as the teacher answers', async () => {
    setShellDocument(page());
    await storage.putAppreciationScale(SCALE);
    const asked = [];
    const answering = (answer) => async (count) => {
      asked.push(count);
      return answer;
    };

    let cahier = openClass();
    assert.equal(await suggestForOpenClass({ ask: answering(null) }), 0);
    assert.deepEqual(texts(cahier), ['كتبتها بنفسي', undefined, undefined], 'stopped: nothing changed');

    assert.equal(await suggestForOpenClass({ ask: answering('keep') }), 1);
    assert.deepEqual(texts(cahier), ['كتبتها بنفسي', 'يحتاج إلى متابعة', undefined]);

    cahier = openClass();
    assert.equal(await suggestForOpenClass({ ask: answering('replace') }), 2);
    assert.deepEqual(texts(cahier), ['ممتاز', 'يحتاج إلى متابعة', undefined]);
    assert.deepEqual(asked, [1, 1, 1]);

    // Nothing written yet: no question.
    cahier = openClass();
    cahier.students[0].values.appreciation = '';
    assert.equal(await suggestForOpenClass({ ask: answering('replace') }), 2);
    assert.deepEqual(asked, [1, 1, 1]);
  });

  test('the editor stores what is saved; cancelled, the stored scale stays', async () => {
    await storage.putAppreciationScale(SCALE);
    const chosen = [{ from: 0, phrase: 'واصل' }];
    let offered = null;
    assert.deepEqual(await editScale({ open: async (scale) => ((offered = scale), chosen) }), chosen);
    assert.deepEqual(offered, SCALE);
    assert.deepEqual(await storage.getAppreciationScale(), chosen);
    assert.equal(await editScale({ open: async () => null }), null);
    assert.deepEqual(await storage.getAppreciationScale(), chosen);
  });
});
