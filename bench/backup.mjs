// Backup benchmark: three figures of the backup, measured in the built program's own web view
// (WebKitWebDriver drives build/host/kovrel; every figure is taken in the page with
// performance.now()). A measurement, never a test: it exits 0 once it has measured, whatever the
// figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/backup.mjs [--runs N]
//
// Needs build/host/kovrel (built beforehand), WebKitWebDriver and a display. The program starts
// with an empty store; the page then fills it with a generated workspace: 40 grade books of 45
// students with marks, 12 source workbooks of 100 KB and three background images of 1.5 MB.
//
//   1. Full backup: from the call the backup button makes (the backup unit's exportFullBackup:
//      every store read, the file's text built, Save-As answered at once by the dialog responder,
//      the host's write) until the file is on disk; next to the bare cost of the same work: every
//      store read with getAll, JSON.stringify of the same records, one write_text_file of the same
//      text.
//   2. Restore of that file (restoreBackup: read, parse, whole-file check, one transaction); next to
//      a bare JSON.parse of the same text plus one transaction putting the same records.
//   3. The longest main-thread task while an automatic backup runs and marks are typed into the
//      open grade book (a mark set through the grid every 40 ms): a heartbeat task posted back to
//      back through a message channel sees every gap; the longest gap is the longest task. The same
//      heartbeat without the backup gives the floor of typing alone, and without typing the
//      backup's own longest task. The text is built in a worker; the page hands it to the host in
//      parts.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/backup.mjs --large [--cahiers 300 --rows 1000]
//
//   4. Instead of the three above: a large store (300 cahiers of 1000 rows by default), the longest
//      main-thread task while marks are typed and an automatic backup runs three ways: the worker
//      reading the store on its own connection (the program's road), the page reading the records
//      and posting them to the same worker (the earlier road, for comparison), and the text built
//      in the page (the road taken when no worker can run).
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { existsSync, statSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';

const { values: options } = parseArgs({
  options: {
    runs: { type: 'string', default: '5' },
    large: { type: 'boolean', default: false },
    cahiers: { type: 'string', default: '300' },
    rows: { type: 'string', default: '1000' },
  },
});
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 5);

const PAGE_HELPERS = `
  const K = window.Kovrel;
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const summary = (times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const mid = Math.floor(sorted.length / 2);
    return { median: sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2, min: sorted[0], max: sorted.at(-1) };
  };
`;

// Fills the store with the generated workspace.
const PAGE_FILL = `${PAGE_HELPERS}
  let seed = 7;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) / 4294967296);
  const bytes = (size, head = []) => {
    const out = new Uint8Array(size);
    for (let i = 0; i < size; i += 4) {
      const value = (random() * 4294967296) >>> 0;
      out[i] = value; out[i + 1] = value >> 8; out[i + 2] = value >> 16; out[i + 3] = value >> 24;
    }
    out.set(head, 0);
    return out;
  };
  const template = await K.storage.getTemplate('pink-continuous-v1');
  const mark = () => String(Math.round((5 + random() * 15) * 4) / 4).replace('.', ',');
  for (let w = 0; w < 12; w += 1) {
    await K.storage.putSourceWorkbook(bytes(100 * 1024, [0x50, 0x4b, 3, 4]), 'classes-' + w + '.xlsx', 'wb_bench_' + w);
  }
  for (let c = 0; c < 40; c += 1) {
    const students = Array.from({ length: 45 }, (_, i) => ({
      id: 'st_' + c + '_' + i,
      order: i,
      rowIdx: 9 + i,
      values: {
        nom_complet: 'تلميذ رقم ' + i + ' من القسم ' + c,
        participation: mark(), cahier_note: mark(), absences: String(Math.floor(random() * 4)), behavior: mark(),
        eval_moyenne: mark(), devoir: mark(), examen: mark(), moyenne_matiere: mark(), fawj: i % 2 ? 'فوج 1' : 'فوج 2',
      },
      autoValues: { eval_moyenne: true, moyenne_matiere: true },
    }));
    await K.storage.putCahier({
      id: 'cahier_bench_' + String(c).padStart(2, '0'),
      templateId: template.id,
      template,
      name: 'قسم ' + c,
      meta: { origin: 'men-import', fawj: 'قسم ' + c, sourceWorkbookId: 'wb_bench_' + (c % 12), sourceSheetName: String(1000 + c) },
      students,
      columnOverrides: {},
    });
  }
  // A PNG head declaring 2000 × 1500 pixels (a restore reads the size from it), then noise.
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 0x49, 0x48, 0x44, 0x52, 0, 0, 0x07, 0xd0, 0, 0, 0x05, 0xdc, 8, 2, 0, 0, 0];
  for (const role of ['cover', 'workspace', 'print']) {
    await K.storage.putBackground(role, new Blob([bytes(1.5 * 1024 * 1024, png)], { type: 'image/png' }), 'image/png');
  }
  return (await K.storage.getAllCahiers()).length;
`;

