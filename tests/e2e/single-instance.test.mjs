// One program per data folder: a second start on the same folder says so and ends without touching
// the store, while the running program carries on; programs on different folders run side by side.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync, readFileSync, existsSync, rmSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { openProgram, closeProgram, makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from './harness.mjs';

let ws;
let app;

before(async () => ({ ws, app } = await openProgram()));

after(() => closeProgram(app, ws));

/** Runs the executable by itself on `dataHome`, answering its dialogs from `answers`. */
function runSecond(dataHome, dir, answers) {
  const script = join(dir, 'second-dialogs.txt');
  const log = join(dir, 'second-dialog-log.jsonl');
  writeFileSync(script, answers.map((a) => `${a}\n`).join(''));
  return new Promise((resolve, reject) => {
    let output = '';
    const child = spawn(EXECUTABLE, [], {
      env: {
        ...process.env,
        XDG_DATA_HOME: dataHome,
        KOVREL_DIALOG_SCRIPT: script,
        KOVREL_DIALOG_LOG: log,
        WEBKIT_DISABLE_COMPOSITING_MODE: '1',
        GSETTINGS_BACKEND: 'memory',
      },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`the second program did not end:\n${output}`));
    }, 20000);
    child.once('exit', (code, signal) => {
      clearTimeout(timer);
      const dialogs = existsSync(log)
        ? readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
        : [];
      resolve({ code, signal, output, dialogs });
    });
  });
}

test('a second start on the same data folder says the program is open and ends with 0', async () => {
  const put = await inPage(app.driver, `
    const c = await Kovrel.storage.putCahier({ name: 'قبل', templateId: 'inventory-v1',
      meta: { kind: 'inventory', origin: 'blank' }, students: [], columnOverrides: {} });
    return c.id;
  `);
  assert.ok(put.ok, put.error);

  const second = await runSecond(ws.dataHome, ws.dir, ['ok']);
  assert.equal(second.code, 0, second.output);
  assert.equal(second.dialogs.length, 1, second.output);
  assert.equal(second.dialogs[0].type, 'message');
  assert.equal(second.dialogs[0].message, 'Kovrel مفتوح بالفعل.');
  assert.equal(second.dialogs[0].buttons, 'ok');
  // It never loaded the page, so it never opened the store.
  assert.doesNotMatch(second.output, /\[console\./);

  // The running program still answers, and its store still reads and writes.
  const after = await inPage(app.driver, `
    const id = args[0];
    const c = await Kovrel.storage.getCahier(id);
    c.name = 'بعد';
    await Kovrel.storage.putCahier(c);
    return (await Kovrel.storage.getCahier(id)).name;
  `, put.value);
  assert.ok(after.ok, after.error);
  assert.equal(after.value, 'بعد');
  assert.equal(ws.dialogsShown().length, 0, 'the running program showed nothing');
});

test('programs on different data folders run side by side', async () => {
  const other = makeWorkspace();
  const run = await startProgram(other);
  try {
    await waitForCover(run.driver);
    const answers = await Promise.all([app, run].map((program) => inPage(program.driver, `
      return (await Kovrel.storage.getAllTemplates()).length;
    `)));
    for (const answer of answers) {
      assert.ok(answer.ok, answer.error);
      assert.equal(answer.value, 4);
    }
  } finally {
    await run.quit();
    other.remove();
  }
});

test('a second start is refused whatever becomes of the lock file while the program runs', async () => {
  const lockFile = join(ws.dataHome, 'dz.kovrel.Kovrel', 'kovrel.lock');
  const changes = [
    ['removed', () => rmSync(lockFile, { force: true })],
    ['a folder in its place', () => mkdirSync(lockFile)],
  ];
  for (const [index, [name, change]] of changes.entries()) {
    change();
    const own = join(ws.dir, `second-${index}`);
    mkdirSync(own);
    const second = await runSecond(ws.dataHome, own, ['ok']);
    assert.equal(second.code, 0, `${name}: ${second.output}`);
    assert.deepEqual(second.dialogs.map((d) => d.message), ['Kovrel مفتوح بالفعل.'], name);
    assert.doesNotMatch(second.output, /\[console\./, `${name}: the second program never opened the store`);
  }
  const still = await inPage(app.driver, 'return (await Kovrel.storage.getAllTemplates()).length;');
  assert.ok(still.ok, still.error);
  assert.equal(still.value, 4);
});

test('a start that cannot claim its data folder says so and does not open the store', async () => {
  const blocked = makeWorkspace();
  try {
    // A plain file where the data folder belongs: it cannot be made, so it cannot be locked.
    writeFileSync(join(blocked.dataHome, 'dz.kovrel.Kovrel'), 'not a folder');
    const start = await runSecond(blocked.dataHome, blocked.dir, ['ok']);
    assert.equal(start.code, 101, start.output);
    assert.equal(start.dialogs.length, 1, start.output);
    assert.equal(start.dialogs[0].kind, 'error');
    assert.ok(
      start.dialogs[0].message.startsWith('تعذّر على Kovrel حجز مجلد بياناته، فلم يُفتح حتى لا يكتب برنامجان في الدفاتر نفسها.'),
      start.dialogs[0].message,
    );
    assert.ok(start.dialogs[0].message.endsWith(`\n\u2066${join(blocked.dataHome, 'dz.kovrel.Kovrel')}\u2069`), start.dialogs[0].message);
    assert.match(start.output, /Kovrel: cannot claim the data folder/);
    assert.doesNotMatch(start.output, /\[console\./);
  } finally {
    blocked.remove();
  }
});
