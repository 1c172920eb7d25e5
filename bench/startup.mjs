// Measures cold starts: from spawning a program to a given line on its standard error, each run with
// fresh XDG data and cache folders. Called by bench/startup.sh, which builds and provides a display.
import { readFileSync, statSync } from 'node:fs';
import { parseArgs } from 'node:util';
import { runUntilReady, median } from './lib/program-run.mjs';

const { values: options } = parseArgs({
  options: {
    kovrel: { type: 'string' },
    bare: { type: 'string' },
    assets: { type: 'string' },
    // Optional: the same program as installed from the Debian package (bench/package.sh).
    installed: { type: 'string' },
    runs: { type: 'string', default: '5' },
    timeout: { type: 'string', default: '60' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 5);
const timeoutMs = Number(options.timeout) * 1000;

const programs = [
  { name: 'kovrel', exe: options.kovrel, ready: 'Kovrel: library ready' },
  { name: 'bare', exe: options.bare, ready: 'bare: ready' },
];
if (options.installed) {
  programs.push({ name: 'installed', exe: options.installed, ready: 'Kovrel: library ready' });
}

// Spawns `program` and resolves with the milliseconds until its ready line appears on stderr.
const measure = (program) =>
  runUntilReady(program, {
    timeoutMs,
    prefix: 'kovrel-bench',
    onReady: (child, started) => Number(process.hrtime.bigint() - started) / 1e6,
  });

const mib = (bytes) => `${(bytes / (1024 * 1024)).toFixed(2)} MiB`;

// One untimed start of each first, so that neither pays alone for loading the shared libraries.
for (const program of programs) await measure(program);

const times = Object.fromEntries(programs.map((program) => [program.name, []]));
for (let run = 0; run < runs; run += 1) {
  // Alternate the order so that drift on the machine touches both alike.
  const order = run % 2 === 0 ? programs : [...programs].reverse();
  for (const program of order) times[program.name].push(await measure(program));
}

const kovrel = median(times.kovrel);
const bare = median(times.bare);
const ratio = kovrel / bare;
console.log(`runs: ${runs} each (after one warm-up start each)`);
for (const program of programs) {
  console.log(`${program.name.padEnd(9)} ${times[program.name].map((t) => t.toFixed(0).padStart(6)).join(' ')} ms`);
}
console.log(`median  kovrel ${kovrel.toFixed(0)} ms, bare web view ${bare.toFixed(0)} ms`);
console.log(`ratio   ${ratio.toFixed(2)}x (goal <= 1.15x: ${ratio <= 1.15 ? 'met' : 'not met'})`);
if (options.installed) {
  const installed = median(times.installed);
  console.log(
    `installed (package) ${installed.toFixed(0)} ms against the build tree's ${kovrel.toFixed(0)} ms ` +
      `(${(installed / kovrel).toFixed(2)}x)`,
  );
}

const executable = statSync(options.kovrel).size;
const assets = JSON.parse(readFileSync(options.assets, 'utf8'));
console.log(
  `size    executable ${mib(executable)}; compressed assets ${mib(assets.compressed)} ` +
    `(${((100 * assets.compressed) / executable).toFixed(1)}% of the executable; ` +
    `${assets.files} files, ${mib(assets.uncompressed)} uncompressed)`,
);
