// The one object shared by every unit of the page. A unit registers its
// operation table here under its unit name, so other units (and the shell)
// can reach it by name at run time; tests import the modules directly.
export const Kovrel = (globalThis.Kovrel ??= {});

export function register(name, table) {
  Kovrel[name] = table;
  return table;
}
