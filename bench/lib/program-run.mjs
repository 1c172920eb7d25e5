// One start of a program for the start-up and memory benchmarks: fresh XDG data and cache folders,
// the program spawned, its standard error read until its ready line, then the program ended and
// the folders removed.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';

/**
 * Starts `program` ({ name, exe, ready }) and, once a line of its standard error holds `ready`,
 * resolves with what `onReady(child, started)` gives (`started`: the spawn's hrtime in
 * nanoseconds). Rejects when the line does not come within `timeoutMs` or the program ends first.
 */
export function runUntilReady(program, { timeoutMs, prefix, onReady }) {
  const home = mkdtempSync(join(tmpdir(), `${prefix}-${program.name}-`));
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CACHE_HOME: join(home, 'cache'),
    GSETTINGS_BACKEND: 'memory',
  };
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const child = spawn(program.exe, [], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    let done = false;
    const finish = (error, value) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      child.kill('SIGTERM');
      child.once('exit', () => {
        // The web view's helper processes may still be writing their caches for a moment;
        // a folder they keep busy is left to the system's temporary-file cleanup.
        try {
          rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
        } catch (failure) {
          console.error(`could not remove ${home}: ${failure.code}`);
        }
        if (error) reject(error);
        else resolve(value);
      });
    };
    const timer = setTimeout(() => finish(new Error(`${program.name}: no "${program.ready}" within ${timeoutMs} ms`)), timeoutMs);
    let seen = false;
    createInterface({ input: child.stderr }).on('line', async (line) => {
      if (seen || !line.includes(program.ready)) return;
      seen = true;
      try {
        finish(null, await onReady(child, started));
      } catch (error) {
        finish(error);
      }
    });
    child.once('error', (error) => finish(error));
    child.once('exit', (code) => {
      if (!done) finish(new Error(`${program.name} ended (status ${code}) before "${program.ready}"`));
    });
  });
}

export function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}
