// The Debian package: built by CPack from the build tree, unpacked into a folder of its own with
// dpkg -x, checked by Debian's own validators, and its installed program started on the display.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { ROOT } from './harness.mjs';

const APP_ID = 'dz.kovrel.Kovrel';
const ICON_SIZES = [16, 22, 24, 32, 48, 64, 128, 256, 512];

let dir;
let deb;
let tree;

/** Runs a command to its end; returns { status, out } with standard output and error together. */
function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', maxBuffer: 64 << 20, ...options });
  if (result.error) throw result.error;
  return { status: result.status, out: `${result.stdout}${result.stderr}` };
}

function mustRun(command, args, options) {
  const result = run(command, args, options);
  assert.equal(result.status, 0, `${command} ${args.join(' ')} failed:\n${result.out}`);
  return result.out;
}

/** The key=value lines of a desktop entry's main group. */
function desktopEntry(path) {
  const entry = new Map();
  let inMain = false;
  for (const line of readFileSync(path, 'utf8').split('\n')) {
    if (line.startsWith('[')) inMain = line === '[Desktop Entry]';
    else if (inMain && line.includes('=')) entry.set(line.slice(0, line.indexOf('=')), line.slice(line.indexOf('=') + 1));
  }
  return entry;
}

/** Width and height from a PNG file's header chunk. */
function pngSize(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.toString('latin1', 1, 4), 'PNG', `${path} is a PNG file`);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

before(() => {
  dir = mkdtempSync(join(tmpdir(), 'kovrel-package-'));
  // CPack writes into the temporary folder: the build tree's own package (./package.sh) is left alone.
  const out = mustRun('cpack', ['--config', join(ROOT, 'build', 'CPackConfig.cmake'), '-B', join(dir, 'cpack')]);
  deb = out.match(/package: (\S+\.deb) generated/)?.[1];
  assert.ok(deb && existsSync(deb), `cpack named the package it wrote:\n${out}`);
  tree = join(dir, 'root');
  mustRun('dpkg', ['-x', deb, tree]);
});

after(() => {
  if (dir) rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
});

