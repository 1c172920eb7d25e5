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

describe('what a picture may be before it is decoded', () => {
  test('the header decides: empty, not a picture, unreadable, over the pixel limit, fine', async () => {
    const { pngHeader, jpegHeader } = await import('./helpers/pictures.mjs');
    const svg = new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>');
    const table = [
      ['empty', new Uint8Array(0), { ok: false, reason: 'empty' }],
      ['svg', svg, { ok: false, reason: 'notPicture' }],
      ['png signature, no header', pngHeader(10, 10).subarray(0, 12), { ok: false, reason: 'unreadable' }],
      ['20000² png', pngHeader(20000, 20000), { ok: false, reason: 'tooLarge', width: 20000, height: 20000 }],
      ['png of zero width', pngHeader(0, 100), { ok: false, reason: 'unreadable' }],
      ['png at the limit', pngHeader(8000, 5000), { ok: true, width: 8000, height: 5000 }],
      ['png one row over', pngHeader(8000, 5001), { ok: false, reason: 'tooLarge', width: 8000, height: 5001 }],
      ['jpeg', jpegHeader(4032, 3024), { ok: true, width: 4032, height: 3024 }],
      ['jpeg bomb', jpegHeader(65000, 65000), { ok: false, reason: 'tooLarge', width: 65000, height: 65000 }],
    ];
    for (const [name, bytes, expected] of table) assert.deepEqual(G.checkPictureHead(bytes), expected, name);
  });

  test('each refusal has its own words for the teacher', () => {
    assert.equal(G.pictureRefusalText({ reason: 'empty' }), G.PICTURE_TEXTS.empty);
    assert.equal(G.pictureRefusalText({ reason: 'notPicture' }), G.PICTURE_TEXTS.notPicture);
    assert.equal(G.pictureRefusalText({ reason: 'unreadable' }), G.PICTURE_TEXTS.unreadable);
    assert.equal(
      G.pictureRefusalText({ reason: 'tooLarge', width: 20000, height: 20000 }),
      'هذه الصورة كبيرة جدًا (20000 × 20000 بكسل)، ولا يمكن استعمالها خلفيةً. اختر صورة لا تتجاوز 40 مليون بكسل.',
    );
  });
});
