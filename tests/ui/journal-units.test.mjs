import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import { JOURNAL_LEVELS, resolveJournalNiveau } from '../../ui/js/journal/levels.js';
import * as P from '../../ui/js/journal/pickers.js';
import * as D from '../../ui/js/journal/dates.js';
import { buildJournalColumns } from '../../ui/js/templates/templates.js';

const [L1, L2, L3, L4] = JOURNAL_LEVELS;

describe('resolveJournalNiveau', () => {
  test('a table of typed levels', () => {
    const cases = [
      ['', null],
      ['   ', null],
      [null, null],
      [undefined, null],
      [L1, L1],
      [`  ${L4}  `, L4],
      ['السنة الأولى متوسط 3', L1],
      ['أولى متوسط 2', L1],
      ['الرابعة متوسط', L4],
      ['ثالثة', L3],
      // An ordinal word decides before any digit.
      ['ثانية 3AM', L2],
      ['1AM3', L1],
      ['1am', L1],
      ['4 AM 1', L4],
      ['3 متوسط', L3],
      ['٣ متوسط', L3],
      ['متوسط٢', L2],
      ['متوسط 1', L1],
      ['٢AM٤', L2],
      ['5AM', null],
      // The leftmost place decides; no later place is tried.
      ['5AM 2AM', null],
      ['0 متوسط', null],
      ['قسم 3', null],
      ['AM', null],
      ['Class 2B', null],
    ];
    for (const [typed, expected] of cases) assert.equal(resolveJournalNiveau(typed), expected, String(typed));
  });
});

