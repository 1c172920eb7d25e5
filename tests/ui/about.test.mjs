// The advanced-options screen's about section: what the host says of the
// program's parts, shown as plain text whatever it holds, and the notices
// read once from the program's files; a host or a file that fails leaves a
// line saying so instead of an empty or stuck section.
import { test, describe, beforeEach, afterEach } from 'node:test';
import assert from 'node:assert/strict';
import { installRunningPage } from './helpers/running-page.mjs';
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';

const window = installRunningPage();
const { setShellDocument } = await import('../../ui/js/shell/state.js');
const { ABOUT_TEXTS, NOTICES_PATH, aboutRows, renderAboutSection, forgetNoticesText } = await import(
  '../../ui/js/shell/about.js'
);

const doc = window.document;
setShellDocument(doc);

const ANSWER = {
  program: { name: 'Kovrel', version: '0.1.0' },
  webView: { name: 'WebKitGTK', version: '2.50.1' },
  ocr: [
    { name: 'Tesseract', version: '5.3.0' },
    { name: 'Leptonica', version: '1.82.0' },
  ],
  notices: '/THIRD-PARTY-NOTICES.txt',
};
const NOTICES = 'Kovrel: third-party notices\n\nTabulator\nVersion: 6.7.1\n<b>MIT</b>\n';

describe('the rows of the host answer', () => {
  const cases = [
    {
      name: 'every part with its version',
      answer: ANSWER,
      values: ['Kovrel 0.1.0', 'WebKitGTK 2.50.1', 'Tesseract 5.3.0 · Leptonica 1.82.0'],
    },
    {
      name: 'a version the host cannot tell yet is left out, not shown as null',
      answer: { ...ANSWER, webView: { name: 'Chromium (test host)', version: null } },
      values: ['Kovrel 0.1.0', 'Chromium (test host)', 'Tesseract 5.3.0 · Leptonica 1.82.0'],
    },
    {
      name: 'a build without the OCR engine says so',
      answer: { ...ANSWER, ocr: [] },
      values: ['Kovrel 0.1.0', 'WebKitGTK 2.50.1', ABOUT_TEXTS.noOcr],
    },
    {
      name: 'parts of the wrong shape read as empty',
      answer: { program: 'Kovrel', webView: { name: 7, version: ['2'] }, ocr: { name: 'Tesseract' } },
      values: ['', '', ABOUT_TEXTS.noOcr],
    },
  ];
  for (const { name, answer, values } of cases) {
    test(name, () => {
      const rows = aboutRows(answer);
      assert.deepEqual(rows.map((row) => row.label), [ABOUT_TEXTS.program, ABOUT_TEXTS.webView, ABOUT_TEXTS.ocr]);
      assert.deepEqual(rows.map((row) => row.value), values);
    });
  }
});

describe('the section on the screen', () => {
  let host;
  let reads;
  let fetchAnswer;
  beforeEach(() => {
    forgetNoticesText();
    host = installFakeHost();
    host.invoke = async (command, args) => {
      host.calls.invoke.push({ command, args });
      if (command !== 'about') throw new Error(`unexpected ${command}`);
      return host.about;
    };
    host.about = ANSWER;
    reads = [];
    fetchAnswer = () => ({ ok: true, status: 200, text: async () => NOTICES });
    window.fetch = async (path) => {
      reads.push(path);
      return fetchAnswer();
    };
  });
  afterEach(() => {
    removeFakeHost();
    delete window.fetch;
  });

  const rowsOnScreen = () =>
    [...doc.querySelectorAll('#aboutVersions .about-row')].map((row) => [
      row.querySelector('dt').textContent,
      row.querySelector('dd').textContent,
    ]);
  const notices = () => doc.getElementById('aboutNotices');

  test('versions and notices as text, the notices read once for the run', async () => {
    host.about = { ...ANSWER, webView: { name: '<img src=x onerror="globalThis.hit=1">', version: '2.50.1' } };
    await renderAboutSection();
    assert.deepEqual(rowsOnScreen(), [
      [ABOUT_TEXTS.program, 'Kovrel 0.1.0'],
      [ABOUT_TEXTS.webView, '<img src=x onerror="globalThis.hit=1"> 2.50.1'],
      [ABOUT_TEXTS.ocr, 'Tesseract 5.3.0 · Leptonica 1.82.0'],
    ]);
    assert.equal(doc.querySelector('#aboutVersions img'), null, 'a name is never markup');
    for (const isolate of doc.querySelectorAll('#aboutVersions dd bdi')) assert.equal(isolate.dir, 'ltr');
    assert.deepEqual(host.calls.invoke, [{ command: 'about', args: {} }]);

    assert.equal(notices().textContent, NOTICES);
    assert.equal(notices().querySelector('b'), null);
    assert.equal(notices().dir, 'ltr');

    host.about = { ...ANSWER, webView: { name: 'Microsoft Edge WebView2', version: '131.0.2903.70' } };
    await renderAboutSection();
    assert.equal(rowsOnScreen()[1][1], 'Microsoft Edge WebView2 131.0.2903.70', 'the host is asked at every opening');
    assert.deepEqual(reads, [NOTICES_PATH], 'the notices are read once');
  });

  test('a host that fails and notices that cannot be read each leave their line; the notices are read again next time', async () => {
    host.invoke = async () => {
      throw 'unknown command `about`';
    };
    fetchAnswer = () => ({ ok: false, status: 404, text: async () => 'index page' });
    const warned = [];
    const warn = console.warn;
    console.warn = (...args) => warned.push(args[0]);
    try {
      await renderAboutSection();
    } finally {
      console.warn = warn;
    }
    assert.equal(doc.getElementById('aboutVersions').textContent, ABOUT_TEXTS.versionsUnavailable);
    assert.equal(notices().textContent, ABOUT_TEXTS.noticesUnavailable);
    assert.ok(warned.every((line) => line.startsWith('Kovrel: ')));
    assert.equal(warned.length, 2);

    fetchAnswer = () => ({ ok: true, status: 200, text: async () => NOTICES });
    await renderAboutSection();
    assert.equal(notices().textContent, NOTICES);
    assert.equal(reads.length, 2);
  });

  test('outside the native host the versions are unknown and the notices still shown', async () => {
    removeFakeHost();
    await renderAboutSection();
    assert.equal(doc.getElementById('aboutVersions').textContent, ABOUT_TEXTS.versionsUnavailable);
    assert.equal(notices().textContent, NOTICES);
  });
});