const PAGE_BACKUP = `${PAGE_HELPERS}
  const [runs, barePath] = args;
  const full = [];
  const bare = [];
  let size = 0;
  for (let run = 0; run <= runs; run += 1) {
    await sleep(300);
    let start = performance.now();
    const object = await K.backup.exportFullBackup();
    const fullTime = performance.now() - start;
    if (!object) throw new Error('the backup was not written');
    await sleep(300);
    start = performance.now();
    const records = {
      cahiers: await K.storage.getAllCahiers(),
      templates: await K.storage.getAllTemplates(),
      backgrounds: await K.storage.getAllBackgrounds(),
      sourceWorkbooks: await K.storage.getAllSourceWorkbooks(),
      curriculumOverrides: await K.storage.getAllCurriculumOverrides(),
    };
    const text = JSON.stringify({ ...object, cahiers: records.cahiers, templates: records.templates }, null, 2);
    await window.kovrelHost.invoke('write_text_file', { path: barePath, contents: text });
    const bareTime = performance.now() - start;
    size = text.length;
    if (run > 0) {
      full.push(fullTime);
      bare.push(bareTime);
    }
  }
  // The Save-As round trip alone (the dialog is created and answered by the responder).
  await sleep(300);
  const dialogStart = performance.now();
  await window.kovrelHost.dialog.save({ defaultPath: 'dialog.kovrel', filters: [] });
  const dialog = performance.now() - dialogStart;
  return { full: summary(full), bare: summary(bare), dialog, size };
`;

const PAGE_RESTORE = `${PAGE_HELPERS}
  const [runs] = args;
  const object = await K.backup.buildFullBackupPayload();
  const text = JSON.stringify(object, null, 2);
  const db = await K.storage.openDb();
  const stores = ['templates', 'sourceWorkbooks', 'backgrounds', 'cahiers', 'curriculum'];
  const restore = [];
  const bare = [];
  const reads = [];
  let count = 0;
  for (let run = 0; run <= runs; run += 1) {
    await sleep(300);
    let start = performance.now();
    // The question before writing over the stored workspace is answered at once.
    const result = await K.backup.restoreBackup(new File([text], 'bench.kovrel'), { confirm: async () => true });
    const restoreTime = performance.now() - start;
    count = result.count;
    await sleep(300);
    start = performance.now();
    const read = new TextDecoder().decode(await new File([text], 'bench.kovrel').arrayBuffer());
    if (read.length !== text.length) throw new Error('the file read back differs');
    reads.push(performance.now() - start);
    await sleep(300);
    start = performance.now();
    const parsed = JSON.parse(text);
    await new Promise((resolve, reject) => {
      const tx = db.transaction(stores, 'readwrite');
      for (const record of parsed.templates) tx.objectStore('templates').put(record);
      for (const record of parsed.sourceWorkbooks) tx.objectStore('sourceWorkbooks').put(record);
      for (const record of parsed.backgrounds) tx.objectStore('backgrounds').put(record);
      for (const record of parsed.cahiers) tx.objectStore('cahiers').put(record);
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    const bareTime = performance.now() - start;
    if (run > 0) {
      restore.push(restoreTime);
      bare.push(bareTime);
    } else {
      reads.pop();
    }
  }
  // The bare puts left records in the file's form: put the real ones back.
  await K.backup.restoreBackup(new File([text], 'bench.kovrel'), { confirm: async () => true });
  return { restore: summary(restore), bare: summary(bare), read: summary(reads), count, size: text.length };
`;

