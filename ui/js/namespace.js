// The one object shared by every unit of the page: a read-only window for the
// host's close sequence (`Kovrel.shell.flushBeforeQuit`), the end-to-end tests
// and the benchmarks. Each unit registers its operation table here under its
// unit name as it loads; the namespace holds a frozen copy of it, under a name
// that cannot be reassigned, and the start-up freezes the namespace itself.
// Nothing inside the page looks anything up through it: units reach each
// other by ES imports.
export const Kovrel = (globalThis.Kovrel ??= {});

/** Puts a frozen copy of a unit's table on the namespace; gives the table itself back. */
export function register(name, table) {
  if (!Object.isExtensible(Kovrel) || Object.prototype.hasOwnProperty.call(Kovrel, name)) return table;
  Object.defineProperty(Kovrel, name, { value: Object.freeze({ ...table }), enumerable: true, writable: false, configurable: false });
  return table;
}

/** Freezes the namespace: no unit can be added, replaced or removed afterwards. */
export function freezeNamespace() {
  return Object.freeze(Kovrel);
}
