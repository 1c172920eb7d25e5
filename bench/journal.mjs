// Journal benchmark: the four figures of the teaching journal, measured in the built program's own
// web view (WebKitWebDriver drives build/host/kovrel; every figure is taken in the page with
// performance.now()). A measurement, never a test: it exits 0 once it has measured, whatever the
// figures, and non-zero only when it could not measure.
//
//   xvfb-run -a -s '-screen 0 1366x900x24' node bench/journal.mjs [--runs N]
//
// Needs build/host/kovrel (built beforehand; this script builds nothing), WebKitWebDriver and a display.
//
// The journal is a full school year: 600 sessions from September to June, four or five a school
// day, each with its level, domain, sequence and two to four contents picked from the curriculum.
//
//   1. Opening it: entering the workspace with it (enterWorkspace → a fresh grid) until the grid is
//      built, its rows exist and the next frame has been painted; once with the range in its first
//      state (following the last session: one day shows) and once with no range (all 600 rows).
//      The reference is a grade book of one class (45 students, the grade-book template) opened
//      the same way in the same page.
//   2. The date filter after a change of range: a new start date typed in the range's first input
//      (its change event), until the handler has returned with style and layout forced; the range
//      alternates between the whole year and its second half.
//   3. The content picker on the largest sequence of the curriculum: from the click on a session's
//      content cell until the picker is shown with style and layout forced.
//   4. The curriculum editor drawing the largest level: the level chosen in its list (cards closed),
//      and the whole section redrawn with every domain card open (a card opened).
//
// Every figure is repeated (one untimed warm-up first, whose time is shown as "first"); the table
// gives the median and the minimum against the goal.
import { parseArgs } from 'node:util';
import { join } from 'node:path';
import { existsSync, mkdirSync } from 'node:fs';

import { makeWorkspace, startProgram, waitForCover, inPage, EXECUTABLE } from '../tests/e2e/harness.mjs';
import { PAGE_TIMING, PAGE_WORKSPACE } from './lib/page-helpers.mjs';

const { values: options } = parseArgs({ options: { runs: { type: 'string', default: '9' } } });
const runs = Math.max(1, Number.parseInt(options.runs, 10) || 9);
const SESSIONS = 600;
const STUDENTS = 45;

const PAGE_HELPERS = `${PAGE_TIMING}${PAGE_WORKSPACE}
  const T = K.templates;
  const LEVELS = T.JOURNAL_LEVELS;
  // A school year of sessions: weekdays Sunday to Thursday from September to June, four or five a
  // day, each level's sequences taken in order through the year.
  const yearOfSessions = (count) => {
    const rows = [];
    const day = new Date(2025, 8, 7);
    const pad = (n) => String(n).padStart(2, '0');
    const sequencesOf = (level) => K.journalCurriculum[level].flatMap((d) => d.maquta3.map((s) => [d.maydan, s]));
    while (rows.length < count) {
      if (day.getDay() <= 4) {
        const date = day.getFullYear() + '-' + pad(day.getMonth() + 1) + '-' + pad(day.getDate());
        const perDay = 4 + (day.getDate() % 2);
        for (let k = 0; k < perDay && rows.length < count; k += 1) {
          const level = LEVELS[(rows.length + k) % 4];
          const sequences = sequencesOf(level);
          const [maydan, maquta3] = sequences[Math.floor((rows.length / count) * sequences.length)];
          const offered = T.buildJournalContentOptions(maquta3, level);
          const content = offered.slice(0, 2 + (rows.length % 3));
          rows.push({
            id: T.genId('session'),
            order: rows.length,
            values: {
              date, heure_debut: pad(8 + k) + ':00', heure_fin: pad(9 + k) + ':00',
              niveau: level.replace('السنة ', '') + ' ' + (1 + (k % 3)), maydan, maquta3, content,
              notes: k === 0 ? 'تقويم تشخيصي' : '',
            },
          });
        }
      }
      day.setDate(day.getDate() + 1);
    }
    return rows;
  };
  const journalOf = (meta) => {
    const template = T.buildJournalTemplate();
    return {
      id: T.genId('cahier'), templateId: template.id, template, name: 'دفتر يومي',
      meta: { origin: 'blank', kind: 'journal', printOrientation: 'landscape', ...meta },
      students: yearOfSessions(${SESSIONS}), columnOverrides: {},
    };
  };
  const gradeBook = () => ({
    id: T.genId('cahier'), templateId: T.PINK_CONTINUOUS_TEMPLATE.id, template: T.cloneTemplate(T.PINK_CONTINUOUS_TEMPLATE),
    name: 'أولى متوسط 1', meta: { origin: 'blank', fawj: 'أولى متوسط 1' }, columnOverrides: {},
    students: Array.from({ length: ${STUDENTS} }, (_, i) => ({ id: T.genId('std'), order: i,
      values: { nom_complet: 'تلميذ ' + (i + 1) + ' بن عبد الرحمن', participation: String(10 + (i % 10)), devoir: String(8 + (i % 12)) } })),
  });
`;

