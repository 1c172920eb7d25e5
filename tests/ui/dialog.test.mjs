import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { JSDOM } from 'jsdom';
import { installDialogSupport, press } from './helpers/dialog.mjs';
import { askOnce, createDialog, wireDialog, openDialog, closeDialog, isDialogOpen, requestCloseDialog } from '../../ui/js/dialog.js';

function setup() {
  const window = installDialogSupport(new JSDOM('<!doctype html><html dir="rtl"><body><button id="opener">فتح</button></body></html>').window);
  const doc = window.document;
  const dialog = createDialog(doc, { id: 'testDialog', cardClass: 'modal', labelledBy: 'testTitle' });
  const card = dialog.firstElementChild;
  card.innerHTML = '<h2 id="testTitle">عنوان</h2><input id="field"><button id="ok">موافق</button>';
  const closes = [];
  wireDialog(dialog, { onClose: () => closes.push(doc.activeElement?.id ?? null) });
  const opener = doc.getElementById('opener');
  const open = () => {
    opener.focus();
    openDialog(dialog, { focus: doc.getElementById('field') });
  };
  return { window, doc, dialog, card, closes, opener, open };
}

describe('the dialog primitive', () => {
  test('a right-to-left <dialog> holding one card, closed and hidden until opened', () => {
    const { doc, dialog, card, open } = setup();
    assert.equal(dialog.tagName, 'DIALOG');
    assert.equal(dialog.dir, 'rtl');
    assert.equal(dialog.getAttribute('aria-labelledby'), 'testTitle');
    assert.deepEqual([card.className, dialog.children.length], ['modal', 1]);
    assert.deepEqual([isDialogOpen(dialog), dialog.hidden], [false, true]);
    open();
    assert.deepEqual([isDialogOpen(dialog), dialog.hidden], [true, false]);
    assert.equal(doc.activeElement.id, 'field', 'the chosen field has focus');
  });

  test('each way of closing closes once, runs onClose and gives focus back to the opener', () => {
    const ways = {
      escape: ({ window, doc }) => doc.getElementById('field').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      'close request': ({ window, dialog }) => dialog.dispatchEvent(new window.Event('cancel', { cancelable: true })),
      'backdrop press': ({ dialog }) => press(dialog),
      'the owner': ({ dialog }) => closeDialog(dialog),
    };
    for (const [name, close] of Object.entries(ways)) {
      const page = setup();
      page.open();
      close(page);
      assert.deepEqual([isDialogOpen(page.dialog), page.dialog.hidden], [false, true], name);
      assert.deepEqual(page.closes, ['opener'], `${name}: onClose once, after focus went back`);
      assert.equal(page.doc.activeElement, page.opener, name);
      closeDialog(page.dialog);
      assert.equal(page.closes.length, 1, `${name}: closing a closed dialog does nothing`);
    }
  });

  test('the teacher\'s ways of closing ask beforeClose first; its no keeps the dialog open, the owner\'s close never asks', async () => {
    const ways = {
      escape: ({ window, doc }) => doc.getElementById('field').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true })),
      'close request': ({ window, dialog }) => dialog.dispatchEvent(new window.Event('cancel', { cancelable: true })),
      'backdrop press': ({ dialog }) => press(dialog),
      'a cancel button': ({ dialog }) => requestCloseDialog(dialog),
    };
    const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
    for (const [name, close] of Object.entries(ways)) {
      const page = setup();
      const answers = [false, true];
      let asked = 0;
      wireDialog(page.dialog, { beforeClose: async () => (asked += 1, answers.shift()) });
      page.open();
      close(page);
      await settle();
      assert.deepEqual([asked, isDialogOpen(page.dialog), page.closes.length], [1, true, 0], `${name}: no`);
      close(page);
      await settle();
      assert.deepEqual([asked, isDialogOpen(page.dialog), page.closes.length], [2, false, 1], `${name}: yes`);
    }
    const page = setup();
    let asked = 0;
    wireDialog(page.dialog, { beforeClose: () => (asked += 1, false) });
    page.open();
    closeDialog(page.dialog);
    assert.deepEqual([asked, isDialogOpen(page.dialog)], [0, false]);
  });

  test('a press inside the card keeps it open, even released on the backdrop; so does one started on the backdrop and released inside', () => {
    const { doc, dialog, card, closes, open } = setup();
    open();
    press(card);
    press(doc.getElementById('field'), { endOn: dialog });
    press(dialog, { endOn: doc.getElementById('ok') });
    assert.equal(isDialogOpen(dialog), true);
    assert.deepEqual(closes, []);
    // Other keys do nothing.
    doc.getElementById('field').dispatchEvent(new doc.defaultView.KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
    assert.equal(isDialogOpen(dialog), true);
  });

  test('opening an open dialog keeps the first place to return to', () => {
    const { doc, dialog, open, opener } = setup();
    open();
    openDialog(dialog, { focus: doc.getElementById('ok') });
    assert.equal(doc.activeElement.id, 'ok');
    closeDialog(dialog);
    assert.equal(doc.activeElement, opener);
  });

  test('a question answers once: the first choice wins, any other closing answers null, and the dialog leaves the page', async () => {
    const cases = [
      ['a choice', (ask) => ask.finish('keep'), 'keep'],
      ['two choices', (ask) => { ask.finish('keep'); ask.finish('replace'); }, 'keep'],
      ['settled while open, then closed', (ask, dialog) => { ask.settle('export'); closeDialog(dialog); }, 'export'],
      ['Escape', (ask, dialog, window, doc) => doc.getElementById('field').dispatchEvent(new window.KeyboardEvent('keydown', { key: 'Escape', bubbles: true })), null],
      ['the backdrop', (ask, dialog) => press(dialog), null],
    ];
    for (const [name, act, expected] of cases) {
      const { window, doc, dialog, open } = setup();
      const ask = askOnce(dialog);
      open();
      act(ask, dialog, window, doc);
      assert.equal(await ask.answer, expected, name);
      assert.deepEqual([isDialogOpen(dialog), dialog.isConnected], [false, false], name);
    }
  });
});
