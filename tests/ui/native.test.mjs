import { test, describe, afterEach } from 'node:test';
import assert from 'node:assert/strict';

import { native } from '../../ui/js/native.js';
import { installFakeHost, removeFakeHost } from './helpers/host.mjs';

afterEach(() => {
  removeFakeHost();
  delete globalThis.confirm;
  delete globalThis.alert;
  delete globalThis.print;
});

// The fake bridge with a print of its own: each call is recorded and waits
// until the test settles it through `settle(value)` or `fail(error)`.
function installPrintingHost() {
  const host = installFakeHost();
  host.calls.print = [];
  host.print = (options) =>
    new Promise((resolve, reject) => {
      host.calls.print.push(options);
      host.settle = resolve;
      host.fail = reject;
    });
  return host;
}

describe('with the native host', () => {
  test('isNativeHost follows the bridge object', () => {
    assert.equal(native.isNativeHost(), false);
    installFakeHost();
    assert.equal(native.isNativeHost(), true);
  });

  test('the two saves show Save-As, write through their command and complete with the path', async () => {
    const filters = [{ name: 'Classeur Excel', extensions: ['xlsx'] }];
    const cases = [
      {
        run: () => native.saveTextFile('Kovrel-Sauvegarde-2025-01-31.kovrel', '{"a":1}'),
        save: { defaultPath: 'Kovrel-Sauvegarde-2025-01-31.kovrel', filters: [] },
        invoke: { command: 'write_text_file', args: { path: '/home/t/out.xlsx', contents: '{"a":1}' } },
      },
      {
        run: () => native.saveBase64File('3AM1 - notes.xlsx', 'UEsDBA==', filters),
        save: { defaultPath: '3AM1 - notes.xlsx', filters },
        invoke: { command: 'write_base64_file', args: { path: '/home/t/out.xlsx', dataBase64: 'UEsDBA==' } },
      },
    ];
    for (const c of cases) {
      const host = installFakeHost();
      assert.equal(await c.run(), '/home/t/out.xlsx');
      assert.deepEqual(host.calls.save, [c.save]);
      assert.deepEqual(host.calls.invoke, [c.invoke]);
    }
  });

  test('cancelling Save-As completes with null and writes nothing', async () => {
    for (const cancelled of [null, undefined, '']) {
      const host = installFakeHost({ savePath: cancelled });
      assert.equal(await native.saveTextFile('a.json', 'x', [{ name: 'JSON', extensions: ['json'] }]), null);
      assert.equal(await native.saveBase64File('a.xlsx', 'AA=='), null);
      assert.deepEqual(host.calls.invoke, []);
    }
  });

  test("a failing write rejects with the host's own error string", async () => {
    const message = "Impossible d'écrire le fichier: Permission denied";
    installFakeHost({ invokeError: message });
    await assert.rejects(native.saveTextFile('a.kovrel', 'x'), (error) => error === message);
    await assert.rejects(native.saveBase64File('a.xlsx', 'AA=='), (error) => error === message);
  });

  test('confirmDialog: OK and Cancel buttons, warning kind and "Kovrel" title by default; true only for OK', async () => {
    const host = installFakeHost();
    const question = 'حذف « 3AM1 » نهائياً؟\nهذا الإجراء لا يمكن التراجع عنه.';
    for (const [answer, expected] of [[true, true], [false, false], [undefined, false], ['yes', false]]) {
      host.messageAnswer = answer;
      assert.equal(await native.confirmDialog(question), expected, String(answer));
    }
    assert.deepEqual(host.calls.message[0], { message: question, title: 'Kovrel', kind: 'warning', buttons: 'okcancel' });

    host.messageAnswer = true;
    await native.confirmDialog('?', { title: 'استرجاع', kind: 'error' });
    assert.deepEqual(host.calls.message.at(-1), { message: '?', title: 'استرجاع', kind: 'error', buttons: 'okcancel' });
  });

  test('alertDialog: OK alone, info kind by default, completes when the box closes', async () => {
    const host = installFakeHost();
    let close;
    host.dialog.message = (options) => {
      host.calls.message.push(options);
      return new Promise((resolve) => (close = resolve));
    };
    let done = false;
    const shown = native.alertDialog('تم حذف جميع الدفاتر بنجاح.').then(() => (done = true));
    await new Promise((resolve) => setTimeout(resolve, 5));
    assert.equal(done, false);
    close(true);
    await shown;
    assert.deepEqual(host.calls.message, [
      { message: 'تم حذف جميع الدفاتر بنجاح.', title: 'Kovrel', kind: 'info', buttons: 'ok' },
    ]);

    host.dialog.message = async (options) => host.calls.message.push(options);
    await native.alertDialog('x', { kind: 'warning' });
    assert.equal(host.calls.message.at(-1).kind, 'warning');
  });
});

describe('printing', () => {
  test('printPage asks the host for A4 in the orientation and completes when the print is over', async () => {
    const host = installPrintingHost();
    const cases = [
      [{ orientation: 'landscape' }, 'landscape', true, true],
      [{ orientation: 'portrait' }, 'portrait', false, false],
      [{ orientation: 'Landscape' }, 'portrait', true, true],
      [undefined, 'portrait', undefined, false],
    ];
    for (const [options, orientation, answer, expected] of cases) {
      let done = false;
      const printing = native.printPage(options).then((value) => {
        done = true;
        return value;
      });
      await new Promise((resolve) => setTimeout(resolve, 5));
      assert.equal(done, false, 'still printing while the host has not answered');
      assert.deepEqual(host.calls.print.at(-1), { orientation });
      host.settle(answer);
      assert.equal(await printing, expected, JSON.stringify(options));
    }
    assert.equal(host.calls.print.length, cases.length);
  });

  test("a failing print rejects with the host's own error string", async () => {
    const host = installPrintingHost();
    const printing = native.printPage({ orientation: 'landscape' });
    await new Promise((resolve) => setTimeout(resolve, 0));
    host.fail('Invalid page range');
    await assert.rejects(printing, (error) => error === 'Invalid page range');
  });

  test("without the host, the page's own print runs once and the result is unknown", async () => {
    let printed = 0;
    globalThis.print = () => {
      printed += 1;
    };
    assert.equal(await native.printPage({ orientation: 'landscape' }), null);
    assert.equal(printed, 1);
  });
});

describe('without the native host', () => {
  test('the saves fail and the boxes fall back to the page\'s own', async () => {
    await assert.rejects(native.saveTextFile('a.kovrel', 'x'));
    await assert.rejects(native.saveBase64File('a.xlsx', 'AA=='));

    const asked = [];
    globalThis.confirm = (text) => {
      asked.push(['confirm', text]);
      return true;
    };
    globalThis.alert = (text) => asked.push(['alert', text]);
    assert.equal(await native.confirmDialog('sure?'), true);
    await native.alertDialog('done');
    assert.deepEqual(asked, [['confirm', 'sure?'], ['alert', 'done']]);

    globalThis.confirm = () => false;
    assert.equal(await native.confirmDialog('sure?'), false);
  });
});
