// The program starts, serves its own document, keeps its store across restarts and writes files
// through the host's two commands — all in the real executable.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync, readdirSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import { openProgram, closeProgram, makeWorkspace, startProgram, waitForCover, inPage, By, until } from './harness.mjs';
import { buildMinistryWorkbook, SAMPLE_MINISTRY_CLASSES } from '../ui/helpers/roster-fixtures.mjs';

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

test('the cover screen shows its cards, buttons and the empty-library line', async () => {
  const { driver } = app;
  assert.equal(await driver.getTitle(), 'Kovrel');
  const coverText = await driver.findElement(By.id('screen-cover')).getText();
  for (const text of [
    'أستاذ الإعلام الآلي',
    'رفيقك في تسيير القسم',
    '📥 استيراد بيانات موجودة',
    '📂 ملف Excel (.xlsx)',
    '📷 صورة',
    '🆕 دفتر جديد',
    '📊 دفتر تقويم',
    '🗓️ دفتر يومي',
    '🖥️ بطاقة جرد',
    '⚙️ خيارات متقدمة',
    '📚 دفاترك',
    'لا يوجد أي دفتر محفوظ حالياً.',
  ]) {
    assert.ok(coverText.includes(text), `cover shows "${text}"`);
  }
  assert.equal(await driver.findElement(By.id('coverError')).isDisplayed(), false);
  assert.equal(await driver.findElement(By.id('screen-workspace')).isDisplayed(), false);
  assert.equal(await driver.findElement(By.id('screen-builder')).isDisplayed(), false);
  assert.equal(await driver.findElement(By.id('btnClearAllCahiers')).isEnabled(), false);
  const logo = await driver.findElement(By.css('#screen-cover img[src*="kovrel-logo.png"]'));
  assert.ok(await driver.executeScript('return arguments[0].naturalWidth > 0', logo), 'the logo image loads');
});

test('the advanced-options screen opens with its four sections and returns to the cover', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  const builder = driver.findElement(By.id('screen-builder'));
  assert.equal(await builder.isDisplayed(), true);
  assert.equal(await driver.findElement(By.id('screen-cover')).isDisplayed(), false);
  const text = await builder.getText();
  for (const title of [
    '⚙️ خيارات متقدمة',
    '🖼️ الخلفيات',
    '🗂️ نماذج الدفاتر',
    '📘 منهاج دفتر اليومي (الميدان / المقطع / المحتوى)',
    '💾 حفظ واسترجاع مساحة العمل',
  ]) {
    assert.ok(text.includes(title), `advanced options show "${title}"`);
  }
  await driver.findElement(By.id('btnBuilderBack')).click();
  assert.equal(await driver.findElement(By.id('screen-cover')).isDisplayed(), true);
  assert.equal(await builder.isDisplayed(), false);
});

// What the program runs on, as the section shows it: the versions of this machine's libraries, and
// the notices the Debian package carries, from the list of bundled components.
test('the advanced-options screen tells the versions and shows the third-party notices', async () => {
  const { driver } = app;
  await driver.findElement(By.id('btnOpenTemplateBuilder')).click();
  const notices = driver.findElement(By.id('aboutNotices'));
  await driver.wait(
    async () => (await notices.getAttribute('textContent')).startsWith('Kovrel: third-party notices'),
    10000,
    'the notices were never shown',
  );
  const rows = await driver.executeScript(`
    return [...document.querySelectorAll('#aboutVersions .about-row')].map((row) =>
      [row.querySelector('dt').textContent, row.querySelector('dd').textContent]);`);
  const version = (module) => execFileSync('pkg-config', ['--modversion', module], { encoding: 'utf8' }).trim();
  assert.deepEqual(rows, [
    ['البرنامج', 'Kovrel 0.1.0'],
    ['محرّك العرض', `WebKitGTK ${version('webkit2gtk-4.1')}`],
    ['التعرّف على النصوص في الصور', `Tesseract ${version('tesseract')} · Leptonica ${version('lept')}`],
  ]);
  const text = await notices.getAttribute('textContent');
  const list = JSON.parse(readFileSync(new URL('../../packaging/third-party.json', import.meta.url), 'utf8'));
  for (const component of list.components.filter((c) => c.packages.includes('debian'))) {
    assert.ok(text.includes(`${component.name}\nVersion: ${component.version}\n`), `the notices name ${component.name}`);
  }
  assert.ok(text.includes('Permission is hereby granted, free of charge'), 'with the licences\' full text');
  // The text scrolls inside its own box, within the right-to-left screen.
  const box = await driver.executeScript(`
    const area = document.getElementById('aboutNotices');
    return { scrolls: area.scrollHeight > area.clientHeight, overflow: getComputedStyle(area).overflowY,
             screen: getComputedStyle(document.getElementById('screen-builder')).direction };`);
  assert.deepEqual(box, { scrolls: true, overflow: 'auto', screen: 'rtl' });
  await driver.findElement(By.id('btnBuilderBack')).click();
});

