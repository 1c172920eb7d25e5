import { test } from 'node:test';
import assert from 'node:assert/strict';

import { unitMapEntries, unitMapFaults } from '../../scripts/unit-map.mjs';

const readme = (mapLines, after = '') =>
  ['# The UI document', '', 'Mentions js/outside.js in prose.', '', '## Unit map', '', '```', ...mapLines, '```', '', after].join(
    '\n',
  );

test('a map line names a module only by a path at its first column', () => {
  const text = readme(
    [
      'app.js              start-up',
      '',
      'js/shell/           the shell',
      'js/shell/cover.js   the cover; see also js/shell/screens.js',
      '                    a continuation naming js/kinds.js names nothing',
      '  js/indented.js    indented: names nothing',
      'js/workers/w.mjs',
    ],
    '## Direction of imports\n\n```\njs/later.js\n```',
  );
  assert.deepEqual(unitMapEntries(text), ['app.js', 'js/shell/cover.js', 'js/workers/w.mjs']);
});

test('the map faults: modules left out, paths that are no module, paths named twice', () => {
  const modules = ['app.js', 'js/kinds.js', 'js/shell/cover.js'];
  const cases = [
    { name: 'complete', lines: ['app.js x', 'js/kinds.js x', 'js/shell/cover.js x'], missing: [], unknown: [], repeated: [] },
    {
      name: 'one module left out, mentioned only in prose and a continuation',
      lines: ['app.js x', 'js/shell/cover.js x', '    js/kinds.js'],
      missing: ['js/kinds.js'],
      unknown: [],
      repeated: [],
    },
    {
      name: 'a file name without its folder does not count',
      lines: ['app.js x', 'js/kinds.js x', 'cover.js x'],
      missing: ['js/shell/cover.js'],
      unknown: ['cover.js'],
      repeated: [],
    },
    {
      name: 'a removed module still named, one named twice',
      lines: ['app.js x', 'js/kinds.js x', 'js/kinds.js y', 'js/shell/cover.js x', 'js/old.js x'],
      missing: [],
      unknown: ['js/old.js'],
      repeated: ['js/kinds.js'],
    },
  ];
  for (const { name, lines, ...expected } of cases) {
    assert.deepEqual(unitMapFaults(readme(lines), modules), expected, name);
  }
});

test('a README without a unit map leaves every module out', () => {
  const modules = ['app.js', 'js/kinds.js'];
  for (const text of ['# The UI document\n\napp.js js/kinds.js\n', '## Unit map\n\napp.js x\n\n## Next\n\n```\napp.js\n```\n']) {
    assert.deepEqual(unitMapFaults(text, modules).missing, modules);
  }
});
