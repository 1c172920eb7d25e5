// The bridge over a Chromium web view's message channel (WebView2 on Windows).
import { test } from 'node:test';
import assert from 'node:assert/strict';

// A web view channel that records what the page posts; `answer` plays the host.
function fakeWebView() {
  const channel = new EventTarget();
  channel.posted = [];
  channel.postMessage = (data) => {
    channel.posted.push(structuredClone(data));
  };
  channel.answer = (data) => {
    const event = new Event('message');
    event.data = data;
    channel.dispatchEvent(event);
  };
  return channel;
}

test('under a web view the page gets its bridge, and an installed one wins', async () => {
  const installed = { invoke: async () => 'gtk', dialog: {}, path: {} };
  globalThis.kovrelHost = installed;
  globalThis.chrome = { webview: fakeWebView() };
  await import('../../ui/js/native.js?installed');
  assert.equal(globalThis.kovrelHost, installed);
  delete globalThis.kovrelHost;

  const { native } = await import('../../ui/js/native.js?webview');
  assert.equal(native.isNativeHost(), true);
  const webview = globalThis.chrome.webview;
  const saved = native.saveTextFile('دفتر.json', '{"a":1}', [{ name: 'JSON', extensions: ['json'] }]);
  await Promise.resolve();
  assert.deepEqual(webview.posted, [{
    id: 1,
    message: { op: 'dialog.save', options: { defaultPath: 'دفتر.json', filters: [{ name: 'JSON', extensions: ['json'] }] } },
  }]);
  webview.answer({ id: 1, ok: true, value: '/home/t/دفتر.json' });
  await new Promise((resolve) => setTimeout(resolve, 0));
  assert.deepEqual(webview.posted[1], {
    id: 2,
    message: { op: 'invoke', command: 'write_text_file', args: { path: '/home/t/دفتر.json', contents: '{"a":1}' } },
  });
  webview.answer({ id: 2, ok: true, value: null });
  assert.equal(await saved, '/home/t/دفتر.json');
  delete globalThis.chrome;
});

test('replies settle their own call whatever their order; errors reject with the host text', async () => {
  const { webViewBridge } = await import('../../ui/js/native.js');
  const webview = fakeWebView();
  const host = webViewBridge(webview, new EventTarget());
  const first = host.path.appDataDir();
  const second = host.path.join('/d', 'f');
  const third = host.invoke('write_base64_file', { path: '/x', dataBase64: '!' });
  assert.deepEqual(webview.posted.map((p) => p.id), [1, 2, 3]);
  assert.deepEqual(webview.posted[1].message, { op: 'path.join', dir: '/d', name: 'f' });
  webview.answer({ id: 3, ok: false, error: 'Invalid symbol 33, offset 0.' });
  webview.answer({ id: 2, ok: true, value: '/d/f' });
  webview.answer({ id: 2, ok: true, value: 'a second reply is ignored' });
  webview.answer({ id: 99, ok: true, value: 'no such call' });
  webview.answer('not an object');
  webview.answer({ id: 1, ok: true });
  assert.equal(await first, null);
  assert.equal(await second, '/d/f');
  await assert.rejects(third, (error) => error === 'Invalid symbol 33, offset 0.');

  const broken = webViewBridge({ addEventListener() {}, postMessage() { throw new Error('channel closed'); } });
  await assert.rejects(broken.print({ orientation: 'landscape' }), (error) => error === 'channel closed');
});

test('host events arrive as CustomEvents with their detail', async () => {
  const { webViewBridge } = await import('../../ui/js/native.js');
  const webview = fakeWebView();
  const events = new EventTarget();
  webViewBridge(webview, events);
  const seen = [];
  events.addEventListener('kovrel-ocr-progress', (event) => seen.push(event.detail));
  webview.answer({ event: 'kovrel-ocr-progress', detail: { phase: 'reading', percent: 40 } });
  webview.answer({ event: 'kovrel-ocr-progress' });
  assert.deepEqual(seen, [{ phase: 'reading', percent: 40 }, null]);
});