test('the package installs the program, its menu entry, icons and metadata, and depends on the libraries it links', () => {
  const field = (name) => mustRun('dpkg-deb', ['--field', deb, name]).trim();
  assert.equal(field('Package'), 'kovrel');
  assert.match(field('Version'), /^\d+\.\d+\.\d+$/);
  assert.equal(field('Section'), 'education');
  // Read from the executable by dpkg-shlibdeps, each with its package's own version bound.
  const depends = field('Depends').split(/,\s*/).map((d) => d.split(' ')[0]);
  for (const lib of ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libglib2.0-0', 'libbrotli1', 'libc6']) {
    assert.ok(depends.includes(lib), `Depends names ${lib}: ${depends.join(', ')}`);
  }

  const exe = join(tree, 'usr/bin/kovrel');
  assert.ok(statSync(exe).mode & 0o111, '/usr/bin/kovrel is executable');
  assert.match(mustRun('file', ['-b', exe]), /ELF .*stripped/);
  assert.doesNotMatch(mustRun('file', ['-b', exe]), /not stripped/);

  for (const size of ICON_SIZES) {
    const png = join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/${APP_ID}.png`);
    assert.deepEqual(pngSize(png), [size, size], `the ${size}x${size} icon has that size`);
  }
  const svg = readFileSync(join(tree, `usr/share/icons/hicolor/scalable/apps/${APP_ID}.svg`), 'utf8');
  assert.match(svg, /<svg[^>]+viewBox=/);

  // The menu entry starts the installed program and names the installed icon and the window's class.
  const entry = desktopEntry(join(tree, `usr/share/applications/${APP_ID}.desktop`));
  assert.equal(entry.get('Name'), 'Kovrel');
  assert.ok(entry.get('Name[ar]') && entry.get('Comment[ar]'), 'Arabic name and comment');
  assert.deepEqual(entry.get('Categories').split(';').filter(Boolean), ['Education', 'Office']);
  assert.equal(entry.get('Icon'), APP_ID);
  assert.equal(entry.get('Exec'), 'kovrel');
  assert.equal(entry.get('StartupWMClass'), APP_ID);

  const metainfo = readFileSync(join(tree, `usr/share/metainfo/${APP_ID}.metainfo.xml`), 'utf8');
  assert.match(metainfo, new RegExp(`<id>${APP_ID.replaceAll('.', '\\.')}</id>`));
  assert.match(metainfo, new RegExp(`<launchable type="desktop-id">${APP_ID}\\.desktop</launchable>`));
  assert.match(metainfo, /<summary>[^<]+<\/summary>/);
  assert.match(metainfo, /<summary xml:lang="ar">[^<]+<\/summary>/);
  assert.match(metainfo, /<content_rating type="oars-1\.1"/);

  assert.ok(existsSync(join(tree, 'usr/share/doc/kovrel/copyright')));
  assert.ok(existsSync(join(tree, 'usr/share/man/man1/kovrel.1.gz')));
});

test('desktop-file-validate, appstreamcli and lintian accept the package', () => {
  const desktop = run('desktop-file-validate', [join(tree, `usr/share/applications/${APP_ID}.desktop`)]);
  assert.equal(desktop.status, 0, desktop.out);
  assert.doesNotMatch(desktop.out, /error:/);

  const appstream = run('appstreamcli', ['validate', '--no-net', '--no-color',
    join(tree, `usr/share/metainfo/${APP_ID}.metainfo.xml`)]);
  assert.equal(appstream.status, 0, appstream.out);

  // Warnings are listed in the packaging notes; an error fails the package.
  const lintian = run('lintian', ['--no-tag-display-limit', '--fail-on', 'error', deb]);
  const errors = lintian.out.split('\n').filter((line) => line.startsWith('E:'));
  assert.deepEqual(errors, [], lintian.out);
  assert.equal(lintian.status, 0, lintian.out);
});

test('the installed program starts on the display, shows the cover, and its window class matches the menu entry', async () => {
  const home = join(dir, 'home');
  const env = {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    // Xvfb has no GPU: without this the web view paints nothing.
    WEBKIT_DISABLE_COMPOSITING_MODE: '1',
    GSETTINGS_BACKEND: 'memory',
  };
  // Started from outside the source tree: the installed executable carries everything it serves.
  const child = spawn(join(tree, 'usr/bin/kovrel'), [], { cwd: dir, env, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  try {
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`no cover within 60 s:\n${stderr}`)), 60000);
      createInterface({ input: child.stderr }).on('line', (line) => {
        stderr += `${line}\n`;
        if (line.includes('Kovrel: library ready')) {
          clearTimeout(timer);
          resolve();
        }
      });
      exited.then(({ code }) => {
        clearTimeout(timer);
        reject(new Error(`the program ended (status ${code}) before the cover:\n${stderr}`));
      });
    });
    assert.doesNotMatch(stderr, /content security policy blocked|Kovrel: cannot/);

    // The window the dock matches against the menu entry: WM_CLASS's instance part.
    const windows = mustRun('xdotool', ['search', '--all', '--pid', String(child.pid), '--name', '^Kovrel$'])
      .trim().split('\n').filter(Boolean);
    assert.ok(windows.length > 0, 'the program shows a window titled Kovrel');
    const wmClass = mustRun('xprop', ['-id', windows[0], 'WM_CLASS']);
    const [instance] = [...wmClass.matchAll(/"([^"]*)"/g)].map((m) => m[1]);
    const entry = desktopEntry(join(tree, `usr/share/applications/${APP_ID}.desktop`));
    assert.equal(instance, entry.get('StartupWMClass'), wmClass);

    // The per-user data folder is named by the same application id.
    assert.ok(readdirSync(env.XDG_DATA_HOME).includes(APP_ID), 'the data folder is named by the application id');
  } finally {
    child.kill('SIGTERM');
    await exited;
  }
});
