// Writes the third-party notices file a package carries, from packaging/third-party.json:
//   node scripts/third-party-notices.mjs --package debian|windows --out <file> [--webview2-sdk <dir>]
// Each component gets its name, version, licence and copyright, then its full licence text, read
// from where the list says (Debian's copyright file, the npm package's own licence file, the
// WebView2 SDK). A missing text is an error: the file is never written without one.
import { readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
export const LIST = join(root, 'packaging', 'third-party.json');

export function readComponents(listPath = LIST) {
  return JSON.parse(readFileSync(listPath, 'utf8')).components;
}

export function componentsFor(components, pkg) {
  return components.filter((component) => component.packages.includes(pkg));
}

// Where a component's licence text is on this machine.
export function textPath(component, { modules = join(root, 'node_modules'), docs = '/usr/share/doc', webview2Sdk = '' } = {}) {
  const { text } = component;
  if (text.npm) return join(modules, text.npm);
  if (text.debian) return join(docs, text.debian, 'copyright');
  if (text['webview2-sdk']) {
    if (!webview2Sdk) throw new Error(`${component.name}: the WebView2 SDK folder was not given`);
    return join(webview2Sdk, text['webview2-sdk']);
  }
  throw new Error(`${component.name}: no source for its licence text`);
}

export function noticesText(components, readText) {
  const rule = '='.repeat(78);
  const parts = [
    'Kovrel: third-party notices',
    '',
    'Kovrel includes the following components of other authors, each under its own licence,',
    'whose full text follows its entry.',
    '',
  ];
  for (const component of components) {
    parts.push(rule, component.name, `Version: ${component.version}`, `Licence: ${component.licence}`,
      `Copyright: ${component.copyright}`, rule, '', readText(component).trimEnd(), '');
  }
  return `${parts.join('\n')}\n`;
}

function main(argv) {
  const option = (name) => {
    const at = argv.indexOf(name);
    return at >= 0 ? argv[at + 1] : undefined;
  };
  const pkg = option('--package');
  const out = option('--out');
  if (!['debian', 'windows'].includes(pkg) || !out) {
    console.error('usage: third-party-notices.mjs --package debian|windows --out <file> [--webview2-sdk <dir>]');
    process.exit(2);
  }
  const where = { webview2Sdk: option('--webview2-sdk') ?? '' };
  const text = noticesText(componentsFor(readComponents(), pkg),
    (component) => readFileSync(textPath(component, where), 'utf8'));
  mkdirSync(dirname(out), { recursive: true });
  writeFileSync(out, text);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) main(process.argv.slice(2));
