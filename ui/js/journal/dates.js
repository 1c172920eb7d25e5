// A journal's sessions in time: the next hour of a clock time, today's date,
// the date range the workspace shows and prints, and the session a teacher
// adds.
//
// The range lives in the cahier's meta as journalDateFrom / journalDateTo. Both
// missing: it follows the last session (a new journal). Once either is written
// both are, and null means no limit on that side. Dates are "YYYY-MM-DD" and
// compare as texts.

import { genId, flattenLeaves } from '../templates/templates.js';

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

const pad2 = (n) => String(n).padStart(2, '0');

/** Today's local date, "YYYY-MM-DD". */
export function todayIso(now = new Date()) {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}

/** "HH:MM" one hour after a clock time ("23:30" → "00:30"), or "" when it cannot be read. */
export function addOneHour(hhmm) {
  if (typeof hhmm !== 'string') return '';
  const [hoursText, minutesText] = hhmm.split(':');
  const hours = Number.parseInt(hoursText, 10);
  const minutes = Number.parseInt(minutesText ?? '', 10);
  if (Number.isNaN(hours) || Number.isNaN(minutes)) return '';
  const total = (((hours * 60 + minutes + 60) % 1440) + 1440) % 1440;
  return `${pad2(Math.floor(total / 60))}:${pad2(total % 60)}`;
}

function rowsOf(cahier) {
  return Array.isArray(cahier?.students) ? cahier.students : [];
}

function dateText(value) {
  return value == null ? '' : String(value);
}

/** The latest session date of the cahier, or "" when no session has one. */
export function journalLastDate(cahier) {
  let last = '';
  for (const row of rowsOf(cahier)) {
    const date = dateText(row?.values?.date);
    if (date > last) last = date;
  }
  return last;
}

/** Whether the range has been set once (both bounds stored, possibly null). */
export function journalRangeIsSet(cahier) {
  const meta = cahier?.meta;
  return hasOwn(meta, 'journalDateFrom') || hasOwn(meta, 'journalDateTo');
}

/**
 * { from, to } shown and printed: the stored bounds once set ("" for no
 * limit); before that, the last session's date, from today when sessions are
 * prepared ahead.
 */
export function journalEffectiveRange(cahier, today = todayIso()) {
  const meta = cahier?.meta ?? {};
  if (journalRangeIsSet(cahier)) {
    return { from: dateText(meta.journalDateFrom), to: dateText(meta.journalDateTo) };
  }
  const last = journalLastDate(cahier);
  if (last === '') return { from: '', to: '' };
  return { from: last > today ? today : last, to: last };
}

/** Whether a date lies in a { from, to } range; with no bound, every row does. */
export function dateInRange(range, dateValue) {
  const from = range?.from ?? '';
  const to = range?.to ?? '';
  if (!from && !to) return true;
  const date = dateText(dateValue);
  if (date === '') return false;
  if (from && date < from) return false;
  if (to && date > to) return false;
  return true;
}

export function journalDateInRange(cahier, dateValue, today = todayIso()) {
  return dateInRange(journalEffectiveRange(cahier, today), dateValue);
}

/** Whether the range has a bound, so the grid and the print narrow the rows. */
export function journalRangeFilters(cahier, today = todayIso()) {
  const range = journalEffectiveRange(cahier, today);
  return Boolean(range.from || range.to);
}

/** The rows of the cahier that the range lets through, in order. */
export function rowsInJournalRange(cahier, today = todayIso()) {
  const range = journalEffectiveRange(cahier, today);
  const rows = rowsOf(cahier);
  if (!range.from && !range.to) return rows.slice();
  return rows.filter((row) => dateInRange(range, row?.values?.date));
}

function ensureMeta(cahier) {
  if (!cahier.meta || typeof cahier.meta !== 'object') cahier.meta = {};
  return cahier.meta;
}

/** Writes both bounds ("" or null for no limit on a side). */
export function setJournalRange(cahier, from, to) {
  const meta = ensureMeta(cahier);
  meta.journalDateFrom = from ? String(from) : null;
  meta.journalDateTo = to ? String(to) : null;
}

/**
 * Widens the range so the date shows: only the side it crosses moves, and
 * both bounds are written. True when the range changed.
 */
export function includeJournalDate(cahier, dateValue, today = todayIso()) {
  const date = dateText(dateValue);
  if (date === '' || journalDateInRange(cahier, date, today)) return false;
  const { from, to } = journalEffectiveRange(cahier, today);
  setJournalRange(cahier, from && date < from ? date : from, to && date > to ? date : to);
  return true;
}

/**
 * Appends a session after the last row: it starts when the last one ended
 * (08:00 without one), lasts an hour, and is dated today, or like the last row
 * when that one is prepared ahead. The range widens to show it. Gives the row.
 */
export function addJournalSessionRow(cahier, today = todayIso()) {
  const rows = Array.isArray(cahier.students) ? cahier.students : (cahier.students = []);
  const values = {};
  for (const leaf of flattenLeaves(cahier?.template?.columns ?? [])) {
    if (leaf?.id != null) values[leaf.id] = '';
  }
  const previous = rows.length > 0 ? rows[rows.length - 1]?.values ?? {} : {};
  const previousEnd = dateText(previous.heure_fin);
  const start = previousEnd !== '' ? previousEnd : '08:00';
  const previousDate = dateText(previous.date);
  values.heure_debut = start;
  values.heure_fin = addOneHour(start) || '09:00';
  values.date = previousDate > today ? previousDate : today;
  // Widened against the range shown before the row is added: a journal that
  // follows its last session then keeps that session in view with the new one.
  includeJournalDate(cahier, values.date, today);
  const row = { id: genId('session'), order: rows.length, values };
  rows.push(row);
  return row;
}
