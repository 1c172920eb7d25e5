// Which row the program holds each row of a sheet read again continues.
//
// A row is found again by its registration number; where several rows of the
// class share one number, by its name among them; and by its place only as
// the last resort, among rows that neither tells apart. A row left over after
// the numbers is looked for by its name among the rows still free. Each
// earlier row continues at most one new row.
//
// The rows are opaque here: the caller says how to read a row's number and
// name, and whatever else a row carries goes along untouched. Every step
// groups rows in maps, so the whole matching is linear in the number of rows.
//
// Pure: no DOM, no store.

// Rows by key, each list in the rows' order; rows without a key are left out.
function groupBy(rows, keyOf) {
  const groups = new Map();
  for (const row of rows) {
    const key = keyOf(row);
    if (key === '') continue;
    const group = groups.get(key);
    if (group) group.push(row);
    else groups.set(key, [row]);
  }
  return groups;
}

/**
 * Matches `rows` (the sheet's, in sheet order) to `earlierRows` (the
 * program's, in their order). `numberOf(row)` and `nameOf(row)` give a row's
 * registration number and name as texts, "" when it has none.
 *
 * Returns `{ matches, guessed, unmatched }`: `matches` maps a new row to the
 * earlier row it continues; `guessed` holds the new rows paired by their place
 * among rows that share number and name alike (or share a number while no
 * name tells them apart), where the pairing may be wrong; `unmatched` lists
 * the earlier rows no new row continues, in their order.
 */
export function matchRows(rows, earlierRows, { numberOf, nameOf }) {
  const matches = new Map();
  const guessed = new Set();
  const used = new Set();
  const free = (list) => list.filter((row) => !matches.has(row) && !used.has(row));
  const pair = (row, earlier, guess) => {
    matches.set(row, earlier);
    used.add(earlier);
    if (guess) guessed.add(row);
  };
  // Pairs rows in order: a guess whenever either side offers a choice.
  const byPlace = (newRows, oldRows) => {
    const count = Math.min(newRows.length, oldRows.length);
    const guess = newRows.length > 1 || oldRows.length > 1;
    for (let i = 0; i < count; i += 1) pair(newRows[i], oldRows[i], guess);
  };
  // Pairs the rows whose key is unique on both sides; rows sharing a key go
  // by place among themselves when `placeWithin`, else stay free.
  const byKey = (newRows, oldRows, keyOf, placeWithin) => {
    const olds = groupBy(oldRows, keyOf);
    for (const [key, group] of groupBy(newRows, keyOf)) {
      const candidates = olds.get(key);
      if (!candidates) continue;
      if (group.length === 1 && candidates.length === 1) pair(group[0], candidates[0], false);
      else if (placeWithin) byPlace(group, candidates);
    }
  };

  const olderByNumber = groupBy(earlierRows, numberOf);
  for (const [number, group] of groupBy(rows, numberOf)) {
    const candidates = olderByNumber.get(number);
    if (!candidates) continue;
    if (group.length === 1 && candidates.length === 1) {
      pair(group[0], candidates[0], false);
      continue;
    }
    // The number is not unique in the class: the names tell the rows apart,
    // and what is left of the number's rows goes by place.
    byKey(group, candidates, nameOf, true);
    byPlace(free(group), free(candidates));
  }
  // Rows whose number found nothing, or that have none: by name.
  byKey(free(rows), free(earlierRows), nameOf, true);

  return { matches, guessed, unmatched: free(earlierRows) };
}