const PAGE_OPEN = `${PAGE_HELPERS}
  const [runs] = args;
  const open = async (make) => {
    const times = [];
    let shown = 0;
    for (let i = 0; i <= runs; i += 1) {
      await K.shell.flushBeforeQuit();
      await backToCover({ library: false });
      await sleep(200);
      const cahier = make();
      const start = performance.now();
      K.shell.enterWorkspace([cahier], cahier.id, cahier.name);
      times.push((await gridShown()).painted - start);
      shown = rowCount();
    }
    return { ...summary(times.slice(1)), first: times[0], shown };
  };
  const book = await open(gradeBook);
  const following = await open(() => journalOf({}));
  const whole = await open(() => journalOf({ journalDateFrom: null, journalDateTo: null }));
  return { book, following, whole };
`;

const PAGE_FILTER = `${PAGE_HELPERS}
  const [runs] = args;
  await backToCover({ library: false });
  const cahier = journalOf({ journalDateFrom: null, journalDateTo: null });
  K.shell.enterWorkspace([cahier], cahier.id, cahier.name);
  await gridShown();
  const from = document.getElementById('journalDateFrom');
  const holder = document.querySelector('#gridContainer .tabulator-tableholder');
  const times = [];
  const shownAfter = [];
  for (let i = 0; i <= runs * 2; i += 1) {
    await afterPaint();
    from.value = i % 2 === 0 ? '2026-02-01' : '2025-09-01';
    const start = performance.now();
    from.dispatchEvent(new Event('change', { bubbles: true }));
    holder.offsetHeight;
    times.push(performance.now() - start);
    shownAfter.push(K.shell.getLiveGrid().getRows('active').length);
  }
  await K.shell.flushBeforeQuit();
  return { ...summary(times.slice(1)), first: times[0], shown: [shownAfter[0], shownAfter[1]] };
`;

const PAGE_PICKER = `${PAGE_HELPERS}
  const [runs] = args;
  // The sequence offering the most items, over every level.
  let best = null;
  for (const level of T.JOURNAL_LEVELS) {
    for (const domain of K.journalCurriculum[level]) {
      for (const sequence of domain.maquta3) {
        const items = T.buildJournalContentOptions(sequence, level).length;
        if (!best || items > best.items) best = { level, maydan: domain.maydan, sequence, items };
      }
    }
  }
  await backToCover({ library: false });
  const cahier = journalOf({ journalDateFrom: null, journalDateTo: null });
  Object.assign(cahier.students[0].values, { niveau: best.level, maydan: best.maydan, maquta3: best.sequence, content: [] });
  K.shell.enterWorkspace([cahier], cahier.id, cahier.name);
  await gridShown();
  const cell = document.querySelector('#gridContainer .tabulator-row .tabulator-cell[tabulator-field="content"]');
  const modal = () => document.getElementById('multiSelectModal');
  const times = [];
  let boxes = 0;
  for (let i = 0; i <= runs; i += 1) {
    await afterPaint();
    const start = performance.now();
    cell.click();
    const shown = modal();
    if (!shown || shown.hidden) throw new Error('the picker did not open');
    shown.offsetHeight;
    times.push(performance.now() - start);
    boxes = shown.querySelectorAll('input[type=checkbox]').length;
    document.getElementById('multiSelectModalCancel').click();
  }
  return { ...summary(times.slice(1)), first: times[0], best, boxes };
`;

const PAGE_EDITOR = `${PAGE_HELPERS}
  const [runs] = args;
  await backToCover({ library: false });
  document.getElementById('btnOpenTemplateBuilder').click();
  const body = document.getElementById('curriculumManagerBody');
  const size = (level) => K.journalCurriculum[level].reduce((n, d) => n + 1 + d.maquta3.length
    + d.maquta3.reduce((m, s) => m + T.buildJournalContentOptions(s, level).length, 0), 0);
  const largest = [...T.JOURNAL_LEVELS].sort((a, b) => size(b) - size(a))[0];
  const select = () => body.querySelector('#curriculumLevelSelect');
  const choose = (level) => {
    select().value = level;
    select().dispatchEvent(new Event('change', { bubbles: true }));
  };
  const chooseTimes = [];
  const openTimes = [];
  let fields = 0;
  for (let i = 0; i <= runs; i += 1) {
    choose(T.JOURNAL_LEVELS.find((level) => level !== largest));
    await afterPaint();
    let start = performance.now();
    choose(largest);
    body.offsetHeight;
    chooseTimes.push(performance.now() - start);
    // Every card open but the last, then the last one opened: a full redraw with all open.
    const toggles = () => [...body.querySelectorAll('.cm-domain > .cm-row > .cm-toggle')];
    for (let k = 0; k < toggles().length - 1; k += 1) toggles()[k].click();
    await afterPaint();
    start = performance.now();
    toggles().at(-1).click();
    body.offsetHeight;
    openTimes.push(performance.now() - start);
    fields = body.querySelectorAll('input.cm-field').length;
  }
  return {
    choose: { ...summary(chooseTimes.slice(1)), first: chooseTimes[0] },
    open: { ...summary(openTimes.slice(1)), first: openTimes[0] },
    largest, items: size(largest), fields,
  };
`;

