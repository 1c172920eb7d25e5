// Copies the outside components the program serves from node_modules into ui/vendor/.
// ui/vendor/ is generated (git-ignored); the asset table packs it with the rest of ui/.
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const modules = join(root, 'node_modules');
const vendor = join(root, 'ui', 'vendor');

const FILES = [
  ['tabulator-tables/dist/js/tabulator_esm.min.mjs', 'tabulator/tabulator_esm.min.mjs'],
  ['tabulator-tables/dist/css/tabulator.min.css', 'tabulator/tabulator.min.css'],
  ['@e965/xlsx/xlsx.mjs', 'xlsx/xlsx.mjs'],
  ['@e965/xlsx/dist/cpexcel.full.mjs', 'xlsx/cpexcel.full.mjs'],
  ['fflate/esm/browser.js', 'fflate/fflate.mjs'],
];

const FONTS = [
  ['poppins', [400, 500, 600, 700]],
  ['cairo', [400, 500, 600, 700]],
  ['patrick-hand', [400]],
];

function copy(from, to) {
  mkdirSync(dirname(to), { recursive: true });
  copyFileSync(from, to);
}

// One style sheet for all shipped faces; only the woff2 files are kept (the web view reads woff2).
function vendorFonts() {
  const out = [];
  for (const [family, weights] of FONTS) {
    for (const weight of weights) {
      const css = readFileSync(join(modules, '@fontsource', family, `${weight}.css`), 'utf8');
      const rewritten = css.replace(/src:\s*url\(\.\/files\/([^)]+\.woff2)\) format\('woff2'\)[^;]*;/g, (_, file) => {
        copy(join(modules, '@fontsource', family, 'files', file), join(vendor, 'fonts', 'files', file));
        return `src: url(./files/${file}) format('woff2');`;
      });
      out.push(rewritten);
    }
  }
  writeFileSync(join(vendor, 'fonts', 'fonts.css'), out.join('\n'));
}

function main() {
  if (!existsSync(modules)) {
    console.error('vendor: node_modules is missing; run npm ci first');
    process.exit(1);
  }
  rmSync(vendor, { recursive: true, force: true });
  for (const [from, to] of FILES) copy(join(modules, from), join(vendor, to));
  vendorFonts();
}

main();
