import { test } from 'node:test';
import assert from 'node:assert/strict';

import { parseGradeValue, formatTwoDecimals, plainNumberText } from '../../ui/js/grades.js';

test('parseGradeValue: normalisation, value and validity', () => {
  // [raw, normalized, num (NaN when none), valid]
  const cases = [
    ['', '', NaN, true],
    [null, '', NaN, true],
    [undefined, '', NaN, true],
    ['   ', '', NaN, true],
    ['12,5', '12.5', 12.5, true],
    [' 7 ', '7', 7, true],
    ['0', '0', 0, true],
    ['20', '20', 20, true],
    ['20.0', '20.0', 20, true],
    ['007', '007', 7, true],
    ['20.01', '20.01', 20.01, false],
    ['20.5', '20.5', 20.5, false],
    ['-1', '-1', -1, false],
    ['+5', '+5', 5, false],
    ['1e1', '1e1', 10, false],
    ['.5', '.5', 0.5, false],
    ['5.', '5.', 5, false],
    ['12,5,3', '12.5,3', 12.5, false],
    ['12.5,3', '12.5.3', 12.5, false],
    ['abc', 'abc', NaN, false],
    ['١٢', '١٢', NaN, false], // Arabic-Indic digits
    ['٠', '٠', NaN, false],
    ['1٢', '1٢', 1, false],
    // numbers given as numbers
    [12.5, '12.5', 12.5, true],
    [0, '0', 0, true],
    [20, '20', 20, true],
    [21, '21', 21, false],
    [-0.5, '-0.5', -0.5, false],
  ];
  for (const [raw, normalized, num, valid] of cases) {
    const got = parseGradeValue(raw);
    assert.deepEqual(got, { normalized, num, valid }, `raw ${JSON.stringify(raw)}`);
  }
});

test('formatTwoDecimals: rounds half up to two decimals, shortest text, no exponent', () => {
  const cases = [
    [15, '15'],
    [13.5, '13.5'],
    [12, '12'],
    [41 / 3, '13.67'],
    [37 / 3, '12.33'],
    [12.125, '12.13'],
    [1.005, '1.01'], // stored just below the half; the added epsilon tips it up
    [0.1 + 0.2, '0.3'],
    [0, '0'],
    [-0, '0'],
    [20, '20'],
    [0.004, '0'],
    [1e-7, '0'],
    [19.999, '20'],
    [NaN, ''],
    [Infinity, ''],
    ['12', ''],
    [null, ''],
  ];
  for (const [value, text] of cases) {
    assert.equal(formatTwoDecimals(value), text, `value ${String(value)}`);
  }
});

test('plainNumberText never uses exponent form', () => {
  assert.equal(plainNumberText(0.25), '0.25');
  assert.equal(plainNumberText(1e-7), '0.0000001');
  assert.equal(plainNumberText(1.5e-9), '0.0000000015');
  assert.equal(plainNumberText(1e21), '1000000000000000000000');
  assert.equal(plainNumberText(-0), '0');
});
