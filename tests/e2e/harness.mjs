// Drives the built program through WebKitWebDriver. Each session gets its own data folder (so its own
// empty store), its own dialog answer script and dialog log; a session can be restarted on the same
// data folder to check what survives a restart.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, appendFileSync, readFileSync, existsSync, rmSync, mkdirSync, statSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import webdriver from 'selenium-webdriver';
import http from 'selenium-webdriver/http/index.js';

const { By, until, Key, Capabilities, WebDriver } = webdriver;
export { By, until };

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const EXECUTABLE = join(ROOT, 'build', 'host', 'kovrel');

export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port, child) {
  for (let i = 0; i < 100; i += 1) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const res = await fetch(`http://127.0.0.1:${port}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error('WebKitWebDriver did not start');
}

/**
 * Waits until no process holds the lock of the program's data folder under `dataHome` (a program
 * killed by the previous session may take a moment to go; a new one would take it for a second
 * start and end at once).
 */
export async function waitForDataFolderFree(dataHome) {
  for (let i = 0; i < 100 && programPid(dataHome) !== null; i += 1) await sleep(100);
}

/** The process id of the program running on the data folder under `dataHome`, or null. */
export function programPid(dataHome) {
  // The running program locks its data folder itself.
  const folder = join(dataHome, 'dz.kovrel.Kovrel');
  if (!existsSync(folder)) return null;
  const { ino } = statSync(folder);
  // /proc/locks: "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
  for (const line of readFileSync('/proc/locks', 'utf8').split('\n')) {
    const fields = line.trim().split(/\s+/);
    if (fields[1] === 'FLOCK' && fields[5]?.endsWith(`:${ino}`)) return Number(fields[4]);
  }
  return null;
}

/** A temporary folder holding one test's data folder, dialog script and dialog log. */
export function makeWorkspace(prefix = 'kovrel-e2e-') {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const dataHome = join(dir, 'data');
  mkdirSync(dataHome);
  const dialogScript = join(dir, 'dialogs.txt');
  const dialogLog = join(dir, 'dialog-log.jsonl');
  writeFileSync(dialogScript, '');
  return {
    dir,
    dataHome,
    dialogScript,
    dialogLog,
    /** Queues answers for the next native dialogs: "ok", "cancel", "save /abs/path" or "print /abs/file.pdf". */
    answerDialogs(...answers) {
      appendFileSync(dialogScript, answers.map((a) => `${a}\n`).join(''));
    },
    /** Every native dialog shown so far, oldest first. */
    dialogsShown() {
      if (!existsSync(dialogLog)) return [];
      return readFileSync(dialogLog, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/**
 * Starts the program under WebKitWebDriver. Returns { driver, stderr(), quit() }.
 * The program's standard error (the page's console included) is collected for assertions.
 */
export async function startProgram(workspace, { env = {} } = {}) {
  await waitForDataFolderFree(workspace.dataHome);
  const port = await freePort();
  let stderr = '';
  const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
    env: {
      ...process.env,
      XDG_DATA_HOME: workspace.dataHome,
      KOVREL_DIALOG_SCRIPT: workspace.dialogScript,
      KOVREL_DIALOG_LOG: workspace.dialogLog,
      // Xvfb has no GPU: without this the web view paints nothing (screenshots come out blank).
      WEBKIT_DISABLE_COMPOSITING_MODE: '1',
      // No session bus here: keep GTK's settings in memory instead of warning on every write.
      GSETTINGS_BACKEND: 'memory',
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  child.stdout.on('data', (d) => { stderr += d; });
  child.stderr.on('data', (d) => { stderr += d; });
  await waitForDriver(port, child);

  const caps = new Capabilities({
    'webkitgtk:browserOptions': { binary: EXECUTABLE, args: ['--automation'] },
  });
  const executor = new http.Executor(new http.HttpClient(`http://127.0.0.1:${port}`));
  let driver;
  try {
    driver = await WebDriver.createSession(executor, caps);
    await driver.getSession();
  } catch (err) {
    child.kill('SIGKILL');
    throw new Error(`could not start a session: ${err.message}\n${stderr}`);
  }
  await driver.manage().setTimeouts({ script: 30000 });

  return {
    engine: 'webkitgtk',
    driver,
    stderr: () => stderr,
    async screenshot(path) {
      return screenshot(path);
    },
    /** Puts text on the X clipboard; xclip stays behind to serve it, so it is not waited for. */
    async putOnClipboard(text) {
      execFileSync('xclip', ['-selection', 'clipboard'], { input: text, stdio: ['pipe', 'ignore', 'ignore'] });
    },
    /**
     * Closes the main window the way a teacher does: the host lets the page write its pending saves,
     * then ends. Deleting the session instead kills the program outright.
     */
    async closeWindow() {
      await driver.close();
      const deadline = Date.now() + 10000;
      while (Date.now() < deadline) {
        try {
          await driver.getAllWindowHandles();
        } catch {
          break;
        }
        await sleep(100);
      }
      await this.quit();
    },
    async quit() {
      const pid = programPid(workspace.dataHome);
      try {
        // A program whose close asks a question nobody answers keeps the session's deletion waiting.
        await Promise.race([driver.quit(), sleep(10000, undefined, { ref: false })]);
      } catch {
        // the window may already be gone
      }
      child.kill('SIGTERM');
      await new Promise((resolve) => {
        if (child.exitCode !== null) resolve();
        else child.once('exit', resolve);
      });
      // Deleting the session ends the program outright; one still open (its close asked whether to
      // quit with writes that failed) is ended the same way, so it holds neither its data folder nor
      // the pipes this test runner waits on.
      if (pid !== null && programPid(workspace.dataHome) === pid) {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
        for (let i = 0; i < 50 && programPid(workspace.dataHome) === pid; i += 1) await sleep(100);
      }
      child.stdout.destroy();
      child.stderr.destroy();
    },
  };
}

/**
 * A test file's program: a fresh workspace (`prepare(ws)` writes its files first), the program
 * started on it and its cover shown. Nothing is left behind when the start fails.
 */
export async function openProgram({ prefix, env, prepare } = {}) {
  const ws = makeWorkspace(prefix);
  let app;
  try {
    await prepare?.(ws);
    app = await startProgram(ws, { env });
    await waitForCover(app.driver);
    return { ws, app };
  } catch (error) {
    await closeProgram(app, ws);
    throw error;
  }
}

/** Ends the program and removes its workspace (KOVREL_E2E_KEEP=1 keeps the folder for a look). */
export async function closeProgram(app, ws) {
  await app?.quit();
  if (process.env.KOVREL_E2E_KEEP) console.log(`kept ${ws?.dir}`);
  else ws?.remove();
}

/**
 * The same workspace's program once more, after its window was closed as a teacher closes it.
 * Each start reads the dialog answers from the top: it begins with none.
 */
export async function restartProgram(app, ws, { env } = {}) {
  await app.closeWindow();
  writeFileSync(ws.dialogScript, '');
  const next = await startProgram(ws, { env });
  await waitForCover(next.driver);
  return next;
}

/** Waits for the workspace's `count`-th native dialog (from 1); a timeout lists those shown. */
export async function waitForDialog(app, ws, count, what) {
  await app.driver.wait(() => ws.dialogsShown().length >= count, 15000, what).catch((error) => {
    throw new Error(`${error.message}\n${JSON.stringify(ws.dialogsShown())}\n${app.stderr().slice(-3000)}`);
  });
  return ws.dialogsShown()[count - 1];
}

/** Waits until the cover's library list has been rendered for the first time. */
export async function waitForCover(driver) {
  await driver.wait(until.elementLocated(By.id('cahierLibraryList')), 15000);
  await driver.wait(
    async () => driver.executeScript(
      'const l = document.getElementById("cahierLibraryList"); return !!l && l.childElementCount > 0;',
    ),
    15000,
    'the library list was never rendered',
  );
}

/** Runs an async function in the page; `fnSource` is the body of an async function of `args`. */
export async function inPage(driver, fnSource, ...args) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const args = Array.prototype.slice.call(arguments, 0, -1);
     (async (...args) => { ${fnSource} })(...args).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error: typeof error === 'string' ? error : String(error && error.message || error) }));`,
    ...args,
  );
}

/**
 * Writes a PNG of the whole virtual screen. WebDriver's own screenshot command hangs in this web view
 * under Xvfb, so the X server is asked directly.
 */
export function screenshot(path) {
  execFileSync('import', ['-window', 'root', path]);
  return path;
}

/** Every stored cahier, read through the page's store. */
export const storedCahiers = (driver) => inPage(driver, 'return await Kovrel.storage.getAllCahiers();').then((r) => r.value);

/** A cell of the grid on screen, by row (from 0) and field. */
export function gridCell(rowIndex, field) {
  return By.css(`#gridContainer .tabulator-row:nth-of-type(${rowIndex + 1}) .tabulator-cell[tabulator-field="${field}"]`);
}

/** Types one mark as a teacher does: click, the value, Enter; the next cell's editor is left closed. */
export async function typeMark(driver, rowIndex, field, value) {
  await driver.findElement(gridCell(rowIndex, field)).click();
  await driver.wait(until.elementLocated(By.css('#gridContainer .tabulator-editing input')), 5000);
  const input = await driver.switchTo().activeElement();
  await driver.executeScript('arguments[0].select()', input);
  await input.sendKeys(value, Key.ENTER);
  // Enter goes on to the next student's cell, already editing: leave it as it is.
  if ((await driver.findElements(By.css('#gridContainer .tabulator-cell input'))).length > 0) {
    await driver.switchTo().activeElement().sendKeys(Key.ESCAPE);
  }
  await driver.wait(async () => (await driver.findElements(By.css('#gridContainer .tabulator-cell input'))).length === 0, 5000);
}

/** Waits for the save chip to say the edits are stored. */
export async function waitSaved(driver) {
  await driver.wait(
    async () => (await driver.executeScript('return document.getElementById("saveStatus").textContent')).trim() === 'تم الحفظ',
    5000,
    'never saved',
  );
}