test('the four built-in templates are seeded into the store at start', async () => {
  const result = await inPage(app.driver, `
    const all = await Kovrel.storage.getAllTemplates();
    return all.map((t) => t.id).sort();
  `);
  assert.ok(result.ok, result.error);
  assert.deepEqual(result.value, ['eval-builtin-v1', 'inventory-v1', 'journal-builtin-v1', 'pink-continuous-v1']);
});

test('a query string is ignored and an unknown path is answered with the page', async () => {
  const result = await inPage(app.driver, `
    const text = async (url) => (await fetch(url)).text();
    const [css, cssQuery, cssFragment, page, unknown, nested] = await Promise.all([
      text('/style.css'), text('/style.css?v=3'), text('/style.css#top'),
      text('/index.html'), text('/no/such/file.txt'), text('/js/'),
    ]);
    const res = await fetch('/style.css');
    return {
      same: css === cssQuery && css === cssFragment,
      cssType: res.headers.get('content-type'),
      csp: res.headers.get('content-security-policy'),
      unknownIsPage: unknown === page,
      nestedIsPage: nested === page,
      cssLength: css.length,
    };
  `);
  assert.ok(result.ok, result.error);
  const v = result.value;
  assert.ok(v.cssLength > 100);
  assert.equal(v.same, true);
  assert.match(v.cssType, /^text\/css/);
  assert.equal(v.unknownIsPage, true);
  assert.equal(v.nestedIsPage, true);
  assert.match(v.csp, /default-src 'self'/);
  assert.match(v.csp, /font-src 'self'/);
  assert.doesNotMatch(v.csp, /https?:/);
});

test('an inline script injected into the page does not run, nor does eval', async () => {
  const result = await inPage(app.driver, `
    const el = document.createElement('script');
    el.textContent = 'window.__injectedRan = true;';
    document.body.appendChild(el);
    let evalRan = false;
    try { eval('evalRan = true'); } catch (e) { /* refused by the policy */ }
    await new Promise((r) => setTimeout(r, 100));
    return { injected: window.__injectedRan === true, evalRan };
  `);
  assert.ok(result.ok, result.error);
  assert.deepEqual(result.value, { injected: false, evalRan: false });
});

test('write_text_file and write_base64_file write the exact bytes, and bad calls are refused', async () => {
  const dir = join(ws.dir, 'out', 'مجلد');
  const textPath = join(dir, 'نص.txt');
  const binPath = join(ws.dir, 'out', 'bytes.bin');
  const text = 'سطر أول\r\nline two\n\u{1F4DA} end';
  const bytes = Buffer.from([0, 1, 2, 250, 255, 10, 13, 0x80]);
  const result = await inPage(app.driver, `
    const [textPath, binPath, text, b64] = args;
    const out = {};
    out.text = await kovrelHost.invoke('write_text_file', { path: textPath, contents: text });
    out.bin = await kovrelHost.invoke('write_base64_file', { path: binPath, dataBase64: b64 });
    const refused = async (cmd, a) => {
      try { await kovrelHost.invoke(cmd, a); return null; } catch (e) { return String(e); }
    };
    out.unknown = await refused('delete_everything', { path: textPath });
    out.missing = await refused('write_text_file', { path: textPath });
    out.mistyped = await refused('write_base64_file', { path: 42, dataBase64: '' });
    out.badBase64 = await refused('write_base64_file', { path: binPath + '.bad', dataBase64: 'AAE' });
    out.noParent = await refused('write_base64_file', { path: binPath + '/x/y.bin', dataBase64: 'AAEC' });
    return out;
  `, textPath, binPath, text, bytes.toString('base64'));
  assert.ok(result.ok, result.error);
  const v = result.value;
  assert.equal(v.text, null);
  assert.equal(v.bin, null);
  assert.deepEqual(readFileSync(textPath), Buffer.from(text, 'utf8'));
  assert.deepEqual(readFileSync(binPath), bytes);
  assert.match(v.unknown, /delete_everything/);
  assert.match(v.missing, /contents/);
  assert.match(v.missing, /write_text_file/);
  assert.match(v.mistyped, /path/);
  assert.match(v.mistyped, /write_base64_file/);
  assert.ok(v.badBase64.length > 0);
  assert.equal(existsSync(binPath + '.bad'), false);
  assert.match(v.noParent, /\(os error \d+\)$/);
  assert.deepEqual(readdirSync(join(ws.dir, 'out')).sort(), ['bytes.bin', 'مجلد']);
});

