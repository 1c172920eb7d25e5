import { test, describe } from 'node:test';
import assert from 'node:assert/strict';

import * as G from '../../ui/js/backgrounds/background-rules.js';

describe('background rules', () => {
  test('what applying a role changes on each screen', () => {
    const table = [
      // role, workspace shown, target
      ['print', false, 'print-variable'],
      ['print', true, 'print-variable'],
      ['cover', false, 'page'],
      ['cover', true, null],
      ['workspace', true, 'page'],
      ['workspace', false, null],
      ['other', false, null],
    ];
    for (const [role, active, target] of table) assert.equal(G.applyTarget(role, active), target, `${role}/${active}`);
    assert.equal(G.screenRole(true), 'workspace');
    assert.equal(G.screenRole(false), 'cover');
  });

  test('only safe addresses reach a style', () => {
    const safe = [
      'data:image/png;base64,iVBORw0KGgo=',
      'data:image/jpeg;base64,/9j/4AAQ',
      'blob:kovrel://app/0f8fad5b-d9cb-469f-a165-70867728950e',
      'assets/samples/1.png',
    ];
    for (const address of safe) assert.equal(G.cssUrl(address), `url("${address}")`, address);
    const hostile = [
      'data:image/png;base64,AAAA")}body{background:red}',
      "data:image/png;base64,AAAA'",
      'data:image/png;base64,AAAA\\',
      'data:image/svg+xml;base64,PHN2Zz4=',
      'data:text/css;base64,AAAA',
      'data:image/png,AAAA',
      'http://example.com/a.png',
      'blob:kovrel://app/x") ; x',
      'assets/samples/../../etc',
      '',
      null,
    ];
    for (const address of hostile) assert.equal(G.cssUrl(address), null, String(address));
    assert.equal(G.printBackgroundValue(null), 'url("assets/samples/1.png")');
    assert.equal(G.printBackgroundValue('data:image/png;base64,AA")'), 'url("assets/samples/1.png")');
  });

  test('scaling targets: print to A4 at 300 dpi, screens to 2560 on the long side', () => {
    const table = [
      [4000, 3000, 'cover', { width: 2560, height: 1920 }],
      [3000, 4000, 'workspace', { width: 1920, height: 2560 }],
      [2560, 1440, 'cover', null],
      [4032, 3024, 'print', { width: 3307, height: 2480 }],
      [3024, 4032, 'print', { width: 2480, height: 3307 }],
      [2480, 3508, 'print', null],
      [8000, 100, 'print', { width: 3508, height: 44 }],
      [0, 10, 'print', null],
    ];
    for (const [w, h, role, expected] of table) assert.deepEqual(G.scaledSize(w, h, role), expected, `${w}x${h} ${role}`);
    assert.equal(G.scaledMediaType('image/jpeg'), 'image/jpeg');
    assert.equal(G.scaledMediaType('image/gif'), 'image/png');
    assert.equal(G.scaledMediaType('image/bmp'), 'image/png');
  });
});
