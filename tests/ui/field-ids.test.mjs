import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';

import * as FIELD_IDS from '../../ui/js/field-ids.js';
import { BUILTIN_TEMPLATES, flattenLeaves } from '../../ui/js/templates/templates.js';

// The evaluation notebook's month leaves are made from a pattern, not named one by one.
const MONTH_LEAF = /^(?:h[1-4]|pacing)_[a-z]+$/;

test('the named leaf ids are exactly the built-in templates\' leaves', () => {
  const builtin = new Set(
    BUILTIN_TEMPLATES.flatMap((template) => flattenLeaves(template.columns).map((leaf) => leaf.id)).filter(
      (id) => !MONTH_LEAF.test(id),
    ),
  );
  const named = Object.values(FIELD_IDS);
  assert.equal(new Set(named).size, named.length, 'two constants hold one id');
  assert.deepEqual(new Set(named), builtin);
});

test('the glossary gives every leaf id with its constant', () => {
  const glossary = readFileSync(new URL('../../docs/glossary.md', import.meta.url), 'utf8');
  for (const [constant, id] of Object.entries(FIELD_IDS)) {
    assert.ok(glossary.includes(`| \`${id}\` | \`${constant}\` |`), `${constant} (${id}) has no line in docs/glossary.md`);
  }
});