describe('curriculum pickers', () => {
  test('domain and sequence choices follow the row level and domain, exactly', () => {
    assert.deepEqual(P.getJournalMaydanOptions('2AM1'), ['معالج النصوص', 'بناء المشاريع', 'الشبكات']);
    assert.deepEqual(P.getJournalMaquta3Options('2AM1', 'الشبكات'), ['مفهوم الشبكة وأنواعها', 'شبكة الأنترنت']);
    for (const [niveau, maydan] of [['', 'الشبكات'], ['5AM', 'الشبكات'], ['2AM', 'الشبكات '], ['2AM', ''], ['constructor', 'x']]) {
      assert.deepEqual(P.getJournalMaquta3Options(niveau, maydan), [], `${niveau}/${maydan}`);
    }
    assert.deepEqual(P.getJournalMaydanOptions('toString'), []);
    assert.deepEqual(P.getJournalMaydanOptions(''), []);
  });

  test('content groups: level and sequence together; titled groups for sub-items, untitled for a title alone', () => {
    const level2 = P.buildJournalContentGroups('الحركة', '2AM3');
    assert.deepEqual(level2.map((g) => g.title), ['خاصية الحركة في سكراتش']);
    assert.deepEqual(level2[0].items[1], { value: 'خاصية الحركة في سكراتش — لبنات التحريك', label: 'لبنات التحريك' });
    const level4 = P.buildJournalContentGroups('الحركة', L4);
    assert.deepEqual(level4.map((g) => g.title), [null, 'الحركة في العروض التقديمية']);
    assert.deepEqual(level4[0].items, [{ value: 'تصميم عرض تقديمي', label: 'تصميم عرض تقديمي' }]);
    assert.equal(P.buildJournalContentOptions('الحركة', L4).length, 7);

    for (const [maquta3, niveau] of [['الحركة', ''], ['الحركة', L1], ['الحركة ', L2], ['', L2], ['constructor', L2], [null, L2]]) {
      assert.deepEqual(P.buildJournalContentGroups(maquta3, niveau), [], `${niveau}/${maquta3}`);
    }
  });

  test('content display: each title once at its first place, sub-items gathered', () => {
    const sep = P.CONTENT_SEPARATOR;
    const cases = [
      [undefined, ''],
      [[], ''],
      ['عنوان', 'عنوان'],
      [['', null, 'ت'], 'ت'],
      [[`أ${sep}1`, `أ${sep}2`, 'ب'], 'أ: 1، 2؛ ب'],
      [[`أ${sep}1`, 'ب', `أ${sep}3`], 'أ: 1، 3؛ ب'],
      // A title first met alone stays alone.
      [['أ', `أ${sep}1`], 'أ'],
      // Only the first separator splits.
      [[`أ${sep}1${sep}2`], `أ: 1${sep}2`],
    ];
    for (const [value, expected] of cases) assert.equal(P.formatJournalContentValue(value), expected, JSON.stringify(value));
  });

  test('the empty content message names the curriculum editor', () => {
    assert.equal(P.PICKER_TEXTS.contentNeedsSequence, 'اختر المقطع التعلمي لهذه الحصة أولاً.');
    assert.match(P.PICKER_TEXTS.contentEmpty, /خيارات متقدمة/);
    assert.doesNotMatch(P.PICKER_TEXTS.contentEmpty, /js\//);
  });
});

describe('clock times', () => {
  test('addOneHour', () => {
    const cases = [
      ['08:00', '09:00'],
      ['09:45', '10:45'],
      ['23:30', '00:30'],
      ['23:59', '00:59'],
      ['8:5', '09:05'],
      ['24:00', '01:00'],
      ['08', ''],
      ['', ''],
      ['abc', ''],
      ['12:xx', ''],
      [null, ''],
    ];
    for (const [time, expected] of cases) assert.equal(D.addOneHour(time), expected, String(time));
  });

  test('todayIso is the local calendar date', () => {
    assert.equal(D.todayIso(new Date(2026, 0, 5, 23, 59)), '2026-01-05');
  });
});

const TODAY = '2026-03-10';

function journal(dates, meta = {}) {
  return {
    id: 'j',
    meta: { kind: 'journal', ...meta },
    template: { columns: buildJournalColumns() },
    students: dates.map((date, i) => ({ id: `s${i}`, order: i, values: { date } })),
  };
}

describe('the date range', () => {
  test('effective range in its three states', () => {
    const cases = [
      ['following, no session', journal([]), { from: '', to: '' }],
      ['following, undated sessions', journal(['', '']), { from: '', to: '' }],
      ['following, last session in the past', journal(['2026-03-02', '2026-03-04', '2026-03-01']), { from: '2026-03-04', to: '2026-03-04' }],
      ['following, a session prepared ahead', journal(['2026-03-09', '2026-03-12']), { from: TODAY, to: '2026-03-12' }],
      ['fixed', journal(['2026-03-04'], { journalDateFrom: '2026-03-01', journalDateTo: '2026-03-05' }), { from: '2026-03-01', to: '2026-03-05' }],
      ['fixed, one side', journal([], { journalDateFrom: null, journalDateTo: '2026-03-05' }), { from: '', to: '2026-03-05' }],
      ['open', journal(['2026-03-04'], { journalDateFrom: null, journalDateTo: null }), { from: '', to: '' }],
    ];
    for (const [name, cahier, expected] of cases) {
      assert.deepEqual(D.journalEffectiveRange(cahier, TODAY), expected, name);
    }
  });

  test('rows in range: undated rows fall out once a bound is set', () => {
    const cahier = journal(['2026-03-01', '', '2026-03-05', '2026-03-09'], { journalDateFrom: '2026-03-02', journalDateTo: null });
    assert.deepEqual(D.rowsInJournalRange(cahier, TODAY).map((r) => r.id), ['s2', 's3']);
    const open = journal(['2026-03-01', ''], { journalDateFrom: null, journalDateTo: null });
    assert.deepEqual(D.rowsInJournalRange(open, TODAY).map((r) => r.id), ['s0', 's1']);
    assert.equal(D.journalRangeFilters(open, TODAY), false);
    assert.equal(D.journalDateInRange(open, '', TODAY), true);
  });

  test('includeJournalDate widens only the side crossed and leaves following for fixed', () => {
    const cases = [
      // [name, cahier, date, changed, stored bounds after]
      ['following, a later date', journal(['2026-03-04']), '2026-03-06', true, ['2026-03-04', '2026-03-06']],
      ['following, already shown', journal(['2026-03-04']), '2026-03-04', false, [undefined, undefined]],
      ['following, no session: everything shows', journal([]), '2026-03-04', false, [undefined, undefined]],
      ['fixed, earlier', journal([], { journalDateFrom: '2026-03-02', journalDateTo: '2026-03-05' }), '2026-02-20', true, ['2026-02-20', '2026-03-05']],
      ['fixed, later, open start', journal([], { journalDateFrom: null, journalDateTo: '2026-03-05' }), '2026-03-08', true, [null, '2026-03-08']],
      ['fixed, inside', journal([], { journalDateFrom: '2026-03-02', journalDateTo: '2026-03-05' }), '2026-03-03', false, ['2026-03-02', '2026-03-05']],
      ['open', journal([], { journalDateFrom: null, journalDateTo: null }), '2030-01-01', false, [null, null]],
      ['an empty date', journal(['2026-03-04']), '', false, [undefined, undefined]],
    ];
    for (const [name, cahier, date, changed, [from, to]] of cases) {
      assert.equal(D.includeJournalDate(cahier, date, TODAY), changed, name);
      assert.deepEqual([cahier.meta.journalDateFrom, cahier.meta.journalDateTo], [from, to], name);
    }
  });
});

describe('adding a session', () => {
  test('times chain from the previous end, across midnight; the date follows today or a prepared session', () => {
    const cahier = journal([]);
    const first = D.addJournalSessionRow(cahier, TODAY);
    assert.match(first.id, /^session_\d+_[0-9a-z]{6}$/);
    assert.equal(first.order, 0);
    assert.deepEqual(
      Object.keys(first.values).sort(),
      ['content', 'date', 'heure_debut', 'heure_fin', 'maquta3', 'maydan', 'niveau', 'notes'],
    );
    assert.deepEqual([first.values.date, first.values.heure_debut, first.values.heure_fin, first.values.niveau], [TODAY, '08:00', '09:00', '']);
    const second = D.addJournalSessionRow(cahier, TODAY);
    assert.deepEqual([second.order, second.values.heure_debut, second.values.heure_fin], [1, '09:00', '10:00']);
    // A new journal still follows its last session.
    assert.equal('journalDateFrom' in cahier.meta, false);

    second.values.heure_fin = '23:30';
    const third = D.addJournalSessionRow(cahier, TODAY);
    assert.deepEqual([third.values.heure_debut, third.values.heure_fin], ['23:30', '00:30']);

    third.values.heure_fin = '';
    assert.deepEqual([D.addJournalSessionRow(cahier, TODAY).values.heure_debut, cahier.students.at(-1).values.heure_fin], ['08:00', '09:00']);
    cahier.students.at(-1).values.heure_fin = 'soon';
    const unreadable = D.addJournalSessionRow(cahier, TODAY);
    assert.deepEqual([unreadable.values.heure_debut, unreadable.values.heure_fin], ['soon', '09:00']);
  });

  test('after a session prepared for tomorrow: dated tomorrow, range today to tomorrow', () => {
    const cahier = journal(['2026-03-11']);
    assert.equal(D.addJournalSessionRow(cahier, TODAY).values.date, '2026-03-11');
    assert.deepEqual(D.journalEffectiveRange(cahier, TODAY), { from: TODAY, to: '2026-03-11' });
  });

  test('following a past session: the new one fixes the range from the old last date to today', () => {
    const cahier = journal(['2026-03-04']);
    D.addJournalSessionRow(cahier, TODAY);
    assert.deepEqual([cahier.meta.journalDateFrom, cahier.meta.journalDateTo], ['2026-03-04', TODAY]);
  });
});
