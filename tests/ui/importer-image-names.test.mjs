import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import {
  OCR_CONF_THRESHOLD,
  levenshtein,
  buildNameDictionary,
  suggestCorrection,
  suggestForCell,
  isLowConfidence,
  reviewCellMark,
} from '../../ui/js/image-import/names.js';

const cahier = (...names) => ({ students: names.map((nom_complet) => ({ values: { nom_complet } })) });

describe('levenshtein', () => {
  test('insertions, deletions and substitutions each cost one, character by character', () => {
    const cases = [
      ['', '', 0],
      ['أحمد', '', 4],
      ['', 'علي', 3],
      ['kitten', 'sitting', 3],
      ['أحمد', 'احمد', 1],
      ['بن علي', 'بنعلي', 1],
      ['محمد', 'محمد', 0],
      ['𝒜ب', 'ب', 1], // one character outside the basic plane counts once
    ];
    for (const [a, b, d] of cases) {
      assert.equal(levenshtein(a, b), d, `${a} / ${b}`);
      assert.equal(levenshtein(b, a), d, `${b} / ${a}`);
    }
  });
});

describe('name dictionary', () => {
  test('the name words of every row, counted, in order of first appearance; one-letter pieces skipped', () => {
    const dictionary = buildNameDictionary([
      cahier('أحمد بن علي', '  سارة   قاسمي ', 'أحمد و يحياوي'),
      { students: [{ values: { nom_complet: 12 } }, { values: {} }, null] },
      {},
      cahier('ليلى قاسمي'),
    ]);
    assert.deepEqual([...dictionary], [
      ['أحمد', 2],
      ['بن', 1],
      ['علي', 1],
      ['سارة', 1],
      ['قاسمي', 2],
      ['يحياوي', 1],
      ['ليلى', 1],
    ]);
    assert.equal(buildNameDictionary(undefined).size, 0);
  });
});

describe('suggestions', () => {
  const dictionary = new Map([
    ['علي', 1],
    ['أحمد', 3],
    ['احمد', 5],
    ['قاسمي', 2],
    ['عبدالرحمن', 1],
  ]);

  test('distance allowances: 1 up to 3 letters, 2 up to 6, 3 beyond', () => {
    const cases = [
      ['عل', { text: 'علي', distance: 1 }], // 2 letters, one away
      ['غلا', null], // 3 letters, two away from علي
      ['قاسم', { text: 'قاسمي', distance: 1 }],
      ['كاسمى', { text: 'قاسمي', distance: 2 }],
      ['عبدالرحمان', { text: 'عبدالرحمن', distance: 1 }],
      ['عبدلرحمنن', { text: 'عبدالرحمن', distance: 2 }],
      ['ع', null], // under two letters
    ];
    for (const [word, expected] of cases) assert.deepEqual(suggestCorrection(word, dictionary), expected, word);
  });

  test('ties go to the word seen more often, then to the earlier one', () => {
    // 'اأحمد' is one away from both 'أحمد' (3 times) and 'احمد' (5 times).
    assert.deepEqual(suggestCorrection('اأحمد', dictionary), { text: 'احمد', distance: 1 });
    const even = new Map([
      ['سعيد', 2],
      ['سعيدة', 2],
    ]);
    assert.deepEqual(suggestCorrection('سعيذ', even), { text: 'سعيد', distance: 1 });
    assert.deepEqual(suggestCorrection('سعيدذ', even), { text: 'سعيد', distance: 1 });
  });

  test('a word is never suggested for itself', () => {
    assert.equal(suggestCorrection('قاسمي', dictionary), null);
    // Another close word may still be offered.
    assert.deepEqual(suggestCorrection('أحمد', dictionary), { text: 'احمد', distance: 1 });
    assert.equal(suggestCorrection('قاسمي', new Map()), null);
  });

  test('a cell: every word corrected where possible, or no suggestion', () => {
    assert.equal(suggestForCell('قاسم  علي', dictionary), 'قاسمي علي');
    assert.equal(suggestForCell('xyz قاسم', dictionary), 'xyz قاسمي');
    assert.equal(suggestForCell('قاسمي', dictionary), null);
    assert.equal(suggestForCell('', dictionary), null);
  });
});

describe('review tint', () => {
  test('below 20 tints; 20 and above, or no confidence (an empty cell), do not', () => {
    assert.equal(OCR_CONF_THRESHOLD, 20);
    const cases = [
      [19, true],
      [0, true],
      [20, false],
      [84, false],
      [100, false],
      [null, false],
      [undefined, false],
      ['40', false],
    ];
    for (const [conf, tinted] of cases) assert.equal(isLowConfidence(conf), tinted, String(conf));
  });

  test('the tooltip follows the cell\'s current text', () => {
    const dictionary = new Map([['قاسمي', 1]]);
    assert.deepEqual(reviewCellMark(19, 'قاسم', dictionary), {
      tinted: true,
      tooltip: 'ثقة القراءة منخفضة — اقتراح: قاسمي',
    });
    // Corrected by the teacher: still tinted, no suggestion any more.
    assert.deepEqual(reviewCellMark(19, 'قاسمي', dictionary), {
      tinted: true,
      tooltip: 'ثقة القراءة منخفضة — راجع هذه الخانة',
    });
    assert.deepEqual(reviewCellMark(20, 'قاسم', dictionary), { tinted: false, tooltip: null });
    assert.deepEqual(reviewCellMark(null, '', dictionary), { tinted: false, tooltip: null });
  });
});