async function run(driver, label, body, ...args) {
  const result = await inPage(driver, body, ...args);
  if (!result.ok) throw new Error(`${label}: ${result.error}`);
  return result.value;
}

const ms = (value) => `${value.toFixed(value < 10 ? 2 : 1)} ms`;

function table(rows) {
  const header = ['figure', 'median', 'min', 'first', 'goal', 'result'];
  const cells = rows.map((r) => [r.label, r.median, r.min, r.first ?? '', r.goal ?? '—', r.pass == null ? 'info' : r.pass ? 'pass' : 'FAIL']);
  const widths = header.map((h, i) => Math.max(h.length, ...cells.map((c) => c[i].length)));
  const line = (c) => c.map((text, i) => (i === 0 ? text.padEnd(widths[i]) : text.padStart(widths[i]))).join('  ');
  console.log(line(header));
  console.log(widths.map((w) => '-'.repeat(w)).join('  '));
  for (const c of cells) console.log(line(c));
}

if (!existsSync(EXECUTABLE)) {
  console.error(`${EXECUTABLE} is missing: build the program first.`);
  process.exit(2);
}

console.log(`journal: ${SESSIONS} sessions of a school year; ${runs} timed repetitions after one warm-up`);
const workspace = makeWorkspace('kovrel-bench-journal-');
const cache = join(workspace.dir, 'cache');
mkdirSync(cache);
let app;
try {
  app = await startProgram(workspace, { env: { XDG_CACHE_HOME: cache } });
  const { driver } = app;
  await driver.manage().setTimeouts({ script: 600000 });
  await waitForCover(driver);

  const opened = await run(driver, 'open', PAGE_OPEN, runs);
  const filtered = await run(driver, 'date filter', PAGE_FILTER, runs);
  const picker = await run(driver, 'content picker', PAGE_PICKER, runs);
  const editor = await run(driver, 'curriculum editor', PAGE_EDITOR, runs);

  const reference = opened.book.median;
  table([
    { label: `   reference: a grade book of ${STUDENTS} students opened`, median: ms(opened.book.median), min: ms(opened.book.min), first: ms(opened.book.first) },
    {
      label: `1. journal of ${SESSIONS} sessions opened (range following: ${opened.following.shown} rows)`,
      median: ms(opened.following.median), min: ms(opened.following.min), first: ms(opened.following.first),
      goal: `≤ ${ms(reference)}`, pass: opened.following.median <= reference,
    },
    {
      label: `   same with no range (all ${SESSIONS}; ${opened.whole.shown} rows drawn)`,
      median: ms(opened.whole.median), min: ms(opened.whole.min), first: ms(opened.whole.first),
      goal: `≤ ${ms(reference)}`, pass: opened.whole.median <= reference,
    },
    {
      label: `2. date filter re-applied after a change of range`,
      median: ms(filtered.median), min: ms(filtered.min), first: ms(filtered.first), goal: '≤ 30 ms', pass: filtered.median <= 30,
    },
    {
      label: `3. content picker on the largest sequence (${picker.boxes} items)`,
      median: ms(picker.median), min: ms(picker.min), first: ms(picker.first), goal: '≤ 30 ms', pass: picker.median <= 30,
    },
    {
      label: `4. curriculum editor: largest level chosen (cards closed)`,
      median: ms(editor.choose.median), min: ms(editor.choose.min), first: ms(editor.choose.first), goal: '≤ 50 ms', pass: editor.choose.median <= 50,
    },
    {
      label: `   same, redrawn with every card open (${editor.fields} fields)`,
      median: ms(editor.open.median), min: ms(editor.open.min), first: ms(editor.open.first), goal: '≤ 50 ms', pass: editor.open.median <= 50,
    },
  ]);
  console.log('');
  console.log('notes:');
  console.log(`  date filter: ${filtered.shown[0]} then ${filtered.shown[1]} sessions shown after the two ranges`);
  console.log(`  content picker: "${picker.best.sequence}" of ${picker.best.level}`);
  console.log(`  curriculum editor: ${editor.largest}, ${editor.items} domains, sequences and contents`);
  const warnings = app.stderr().split('\n').filter((line) => /\[console\.(warn|error)\]/.test(line));
  if (warnings.length > 0) {
    console.log(`  the page logged ${warnings.length} warning or error line(s), the last ones:`);
    for (const line of warnings.slice(-5)) console.log(`    ${line.slice(0, 200)}`);
  }
} catch (error) {
  console.error(`bench/journal.mjs: ${error.message}`);
  if (app) console.error(app.stderr().slice(-3000));
  process.exitCode = 1;
} finally {
  await app?.quit();
  workspace.remove();
}
