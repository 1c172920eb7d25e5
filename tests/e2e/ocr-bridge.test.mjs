// The host's OCR commands in the real executable: a class list drawn on a canvas of the page is read
// on the host's worker thread, its progress arrives as events on the page's window, and a
// cancelled reading stops.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { makeWorkspace, startProgram, waitForCover, inPage } from './harness.mjs';

let ws;
let app;

before(async () => {
  ws = makeWorkspace();
  app = await startProgram(ws);
  await waitForCover(app.driver);
  await app.driver.manage().setTimeouts({ script: 120000 });
});

after(async () => {
  await app?.quit();
  ws?.remove();
});

// Draws a ruled table of `rows` (cells from right to left) and returns it as PNG base64.
const DRAW_PAGE = `
  const [rows, rowHeight] = args;
  const widths = [260, 260, 260];
  const canvas = document.createElement('canvas');
  canvas.width = 40 + widths.reduce((a, b) => a + b, 0) + 40;
  canvas.height = 40 + rows.length * rowHeight + 40;
  const g = canvas.getContext('2d');
  g.fillStyle = '#fff';
  g.fillRect(0, 0, canvas.width, canvas.height);
  g.fillStyle = '#000';
  g.strokeStyle = '#000';
  g.lineWidth = 1.5;
  g.font = '26px sans-serif';
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.direction = 'rtl';
  rows.forEach((row, r) => {
    let right = canvas.width - 40;
    row.forEach((text, c) => {
      const top = 40 + r * rowHeight;
      g.strokeRect(right - widths[c], top, widths[c], rowHeight);
      g.fillText(text, right - widths[c] / 2, top + rowHeight / 2);
      right -= widths[c];
    });
  });
  const png = canvas.toDataURL('image/png').split(',')[1];
`;

test('ocr_page reads a class list on the host and reports its progress to the page', async () => {
  const result = await inPage(app.driver, `${DRAW_PAGE}
    const events = [];
    const listen = (event) => events.push(event.detail);
    window.addEventListener('kovrel-ocr-progress', listen);
    try {
      const reply = await window.kovrelHost.invoke('ocr_page', { png_base64: png });
      return { reply, events };
    } finally {
      window.removeEventListener('kovrel-ocr-progress', listen);
    }`,
  [['110000000', 'بن علي', 'محمد'], ['110001050', 'بوزيد', 'فاطمة'], ['110002174', 'حمادي', 'عبد الله']], 56);

  assert.ok(result.ok, result.error);
  const { reply, events } = result.value;
  assert.equal(reply.order, 'logical');
  assert.equal(reply.width, 860);
  assert.equal(reply.height, 248);
  const texts = reply.items.map((item) => item.text);
  for (const expected of ['110000000', '110001050', '110002174', 'بن علي', 'بوزيد', 'محمد', 'عبد الله']) {
    assert.ok(texts.includes(expected), `${expected} not among ${JSON.stringify(texts)}`);
  }
  for (const item of reply.items) {
    assert.equal(item.polygon.length, 4);
    assert.ok(item.score >= 0 && item.score <= 1);
  }
  // The engine loads, cleans the page, then reads it.
  assert.deepEqual(events.slice(0, 2), [{ phase: 'loading' }, { phase: 'cleaning' }]);
  const percents = events.filter((e) => e.phase === 'reading').map((e) => e.percent);
  assert.equal(percents[0], 0);
  assert.equal(percents.at(-1), 100);
  assert.deepEqual([...percents].sort((a, b) => a - b), percents);
});

test('ocr_cancel stops a running reading, and a bad image is refused', async () => {
  const rows = Array.from({ length: 60 }, (_, i) => [String(110000000 + 977 * i), 'بن علي', 'عبد الله']);
  const result = await inPage(app.driver, `${DRAW_PAGE}
    const started = new Promise((resolve) => {
      const listen = (event) => {
        if (event.detail.percent > 0) {
          window.removeEventListener('kovrel-ocr-progress', listen);
          resolve();
        }
      };
      window.addEventListener('kovrel-ocr-progress', listen);
    });
    const reading = window.kovrelHost.invoke('ocr_page', { png_base64: png })
      .then(() => 'finished', (error) => error);
    await Promise.race([started, reading]);
    const cancelled = await window.kovrelHost.invoke('ocr_cancel', {});
    const notImage = await window.kovrelHost.invoke('ocr_page', { png_base64: btoa('not a picture') })
      .then(() => 'read', (error) => error);
    return { reading: await reading, cancelled, notImage };`, rows, 48);

  assert.ok(result.ok, result.error);
  assert.equal(result.value.reading, 'cancelled');
  assert.equal(result.value.cancelled, true);
  assert.match(result.value.notImage, /not an image/);
});
