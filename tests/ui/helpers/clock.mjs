// Pins Date.now to chosen values; restore() puts the real clock back.
export function fakeClock(start = 1_700_000_000_000) {
  const realNow = Date.now;
  let now = start;
  Date.now = () => now;
  return {
    set(value) {
      now = value;
    },
    advance(ms = 1) {
      now += ms;
    },
    get now() {
      return now;
    },
    restore() {
      Date.now = realNow;
    },
  };
}
