import { test } from 'node:test';
import assert from 'node:assert/strict';

import { escapeHtml, escapeAttr } from '../../ui/js/escape.js';

test('escapeHtml and escapeAttr', () => {
  const cases = [
    // input, html, attr
    [undefined, '', ''],
    [null, '', ''],
    ['', '', ''],
    [0, '0', '0'],
    ['Tom & "Jerry"', 'Tom &amp; "Jerry"', 'Tom &amp; &quot;Jerry&quot;'],
    ['<b>قسم</b>', '&lt;b&gt;قسم&lt;/b&gt;', '&lt;b&gt;قسم&lt;/b&gt;'],
    ['&lt;', '&amp;lt;', '&amp;lt;'],
    ["l'élève", "l'élève", "l'élève"],
  ];
  for (const [input, html, attr] of cases) {
    assert.equal(escapeHtml(input), html, String(input));
    assert.equal(escapeAttr(input), attr, String(input));
  }
});
