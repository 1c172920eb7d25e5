// What the journal's level, domain, sequence and content cells offer, read
// from the live curriculum tables at the moment a picker opens, and how a
// content cell's picked values read.

import { journalCurriculum } from './curriculum.js';
import { journalContent } from './content.js';
import { resolveJournalNiveau } from './levels.js';

/** Joins a lesson title and one of its sub-items into one stored value. */
export const CONTENT_SEPARATOR = ' — ';

export const PICKER_TEXTS = Object.freeze({
  contentNeedsSequence: 'اختر المقطع التعلمي لهذه الحصة أولاً.',
  // The teacher adds lessons in the curriculum editor, not in the program's files.
  contentEmpty: 'لا توجد عناصر بعد لهذا المقطع — أضفها من «خيارات متقدمة» ← منهاج دفتر اليومي.',
  // The heading of what a content cell holds that the curriculum no longer offers.
  outsideCurriculum: 'خارج المنهاج الحالي',
});

const hasOwn = (record, key) =>
  record != null && typeof record === 'object' && Object.prototype.hasOwnProperty.call(record, key);

const isObject = (value) => value != null && typeof value === 'object' && !Array.isArray(value);

// Own entries only: a level or sequence named like a property of every
// object ("constructor") must find nothing rather than a function.
function levelDomains(niveau) {
  const level = resolveJournalNiveau(niveau);
  if (!level || !hasOwn(journalCurriculum, level)) return [];
  const domains = journalCurriculum[level];
  return Array.isArray(domains) ? domains.filter(isObject) : [];
}

/** The domain names of the row's level, in order. */
export function getJournalMaydanOptions(niveau) {
  return levelDomains(niveau)
    .map((domain) => domain.maydan)
    .filter((name) => typeof name === 'string' && name !== '');
}

/** The sequence names of the first domain of the row's level named exactly `maydan`. */
export function getJournalMaquta3Options(niveau, maydan) {
  const domain = levelDomains(niveau).find((entry) => entry.maydan === maydan);
  const names = domain?.maquta3;
  return Array.isArray(names) ? names.filter((name) => typeof name === 'string') : [];
}

function contentList(maquta3, niveau) {
  const level = resolveJournalNiveau(niveau);
  if (!level || !hasOwn(journalContent, level)) return [];
  const sequences = journalContent[level];
  if (typeof maquta3 !== 'string' || !hasOwn(sequences, maquta3)) return [];
  const list = sequences[maquta3];
  return Array.isArray(list) ? list : [];
}

const trimmed = (value) => (typeof value === 'string' ? value.trim() : '');

/**
 * The content picker's groups for a row: one titled group per lesson with
 * sub-items, one untitled single-item group per lesson without.
 */
export function buildJournalContentGroups(maquta3, niveau) {
  const groups = [];
  for (const entry of contentList(maquta3, niveau)) {
    if (!isObject(entry)) continue;
    const title = trimmed(entry.title);
    if (title === '') continue;
    const subtitles = (Array.isArray(entry.subtitles) ? entry.subtitles : []).map(trimmed).filter((s) => s !== '');
    if (subtitles.length > 0) {
      groups.push({
        title,
        items: subtitles.map((subtitle) => ({ value: title + CONTENT_SEPARATOR + subtitle, label: subtitle })),
      });
    } else {
      groups.push({ title: null, items: [{ value: title, label: title }] });
    }
  }
  return groups;
}

/** Every value the picker offers for a row, in group order. */
export function buildJournalContentOptions(maquta3, niveau) {
  return buildJournalContentGroups(maquta3, niveau).flatMap((group) => group.items.map((item) => item.value));
}

/**
 * A content cell as text: each title once, where it first appears, followed
 * by ": " and its picked sub-items; titles separated by "؛ ".
 */
export function formatJournalContentValue(values) {
  let list;
  if (Array.isArray(values)) list = values;
  else if (values == null) list = [];
  else list = [values];

  const order = [];
  const byTitle = new Map();
  for (const raw of list) {
    if (raw == null || raw === '') continue;
    const entry = String(raw);
    const cut = entry.indexOf(CONTENT_SEPARATOR);
    const title = cut < 0 ? entry : entry.slice(0, cut);
    const subtitle = cut < 0 ? null : entry.slice(cut + CONTENT_SEPARATOR.length);
    let record = byTitle.get(title);
    if (!record) {
      // A title first met alone stays alone.
      record = { title, subtitles: subtitle === null ? null : [] };
      byTitle.set(title, record);
      order.push(record);
    }
    if (record.subtitles && subtitle !== null) record.subtitles.push(subtitle);
  }
  return order
    .map((record) => (record.subtitles ? `${record.title}: ${record.subtitles.join('، ')}` : record.title))
    .join('؛ ');
}