test('native dialogs: Save-As writes the chosen file, cancel writes nothing, confirm answers OK or cancel', async () => {
  const target = join(ws.dir, 'saved', 'نسخة.kovrel');
  const cancelled = join(ws.dir, 'saved', 'never.kovrel');
  ws.answerDialogs(`save ${target}`, 'cancel', 'ok', 'cancel', 'ok');
  const result = await inPage(app.driver, `
    const native = Kovrel.native;
    const filters = [{ name: 'Sauvegarde Kovrel', extensions: ['kovrel'] }];
    return {
      saved: await native.saveTextFile('Kovrel-Sauvegarde.kovrel', '{"a":1}', filters),
      cancelled: await native.saveTextFile('never.kovrel', 'x', filters),
      yes: await native.confirmDialog('سطر أول\\nسطر ثان'),
      no: await native.confirmDialog('حذف؟', { kind: 'error' }),
      alerted: (await native.alertDialog('تم.')) ?? 'done',
    };
  `);
  assert.ok(result.ok, result.error);
  assert.equal(result.value.saved, target);
  assert.equal(readFileSync(target, 'utf8'), '{"a":1}');
  assert.equal(result.value.cancelled, null);
  assert.equal(existsSync(cancelled), false);
  assert.equal(result.value.yes, true);
  assert.equal(result.value.no, false);
  const shown = ws.dialogsShown();
  assert.equal(shown.length, 5);
  assert.equal(shown[0].type, 'save');
  assert.equal(shown[0].defaultPath, 'Kovrel-Sauvegarde.kovrel');
  assert.equal(shown[2].message, 'سطر أول\nسطر ثان');
  assert.equal(shown[2].title, 'Kovrel');
  assert.equal(shown[2].kind, 'warning');
  assert.equal(shown[3].kind, 'error');
  assert.equal(shown[4].kind, 'info');
  assert.equal(shown[4].buttons, 'ok');
});

test('a record written in one run is in the store after a restart', async () => {
  const put = await inPage(app.driver, `
    const c = await Kovrel.storage.putCahier({ name: 'قسم الاختبار', templateId: 'inventory-v1',
      meta: { kind: 'inventory', origin: 'blank' }, students: [], columnOverrides: {} });
    return c.id;
  `);
  assert.ok(put.ok, put.error);
  await app.quit();
  app = await startProgram(ws);
  await waitForCover(app.driver);
  const got = await inPage(app.driver, 'return (await Kovrel.storage.getCahier(args[0]))?.name ?? null;', put.value);
  assert.ok(got.ok, got.error);
  assert.equal(got.value, 'قسم الاختبار');
  const listText = await app.driver.executeScript('return document.getElementById("cahierLibraryList").textContent');
  assert.ok(listText.includes('قسم الاختبار'), 'the library lists the stored cahier');
});

test('with a store that cannot be opened the cover shows the storage message and stays usable', async () => {
  const broken = makeWorkspace();
  // The web view keeps its databases in this folder; a plain file in its place makes opening fail.
  mkdirSync(join(broken.dataHome, 'dz.kovrel.Kovrel'), { recursive: true });
  writeFileSync(join(broken.dataHome, 'dz.kovrel.Kovrel', 'webview'), 'not a folder');
  const roster = join(broken.dir, 'roster.xlsx');
  writeFileSync(roster, buildMinistryWorkbook({ classes: SAMPLE_MINISTRY_CLASSES }, 'xlsx'));
  const run = await startProgram(broken);
  try {
    const { driver } = run;
    const error = await driver.wait(until.elementLocated(By.id('coverError')), 10000);
    await driver.wait(until.elementIsVisible(error), 10000);
    assert.equal(
      await driver.executeScript('return document.getElementById("coverError").textContent'),
      'التخزين المحلي غير متوفر: تعذّر على Kovrel فتح ملفات دفاتره في مجلد بياناته (قد يكون المجلد غير قابل للكتابة أو تالفاً). بعض الميزات لن تعمل.',
    );
    assert.match(run.stderr(), /Kovrel: فشل تهيئة التخزين/);
    // The workbook import still reads the file and opens the workspace.
    await driver.findElement(By.id('xlsxInput')).sendKeys(roster);
    await driver.wait(until.elementIsVisible(driver.findElement(By.id('screen-workspace'))), 10000);
    const cards = await driver.findElements(By.css('#classList button'));
    assert.equal(cards.length, SAMPLE_MINISTRY_CLASSES.length);
  } finally {
    await run.quit();
    broken.remove();
  }
});