const PAGE_TYPING = `${PAGE_HELPERS}
  const [runs] = args;
  await K.shell.openSavedCahier('cahier_bench_00');
  const grid = K.shell.getLiveGrid();
  if (!grid) throw new Error('no grade book open');
  await K.grid.gridReady?.(grid);
  const rows = grid.getRows();
  // Watches the longest gap between heartbeat tasks while \`work\` runs, with a mark typed every 40 ms.
  const watch = async (work, typingOn = true) => {
    let longest = 0;
    let last = performance.now();
    let running = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (running) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    let typed = 0;
    const typing = typingOn && setInterval(() => {
      const row = rows[typed % rows.length];
      row.getCell('examen').setValue(String(10 + (typed % 10)));
      typed += 1;
    }, 40);
    const start = performance.now();
    await work();
    const took = performance.now() - start;
    if (typing) clearInterval(typing);
    running = false;
    await sleep(50);
    return { longest, took, typed };
  };
  const withBackup = [];
  const alone = [];
  const untyped = [];
  let took = [];
  let typed = 0;
  for (let run = 0; run <= runs; run += 1) {
    await sleep(500);
    const backup = await watch(async () => {
      if (!(await K.backup.runAutoBackup())) throw new Error('the automatic backup did not run');
    });
    await sleep(500);
    const idle = await watch(() => sleep(backup.took));
    await sleep(500);
    const quiet = await watch(async () => {
      if (!(await K.backup.runAutoBackup())) throw new Error('the automatic backup did not run');
    }, false);
    if (run > 0) {
      withBackup.push(backup.longest);
      alone.push(idle.longest);
      untyped.push(quiet.longest);
      took.push(backup.took);
      typed += backup.typed;
    }
  }
  return { withBackup: summary(withBackup), alone: summary(alone), untyped: summary(untyped), took: summary(took), typed };
`;

// A large store: `cahiers` grade books of `rows` students with marks, written in batches.
const PAGE_FILL_LARGE = `${PAGE_HELPERS}
  const [cahiers, rowsPerCahier] = args;
  const template = await K.storage.getTemplate('pink-continuous-v1');
  const mark = (i) => String(5 + (i * 7) % 16);
  for (let c = 0; c < cahiers; c += 1) {
    const students = Array.from({ length: rowsPerCahier }, (_, i) => ({
      id: 'st_' + c + '_' + i,
      order: i,
      rowIdx: 9 + i,
      values: {
        nom_complet: 'تلميذ رقم ' + i + ' من القسم ' + c,
        participation: mark(i), cahier_note: mark(i + 1), absences: String(i % 4), behavior: mark(i + 2),
        eval_moyenne: mark(i + 3), devoir: mark(i + 4), examen: mark(i + 5), moyenne_matiere: mark(i + 6), fawj: i % 2 ? 'فوج 1' : 'فوج 2',
      },
      autoValues: { eval_moyenne: true, moyenne_matiere: true },
    }));
    await K.storage.putCahier({
      id: 'cahier_large_' + String(c).padStart(3, '0'),
      templateId: template.id,
      template,
      name: 'قسم ' + c,
      meta: { origin: 'men-import', fawj: 'قسم ' + c },
      students,
      columnOverrides: {},
    });
  }
  return (await K.storage.getAllCahiers()).length;
`;

