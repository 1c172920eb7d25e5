// Drives the UI document in headless Debian Chromium, the engine of the Windows web view: the page
// is served by kovrel-test-host, which answers its bridge calls with the host's own commands, and
// the relay script the host serves plays `window.chrome.webview` in the browser. The handle it
// gives has the shape of harness.mjs's startProgram, so a scenario runs on either engine.
import { spawn } from 'node:child_process';
import { mkdirSync, writeFileSync, readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import webdriver from 'selenium-webdriver';
import chrome from 'selenium-webdriver/chrome.js';
import { ROOT, freePort } from './harness.mjs';

const { Builder } = webdriver;

export const TEST_HOST = join(ROOT, 'build', 'host', 'kovrel-test-host');
const CHROMIUM = process.env.KOVREL_CHROMIUM ?? '/usr/bin/chromium';
const CHROMEDRIVER = process.env.KOVREL_CHROMEDRIVER ?? '/usr/bin/chromedriver';
// A4 in inches, as the print dialog of the program proposes it.
const A4 = { width: 8.27, height: 11.69 };

async function waitForServer(url, child, what) {
  for (let i = 0; i < 150; i += 1) {
    if (child.exitCode !== null) throw new Error(`${what} exited with ${child.exitCode}`);
    try {
      const res = await fetch(url);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await sleep(100);
  }
  throw new Error(`${what} did not start`);
}

/**
 * Renders the page to PDF for each print job the host holds, with the browser's own printing
 * (Page.printToPDF), until `stopped()`. The host writes the file where the dialog script said and
 * answers the page.
 */
async function servePrintJobs(origin, driver, stopped) {
  while (!stopped()) {
    let job;
    try {
      const res = await fetch(`${origin}/test/print-jobs`);
      if (res.status !== 200) continue;
      job = await res.json();
    } catch {
      if (!stopped()) await sleep(200);
      continue;
    }
    try {
      const { data } = await driver.sendAndGetDevToolsCommand('Page.printToPDF', {
        landscape: job.orientation === 'landscape',
        paperWidth: A4.width,
        paperHeight: A4.height,
        printBackground: true,
      });
      await fetch(`${origin}/test/print-jobs/${job.id}`, { method: 'POST', body: Buffer.from(data, 'base64') });
    } catch (error) {
      await fetch(`${origin}/test/print-jobs/${job.id}/error`, { method: 'POST', body: String(error?.message ?? error) })
        .catch(() => {});
    }
  }
}

/**
 * Starts the test host on the workspace's data folder and a headless Chromium session on its page.
 * A restart on the same workspace keeps the browser profile and the port (the store is kept per
 * origin), so what the page stored survives as in the program.
 */
export async function startChromiumProgram(workspace, { env = {} } = {}) {
  const portFile = join(workspace.dir, 'chromium-port');
  const port = existsSync(portFile) ? Number(readFileSync(portFile, 'utf8')) : await freePort();
  writeFileSync(portFile, String(port));
  const origin = `http://127.0.0.1:${port}`;
  const dataDir = join(workspace.dataHome, 'dz.kovrel.Kovrel');
  const profile = join(workspace.dir, 'chromium-profile');
  mkdirSync(profile, { recursive: true });

  let stderr = '';
  const host = spawn(TEST_HOST, ['--port', String(port), '--data', dataDir], {
    env: {
      ...process.env,
      KOVREL_DIALOG_SCRIPT: workspace.dialogScript,
      KOVREL_DIALOG_LOG: workspace.dialogLog,
      ...env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  host.stdout.on('data', (d) => { stderr += d; });
  host.stderr.on('data', (d) => { stderr += d; });
  const hostExited = new Promise((resolve) => host.once('exit', resolve));
  await waitForServer(`${origin}/test/webview-relay.js`, host, 'kovrel-test-host');

  const options = new chrome.Options()
    .setChromeBinaryPath(CHROMIUM)
    .addArguments(
      '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--no-first-run', '--disable-dev-shm-usage',
      `--user-data-dir=${profile}`, '--window-size=1366,900', '--lang=ar',
    );
  const service = new chrome.ServiceBuilder(CHROMEDRIVER);
  let driver;
  try {
    driver = await new Builder().forBrowser('chrome').setChromeOptions(options).setChromeService(service).build();
  } catch (err) {
    host.kill('SIGTERM');
    throw new Error(`could not start a Chromium session: ${err.message}\n${stderr}`);
  }
  await driver.manage().setTimeouts({ script: 30000 });
  const relay = await (await fetch(`${origin}/test/webview-relay.js`)).text();
  await driver.sendDevToolsCommand('Page.addScriptToEvaluateOnNewDocument', { source: relay });
  await driver.get(`${origin}/`);

  let stopped = false;
  const printing = servePrintJobs(origin, driver, () => stopped);

  return {
    engine: 'chromium',
    driver,
    origin,
    stderr: () => stderr,
    /** A PNG of the page (headless: there is no screen to take). */
    async screenshot(path) {
      writeFileSync(path, Buffer.from(await driver.takeScreenshot(), 'base64'));
      return path;
    },
    /** Puts text on the browser's own clipboard (headless Chromium keeps one of its own). */
    async putOnClipboard(text) {
      await driver.sendDevToolsCommand('Browser.grantPermissions', {
        origin,
        permissions: ['clipboardReadWrite', 'clipboardSanitizedWrite'],
      });
      const result = await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         navigator.clipboard.writeText(arguments[0]).then(() => done('ok'), (error) => done(String(error)));`,
        text,
      );
      if (result !== 'ok') throw new Error(`the clipboard refused the text: ${result}`);
    },
    /** Closes the window as the program does: the page first writes what is pending (2 s at most). */
    async closeWindow() {
      try {
        await driver.manage().setTimeouts({ script: 2000 });
        await driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           (async () => { return await window.Kovrel?.shell?.flushBeforeQuit?.(); })().then(done, done);`,
        );
      } catch {
        // the time limit ran out: close anyway
      }
      await this.quit();
    },
    async quit() {
      stopped = true;
      try {
        await driver.quit();
      } catch {
        // already gone
      }
      host.kill('SIGTERM');
      await hostExited;
      await printing;
      host.stdout.destroy();
      host.stderr.destroy();
    },
  };
}
