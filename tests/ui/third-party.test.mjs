// The third-party list against what the program really ships: every package scripts/vendor.mjs
// copies into the UI document and every library the Windows build links or installs must be on
// it, at the version shipped; the notices file is built from it with each full licence text.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { readComponents, componentsFor, noticesText, textPath } from '../../scripts/third-party-notices.mjs';

const root = join(import.meta.dirname, '..', '..');
const source = (path) => readFileSync(join(root, path), 'utf8');
const components = readComponents();
const byId = new Map(components.map((component) => [component.id, component]));

// The npm packages vendor.mjs copies from: its FILES sources and its @fontsource families.
function vendoredPackages() {
  const text = source('scripts/vendor.mjs');
  const files = [...text.matchAll(/\['((?:@[^/']+\/)?[^/']+)\/[^']*',\s*'[^']*'\]/g)].map((m) => m[1]);
  const fonts = [...text.matchAll(/\['([a-z-]+)',\s*\[\d/g)].map((m) => `@fontsource/${m[1]}`);
  return [...new Set([...files, ...fonts])];
}

test('every package the UI document ships is listed at its installed version', () => {
  const shipped = vendoredPackages();
  assert.ok(shipped.includes('tabulator-tables') && shipped.includes('@fontsource/cairo'), shipped.join());
  for (const name of shipped) {
    const listed = byId.get(name);
    assert.ok(listed, `${name} is copied by vendor.mjs but missing from packaging/third-party.json`);
    const installed = JSON.parse(source(`node_modules/${name}/package.json`)).version;
    assert.equal(listed.version, installed, `${name}: listed ${listed.version}, shipped ${installed}`);
    assert.deepEqual([...listed.packages].sort(), ['debian', 'windows'], name);
  }
});

// Each library the Windows build finds to link, by its CMake variable, and the files it installs.
const WINDOWS_LIBRARIES = {
  KOVREL_TESSERACT_LIBRARY: 'tesseract',
  KOVREL_LEPTONICA_LIBRARY: 'leptonica',
  KOVREL_PNG_LIBRARY: 'libpng',
  KOVREL_ZLIB_LIBRARY: 'zlib',
  KOVREL_BROTLIDEC_LIBRARY: 'brotli',
  KOVREL_BROTLICOMMON_LIBRARY: 'brotli',
};

test('every library the Windows build links or installs is listed', () => {
  const cmake = ['host/CMakeLists.txt', 'host/ocr_windows.cmake', 'host/platform/windows/windows.cmake']
    .map(source).join('\n');
  const found = [...cmake.matchAll(/find_library\((KOVREL_[A-Z0-9_]+)/g)].map((m) => m[1]);
  assert.ok(found.length >= 6, found.join());
  for (const variable of found) {
    const id = WINDOWS_LIBRARIES[variable];
    assert.ok(id, `the Windows build links ${variable}: add it to packaging/third-party.json and to this table`);
    assert.ok(byId.get(id)?.packages.includes('windows'), `${id} is not listed for the Windows package`);
  }
  assert.match(cmake, /install\(FILES "\$\{KOVREL_WEBVIEW2_LOADER\}"/);
  assert.ok(byId.get('webview2-loader')?.packages.includes('windows'));
  assert.equal(byId.get('webview2-loader').version, /KOVREL_WEBVIEW2_VERSION ([\d.]+)/.exec(cmake)[1]);
  assert.match(cmake, /install\(FILES \$\{KOVREL_TESSDATA_FILES\} DESTINATION tessdata\)/);
  assert.ok(byId.get('tesseract-ocr-ara')?.packages.includes('windows'));
});

test('every entry says what it is and where its full text comes from', () => {
  for (const component of components) {
    for (const field of ['name', 'id', 'version', 'licence', 'copyright'])
      assert.ok(typeof component[field] === 'string' && component[field].length > 0, `${component.id}: ${field}`);
    assert.ok(component.packages.length > 0, component.id);
    assert.ok(textPath(component, { webview2Sdk: '/sdk' }).length > 0, component.id);
  }
});

test('the notices carry each component of the package with its full text, and only those', () => {
  const debian = componentsFor(components, 'debian');
  const text = noticesText(debian, (component) => `FULL TEXT OF ${component.id}\n`);
  for (const component of debian) {
    assert.ok(text.includes(`${component.name}\nVersion: ${component.version}\nLicence: ${component.licence}\n`), component.id);
    assert.ok(text.includes(`FULL TEXT OF ${component.id}`), component.id);
  }
  assert.ok(!text.includes('WebView2'), 'the Debian package carries no Windows library');
  assert.throws(() => noticesText(debian, () => { throw new Error('ENOENT'); }), /ENOENT/);
  assert.throws(() => textPath(byId.get('webview2-loader')), /WebView2 SDK folder/);
});

test("the Debian copyright file names every component the Debian package carries", () => {
  const copyright = source('packaging/copyright');
  for (const component of componentsFor(components, 'debian'))
    assert.ok(copyright.includes(`Comment: ${component.name} ${component.version}`), component.id);
});