// The longest main-thread task while typing, for each road of the automatic backup.
const PAGE_LARGE_TYPING = `${PAGE_HELPERS}
  const [runs] = args;
  await K.shell.openSavedCahier('cahier_large_000');
  const grid = K.shell.getLiveGrid();
  if (!grid) throw new Error('no grade book open');
  await K.grid.gridReady?.(grid);
  const rows = grid.getRows().slice(0, 50);
  const watch = async (work) => {
    let longest = 0;
    let last = performance.now();
    let running = true;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last);
      last = now;
      if (running) channel.port2.postMessage(0);
    };
    channel.port2.postMessage(0);
    let typed = 0;
    const typing = setInterval(() => {
      rows[typed % rows.length].getCell('examen').setValue(String(10 + (typed % 10)));
      typed += 1;
    }, 40);
    const start = performance.now();
    await work();
    const took = performance.now() - start;
    clearInterval(typing);
    running = false;
    await sleep(50);
    return { longest, took };
  };
  // The earlier road: the page reads every record and posts them to the worker, then hands the
  // parts on to the host.
  const pageReadsAndPosts = async () => {
    const records = {
      cahiers: await K.storage.getAllCahiers(),
      templates: await K.storage.getAllTemplates(),
      backgroundRecords: await K.storage.getAllBackgrounds(),
      workbookRecords: await K.storage.getAllSourceWorkbooks(),
      curriculumOverrides: await K.storage.getAllCurriculumOverrides(),
    };
    const worker = new Worker(new URL('js/backup/backup-worker.js', location.href), { type: 'module' });
    const name = 'Kovrel-auto-backup-bench.kovrel';
    await new Promise((resolve, reject) => {
      let sending = Promise.resolve();
      let first = true;
      worker.onmessage = ({ data }) => {
        if (typeof data.part === 'string') {
          const part = first ? 'first' : 'more';
          first = false;
          sending = sending.then(() => window.kovrelHost.invoke('write_app_data_file', { name, contents: data.part, part }));
        } else if (data.done) {
          sending.then(() => window.kovrelHost.invoke('write_app_data_file', { name, contents: '', part: 'last' })).then(resolve, reject);
        } else if (data.error) reject(new Error(data.error));
      };
      worker.onerror = (event) => reject(new Error(event.message || 'the worker failed'));
      worker.postMessage({ op: 'auto-backup', partLength: 128 * 1024, records });
    });
    worker.terminate();
  };
  const roads = {
    worker: async () => {
      if (!(await K.backup.runAutoBackup())) throw new Error('the automatic backup did not run');
    },
    earlier: pageReadsAndPosts,
    page: async () => {
      if (!(await K.backup.runAutoBackup({ useWorker: false }))) throw new Error('the automatic backup did not run');
    },
    typing: () => sleep(5000),
  };
  const result = {};
  for (const [road, work] of Object.entries(roads)) {
    const longest = [];
    const took = [];
    for (let run = 0; run <= runs; run += 1) {
      await sleep(1000);
      const figures = await watch(work);
      if (run > 0) {
        longest.push(figures.longest);
        took.push(figures.took);
      }
    }
    result[road] = { longest: summary(longest), took: summary(took) };
  }
  return result;
`;

const ms = (value) => `${value.toFixed(1)} ms`;

async function benchLargeStore(page, app) {
  const cahiers = Math.max(1, Number.parseInt(options.cahiers, 10) || 300);
  const rowsPerCahier = Math.max(1, Number.parseInt(options.rows, 10) || 1000);
  const start = Date.now();
  const stored = await page(PAGE_FILL_LARGE, cahiers, rowsPerCahier);
  const filled = Date.now() - start;
  const typing = await page(PAGE_LARGE_TYPING, runs);
  const rows = [
    ['4. longest task while typing, worker reads the store', ms(typing.worker.longest.median), ms(typing.worker.longest.max), '≤ 50 ms'],
    ['   the run took', ms(typing.worker.took.median), ms(typing.worker.took.max), ''],
    ['   earlier road: the page reads, posts the records', ms(typing.earlier.longest.median), ms(typing.earlier.longest.max), ''],
    ['   the run took', ms(typing.earlier.took.median), ms(typing.earlier.took.max), ''],
    ['   no worker: the text built in the page', ms(typing.page.longest.median), ms(typing.page.longest.max), ''],
    ['   the run took', ms(typing.page.took.median), ms(typing.page.took.max), ''],
    ['   typing alone for 5 s, no backup', ms(typing.typing.longest.median), ms(typing.typing.longest.max), ''],
  ];
  const width = Math.max(...rows.map((r) => r[0].length));
  console.log(`${'figure'.padEnd(width)}  ${'median'.padStart(10)}  ${'max'.padStart(10)}  goal`);
  for (const [label, median, max, goal] of rows) console.log(`${label.padEnd(width)}  ${median.padStart(10)}  ${max.padStart(10)}  ${goal}`);
  console.log('');
  console.log(`notes: ${runs} timed runs of each road after one warm-up; ${stored} cahiers of ${rowsPerCahier} rows stored in ${(filled / 1000).toFixed(0)} s.`);
  const fallbacks = app.stderr().split('\n').filter((line) => line.includes('فشل العامل الخلفي')).length;
  if (fallbacks > 0) console.log(`  the worker failed ${fallbacks} time(s) and the page built the text instead`);
}

