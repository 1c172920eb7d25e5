// The template manager on a page: a template past the limits a restore also
// holds to is never saved, the teacher is told why, and the editor keeps the
// changes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';

import { installFreshIndexedDB } from './helpers/idb.mjs';
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';
import { waitFor } from './helpers/wait.mjs';

installFreshIndexedDB();
const storage = await import('../../ui/js/storage.js');
const { renderTemplateManager } = await import('../../ui/js/templates/template-builder-view.js');
const { TEMPLATE_LIMITS } = await import('../../ui/js/templates/templates.js');

test('saving a template one column past the limit is refused with the reason; nothing is written', async (t) => {
  const host = installFakeHost();
  t.after(removeFakeHost);
  const leaves = Array.from({ length: TEMPLATE_LIMITS.leaves }, (_, i) => ({ id: `c${i}`, kind: 'leaf', type: 'grade', label: `ع${i}`, width: 60 }));
  await storage.putTemplate({ id: 'tpl_full', name: 'ممتلئ', builtin: false, origin: 'blank', direction: 'rtl', columns: leaves });
  const doc = new JSDOM('<!doctype html><html lang="ar"><body><div id="builderBody"></div></body></html>').window.document;
  const container = doc.getElementById('builderBody');
  await renderTemplateManager(container);
  container.querySelector('.tb-card[data-template-id="tpl_full"] .tb-edit').click();
  await waitFor(() => doc.getElementById('btnAddColumn'));
  doc.getElementById('btnAddColumn').click();
  doc.getElementById('btnSaveTemplate').click();
  await waitFor(() => host.calls.message.length === 1);
  assert.equal(
    host.calls.message[0].message,
    `لم يُحفظ النموذج: عدد أعمدته يتجاوز الحد الأقصى للنموذج (${TEMPLATE_LIMITS.leaves} عمودًا). احذف بعض الأعمدة أو المجموعات ثم احفظ.`,
  );
  assert.equal((await storage.getTemplate('tpl_full')).columns.length, TEMPLATE_LIMITS.leaves);
  // Still editing, the new column there: removing it lets the save through.
  const removes = doc.querySelectorAll('#templateTree .tb-remove');
  assert.equal(removes.length, TEMPLATE_LIMITS.leaves + 1);
  removes[removes.length - 1].click();
  doc.getElementById('btnSaveTemplate').click();
  await waitFor(() => doc.getElementById('btnNewTemplate'));
  assert.equal(host.calls.message.length, 1);
  assert.equal((await storage.getTemplate('tpl_full')).columns.length, TEMPLATE_LIMITS.leaves);
});
