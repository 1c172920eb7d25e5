import { test } from 'node:test';
import assert from 'node:assert/strict';

import { COUNT_NOUNS, countForm, countText } from '../../ui/js/text/arabic-counts.js';

test('a count and its noun follow Arabic number agreement', () => {
  const { line, mark } = COUNT_NOUNS;
  const cases = [
    // count, noun, text
    [0, line, '0 أسطر'],
    [1, line, 'سطر واحد'],
    [2, line, 'سطران'],
    [3, line, '3 أسطر'],
    [10, line, '10 أسطر'],
    [11, line, '11 سطرًا'],
    [25, line, '25 سطرًا'],
    [99, line, '99 سطرًا'],
    [100, line, '100 سطر'],
    [101, line, '101 سطر'],
    [102, line, '102 سطر'],
    [103, line, '103 أسطر'],
    [110, line, '110 أسطر'],
    [111, line, '111 سطرًا'],
    [200, line, '200 سطر'],
    [1000, line, '1000 سطر'],
    [1025, line, '1025 سطرًا'],
    [1, mark, 'علامة واحدة'],
    [2, mark, 'علامتان'],
    [7, mark, '7 علامات'],
    [12, mark, '12 علامةً'],
  ];
  for (const [count, noun, text] of cases) assert.equal(countText(count, noun), text, `${count} ${noun.other}`);
});

test('the dual takes its oblique form when asked, other forms are unchanged', () => {
  const { cahier } = COUNT_NOUNS;
  assert.equal(countText(2, cahier, { oblique: true }), 'دفترين');
  assert.equal(countText(2, cahier), 'دفتران');
  assert.equal(countText(5, cahier, { oblique: true }), '5 دفاتر');
  // A noun without an oblique dual keeps its one dual.
  const noun = { one: 'أ', two: 'ب', few: 'ج', many: 'د', other: 'ه' };
  assert.equal(countText(2, noun, { oblique: true }), 'ب');
});

test('every noun the program counts names all its forms', () => {
  for (const [name, noun] of Object.entries(COUNT_NOUNS)) {
    for (const form of ['one', 'two', 'twoOblique', 'few', 'many', 'other']) {
      assert.ok(typeof noun[form] === 'string' && noun[form].trim() !== '', `${name}.${form}`);
    }
  }
});

test('countForm: negative counts read like positive ones, fractions as "other"', () => {
  assert.equal(countForm(-3), 'few');
  assert.equal(countForm(2.5), 'other');
  assert.equal(countText(2.5, COUNT_NOUNS.line), '2.5 سطر');
});