let app;
const workspace = makeWorkspace('kovrel-bench-backup-');
try {
  if (!existsSync(EXECUTABLE)) throw new Error(`${EXECUTABLE} is missing: build first`);
  // The timers of the program's own automatic backup are pushed out of the way.
  app = await startProgram(workspace, { env: { KOVREL_AUTO_BACKUP_TIMERS: '86400000,86400000' } });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(driver);
  const page = async (body, ...args) => {
    const answer = await inPage(driver, body, ...args);
    if (!answer.ok) throw new Error(answer.error);
    return answer.value;
  };
  if (options.large) {
    await benchLargeStore(page, app);
  } else {
    const stored = await page(PAGE_FILL);

    const backupPath = join(workspace.dir, 'backup.kovrel');
    for (let i = 0; i <= runs + 1; i += 1) workspace.answerDialogs(`save ${backupPath}`);
    const backup = await page(PAGE_BACKUP, runs, join(workspace.dir, 'bare.kovrel'));
    const restore = await page(PAGE_RESTORE, runs);
    const typing = await page(PAGE_TYPING, runs);

    const rows = [
      ['1. full backup, click to file on disk', ms(backup.full.median), ms(backup.full.min), ''],
      ['   bare: getAll + JSON.stringify + write_text_file', ms(backup.bare.median), ms(backup.bare.min), ''],
      ['   ratio (medians)', `${(backup.full.median / backup.bare.median).toFixed(2)}×`, `${(backup.full.min / backup.bare.min).toFixed(2)}×`, '≤ 1.5×'],
      ['   the Save-As round trip alone (one run)', ms(backup.dialog), '', ''],
      ['   ratio, the Save-As left out', `${((backup.full.median - backup.dialog) / backup.bare.median).toFixed(2)}×`, '', ''],
      ['2. restore of that file', ms(restore.restore.median), ms(restore.restore.min), ''],
      ['   bare: JSON.parse + one transaction', ms(restore.bare.median), ms(restore.bare.min), ''],
      ['   ratio (medians)', `${(restore.restore.median / restore.bare.median).toFixed(2)}×`, `${(restore.restore.min / restore.bare.min).toFixed(2)}×`, '≤ 1.5×'],
      ['   reading the chosen file alone (bytes + UTF-8)', ms(restore.read.median), ms(restore.read.min), ''],
      ['   ratio, the file read left out', `${((restore.restore.median - restore.read.median) / restore.bare.median).toFixed(2)}×`, '', ''],
      ['3. longest task, automatic backup while typing', ms(typing.withBackup.median), ms(typing.withBackup.min), '≤ 50 ms'],
      ['   worst run', ms(typing.withBackup.max), '', ''],
      ['   typing alone, same length of time', ms(typing.alone.median), ms(typing.alone.min), ''],
      ['   the automatic backup alone, nothing typed', ms(typing.untyped.median), ms(typing.untyped.min), ''],
    ];
    const width = Math.max(...rows.map((r) => r[0].length));
    console.log(`${'figure'.padEnd(width)}  ${'median'.padStart(10)}  ${'min'.padStart(10)}  goal`);
    for (const [label, median, min, goal] of rows) console.log(`${label.padEnd(width)}  ${median.padStart(10)}  ${min.padStart(10)}  ${goal}`);
    console.log('');
    console.log(`notes: ${runs} timed runs after one warm-up; ${stored} cahiers stored; backup text ${(backup.size / 1048576).toFixed(1)} MiB ` +
      `(file ${(statSync(backupPath).size / 1048576).toFixed(1)} MiB); restore wrote ${restore.count} cahiers; ` +
      `an automatic backup took ${ms(typing.took.median)} (median) while ${typing.typed} marks were typed in all.`);
  }
  const warnings = app.stderr().split('\n').filter((line) => /\[console\.(warn|error)\]/.test(line));
  if (warnings.length > 0) {
    console.log(`  the page logged ${warnings.length} warning or error line(s), the last ones:`);
    for (const line of warnings.slice(-5)) console.log(`    ${line.slice(0, 200)}`);
  }
} catch (error) {
  console.error(`bench/backup.mjs: ${error.message}`);
  if (app) console.error(app.stderr().slice(-3000));
  process.exitCode = 1;
} finally {
  await app?.quit();
  workspace.remove();
}
